// The injected bridge script alone in headless Chromium: the page side of invoke and channels,
// with the native side played by the test.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { bridgeInitScript } from '../../vexa_command/page_script/compose.mjs';
import { launchBrowser, Page } from '../../../tools/browser_relay/cdp.mjs';

const WINDOWS_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120';
const CORS = [
  ['Access-Control-Allow-Origin', '*'],
  ['Access-Control-Allow-Methods', 'GET, POST, OPTIONS'],
  ['Access-Control-Allow-Headers', '*'],
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// A page of the editor's origin with the bridge script injected. `channelData` answers the
// channel-data fetches: id text -> { status, headers, body }.
async function openEditorPage({ withInvoke = true, injections = 1, channelData = {} } = {}) {
  const script = bridgeInitScript(withInvoke);
  const page = await Page.open(browser, {
    scripts: Array(injections).fill(script),
    userAgent: WINDOWS_AGENT,
    patterns: ['http://quorvane.localhost/*', 'http://vexa-channel.localhost/*'],
    route: (request) => {
      const url = new URL(request.url);
      if (url.host === 'quorvane.localhost') {
        return {
          status: 200,
          headers: [['Content-Type', 'text/html']],
          body: '<!doctype html><title>bridge</title>',
        };
      }
      if (request.method === 'OPTIONS') {
        return { status: 200, headers: CORS, body: '' };
      }
      const id = Object.entries(request.headers).find(
        ([name]) => name.toLowerCase() === 'x-channel-data-id',
      )?.[1];
      return channelData[id] ?? { status: 404, headers: [], body: '' };
    },
  });
  await page.goto('http://quorvane.localhost/');
  return page;
}

// Records what the page posts, as the shell's window.ipc would carry it.
const RECORD_IPC = `window.posted = []; window.ipc = { postMessage: (t) => posted.push(JSON.parse(t)) };`;

describe('invoke', () => {
  test('ids come from one counter shared with channels, and settling forgets both callbacks', async () => {
    const page = await openEditorPage();
    const result = await page.evaluate(`(async () => {
      ${RECORD_IPC}
      const internals = window.__VEXA_INTERNALS__;
      const first = invoke('one', { request: { a: 1 } });
      const second = invoke('two');
      const channel = new Channel(() => {});
      const third = invoke('three');
      internals.invoke[0]({ answer: 1 });
      internals.invoke[3](new Error('Command not found: two'));
      internals.invoke[5](null);
      const outcomes = await Promise.allSettled([first, second, third]);
      // A late reply under the other id of a settled call finds nothing to run.
      internals.runCallback(1, new Error('late'));
      return {
        posted,
        channelId: channel.id,
        outcomes: outcomes.map((o) => o.status === 'fulfilled' ? o.value : o.reason.message),
        invokeKeys: Object.keys(internals.invoke),
        callbackKeys: [...internals.callbacks.keys()],
        invokeHasPrototype: Object.getPrototypeOf(internals.invoke) !== null,
      };
    })()`);
    assert.deepEqual(result.posted, [
      { cmd: 'one', callback: 0, error: 1, inner: { request: { a: 1 } } },
      { cmd: 'two', callback: 2, error: 3, inner: {} },
      { cmd: 'three', callback: 5, error: 6, inner: {} },
    ]);
    assert.equal(result.channelId, 4);
    assert.deepEqual(result.outcomes, [{ answer: 1 }, 'Command not found: two', null]);
    assert.deepEqual(result.invokeKeys, []);
    assert.deepEqual(result.callbackKeys, [4]); // only the channel is left
    assert.equal(result.invokeHasPrototype, false);
    await page.close();
  });

  test('an object error value rejects with an Error built from it', async () => {
    const page = await openEditorPage();
    const message = await page.evaluate(`(async () => {
      ${RECORD_IPC}
      const call = invoke('x');
      window.__VEXA_INTERNALS__.invoke[1](new Error({ code: 7 }));
      return call.then(() => 'resolved', (e) => e instanceof Error ? e.message : 'not an Error');
    })()`);
    assert.equal(message, String({ code: 7 }));
    await page.close();
  });

  test('calls made before window.ipc exists are posted in order once it appears', async () => {
    const page = await openEditorPage();
    const result = await page.evaluate(`(async () => {
      const calls = [invoke('a', { n: 1 }), invoke('b', { n: 2 }), invoke('c', { n: 3 })];
      await new Promise((r) => setTimeout(r, 120));
      const before = typeof window.ipc;
      const posted = [];
      const appeared = performance.now();
      window.ipc = { postMessage: (t) => posted.push([JSON.parse(t).cmd, performance.now() - appeared]) };
      while (posted.length < 3) await new Promise((r) => setTimeout(r, 5));
      invoke('d');
      return { before, posted, calls: calls.length };
    })()`);
    assert.equal(result.before, 'undefined');
    assert.deepEqual(result.posted.map(([cmd]) => cmd), ['a', 'b', 'c', 'd']);
    // The queue is polled every 50 ms; the bound leaves room for a busy machine's timers.
    for (const [, delay] of result.posted.slice(0, 3)) {
      assert.ok(delay < 500, `posted ${delay} ms after window.ipc appeared`);
    }
    await page.close();
  });

  test('a second injection into the same document changes nothing', async () => {
    const page = await openEditorPage({ injections: 2 });
    const result = await page.evaluate(`(() => {
      ${RECORD_IPC}
      const internals = window.__VEXA_INTERNALS__;
      const before = [internals, internals.fetchChannelData, window.Channel, window.invoke, internals.invoke];
      invoke('x');
      (0, eval)(${JSON.stringify(bridgeInitScript(true))});
      invoke('y');
      const after = [window.__VEXA_INTERNALS__, internals.fetchChannelData, window.Channel, window.invoke, internals.invoke];
      return { same: before.every((v, i) => v === after[i]), ids: posted.map((p) => p.callback) };
    })()`);
    assert.deepEqual(result, { same: true, ids: [0, 2] });
    await page.close();
  });

  test('without invoke the page still has the internals and channels', async () => {
    const page = await openEditorPage({ withInvoke: false });
    const kinds = await page.evaluate(`[typeof window.__VEXA_INTERNALS__,
      typeof window.__VEXA_INTERNALS__.fetchChannelData, typeof window.Channel,
      typeof window.invoke, typeof window.__VEXA_INTERNALS__.invoke]`);
    assert.deepEqual(kinds, ['object', 'function', 'function', 'undefined', 'undefined']);
    await page.close();
  });
});

describe('channels', () => {
  test('messages are delivered in index order and end markers do not close the channel', async () => {
    const page = await openEditorPage();
    const result = await page.evaluate(`(() => {
      const seen = [];
      const channel = new Channel((m) => seen.push(m));
      const send = (raw) => window.__VEXA_INTERNALS__.runCallback(channel.id, raw);
      send({ message: 'b', index: 1 });
      send({ end: true, index: 1 });           // a released copy after the first send
      const early = seen.slice();
      send({ message: 'a', index: 0 });
      send({ message: 'd', index: 3 });
      send({ message: 'c', index: 2 });
      send({ end: true, index: 4 });
      send({ message: 'e', index: 4 });        // later sends on other copies still arrive
      send({ message: 'a again', index: 0 });  // an index already delivered is not repeated
      const open = window.__VEXA_INTERNALS__.channels.has(channel.id);
      channel.close();
      send({ message: 'after close', index: 5 });
      return { early, seen, open, ipc: channel.toIPC(),
               closed: !window.__VEXA_INTERNALS__.callbacks.has(channel.id) &&
                       !window.__VEXA_INTERNALS__.channels.has(channel.id) };
    })()`);
    assert.deepEqual(result.early, []);
    assert.deepEqual(result.seen, ['a', 'b', 'c', 'd', 'e']);
    assert.equal(result.open, true);
    assert.equal(result.closed, true);
    assert.equal(result.ipc, '__CHANNEL__:0');
    await page.close();
  });

  test('the onmessage setter replaces the handler', async () => {
    const page = await openEditorPage();
    const seen = await page.evaluate(`(() => {
      const seen = [];
      const channel = new Channel((m) => seen.push('first ' + m));
      window.__VEXA_INTERNALS__.runCallback(channel.id, { message: 0, index: 0 });
      channel.onmessage = (m) => seen.push('second ' + m);
      window.__VEXA_INTERNALS__.runCallback(channel.id, { message: 1, index: 1 });
      return seen;
    })()`);
    assert.deepEqual(seen, ['first 0', 'second 1']);
    await page.close();
  });

  test('fetchChannelData reads JSON and bytes, and refuses a 404 with its status', async () => {
    const page = await openEditorPage({
      channelData: {
        1: { status: 200, headers: [['Content-Type', 'application/json'], ['Access-Control-Allow-Origin', '*']], body: '{"big":[1,2]}' },
        2: { status: 200, headers: [['Content-Type', 'application/octet-stream'], ['Access-Control-Allow-Origin', '*']], body: Buffer.from([0, 255, 7]) },
        3: { status: 404, headers: [['Access-Control-Allow-Origin', '*']], body: '' },
      },
    });
    const result = await page.evaluate(`(async () => {
      const fetchData = (id) => window.__VEXA_INTERNALS__.fetchChannelData(
        '__vexa_channel_fetch_data__', { 'X-Channel-Data-Id': id });
      const json = await fetchData('1');
      const bytes = [...new Uint8Array(await fetchData('2'))];
      const missing = await fetchData('3').then(() => 'fetched', (e) => e.message);
      return { json, bytes, missing };
    })()`);
    assert.deepEqual(result, {
      json: { big: [1, 2] },
      bytes: [0, 255, 7],
      missing: 'HTTP error! status: 404',
    });
    await page.close();
  });

  test('a message whose fetch fails is logged and the messages after it still arrive', async () => {
    const page = await openEditorPage({
      channelData: {
        9: { status: 200, headers: [['Content-Type', 'application/json'], ['Access-Control-Allow-Origin', '*']], body: '"fetched"' },
      },
    });
    // The scripts the native side evaluates for a stored message. The data id 8 is unknown: the
    // native 404 carries no CORS header, so the page sees a failed fetch.
    const fetchScript = (channel, dataId, index) =>
      `window.__VEXA_INTERNALS__.fetchChannelData('__vexa_channel_fetch_data__', {'X-Channel-Data-Id': '${dataId}'})\n` +
      `                .then((response) => window.__VEXA_INTERNALS__.runCallback(${channel}, { message: response, index: ${index} }))\n` +
      `                .catch((error) => window.__VEXA_INTERNALS__.runCallback(${channel}, { lost: error, index: ${index} }))`;
    const seen = await page.evaluate(`(async () => {
      const seen = [];
      const channel = new Channel((m) => seen.push(m));
      ${fetchScript(0, 8, 0)};
      window.__VEXA_INTERNALS__.runCallback(0, { message: 'inline', index: 1 });
      ${fetchScript(0, 9, 2)};
      while (seen.length < 2) await new Promise((r) => setTimeout(r, 5));
      return seen;
    })()`);
    assert.deepEqual(seen, ['inline', 'fetched']);
    assert.equal(page.consoleErrors.length, 1);
    assert.match(page.consoleErrors[0], /Failed to fetch/);
    await page.close();
  });
});

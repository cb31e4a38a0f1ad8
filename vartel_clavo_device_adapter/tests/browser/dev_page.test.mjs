// The built-in developer page in headless Chromium, with the bridge's page script injected and
// the native side played by a script in the page: it logs every posted command and answers
// from a table the test sets up, the way the shell runs reply scripts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { bridgeInitScript } from '../../../vexa/vexa_command/page_script/compose.mjs';
import { launchBrowser, Page } from '../../../tools/browser_relay/cdp.mjs';
import { windowsUserAgent } from '../../../tools/browser_relay/chromium.mjs';

const PRINTER = process.env.DEV_PAGE_PRINTER;
const DEVICE = JSON.parse(
  readFileSync(new URL('../../../editor/tests/fixtures/device-standard.json', import.meta.url), 'utf8'),
);
const INIT_STATE = { plugin_name: DEVICE.plugin_name, params: DEVICE.params };

let browser;
let pageHtml;
before(async () => {
  assert.ok(PRINTER, 'DEV_PAGE_PRINTER names the program that prints the page');
  pageHtml = execFileSync(PRINTER);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The scripted native side. `answers` is page-side source of an object: command -> function
// (inner, native) returning { answer } or { error } (or a promise of one); an error reaches the
// page as an Error, as the shell's reply script makes it. `native.send(name,
// message)` delivers a message on the channel the page subscribed under that command.
function nativeSide(answers) {
  return `(() => {
    const native = { log: [], channels: {}, indices: {} };
    window.__native = native;
    const answers = ${answers};
    native.send = (channelId, message) => {
      const index = native.indices[channelId] ?? 0;
      native.indices[channelId] = index + 1;
      window.__VEXA_INTERNALS__.runCallback(channelId, { index, message });
    };
    window.ipc = {
      postMessage: (text) => {
        const { cmd, callback, error, inner } = JSON.parse(text);
        native.log.push({ cmd, inner });
        const handler = answers[cmd];
        Promise.resolve(handler ? handler(inner, native) : { error: 'Command not found: ' + cmd })
          .then((outcome) => setTimeout(() => {
            const internals = window.__VEXA_INTERNALS__;
            if ('error' in outcome) internals.runCallback(error, new Error(outcome.error));
            else internals.runCallback(callback, outcome.answer);
          }, 0));
      },
    };
  })();`;
}

const STANDARD_ANSWERS = `{
  init_gui_state: () => ({ answer: ${JSON.stringify(INIT_STATE)} }),
  subscribe_param_updates: (inner, native) => {
    native.paramChannel = Number(inner.channel.split(':')[1]);
    return { answer: { ok: true } };
  },
  apply_param_change: (inner) => ({ answer: { ok: true, text: 'T' + inner.request.value } }),
  execute_device_command: (inner) =>
    inner.request.command.type === 'show_window'
      ? { error: 'unknown device command: show_window' }
      : { answer: { ok: true, echo: inner.request.command } },
}`;

async function openDevPage({ answers = STANDARD_ANSWERS, withInvoke = true } = {}) {
  const page = await Page.open(browser, {
    scripts: [nativeSide(answers), bridgeInitScript(withInvoke)],
    userAgent: windowsUserAgent(),
    patterns: ['http://quorvane.localhost/*'],
    route: () => ({
      status: 200,
      headers: [['Content-Type', 'text/html; charset=utf-8']],
      body: pageHtml,
    }),
  });
  await page.goto('http://quorvane.localhost/');
  return page;
}

// Waits in the page until `condition` (page-side source) holds.
const waitFor = (page, condition) =>
  page.evaluate(`(async () => {
    for (let i = 0; i < 400; i += 1) {
      if (${condition}) return true;
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error('timed out waiting for: ' + ${JSON.stringify(condition)});
  })()`);

const rows = (page) =>
  page.evaluate(`[...document.querySelectorAll('#params .row')].map((row) => {
    const select = row.querySelector('select');
    const range = row.querySelector('input[type=range]');
    return {
      head: row.firstChild.textContent,
      select: select && { value: select.value, options: [...select.options].map((o) => [o.textContent, o.value]) },
      range: range && { value: range.value, step: range.step, line: row.querySelector('.muted').textContent },
    };
  })`);

const loaded = (page) => waitFor(page, `window.__native.paramChannel !== undefined`);

describe('start-up', () => {
  test('the title, one row per parameter in the device order, then the subscription', async () => {
    const page = await openDevPage();
    await loaded(page);
    assert.equal(await page.evaluate(`document.title`), 'Vartel Builtin Dev UI');
    assert.equal(await page.evaluate(`document.getElementById('title').textContent`), 'Quorvane');
    const shown = await rows(page);
    assert.deepEqual(
      shown.map((r) => r.head),
      DEVICE.params.map((p) => `${p.display_name} (${p.param_id})`),
    );
    assert.deepEqual(shown[0].range, { value: '0.25', step: '0.0001', line: '0.0 dB (0.2500)' });
    assert.deepEqual(shown[2].select, { value: '0', options: [['Off', '0'], ['On', '1']] });
    const log = await page.evaluate(`window.__native.log`);
    assert.deepEqual(log.map((e) => e.cmd), ['init_gui_state', 'subscribe_param_updates']);
    assert.match(log[1].inner.channel, /^__CHANNEL__:\d+$/);
    assert.equal(await page.evaluate(`document.getElementById('cmdResult').textContent`), '');
    await page.close();
  });

  test('choice values spread over 0..1, a missing name, a numeric step', async () => {
    const params = [
      { display_name: 'Mode', kind: 'choice', options: ['A', 'B', 'C'], param_id: 3, step: null, text: 'B', value: 0.5 },
      { display_name: 'One', kind: 'choice', options: ['Only'], param_id: 6, step: null, text: 'Only', value: 0 },
      { display_name: 'Empty', kind: 'choice', options: [], param_id: 8, step: 0.25, text: 'x', value: 0.5 },
    ];
    const page = await openDevPage({
      answers: `{
        init_gui_state: () => ({ answer: { params: ${JSON.stringify(params)} } }),
        subscribe_param_updates: (inner, native) => { native.paramChannel = 1; return { answer: { ok: true } }; },
      }`,
    });
    await loaded(page);
    assert.equal(await page.evaluate(`document.getElementById('title').textContent`), 'Builtin Device');
    const [mode, one, empty] = await rows(page);
    assert.deepEqual(mode.select, { value: '0.5', options: [['A', '0'], ['B', '0.5'], ['C', '1']] });
    assert.deepEqual(one.select.options, [['Only', '0']]);
    // A choice without options is a slider.
    assert.equal(empty.select, null);
    assert.deepEqual(empty.range, { value: '0.5', step: '0.25', line: 'x (0.5000)' });
    await page.close();
  });

  for (const [name, options, expected] of [
    ['without window.invoke', { withInvoke: false }, 'Load failed: Error: window.invoke is not available'],
    [
      'when init_gui_state is refused',
      { answers: `{ init_gui_state: () => ({ error: 'Device is busy' }) }` },
      'Load failed: Error: Device is busy',
    ],
    [
      'when the subscription is refused',
      {
        answers: `{
          init_gui_state: () => ({ answer: ${JSON.stringify(INIT_STATE)} }),
          subscribe_param_updates: () => ({ error: 'Failed to lock param channel' }),
        }`,
      },
      'Load failed: Error: Failed to lock param channel',
    ],
  ]) {
    test(`the failure is shown ${name}`, async () => {
      const page = await openDevPage(options);
      await waitFor(page, `document.getElementById('cmdResult').textContent !== ''`);
      assert.equal(await page.evaluate(`document.getElementById('cmdResult').textContent`), expected);
      await page.close();
    });
  }
});

describe('parameter values from the native side', () => {
  test('moved rows show the value; dragged sliders, focused selects and bad entries are left', async () => {
    const page = await openDevPage();
    await loaded(page);
    await page.evaluate(`(() => {
      const ranges = document.querySelectorAll('#params input[type=range]');
      ranges[1].dispatchEvent(new MouseEvent('mousedown'));
      window.__native.send(window.__native.paramChannel, {
        type: 'param-values',
        values: [
          { param_id: 1, value: 0.5 },
          { param_id: 2, value: 0.1 },
          { param_id: 9, value: 1 },
          { param_id: 7, value: 'NaN' },
          { param_id: 42, value: 0.3 },
        ],
      });
      window.__native.send(window.__native.paramChannel, { type: 'other', values: [{ param_id: 4, value: 1 }] });
      window.__native.send(window.__native.paramChannel, { type: 'param-values', values: 'none' });
    })()`);
    let shown = await rows(page);
    assert.deepEqual(shown[0].range, { value: '0.5', step: '0.0001', line: '0.5000' });
    assert.equal(shown[1].range.value, '0.75'); // being dragged
    assert.equal(shown[2].select.value, '1');
    assert.equal(shown[3].range.value, '1');
    assert.equal(shown[4].range.value, '0');

    await page.evaluate(`(() => {
      document.querySelector('#params select').focus();
      window.__native.send(window.__native.paramChannel, { type: 'param-values', values: [{ param_id: 9, value: 0 }] });
    })()`);
    shown = await rows(page);
    assert.equal(shown[2].select.value, '1'); // focused
    await page.close();
  });
});

describe('parameter changes from the page', () => {
  const applies = (page) =>
    page.evaluate(`window.__native.log.filter((e) => e.cmd === 'apply_param_change').map((e) => e.inner.request)`);

  test('a slider drag: begin once, the latest value while one is in flight, the answer text, end', async () => {
    // Each apply waits until the test releases it, so the page's queue can be seen.
    const page = await openDevPage({
      answers: `{
        init_gui_state: () => ({ answer: ${JSON.stringify(INIT_STATE)} }),
        subscribe_param_updates: (inner, native) => { native.paramChannel = 1; return { answer: { ok: true } }; },
        apply_param_change: (inner, native) => new Promise((resolve) => {
          native.release = native.release || [];
          native.release.push(() => resolve({ answer: 'value' in inner.request
            ? (inner.request.value === 0.3 ? { ok: true } : { ok: true, text: 'V' + inner.request.value })
            : { ok: true } }));
        }),
      }`,
    });
    await loaded(page);
    const release = () => page.evaluate(`(window.__native.release || []).splice(0).forEach((r) => r())`);
    await page.evaluate(`(() => {
      const range = document.querySelector('#params input[type=range]');
      window.__range = range;
      range.dispatchEvent(new MouseEvent('mousedown'));
      range.dispatchEvent(new MouseEvent('mousedown'));
      for (const v of ['0.1', '0.2', '0.3']) {
        range.value = v;
        range.dispatchEvent(new Event('input'));
      }
    })()`);
    assert.equal(await page.evaluate(`window.__range.nextElementSibling.textContent`), '0.3000');
    assert.deepEqual(await applies(page), [{ param_id: 1, gesture: 'begin' }]);
    await release();
    await waitFor(page, `window.__native.log.length === 4`);
    assert.deepEqual((await applies(page)).slice(1), [{ param_id: 1, value: 0.1 }]);
    await release();
    // 0.2 was overtaken by 0.3 while 0.1 was in flight.
    await waitFor(page, `window.__native.log.length === 5`);
    assert.deepEqual((await applies(page)).slice(2), [{ param_id: 1, value: 0.3 }]);
    await page.evaluate(`window.__range.dispatchEvent(new MouseEvent('mouseup'))`);
    await page.evaluate(`window.__range.dispatchEvent(new MouseEvent('mouseleave'))`);
    await release();
    await waitFor(page, `window.__native.log.length === 6`);
    await release();
    // The answer carried no text: the value stands in for it.
    await waitFor(page, `window.__range.nextElementSibling.textContent === '0.3000 (0.3000)'`);
    assert.deepEqual((await applies(page)).slice(3), [{ param_id: 1, gesture: 'end' }]);
    await page.close();
  });

  test('a refused change is sent once more, then the row goes on', async () => {
    const page = await openDevPage({
      answers: `{
        init_gui_state: () => ({ answer: ${JSON.stringify(INIT_STATE)} }),
        subscribe_param_updates: (inner, native) => { native.paramChannel = 1; return { answer: { ok: true } }; },
        apply_param_change: (inner) => inner.request.value === 0.5
          ? { error: 'Invalid value' }
          : { answer: { ok: true, text: 'ok ' + inner.request.value } },
      }`,
    });
    await loaded(page);
    await page.evaluate(`(() => {
      const range = document.querySelector('#params input[type=range]');
      window.__range = range;
      range.value = '0.5';
      range.dispatchEvent(new Event('change'));
    })()`);
    await waitFor(page, `window.__native.log.length === 4`);
    await page.evaluate(`(() => { window.__range.value = '0.6'; window.__range.dispatchEvent(new Event('change')); })()`);
    await waitFor(page, `window.__range.nextElementSibling.textContent === 'ok 0.6 (0.6000)'`);
    assert.deepEqual(await applies(page), [
      { param_id: 1, value: 0.5 },
      { param_id: 1, value: 0.5 },
      { param_id: 1, value: 0.6 },
    ]);
    await page.close();
  });

  test('a select: begin on focus, the value, then end at once while it has focus', async () => {
    const page = await openDevPage();
    await loaded(page);
    await page.evaluate(`(() => {
      const select = document.querySelector('#params select');
      select.focus();
      select.value = '1';
      select.dispatchEvent(new Event('change'));
    })()`);
    await waitFor(page, `window.__native.log.length === 5`);
    assert.deepEqual(await applies(page), [
      { param_id: 9, gesture: 'begin' },
      { param_id: 9, value: 1 },
      { param_id: 9, gesture: 'end' },
    ]);
    await page.evaluate(`document.querySelector('#params select').blur()`);
    await waitFor(page, `window.__native.log.length === 6`);
    assert.deepEqual((await applies(page)).at(-1), { param_id: 9, gesture: 'end' });
    await page.close();
  });
});

describe('the command box', () => {
  for (const [name, text, expected] of [
    ['the initial text is refused by the device', null, 'Command failed: unknown device command: show_window'],
    ['bad JSON', '{"type":', /^Command failed: .+JSON/],
    [
      'an accepted command',
      '{"type":"get_active_preset"}',
      JSON.stringify({ ok: true, echo: { type: 'get_active_preset' } }, null, 2),
    ],
  ]) {
    test(`shows the outcome: ${name}`, async () => {
      const page = await openDevPage();
      await loaded(page);
      const shown = await page.evaluate(`(async () => {
        const box = document.getElementById('commandJson');
        ${text === null ? '' : `box.value = ${JSON.stringify(text)};`}
        document.getElementById('sendBtn').click();
        const out = document.getElementById('cmdResult');
        while (out.textContent === '') await new Promise((r) => setTimeout(r, 10));
        return out.textContent;
      })()`);
      if (expected instanceof RegExp) assert.match(shown, expected);
      else assert.equal(shown, expected);
      const sent = (await page.evaluate(`window.__native.log`)).filter((e) => e.cmd === 'execute_device_command');
      assert.equal(sent.length, text === '{"type":' ? 0 : 1);
      await page.close();
    });
  }
});

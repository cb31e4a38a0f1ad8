// The relay alone: a test client on its socket plays the native side.
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';

import { decodeFrames, encodeFrame, mapNavigationUrl, startRelay } from './relay.mjs';

let relay;
before(async () => {
  relay = await startRelay();
});
after(async () => {
  await relay?.close();
});

// One page of the relay, with the frames it sent so far and a way to wait for the next one.
class Client {
  #socket;
  #waiters = [];
  #frames = [];
  #nextCall = 1;

  static async open(address) {
    const [host, port] = address.split(':');
    const client = new Client();
    client.#socket = connect({ host, port: Number(port), noDelay: true });
    const reader = decodeFrames();
    client.#socket.on('data', (chunk) => {
      for (const frame of reader.push(chunk)) client.#deliver(frame);
    });
    await new Promise((resolve) => client.#socket.once('connect', resolve));
    return client;
  }

  #deliver(frame) {
    const at = this.#waiters.findIndex(({ match }) => match(frame));
    if (at >= 0) this.#waiters.splice(at, 1)[0].resolve(frame);
    else this.#frames.push(frame);
  }

  send(message) {
    this.#socket.write(encodeFrame(message));
  }

  // The first frame (received or still to come) that `match` accepts.
  next(match, what = 'a frame') {
    const at = this.#frames.findIndex(match);
    if (at >= 0) return Promise.resolve(this.#frames.splice(at, 1)[0]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} within 10 s`)), 10000);
      this.#waiters.push({ match, resolve: (frame) => { clearTimeout(timer); resolve(frame); } });
    });
  }

  // Evaluates `script` until its JSON is not null (page work the test cannot await).
  async settled(script) {
    for (let i = 0; i < 500; i += 1) {
      const { json } = await this.evaluate(script);
      if (json !== 'null') return json;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    throw new Error(`${script} stayed null`);
  }

  async evaluate(script) {
    const call = this.#nextCall++;
    this.send({ type: 'execute_script', call, script });
    return this.next((f) => f.type === 'script_result' && f.call === call, 'script result');
  }

  close() {
    this.#socket.destroy();
  }
}

const body = (text) => Buffer.from(text).toString('base64');
const CORS = [
  ['Access-Control-Allow-Origin', '*'],
  ['Access-Control-Allow-Methods', 'GET, POST, OPTIONS'],
  ['Access-Control-Allow-Headers', '*'],
];

describe('relay', () => {
  test('a page served by the native side, with its document scripts, messages and preflights', async (t) => {
    const client = await Client.open(relay.address);
    t.after(() => client.close());
    client.send({ type: 'add_script', id: '1', source: 'window.order = ["document script"];' });
    client.send({ type: 'add_filter', pattern: 'http://quorvane.*' });
    client.send({ type: 'add_filter', pattern: 'http://vexa-channel.*' });
    client.send({ type: 'navigate', url: 'quorvane://localhost/' });

    const page = await client.next((f) => f.type === 'request', 'document request');
    assert.equal(page.url, 'http://quorvane.localhost/');
    assert.equal(page.method, 'GET');
    client.send({
      type: 'respond', request: page.request, status: 200, reason: 'OK',
      headers: [['Content-Type', 'text/html']],
      body: body('<!doctype html><script>order.push("page script")</script>'),
    });
    const done = await client.next((f) => f.type === 'navigation_completed', 'navigation end');
    assert.deepEqual(done, { type: 'navigation_completed', url: 'http://quorvane.localhost/', success: true });
    assert.deepEqual(JSON.parse((await client.evaluate('order')).json), ['document script', 'page script']);
    assert.match((await client.evaluate('navigator.userAgent')).json, /Windows/);

    // A fetch with a header outside the safelist: the preflight reaches the native side.
    client.send({
      type: 'execute_script', call: 99,
      script: `window.got = fetch('http://vexa-channel.localhost/fetch', { headers: { 'X-Channel-Data-Id': '1' } })
        .then((r) => r.json(), (e) => 'failed: ' + e.message); null`,
    });
    const isFetch = (f) => f.type === 'request' && f.url.includes('/fetch');
    const preflight = await client.next(isFetch, 'preflight');
    assert.equal(preflight.method, 'OPTIONS');
    assert.equal(preflight.url, 'http://vexa-channel.localhost/fetch');
    client.send({ type: 'respond', request: preflight.request, status: 200, headers: CORS });
    const get = await client.next(isFetch, 'fetch');
    assert.equal(get.method, 'GET');
    assert.equal(Object.fromEntries(get.headers)['X-Channel-Data-Id'], '1');
    client.send({
      type: 'respond', request: get.request, status: 200,
      headers: [['Content-Type', 'application/json'], ['Access-Control-Allow-Origin', '*']],
      body: body('{"large":true}'),
    });
    await client.evaluate('window.fetched = null; window.got.then((v) => { window.fetched = v; })');
    assert.equal(await client.settled('window.fetched'), '{"large":true}');

    // Web messages both ways.
    client.send({
      type: 'add_script', id: '2', source: '', // an empty script changes nothing
    });
    await client.evaluate(`chrome.webview.addEventListener('message', (e) =>
      chrome.webview.postMessage({ echo: e.data }))`);
    client.send({ type: 'post_message', json: '{"n":1}' });
    const echo = await client.next((f) => f.type === 'web_message', 'echo');
    assert.deepEqual(echo, { type: 'web_message', source: 'http://quorvane.localhost/', json: '{"echo":{"n":1}}' });
    await client.evaluate('chrome.webview.postMessage("text")');
    const text = await client.next((f) => f.type === 'web_message', 'string message');
    assert.equal(text.text, 'text');
    assert.equal(text.json, '"text"');

    // Script results as WebView2 gives them.
    assert.equal((await client.evaluate('undefined')).json, 'null');
    assert.equal((await client.evaluate('({ a: [1, "x"] })')).json, '{"a":[1,"x"]}');
    assert.equal((await client.evaluate('throw new Error("x")')).json, 'null');
  });

  test('a literal document keeps the document scripts', async (t) => {
    const client = await Client.open(relay.address);
    t.after(() => client.close());
    client.send({ type: 'add_script', id: '1', source: 'window.early = typeof chrome.webview.postMessage;' });
    client.send({ type: 'navigate_to_string', html: '<script>window.seen = window.early</script>' });
    const done = await client.next((f) => f.type === 'navigation_completed', 'navigation end');
    assert.equal(done.url, 'about:blank');
    assert.equal((await client.evaluate('window.seen')).json, '"function"');
  });

  test('a screenshot is a PNG of the page at the size and scale asked for', async (t) => {
    const client = await Client.open(relay.address);
    t.after(() => client.close());
    client.send({ type: 'navigate_to_string', html: '<body style="background:#0f0"></body>' });
    await client.next((f) => f.type === 'navigation_completed', 'navigation end');
    for (const [scale, width, height] of [[1, 320, 200], [1.5, 480, 300], [2, 640, 400]]) {
      client.send({ type: 'capture_screenshot', call: 90 + scale * 2, width: 320, height: 200, scale });
      const shot = await client.next((f) => f.type === 'screenshot' && f.call === 90 + scale * 2, 'screenshot');
      assert.equal(shot.ok, true);
      const png = Buffer.from(shot.png, 'base64');
      assert.equal(png.subarray(1, 4).toString(), 'PNG');
      // The header's width and height in device pixels.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [width, height]);
    }
    assert.equal((await client.evaluate('window.devicePixelRatio')).json, '2');
  });

  test('the heap a page holds is measured after collecting its garbage', async (t) => {
    const client = await Client.open(relay.address);
    t.after(() => client.close());
    client.send({ type: 'navigate_to_string', html: '<body></body>' });
    await client.next((f) => f.type === 'navigation_completed', 'navigation end');
    const measure = async (call) => {
      client.send({ type: 'measure_heap', call, count: true });
      const heap = await client.next((f) => f.type === 'heap' && f.call === call, 'heap');
      assert.equal(heap.ok, true);
      return heap;
    };
    const empty = await measure(201);
    // Garbage is not counted; what the page keeps is, script objects and DOM nodes alike.
    await client.evaluate('{ let junk = []; for (let i = 0; i < 1e5; ++i) junk.push({ i }); } null');
    const collected = await measure(202);
    assert.ok(collected.used < empty.used + 256 * 1024, `${collected.used} after ${empty.used}`);
    assert.ok(Math.abs(collected.objects - empty.objects) < 100, `${collected.objects} after ${empty.objects}`);
    await client.evaluate(`window.kept = [];
      for (let i = 0; i < 1e5; ++i) kept.push({ i });
      for (let i = 0; i < 2000; ++i) document.body.append(document.createElement('p')); null`);
    const kept = await measure(203);
    assert.ok(kept.used > collected.used + 1024 * 1024, `${kept.used} after ${collected.used}`);
    assert.ok(kept.objects >= collected.objects + 1e5, `${kept.objects} after ${collected.objects}`);
    assert.ok(kept.embedder > collected.embedder, `${kept.embedder} after ${collected.embedder}`);
  });
});

test('custom schemes load as their localhost host names', () => {
  const cases = [
    ['quorvane://localhost/', 'http://quorvane.localhost/'],
    ['quorvane://localhost', 'http://quorvane.localhost/'],
    ['Quorvane://localhost/a/b?x=1#y', 'http://quorvane.localhost/a/b?x=1#y'],
    ['http://quorvane.localhost/', 'http://quorvane.localhost/'],
    ['https://localhost/x', 'https://localhost/x'],
    ['quorvane://localhostx/', 'quorvane://localhostx/'],
    ['about:blank', 'about:blank'],
  ];
  for (const [url, expected] of cases) assert.equal(mapNavigationUrl(url), expected, url);
});

// The browser relay: Debian's Chromium standing in for the WebView2 runtime, reached by the
// fake runtime's browser back-end (a Windows program under Wine) over loopback TCP.
//
//   node relay.mjs [--port-file FILE] [-- COMMAND ARGS...]
//
// Starts one headless browser and listens on 127.0.0.1 (a free port). With --port-file the
// address "127.0.0.1:PORT" is written to FILE once the relay accepts connections. With a
// command, the command runs with QUORVANE_BROWSER_RELAY set to that address, the relay stops
// when it ends and exits with its code; a command asking only for its test list
// (--gtest_list_tests) runs without a browser. Without a command the relay runs until it is
// stopped (SIGINT, SIGTERM).
//
// Each connection is one page (one tab of the browser). Frames in both directions: a 32-bit
// little-endian byte count, then that many bytes of UTF-8 JSON, one object with a "type".
// From the native side, handled strictly in arrival order:
//   add_script {id, source}      a script run at the start of every new document
//   remove_script {id}
//   add_filter {pattern}         requests matching it (WebView2's '*' wildcards) are asked of
//                                the native side; anything else the browser handles itself
//   navigate {url}               a "scheme://localhost/..." URL loads as http://scheme.localhost/
//   navigate_to_string {html}    about:blank with that document
//   execute_script {call, script}   answered by script_result {call, ok, json}
//   post_message {json}          delivered to chrome.webview's 'message' listeners
//   respond {request, status, reason, headers: [[name, value]], body (base64)}
//   respond {request, fail: true}   the request fails as if nothing answered on the network
//   navigation_decision {navigation, cancel}   the answer to navigation_starting
//   capture_screenshot {call, width, height, scale}   answered by screenshot {call, ok, png
//                                (base64)}; the page keeps that size and scale afterwards
//   measure_heap {call, count?}  every collection the browser can run, then answered by
//                                heap {call, ok, used, embedder, objects?}: the bytes the
//                                page's script heap and its DOM heap still hold, and with
//                                count the script values it holds (from a heap snapshot, about
//                                a second; test tooling: soaks)
// From the relay:
//   navigation_starting {navigation, url}   a top-level navigation the page started (link,
//                                location, form); it waits for navigation_decision. Navigations
//                                the native side asked for were decided there already.
//   web_message {source, json, text?}   text only when the page posted a string
//   request {request, url, method, headers: [[name, value]], body (base64)?}
//   script_result {call, ok, json}
//   screenshot {call, ok, png}
//   heap {call, ok, used, embedder, objects?}
//   content_loading {url}, navigation_completed {url, success}
import { spawn } from 'node:child_process';
import { writeFileSync, renameSync } from 'node:fs';
import { createServer } from 'node:net';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './cdp.mjs';
import { windowsUserAgent } from './chromium.mjs';

export const RELAY_ENV = 'QUORVANE_BROWSER_RELAY';
const MAX_FRAME = 256 * 1024 * 1024;
const BINDING = '__quorvaneRelayPost';
const DELIVER = '__quorvaneRelayDeliver';

// window.chrome.webview as WebView2 gives it to pages: postMessage to the native side and
// 'message' events from it. Runs before any other document script.
const WEBVIEW_EMULATION = `(() => {
  const post = globalThis.${BINDING};
  if (typeof post !== 'function' || globalThis.${DELIVER}) return;
  const target = new EventTarget();
  const webview = {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('postMessage: the message is not serialisable');
      post(JSON.stringify({ source: location.href, json, isString: typeof message === 'string' }));
    },
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  };
  if (!globalThis.chrome) globalThis.chrome = {};
  Object.defineProperty(globalThis.chrome, 'webview', { value: webview, configurable: false });
  Object.defineProperty(globalThis, '${DELIVER}', {
    value: (json) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
    enumerable: false,
  });
})();`;

// A custom scheme cannot be loaded; WebView2 serves "scheme://localhost/..." as
// "http://scheme.localhost/..." and so does the relay.
export function mapNavigationUrl(url) {
  const match = /^([a-z][a-z0-9+.-]*):\/\/localhost(?=[/?#]|$)(.*)$/i.exec(url);
  if (!match || ['http', 'https', 'file', 'ftp', 'ws', 'wss'].includes(match[1].toLowerCase())) {
    return url;
  }
  return `http://${match[1].toLowerCase()}.localhost${match[2] || '/'}`;
}

function normaliseUrl(url) {
  try {
    return new URL(url).href;
  } catch {
    return url;
  }
}

// WebView2's filter syntax: '*' matches any run of characters, everything else itself.
export function wildcardMatch(pattern, text) {
  const source = pattern.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${source.join('.*')}$`, 's').test(text);
}

// The browser's own version in WebView2's Windows user agent.
function windowsUserAgentOf(product) {
  return windowsUserAgent(/\/([\d.]+)/.exec(product)?.[1]);
}

const SCRIPT_VALUE_TYPES = new Set([
  'object', 'closure', 'array', 'regexp', 'string', 'concatenated string', 'sliced string',
  'number', 'symbol', 'bigint',
]);

// The script values among a V8 heap snapshot's nodes.
export function countScriptValues(snapshot) {
  const fields = snapshot.snapshot.meta.node_fields;
  const names = snapshot.snapshot.meta.node_types[fields.indexOf('type')];
  const counted = names.map((name) => SCRIPT_VALUE_TYPES.has(name));
  const type = fields.indexOf('type');
  let count = 0;
  for (let i = type; i < snapshot.nodes.length; i += fields.length) {
    if (counted[snapshot.nodes[i]]) count += 1;
  }
  return count;
}

// Splits a byte stream into frames.
class FrameReader {
  #buffer = Buffer.alloc(0);
  push(chunk) {
    this.#buffer = this.#buffer.length ? Buffer.concat([this.#buffer, chunk]) : chunk;
    const frames = [];
    while (this.#buffer.length >= 4) {
      const size = this.#buffer.readUInt32LE(0);
      if (size > MAX_FRAME) throw new Error(`frame of ${size} bytes`);
      if (this.#buffer.length < 4 + size) break;
      frames.push(JSON.parse(this.#buffer.subarray(4, 4 + size).toString('utf8')));
      this.#buffer = this.#buffer.subarray(4 + size);
    }
    return frames;
  }
}

export function encodeFrame(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32LE(body.length, 0);
  return Buffer.concat([head, body]);
}

export function decodeFrames() {
  return new FrameReader();
}

// One connection's page.
class PageSession {
  #browser;
  #socket;
  #userAgent;
  #sessionId;
  #targetId;
  #queue = Promise.resolve();
  #scripts = new Map(); // the native side's id -> the browser's identifier
  #filters = [];
  #paused = new Map(); // request number -> the browser's request id
  #nextRequest = 1;
  #quietLoads = 0; // load events of documents whose completion is reported otherwise
  #navigated = false; // the tab's own first document is no navigation of the view's
  #expectedDocument = null; // the URL of a navigation the native side started and allowed
  #decisions = new Map(); // navigation number -> resolve(cancel)
  #removeListener;
  #closed = false;

  constructor(browser, socket, userAgent) {
    this.#browser = browser;
    this.#socket = socket;
    this.#userAgent = userAgent;
  }

  async open() {
    const { targetId } = await this.#browser.send('Target.createTarget', { url: 'about:blank' });
    this.#targetId = targetId;
    const { sessionId } = await this.#browser.send('Target.attachToTarget', { targetId, flatten: true });
    this.#sessionId = sessionId;
    this.#removeListener = this.#browser.onEvent((event) => {
      if (event.sessionId === sessionId) this.#onEvent(event.method, event.params);
    });
    await this.#send('Page.enable');
    await this.#send('Runtime.enable');
    await this.#send('Runtime.addBinding', { name: BINDING });
    await this.#send('Page.addScriptToEvaluateOnNewDocument', { source: WEBVIEW_EMULATION });
    await this.#send('Emulation.setUserAgentOverride', { userAgent: this.#userAgent, platform: 'Win32' });
    await this.#enableFetch();
  }

  // Top-level documents always pause, so that page-started navigations can be refused.
  #enableFetch() {
    return this.#send('Fetch.enable', {
      patterns: [
        ...this.#filters.map((urlPattern) => ({ urlPattern, requestStage: 'Request' })),
        { urlPattern: '*', resourceType: 'Document', requestStage: 'Request' },
      ],
    });
  }

  // Commands run one after another, in the order they came. Answers to paused requests go at
  // once: a navigation waits for its document's answer.
  enqueue(message) {
    if (message.type === 'respond') {
      this.#respond(message).catch((error) => console.error(`relay: respond: ${error.message}`));
      return;
    }
    if (message.type === 'navigation_decision') {
      this.#decisions.get(message.navigation)?.(message.cancel === true);
      this.#decisions.delete(message.navigation);
      return;
    }
    this.#queue = this.#queue
      .then(() => (this.#closed ? undefined : this.#handle(message)))
      .catch((error) => console.error(`relay: ${message.type}: ${error.message}`));
  }

  async close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#removeListener?.();
    await this.#browser.send('Target.closeTarget', { targetId: this.#targetId }).catch(() => {});
  }

  #send(method, params = {}) {
    return this.#browser.send(method, params, this.#sessionId);
  }

  #emit(message) {
    if (!this.#closed && !this.#socket.destroyed) this.#socket.write(encodeFrame(message));
  }

  async #handle(message) {
    switch (message.type) {
      case 'add_script': {
        const { identifier } = await this.#send('Page.addScriptToEvaluateOnNewDocument', {
          source: message.source,
        });
        this.#scripts.set(message.id, identifier);
        return;
      }
      case 'remove_script': {
        const identifier = this.#scripts.get(message.id);
        this.#scripts.delete(message.id);
        if (identifier !== undefined) {
          await this.#send('Page.removeScriptToEvaluateOnNewDocument', { identifier });
        }
        return;
      }
      case 'add_filter':
        this.#filters.push(message.pattern);
        await this.#enableFetch();
        return;
      case 'navigate': {
        this.#navigated = true;
        const url = mapNavigationUrl(message.url);
        this.#expectedDocument = normaliseUrl(url);
        const { errorText } = await this.#send('Page.navigate', { url });
        this.#expectedDocument = null;
        if (errorText) {
          // The browser shows its error page; its load is not this navigation's success.
          this.#quietLoads += 1;
          this.#emit({ type: 'navigation_completed', url, success: false });
        }
        return;
      }
      case 'navigate_to_string': {
        this.#navigated = true;
        this.#quietLoads += 1;
        const loaded = this.#nextLoad();
        await this.#send('Page.navigate', { url: 'about:blank' });
        await loaded;
        const { frameTree } = await this.#send('Page.getFrameTree');
        await this.#send('Page.setDocumentContent', { frameId: frameTree.frame.id, html: message.html });
        this.#emit({ type: 'content_loading', url: 'about:blank' });
        this.#emit({ type: 'navigation_completed', url: 'about:blank', success: true });
        return;
      }
      case 'execute_script': {
        const answer = { type: 'script_result', call: message.call, ok: true, json: 'null' };
        try {
          const { result, exceptionDetails } = await this.#send('Runtime.evaluate', {
            expression: message.script,
            returnByValue: true,
          });
          // A script that throws answers null, as WebView2's ExecuteScript does.
          if (!exceptionDetails && result.type !== 'undefined') {
            answer.json = JSON.stringify(result.value) ?? 'null';
          }
        } catch (error) {
          answer.ok = false;
          answer.error = error.message;
        }
        this.#emit(answer);
        return;
      }
      case 'capture_screenshot': {
        // The page as a person would see it at a device scale (test tooling: screenshots).
        const answer = { type: 'screenshot', call: message.call, ok: true, png: '' };
        try {
          await this.#send('Emulation.setDeviceMetricsOverride', {
            width: message.width,
            height: message.height,
            deviceScaleFactor: message.scale ?? 1,
            mobile: false,
          });
          const { data } = await this.#send('Page.captureScreenshot', { format: 'png' });
          answer.png = data;
        } catch (error) {
          answer.ok = false;
          answer.error = error.message;
        }
        this.#emit(answer);
        return;
      }
      case 'measure_heap': {
        // What a page keeps, not what it has yet to collect: a script's gc() leaves garbage
        // the browser only frees under memory pressure, the heap profiler's collection does not.
        const answer = { type: 'heap', call: message.call, ok: true, used: 0, embedder: 0 };
        try {
          await this.#send('HeapProfiler.collectGarbage');
          const usage = await this.#send('Runtime.getHeapUsage');
          answer.used = usage.usedSize;
          answer.embedder = usage.embedderHeapUsedSize ?? 0;
          if (message.count) answer.objects = await this.#countScriptValues();
        } catch (error) {
          answer.ok = false;
          answer.error = error.message;
        }
        this.#emit(answer);
        return;
      }
      case 'post_message':
        await this.#send('Runtime.evaluate', {
          expression: `globalThis.${DELIVER}?.(${JSON.stringify(message.json)})`,
        });
        return;
      default:
        throw new Error('unknown message');
    }
  }

  // The values a page's scripts made that its heap holds (objects, functions, arrays, strings,
  // numbers...), not the engine's code and bookkeeping, whose size drifts as it optimises.
  async #countScriptValues() {
    const chunks = [];
    const remove = this.#browser.onEvent((event) => {
      if (event.sessionId === this.#sessionId && event.method === 'HeapProfiler.addHeapSnapshotChunk') {
        chunks.push(event.params.chunk);
      }
    });
    try {
      await this.#send('HeapProfiler.enable');
      await this.#send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
    } finally {
      remove();
      await this.#send('HeapProfiler.disable').catch(() => {});
    }
    return countScriptValues(JSON.parse(chunks.join('')));
  }

  async #respond(message) {
    const requestId = this.#paused.get(message.request);
    if (requestId === undefined) return;
    this.#paused.delete(message.request);
    if (message.fail) {
      await this.#send('Fetch.failRequest', { requestId, errorReason: 'ConnectionRefused' });
      return;
    }
    try {
      await this.#send('Fetch.fulfillRequest', {
        requestId,
        responseCode: message.status,
        ...(message.reason ? { responsePhrase: message.reason } : {}),
        responseHeaders: (message.headers ?? []).map(([name, value]) => ({ name, value })),
        body: message.body ?? '',
      });
    } catch (error) {
      // A response the browser refuses must not leave the page waiting for ever.
      console.error(`relay: response refused (${error.message}); the request fails`);
      await this.#send('Fetch.failRequest', { requestId, errorReason: 'Failed' });
    }
  }

  async #onRequestPaused(params) {
    const { request, requestId } = params;
    const url = request.url + (request.urlFragment ?? '');
    if (params.resourceType === 'Document' && params.frameId === this.#targetId) {
      if (this.#expectedDocument === url) {
        this.#expectedDocument = null;
      } else {
        const navigation = this.#nextRequest++;
        const cancel = new Promise((resolve) => this.#decisions.set(navigation, resolve));
        this.#emit({ type: 'navigation_starting', navigation, url });
        if (await cancel) {
          await this.#send('Fetch.failRequest', { requestId, errorReason: 'Aborted' });
          return;
        }
      }
    }
    if (!this.#filters.some((filter) => wildcardMatch(filter, url))) {
      // Not the native side's: the browser goes on as WebView2 would (host names resolve to
      // nothing here, so nothing leaves the machine).
      await this.#send('Fetch.continueRequest', { requestId });
      return;
    }
    const number = this.#nextRequest++;
    this.#paused.set(number, requestId);
    const message = {
      type: 'request',
      request: number,
      url,
      method: request.method,
      headers: Object.entries(request.headers),
    };
    if (request.postDataEntries) {
      message.body = Buffer.concat(
        request.postDataEntries.map((entry) => Buffer.from(entry.bytes ?? '', 'base64')),
      ).toString('base64');
    } else if (request.postData !== undefined) {
      message.body = Buffer.from(request.postData, 'utf8').toString('base64');
    }
    this.#emit(message);
  }

  #nextLoad() {
    return new Promise((resolve) => {
      const remove = this.#browser.onEvent((event) => {
        if (event.sessionId === this.#sessionId && event.method === 'Page.loadEventFired') {
          remove();
          resolve();
        }
      });
    });
  }

  #onEvent(method, params) {
    switch (method) {
      case 'Runtime.bindingCalled': {
        if (params.name !== BINDING) return;
        const { source, json, isString } = JSON.parse(params.payload);
        const message = { type: 'web_message', source, json };
        if (isString) message.text = JSON.parse(json);
        this.#emit(message);
        return;
      }
      case 'Fetch.requestPaused':
        this.#onRequestPaused(params).catch((error) =>
          console.error(`relay: request: ${error.message}`),
        );
        return;
      case 'Page.frameNavigated':
        if (this.#navigated && !params.frame.parentId && this.#quietLoads === 0) {
          this.#emit({ type: 'content_loading', url: params.frame.url });
        }
        return;
      case 'Page.loadEventFired':
        if (!this.#navigated) {
          return;
        }
        if (this.#quietLoads > 0) {
          this.#quietLoads -= 1;
        } else {
          this.#send('Runtime.evaluate', { expression: 'location.href', returnByValue: true })
            .then(({ result }) => this.#emit({
              type: 'navigation_completed',
              url: result.value,
              success: !String(result.value).startsWith('chrome-error:'),
            }))
            .catch(() => {});
        }
        return;
      default:
    }
  }
}

// Starts a browser and the listening socket. Answers { address, close() }.
export async function startRelay() {
  const browser = await launchBrowser();
  const { product } = await browser.send('Browser.getVersion');
  const userAgent = windowsUserAgentOf(product);
  const sessions = new Set();
  const server = createServer((socket) => {
    socket.setNoDelay(true);
    const session = new PageSession(browser, socket, userAgent);
    sessions.add(session);
    const reader = new FrameReader();
    // Frames that arrive while the page is being made wait until it exists.
    const opened = session.open();
    let ready = false;
    const pending = [];
    opened.then(
      () => {
        ready = true;
        for (const message of pending.splice(0)) session.enqueue(message);
      },
      (error) => {
        console.error(`relay: cannot open a page: ${error.message}`);
        socket.destroy();
      },
    );
    socket.on('data', (chunk) => {
      let frames;
      try {
        frames = reader.push(chunk);
      } catch (error) {
        console.error(`relay: bad frame: ${error.message}`);
        socket.destroy();
        return;
      }
      for (const message of frames) {
        if (ready) session.enqueue(message);
        else pending.push(message);
      }
    });
    const end = () => {
      sessions.delete(session);
      session.close();
    };
    socket.on('close', end);
    socket.on('error', () => socket.destroy());
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const address = `127.0.0.1:${server.address().port}`;
  return {
    address,
    async close() {
      server.close();
      for (const session of sessions) await session.close();
      await browser.close();
    },
  };
}

async function main(argv) {
  const split = argv.indexOf('--');
  const options = split >= 0 ? argv.slice(0, split) : argv;
  const command = split >= 0 ? argv.slice(split + 1) : [];
  const portFileAt = options.indexOf('--port-file');
  const portFile = portFileAt >= 0 ? options[portFileAt + 1] : undefined;

  if (command.length > 0 && command.some((arg) => arg.startsWith('--gtest_list_tests'))) {
    runCommand(command, process.env, (code) => process.exit(code));
    return;
  }

  const relay = await startRelay();
  let stopping = false;
  const stop = async (code) => {
    if (stopping) return;
    stopping = true;
    await relay.close();
    process.exit(code);
  };
  if (portFile) {
    writeFileSync(`${portFile}.tmp`, relay.address);
    renameSync(`${portFile}.tmp`, portFile);
  }
  if (command.length === 0) {
    console.error(`relay listening on ${relay.address}`);
    process.on('SIGINT', () => stop(0));
    process.on('SIGTERM', () => stop(0));
    return;
  }
  const child = runCommand(command, { ...process.env, [RELAY_ENV]: relay.address }, stop);
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      child.kill(signal);
      stop(1);
    });
  }
}

// Runs `command`, copying its output to ours, and calls `done` with its exit code once it has
// ended. Its output goes through pipes of our own, never our standard streams: a Wine service
// that the command starts inherits them and may hold them long after the command has ended,
// and whoever waits for the end of our output (ctest) would wait for that service too.
function runCommand(command, env, done) {
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'], env });
  child.stdout.pipe(process.stdout, { end: false });
  child.stderr.pipe(process.stderr, { end: false });
  let finished = false;
  const finish = (code) => {
    if (finished) return;
    finished = true;
    child.stdout.unpipe();
    child.stderr.unpipe();
    done(code);
  };
  child.on('error', (error) => {
    console.error(`relay: cannot run ${command[0]}: ${error.message}`);
    finish(1);
  });
  child.on('exit', (code, signal) => {
    const status = signal ? 1 : code ?? 1;
    // The last output may still be on its way; a pipe held by a service never closes.
    child.once('close', () => finish(status));
    setTimeout(() => finish(status), 500).unref();
  });
  return child;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(`relay: ${error.message}`);
    process.exit(1);
  });
}

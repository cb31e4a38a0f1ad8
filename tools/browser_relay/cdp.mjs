// A small DevTools-protocol client for Debian's Chromium, over --remote-debugging-pipe
// (fd 3: the browser reads, fd 4: it writes; each message is JSON ended by a NUL byte).
// Each browser gets its own profile and home folder, removed when it closes, so tests may run
// side by side. Nothing leaves the machine: host names resolve to nothing and no proxy is used.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const CHROMIUM = process.env.QUORVANE_CHROMIUM || '/usr/lib/chromium/chromium';

const FLAGS = [
  '--headless=new',
  '--no-sandbox',
  '--remote-debugging-pipe',
  '--host-resolver-rules=MAP * ~NOTFOUND',
  '--no-proxy-server',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-extensions',
  '--disable-breakpad',
  '--disable-field-trial-config',
  '--disable-background-networking',
  '--disable-component-update',
  '--metrics-recording-only',
  '--password-store=basic',
  '--use-mock-keychain',
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
  '--disable-hang-monitor',
  '--force-color-profile=srgb',
  '--hide-scrollbars',
  '--mute-audio',
  '--enable-unsafe-swiftshader',
];

export class Browser {
  #child;
  #profile;
  #nextId = 1;
  #pending = new Map();
  #listeners = new Set();
  #buffer = '';
  #exited;

  constructor(child, profile) {
    this.#child = child;
    this.#profile = profile;
    this.#exited = new Promise((resolve) => child.once('exit', resolve));
    child.stdio[4].setEncoding('utf8');
    child.stdio[4].on('data', (chunk) => this.#receive(chunk));
    child.once('exit', () => {
      for (const { reject } of this.#pending.values()) {
        reject(new Error('browser exited'));
      }
      this.#pending.clear();
    });
  }

  #receive(chunk) {
    this.#buffer += chunk;
    let end;
    while ((end = this.#buffer.indexOf('\0')) >= 0) {
      const message = JSON.parse(this.#buffer.slice(0, end));
      this.#buffer = this.#buffer.slice(end + 1);
      if (message.id !== undefined) {
        const waiter = this.#pending.get(message.id);
        this.#pending.delete(message.id);
        if (!waiter) continue;
        if (message.error) {
          waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
        } else {
          waiter.resolve(message.result);
        }
      } else {
        for (const listener of [...this.#listeners]) {
          listener(message);
        }
      }
    }
  }

  // Sends one command; the answer's result, or a failure carrying the protocol's message.
  send(method, params = {}, sessionId = undefined) {
    const id = this.#nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject, method });
      this.#child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // Every event: { method, params, sessionId }. Answers a function that removes the listener.
  onEvent(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  async close() {
    try {
      await Promise.race([
        this.send('Browser.close'),
        new Promise((resolve) => setTimeout(resolve, 2000)),
      ]);
    } catch {
      // already gone
    }
    const killed = setTimeout(() => this.#child.kill('SIGKILL'), 3000);
    await this.#exited;
    clearTimeout(killed);
    // Now and then the browser's crash handler outlives it and writes into the home folder
    // again: end whatever of ours still runs (its command line names our profile) first.
    for (const pid of processesNaming(this.#profile)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    rmSync(this.#profile, { recursive: true, force: true });
  }
}

// Process ids whose command line contains `text`.
function processesNaming(text) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(text)) found.push(Number(entry));
    } catch {
      // ended while we looked
    }
  }
  return found;
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'quorvane-chromium-'));
  const env = {
    ...process.env,
    HOME: profile,
    XDG_CONFIG_HOME: join(profile, 'config'),
    XDG_CACHE_HOME: join(profile, 'cache'),
  };
  const child = spawn(CHROMIUM, [...FLAGS, `--user-data-dir=${join(profile, 'data')}`], {
    env,
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const browser = new Browser(child, profile);
  await browser.send('Browser.getVersion');
  return browser;
}

// One tab attached in flat mode. `route(request)` answers every request to the given URL
// patterns, preflights included: { status, headers: [[name, value], ...], body (string or
// Buffer) }. Console errors of the page are collected in `consoleErrors`.
export class Page {
  consoleErrors = [];
  #browser;
  #sessionId;
  #targetId;
  #removeListener;

  constructor(browser, targetId, sessionId) {
    this.#browser = browser;
    this.#targetId = targetId;
    this.#sessionId = sessionId;
  }

  static async open(browser, { scripts = [], patterns = [], route = null, userAgent = null } = {}) {
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(browser, targetId, sessionId);
    page.#removeListener = browser.onEvent((event) => {
      if (event.sessionId !== sessionId) return;
      page.#handleEvent(event, route);
    });
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    if (userAgent) {
      await page.send('Emulation.setUserAgentOverride', { userAgent });
    }
    for (const source of scripts) {
      await page.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    if (patterns.length > 0) {
      await page.send('Fetch.enable', {
        patterns: patterns.map((urlPattern) => ({ urlPattern, requestStage: 'Request' })),
      });
    }
    return page;
  }

  #handleEvent(event, route) {
    if (event.method === 'Fetch.requestPaused') {
      const { requestId, request } = event.params;
      Promise.resolve(route ? route(request) : { status: 404, headers: [], body: '' })
        .then((answer) =>
          this.send('Fetch.fulfillRequest', {
            requestId,
            responseCode: answer.status,
            responseHeaders: (answer.headers || []).map(([name, value]) => ({ name, value })),
            body: Buffer.from(answer.body || '').toString('base64'),
          }),
        )
        .catch(() => {});
    } else if (event.method === 'Runtime.consoleAPICalled' && event.params.type === 'error') {
      this.consoleErrors.push(
        event.params.args.map((a) => a.description ?? a.value ?? '').join(' '),
      );
    }
  }

  send(method, params = {}) {
    return this.#browser.send(method, params, this.#sessionId);
  }

  // Navigates and waits for the load event.
  async goto(url) {
    const loaded = new Promise((resolve) => {
      const remove = this.#browser.onEvent((event) => {
        if (event.sessionId === this.#sessionId && event.method === 'Page.loadEventFired') {
          remove();
          resolve();
        }
      });
    });
    const { errorText } = await this.send('Page.navigate', { url });
    if (errorText) throw new Error(`navigation to ${url} failed: ${errorText}`);
    await loaded;
  }

  // Evaluates an expression in the page, awaiting a promise; answers its value as JSON.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) {
      throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    }
    return result.value;
  }

  async close() {
    this.#removeListener?.();
    await this.#browser.send('Target.closeTarget', { targetId: this.#targetId }).catch(() => {});
  }
}

// Opens the editor page from the packed archive in a browser page that stands in for the
// plug-in's WebView2: the shell's IPC bootstrap, the bridge's page script, web messages to a
// NativeSide, and the two routed hosts (the archive and channel data). Any other request is
// refused and recorded.

import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { openArchive, serveArchiveRequest } from './zipArchive.mjs';
import { NativeSide } from './nativeSide.mjs';
import { WEBVIEW_USER_AGENT } from './browser.mjs';
import { bridgeInitScript } from '../../../vexa/vexa_command/page_script/compose.mjs';

export const START_URL = 'http://quorvane.localhost/';
const ARCHIVE_HOST = 'http://quorvane.localhost/';
const CHANNEL_HOST = 'http://vexa-channel.localhost/';

const editorDir = new URL('../../', import.meta.url);

/** The packed archive the tests load: QUORVANE_EDITOR_ARCHIVE, or the one test.sh writes. */
export function archivePath() {
  return process.env.QUORVANE_EDITOR_ARCHIVE ?? fileURLToPath(new URL('dist-archive/quorvane_editor.zip', editorDir));
}

// The shell's own bootstrap, byte for byte, and a stand-in for WebView2's message port.
export const IPC_BOOTSTRAP =
  "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> window.chrome.webview.postMessage(s) }) });";
const WEBVIEW_EMULATION = `(() => {
  const listeners = new Set();
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (message) => window.__quorvaneWebMessage(typeof message === 'string' ? message : JSON.stringify(message)),
    addEventListener: (type, fn) => { if (type === 'message') listeners.add(fn); },
    removeEventListener: (type, fn) => { if (type === 'message') listeners.delete(fn); },
  };
})();`;

/** The bridge's page script, as the native side injects it (with invoke); QUORVANE_BRIDGE_SCRIPT overrides it. */
export function bridgeScript() {
  const override = process.env.QUORVANE_BRIDGE_SCRIPT;
  if (override) {
    if (!existsSync(override)) throw new Error(`QUORVANE_BRIDGE_SCRIPT: ${override} does not exist`);
    return readFileSync(override, 'utf8');
  }
  return bridgeInitScript(true);
}

/**
 * @param {import('playwright-core').Browser} browser
 * @param {{ native?: NativeSide, width?: number, height?: number, scale?: number, bridge?: boolean,
 *           languages?: string[], archive?: Buffer, beforeLoad?: (page: import('playwright-core').Page) => Promise<void>,
 *           holdFonts?: Promise<void> }} [options] holdFonts: font files are served once it resolves
 */
export async function openEditor(browser, options = {}) {
  const native = options.native ?? new NativeSide();
  const archive = openArchive(options.archive ?? readFileSync(archivePath()));
  const context = await browser.newContext({
    viewport: { width: options.width ?? 960, height: options.height ?? 480 },
    deviceScaleFactor: options.scale ?? 1,
    userAgent: WEBVIEW_USER_AGENT,
    locale: options.languages?.[0] ?? 'en-US',
    serviceWorkers: 'block',
  });
  const page = await context.newPage();
  /** Requests that left the two routed hosts, or failed. */
  const stray = [];
  /** Archive requests as [method, path, status]. */
  const served = [];
  const failed = [];
  const consoleErrors = [];
  page.on('requestfailed', (r) => failed.push(`${r.method()} ${r.url()} ${r.failure()?.errorText ?? ''}`));
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = request.url();
    if (url.startsWith(ARCHIVE_HOST)) {
      if (options.holdFonts && /\.woff2?$/.test(url)) await options.holdFonts;
      const r = serveArchiveRequest(archive, request.method(), url);
      served.push([request.method(), url.slice(ARCHIVE_HOST.length - 1), r.status]);
      return route.fulfill({ status: r.status, headers: r.headers, body: r.body });
    }
    if (url.startsWith(CHANNEL_HOST)) {
      const r = native.serveChannelData(request.method(), url, await request.allHeaders());
      return route.fulfill({ status: r.status, headers: r.headers, body: r.body });
    }
    stray.push(url);
    return route.abort('blockedbyclient');
  });

  await page.exposeFunction('__quorvaneWebMessage', (text) => {
    void native.onWebMessage(text);
  });
  if (options.languages) {
    const langs = JSON.stringify(options.languages);
    await page.addInitScript(`Object.defineProperty(navigator, 'languages', { get: () => ${langs} });
Object.defineProperty(navigator, 'language', { get: () => ${langs}[0] });`);
  }
  await page.addInitScript(WEBVIEW_EMULATION);
  await page.addInitScript(IPC_BOOTSTRAP);
  if (options.bridge !== false) await page.addInitScript(bridgeScript());
  native.run = async (script) => {
    await page.evaluate(script).catch(() => {});
  };
  if (options.beforeLoad) await options.beforeLoad(page);
  // Held fonts hold the load event back too.
  await page.goto(START_URL, { waitUntil: options.holdFonts ? 'domcontentloaded' : 'load' });
  return {
    page,
    native,
    stray,
    served,
    failed,
    consoleErrors,
    close: () => context.close(),
  };
}

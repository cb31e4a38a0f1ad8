// Debian's Chromium, headless, driven by playwright-core; never a downloaded browser. Each
// launch gets its own profile and home folders, removed on close.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.QUORVANE_CHROMIUM ?? '/usr/lib/chromium/chromium';

// WebView2 reports a Windows user agent; the bridge script picks its channel-data URL by it.
export const WEBVIEW_USER_AGENT =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36 Edg/156.0.0.0';

const FLAGS = [
  // Nothing may leave the machine: no DNS, no proxy, no background services.
  '--host-resolver-rules=MAP * ~NOTFOUND',
  '--no-proxy-server',
  '--no-sandbox',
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

/** @returns {Promise<{ browser: import('playwright-core').Browser, close: () => Promise<void> }>} */
export async function launchBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'quorvane-chromium-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS, env });
  return {
    browser,
    close: async () => {
      await browser.close().catch(() => {});
      rmSync(home, { recursive: true, force: true });
    },
  };
}

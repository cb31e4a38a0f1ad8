// Debian's Chromium, headless, driven by playwright-core; never a downloaded browser. Each
// launch gets its own profile and home folders, removed on close.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  CHROMIUM,
  OFFLINE_FLAGS,
  windowsUserAgent,
} from '../../../tools/browser_relay/chromium.mjs';

export { CHROMIUM };

// WebView2 reports a Windows user agent; the bridge script picks its channel-data URL by it.
export const WEBVIEW_USER_AGENT = windowsUserAgent();

/** @returns {Promise<{ browser: import('playwright-core').Browser, close: () => Promise<void> }>} */
export async function launchBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'quorvane-chromium-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...OFFLINE_FLAGS], env });
  return {
    browser,
    close: async () => {
      await browser.close().catch(() => {});
      rmSync(home, { recursive: true, force: true });
    },
  };
}

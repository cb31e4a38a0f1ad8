// One browser per test file, one fresh context per editor opened.

import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { openEditor } from './editorPage.mjs';
import { NativeSide } from './nativeSide.mjs';

export function useBrowser() {
  /** @type {Awaited<ReturnType<typeof launchBrowser>>} */
  let launched;
  before(async () => {
    launched = await launchBrowser();
  });
  after(async () => {
    await launched?.close();
  });
  /**
   * Opens the editor, runs fn with it and closes it, whatever fn does.
   * @template T
   * @param {Parameters<typeof openEditor>[1] & { consent?: boolean | null }} options
   * @param {(editor: Awaited<ReturnType<typeof openEditor>>) => Promise<T>} fn
   */
  return async function withEditor(options, fn) {
    // A fresh plug-in has no consent decision, and its dialog would cover the page: tests
    // that are not about it start with the decision made ("consent: null" keeps it open).
    const native = options.native ?? new NativeSide();
    native.device.settings.crash_reporting_consent = Object.hasOwn(options, 'consent') ? options.consent : false;
    const editor = await openEditor(launched.browser, { ...options, native });
    try {
      return await fn(editor);
    } finally {
      editor.native.stopTelemetry();
      await editor.close();
    }
  };
}

/**
 * Waits until the start-up's last subscription has been answered and every script sent so
 * far has run in the page: from then on the three channels are in place on both sides.
 */
export async function started(editor) {
  await editor.page.waitForSelector('[data-testid=editor-app]');
  const deadline = Date.now() + 10000;
  while (!editor.native.answered.includes('subscribe_backend_errors')) {
    if (Date.now() > deadline) throw new Error(`start-up did not finish: ${editor.native.commands().join(', ')}`);
    await new Promise((r) => setTimeout(r, 10));
  }
  await editor.native.settled();
}

export const STARTUP_COMMANDS = [
  'init_gui_state',
  'get_gui_session_state',
  'quorvane.get_active_preset',
  'quorvane.get_preset_change_snap_adjust',
  'quorvane.get_diagnostic_settings',
  'subscribe_param_updates',
  'subscribe_custom_events',
  'subscribe_backend_errors',
];

/** The settings the page reads on first display, whatever the start-up sequence is doing. */
export const FIRST_DISPLAY_COMMANDS = ['quorvane.get_oversampling', 'quorvane.get_language_settings'];

/** The start-up sequence's commands: everything but the first-display reads. */
export function startupCommands(native) {
  return native.commands().filter((c) => !FIRST_DISPLAY_COMMANDS.includes(c));
}

/**
 * Stops the page's installed clock (it runs in real time until then) and aligns it to the
 * frame grid, so frames fall on the same times in every run.
 * @param {import('playwright-core').Page} page
 */
export async function pauseClock(page) {
  const wall = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(wall + 1000);
  const now = await page.evaluate(() => performance.now());
  await page.clock.runFor(16 - (now % 16));
}

// One browser per test file, one fresh context per editor opened.

import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { openEditor } from './editorPage.mjs';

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
   * @param {Parameters<typeof openEditor>[1]} options
   * @param {(editor: Awaited<ReturnType<typeof openEditor>>) => Promise<T>} fn
   */
  return async function withEditor(options, fn) {
    const editor = await openEditor(launched.browser, options);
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
  'quorvane.get_diagnostic_settings',
  'subscribe_param_updates',
  'subscribe_custom_events',
  'subscribe_backend_errors',
];

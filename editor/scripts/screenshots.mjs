#!/usr/bin/env node
// Screenshots of the editor page for a person to look at (not golden files): the main view
// collapsed and expanded, with an error and a notice, the failed start, live telemetry, the
// consent dialog and the settings panel, at scale 1 and 2.
//
//   node scripts/screenshots.mjs [OUT_DIR]      (default: <repo>/build/editor-screenshots)

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../tests/support/browser.mjs';
import { openEditor } from '../tests/support/editorPage.mjs';
import { NativeSide } from '../tests/support/nativeSide.mjs';
import { started } from '../tests/support/browserTest.mjs';
import { startLoudTelemetry } from '../tests/support/loudTelemetry.mjs';

const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const outDir = resolve(process.argv[2] ?? join(repo, 'build', 'editor-screenshots'));
mkdirSync(outDir, { recursive: true });

const SCENES = [
  { name: 'collapsed', size: [960, 480] },
  { name: 'expanded', size: [960, 480], open: true },
  { name: 'minimum-expanded', size: [960, 400], open: true },
  { name: 'large', size: [1920, 960], open: true },
  {
    name: 'error-banner',
    size: [960, 480],
    errors: ['Host is misbehaving: CLAP main-thread API \'gui.set_parent\' was called from a non-main thread', 'second'],
  },
  {
    name: 'long-error',
    size: [960, 480],
    errors: [`set_parameter_base_value failed: Code: INTERNAL\nMessage: Failed to write C:\\Users\\me\\AppData\\Roaming\\Brisomade\\Quorvane\\settings.json\nBacktrace:\n${Array.from({ length: 12 }, (_, i) => `  ${i}: quorvane::frame_${i}`).join('\n')}`],
  },
  { name: 'failed-start', size: [960, 480], failInit: 'list_parameter_info failed: Code: INTERNAL\nMessage: device is gone\nBacktrace:\n  0: x' },
  { name: 'japanese', size: [960, 480], languages: ['ja-JP'] },
  { name: 'german', size: [960, 480], languages: ['de-DE'] },
  { name: 'french', size: [960, 480], languages: ['fr-FR'] },
  { name: 'spanish', size: [960, 480], languages: ['es-ES'] },
  { name: 'chinese', size: [960, 480], languages: ['zh-CN'] },
  { name: 'settings-ja', size: [960, 480], settings: true, languages: ['ja-JP'] },
  { name: 'settings-de', size: [960, 480], settings: true, languages: ['de-DE'] },
  { name: 'settings-fr', size: [960, 480], settings: true, languages: ['fr-FR'] },
  { name: 'settings-es', size: [960, 480], settings: true, languages: ['es-ES'] },
  { name: 'settings-zh-Hans', size: [960, 480], settings: true, languages: ['zh-CN'] },
  { name: 'consent', size: [960, 480], consent: null },
  { name: 'telemetry', size: [960, 480], open: true, telemetry: true },
  { name: 'telemetry-large', size: [1920, 960], open: true, telemetry: true },
  { name: 'settings', size: [960, 480], settings: true },
  { name: 'support-file', size: [960, 480], settings: true, supportFile: true },
  { name: 'snap-menu', size: [960, 480], open: true, snapMenu: true },
  { name: 'presets', size: [960, 480], presets: 'gentle-peak-shave' },
  { name: 'presets-minimum', size: [960, 400], presets: 'pre-comp-tamer' },
  { name: 'presets-ja', size: [960, 480], presets: 'gentle-peak-shave', languages: ['ja-JP'] },
  { name: 'presets-de', size: [960, 480], presets: 'gentle-peak-shave', languages: ['de-DE'] },
  { name: 'presets-fr', size: [960, 480], presets: 'master-safety', languages: ['fr-FR'] },
  { name: 'presets-es', size: [960, 480], presets: 'drum-punch', languages: ['es-ES'] },
  { name: 'presets-zh-Hans', size: [960, 480], presets: 'gentle-peak-shave', languages: ['zh-CN'] },
];

const { browser, close } = await launchBrowser();
try {
  for (const scene of SCENES) {
    for (const scale of [1, 2]) {
      const native = new NativeSide();
      if (scene.open) native.session.set('quorvane.controls.open', true);
      if (scene.failInit) native.fail('init_gui_state', scene.failInit);
      // The consent dialog only where the scene is about it.
      native.device.settings.crash_reporting_consent = Object.hasOwn(scene, 'consent') ? scene.consent : false;
      const editor = await openEditor(browser, { native, width: scene.size[0], height: scene.size[1], scale, languages: scene.languages });
      try {
        if (scene.failInit) await editor.page.waitForSelector('[data-testid=root-error]');
        else await started(editor);
        for (const text of scene.errors ?? []) await native.pushBackendError('x', text);
        if (scene.telemetry) {
          // Saturation up so the trace shows soft and hard clipping; a few seconds of history.
          await native.hostParamChange(4, 0.25);
          await native.hostParamChange(5, 0.75);
          startLoudTelemetry(native, 33);
          await new Promise((r) => setTimeout(r, 3000));
        }
        if (scene.settings) await editor.page.getByTestId('settings-button').click();
        if (scene.snapMenu) await editor.page.getByTestId('snap-menu-button').click();
        if (scene.presets) {
          await editor.page.click('[data-testid=preset-bar] [data-testid=preset-name]');
          await editor.page.click(`[data-testid=preset-entry-${scene.presets}]`);
        }
        if (scene.supportFile) await editor.page.getByRole('button', { name: 'Generate', exact: true }).click();
        await native.settled();
        await editor.page.evaluate(() => document.fonts.ready);
        await new Promise((r) => setTimeout(r, 100));
        const file = join(outDir, `${scene.name}@${scale}x.png`);
        await editor.page.screenshot({ path: file });
        console.log(file);
        native.stopTelemetry();
      } finally {
        await editor.close();
      }
    }
  }
} finally {
  await close();
}

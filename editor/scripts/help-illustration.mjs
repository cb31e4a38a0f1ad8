#!/usr/bin/env node
// Makes the help documents' illustration from the real page: the editor with its controls
// panel open and a few seconds of loud telemetry, six numbered circles over the areas the
// documents' control list names, drawn at scale 2 and scaled to the documents' 1830 × 841.
//
//   node scripts/help-illustration.mjs [OUT_FILE]   (default: editor/help/assets/quorvane_controls.png)
//
// Needs the packed archive (see README.md), like the screenshot script.

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../tests/support/browser.mjs';
import { openEditor } from '../tests/support/editorPage.mjs';
import { NativeSide } from '../tests/support/nativeSide.mjs';
import { started } from '../tests/support/browserTest.mjs';

const editorDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const outFile = resolve(process.argv[2] ?? join(editorDir, 'help', 'assets', 'quorvane_controls.png'));

export const ILLUSTRATION_SIZE = Object.freeze({ width: 1830, height: 841 });
// The window is 960 px wide; its height keeps the illustration's proportions.
const VIEW = { width: 960, height: Math.round((960 * ILLUSTRATION_SIZE.height) / ILLUSTRATION_SIZE.width) };

/**
 * The numbered areas, in the documents' order: the elements each covers, and where its circle
 * sits from the upper left of their bounding box (the small knobs' labels start at their
 * edge, so that circle goes on the panel's border above them).
 */
const AREAS = [
  { selectors: ['[data-testid=knob-inputGain]'], offset: [-6, -6] },
  { selectors: ['[data-testid=function-plot]'], offset: [-6, -6] },
  { selectors: ['[data-testid=waveform-view]'], offset: [-6, -6] },
  { selectors: ['[data-testid=reduction-meter]'], offset: [-6, -6] },
  {
    selectors: ['[data-testid=knob-threshold]', '[data-testid=knob-saturation]', '[data-testid=knob-dryWet]', '[data-testid=knob-outputGain]'],
    offset: [-12, -22],
  },
  { selectors: ['[data-testid=output-meter]'], offset: [-6, -6] },
];

/** A snapshot whose trace swings from quiet to well above the knee, so all three colours show. */
function loudSnapshot(native, t) {
  const base = native.telemetrySnapshot();
  const level = (b) => -9 + 8 * Math.sin((b.bucket_index + t) / 9);
  const left = base.clip_trace.channels[0].map((b) => ({ ...b, original_db: level(b) }));
  const peak = Math.max(...left.map((b) => b.original_db));
  return {
    ...base,
    clip_trace: { ...base.clip_trace, channels: [left, left.map((b) => ({ ...b, original_db: b.original_db - 2 }))] },
    curve_marker: { input_peak_db: peak },
    output: { ...base.output, channels: base.output.channels.map((c, i) => ({ ...c, peak_db: Math.min(0, peak + 3 - i), rms_db: peak - 6 - i })) },
  };
}

/** Puts a numbered circle at the upper left of each area's bounding box. */
function placeMarkers(areas) {
  const layer = document.createElement('div');
  layer.style.cssText = 'position:fixed;inset:0;pointer-events:none;z-index:2147483647';
  areas.forEach(({ selectors, offset: [dx, dy] }, i) => {
    const boxes = selectors.map((s) => document.querySelector(s)?.getBoundingClientRect()).filter((r) => r && r.width > 0);
    if (boxes.length === 0) return;
    const left = Math.min(...boxes.map((r) => r.left));
    const top = Math.min(...boxes.map((r) => r.top));
    const marker = document.createElement('div');
    marker.textContent = String(i + 1);
    marker.style.cssText = [
      'position:absolute',
      `left:${Math.max(4, left + dx)}px`,
      `top:${Math.max(4, top + dy)}px`,
      'width:22px',
      'height:22px',
      'border-radius:50%',
      'background:var(--duo-cyan, #3ccdd3)',
      'color:#09090b',
      'font:700 13px/22px Inter, sans-serif',
      'text-align:center',
      'box-shadow:0 0 0 2px rgb(9 9 11 / 0.85), 0 2px 8px rgb(0 0 0 / 0.6)',
    ].join(';');
    layer.append(marker);
  });
  document.body.append(layer);
  return layer.childElementCount;
}

/** Scales a PNG (as base64) to the given size on a canvas; answers the new PNG as base64. */
async function scalePng({ base64, width, height }) {
  const image = new Image();
  image.src = `data:image/png;base64,${base64}`;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, 0, 0, width, height);
  return canvas.toDataURL('image/png').slice('data:image/png;base64,'.length);
}

const { browser, close } = await launchBrowser();
try {
  const native = new NativeSide();
  native.session.set('quorvane.controls.open', true);
  native.device.settings.crash_reporting_consent = false;
  const editor = await openEditor(browser, { native, width: VIEW.width, height: VIEW.height, scale: 2 });
  try {
    await started(editor);
    // Saturation and Threshold moved off the preset, so the trace shows soft and hard
    // clipping and the preset name its modified mark.
    await native.hostParamChange(4, 0.25);
    await native.hostParamChange(5, 0.75);
    let t = 0;
    native.telemetryTimer = setInterval(() => void native.emitCustomEvent(loudSnapshot(native, (t += 1))), 33);
    await new Promise((r) => setTimeout(r, 3000));
    native.stopTelemetry();
    await native.settled();
    await editor.page.evaluate(() => document.fonts.ready);
    const placed = await editor.page.evaluate(placeMarkers, AREAS);
    if (placed !== AREAS.length) console.warn(`help-illustration: ${placed} of ${AREAS.length} areas found on the page`);
    const shot = await editor.page.screenshot({ type: 'png' });
    const png = await editor.page.evaluate(scalePng, { base64: shot.toString('base64'), ...ILLUSTRATION_SIZE });
    mkdirSync(dirname(outFile), { recursive: true });
    writeFileSync(outFile, Buffer.from(png, 'base64'));
    console.log(outFile);
  } finally {
    await editor.close();
  }
} finally {
  await close();
}

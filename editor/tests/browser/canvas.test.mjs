import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { pauseClock, started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

/** A Hard Clip snapshot whose 720 newest buckets all peak at `db`. */
function hardClipSnapshot(native, db) {
  const s = native.telemetrySnapshot();
  const buckets = Array.from({ length: 720 }, (_, i) => ({ bucket_index: 1000 + i, original_db: db }));
  return { ...s, clip_trace: { bucket_hz: 120, channels: [buckets, buckets] }, curve_params: { clip_type: 0, saturation_db: 0, threshold_db: -3 } };
}

/** RGBA of canvas pixels at [x, y] (backing pixels), as hex colours (alpha 0 reads "none"). */
const probe = (page, testId, points) =>
  page.evaluate(
    ([id, pts]) => {
      const canvas = document.querySelector(`[data-testid=${id}]`);
      const ctx = canvas.getContext('2d');
      return {
        size: [canvas.width, canvas.height],
        colours: pts.map(([x, y]) => {
          const [r, g, b, a] = ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data;
          return a === 0 ? 'none' : `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
        }),
      };
    },
    [testId, points],
  );

/** Whether two "#rrggbb" colours differ by at most tol in every channel. */
const near = (a, b, tol = 3) =>
  a !== 'none' && b !== 'none' && [1, 3, 5].every((i) => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= tol);

/** The vertical position of a level in a canvas of height h at ratio 1. */
const yOf = (level, [min, max], h) => {
  const top = 18;
  const bottom = h - 34;
  return bottom - ((bottom - top) * (Math.min(max, Math.max(min, level)) - min)) / (max - min);
};

test('the waveform draws a hard-clipped column in red above the teal output, clamped when zoomed', async () => {
  await withEditor({ beforeLoad: (page) => page.clock.install() }, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    await pauseClock(page);
    await native.emitCustomEvent(hardClipSnapshot(native, 6));
    await native.settled();
    await page.clock.runFor(48);

    const { size } = await probe(page, 'waveform-canvas', []);
    const [w, h] = size;
    const x = w / 2;
    // Range [-24, +12]: output up to 0 dB, hard clipping from there to +6 dB, nothing above.
    let range = [-24, 12];
    let shot = await probe(page, 'waveform-canvas', [
      [x, yOf(3, range, h)],
      [x, yOf(-6, range, h)],
      [x, yOf(9, range, h)],
    ]);
    assert.deepEqual(shot.colours, ['#f25a42', '#2fbec4', '#1c1c21']);

    // Zoomed to [-3, +1.5]: the column reaching +6 dB is held at the plot's top edge.
    for (let i = 0; i < 3; i += 1) await page.getByRole('button', { name: 'Zoom in' }).click();
    await page.clock.runFor(32);
    assert.equal(await page.getAttribute('[data-testid=function-plot]', 'data-range-index'), '3');
    assert.equal(await page.getByRole('button', { name: 'Zoom in' }).isDisabled(), true);
    range = [-3, 1.5];
    shot = await probe(page, 'waveform-canvas', [
      [x, 20],
      [x, yOf(1, range, h)],
      [x, yOf(-2, range, h)],
      [x, 10],
    ]);
    assert.deepEqual(shot.colours, ['#f25a42', '#f25a42', '#2fbec4', 'none']);
    const labels = await page.$$eval('[data-testid=axis-labels] .axis-label', (els) => els.map((e) => e.textContent));
    assert.deepEqual(labels, ['+1.5', '0', '-1.5', '-3']);

    // The plot's curve passes through (-2, -2) on the zoomed range, and its handle at (-3, -3).
    const plot = await probe(page, 'plot-canvas', []);
    const [pw, ph] = plot.size;
    const xOfPlot = (level) => 40 + ((pw - 18 - 40) * (level - range[0])) / (range[1] - range[0]);
    const cx = xOfPlot(-2);
    const cy = yOf(-2, range, ph);
    const around = [-1, 0, 1].flatMap((dx) => [-1, 0, 1].map((dy) => [cx + dx, cy + dy]));
    const dots = await probe(page, 'plot-canvas', [...around, [cx, yOf(0.5, range, ph)]]);
    assert.ok(dots.colours.slice(0, 9).some((c) => near(c, '#f0f4f7')), `the curve at (-2, -2): ${dots.colours.slice(0, 9)}`);
    assert.equal(dots.colours[9], '#1c1c21');
  });
});

test('without telemetry the waveform shows the dark plot, its grid and "Audio inactive", and stops', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.evaluate(() => document.fonts.ready);
    await new Promise((r) => setTimeout(r, 100));
    const { size } = await probe(page, 'waveform-canvas', []);
    const [w, h] = size;
    const shot = await probe(page, 'waveform-canvas', [
      [w / 4, yOf(-18, [-24, 12], h)],
      [w / 4, Math.floor(yOf(0, [-24, 12], h))],
    ]);
    // The plot under its 72 % veil; the 0 dB line shows through it.
    const [veiled, line] = shot.colours;
    assert.ok(near(veiled, '#1c1c21'), veiled);
    assert.ok(!near(line, '#1c1c21', 20), line);
    const text = await page.evaluate(() => {
      const canvas = document.querySelector('[data-testid=waveform-canvas]');
      const ctx = canvas.getContext('2d');
      const row = ctx.getImageData(0, Math.round((18 + canvas.height - 34) / 2), canvas.width, 1).data;
      let bright = 0;
      for (let i = 0; i < row.length; i += 4) if (row[i] > 150) bright += 1;
      return bright;
    });
    assert.ok(text > 10, `the status text is drawn across the middle (${text} bright pixels)`);
  });
});

test('canvas texts are drawn again in the page font once it has loaded', async () => {
  let release;
  const holdFonts = new Promise((r) => {
    release = r;
  });
  await withEditor({ holdFonts }, async (editor) => {
    await started(editor);
    const { page } = editor;
    // Everything has been drawn, and has stopped, with a fallback font.
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(await page.evaluate(() => document.fonts.check('600 13px Inter')), false);
    release();
    await page.evaluate(() => document.fonts.ready);
    await new Promise((r) => setTimeout(r, 150));
    const same = await page.evaluate(() => {
      const canvas = document.querySelector('[data-testid=waveform-canvas]');
      const { width: w, height: h } = canvas;
      const top = 18;
      const bottom = h - 34;
      // The status text as the view draws it, in Inter, on a copy of the plot's veiled middle.
      const y0 = Math.round((top + bottom) / 2) - 10;
      const band = canvas.getContext('2d').getImageData(0, y0, w, 20).data;
      const scratch = document.createElement('canvas');
      scratch.width = w;
      scratch.height = h;
      const ctx = scratch.getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      ctx.fillStyle = 'rgba(28, 28, 33, 1)';
      ctx.fillRect(w / 4, y0, w / 2, 20);
      ctx.fillStyle = '#1c1c21';
      ctx.fillRect(w / 4, y0, w / 2, 20);
      ctx.fillStyle = 'rgba(28, 28, 33, 0.72)';
      ctx.fillRect(w / 4, y0, w / 2, 20);
      ctx.fillStyle = '#d7dce2';
      ctx.font = '600 13px Inter, "Noto Sans JP", sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText('Audio inactive', w / 2, (top + bottom) / 2);
      const drawn = ctx.getImageData(0, y0, w, 20).data;
      let differing = 0;
      for (let i = 0; i < band.length; i += 4) if (Math.abs(band[i] - drawn[i]) > 24) differing += 1;
      return { differing, inter: document.fonts.check('600 13px Inter') };
    });
    assert.equal(same.inter, true, 'Inter 600 has loaded');
    assert.ok(same.differing < 20, `the text matches Inter (${same.differing} pixels differ)`);
  });
});

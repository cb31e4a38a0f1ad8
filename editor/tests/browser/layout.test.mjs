import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

/** Rectangles of the main view's parts. */
function measure(page) {
  return page.evaluate(() => {
    const box = (testId) => {
      const r = document.querySelector(`[data-testid=${testId}]`).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    return {
      header: box('header-bar'),
      left: box('input-panel'),
      right: box('right-column'),
      upper: box('display-panel'),
      controls: box('controls-panel'),
      plot: box('plot-cell'),
      waveform: box('waveform-cell'),
      axis: box('axis-cell'),
      reduction: box('reduction-cell'),
    };
  });
}

// Window size, controls open, and what the layout must give.
const CASES = [
  { size: [960, 480], open: false, body: 404, right: 740, upper: 362, canvas: 328, waveform: 306 },
  { size: [960, 480], open: true, body: 404, right: 740, upper: 256, canvas: 222, waveform: 306 },
  { size: [960, 400], open: true, body: 324, right: 740, upper: 176, canvas: 142, waveform: 306 },
  { size: [960, 400], open: false, body: 324, right: 740, upper: 282, canvas: 248, waveform: 306 },
  { size: [1920, 960], open: false, body: 884, right: 1700, upper: 842, canvas: 808, waveform: 1266 },
  { size: [1920, 960], open: true, body: 884, right: 1700, upper: 736, canvas: 702, waveform: 1266 },
];

for (const c of CASES) {
  test(`the main grid at ${c.size.join(' × ')}, controls ${c.open ? 'expanded' : 'collapsed'}`, async () => {
    const native = new NativeSide();
    if (c.open) native.session.set('quorvane.controls.open', true);
    await withEditor({ native, width: c.size[0], height: c.size[1] }, async (editor) => {
      await started(editor);
      await editor.page.waitForFunction(
        (h) => document.querySelector('[data-testid=plot-cell]').getBoundingClientRect().height === h,
        c.canvas,
        { timeout: 3000 },
      ).catch(() => {});
      const m = await measure(editor.page);
      assert.deepEqual(m.header, { x: 8, y: 8, width: c.size[0] - 16, height: 52 }, 'header');
      assert.deepEqual(m.left, { x: 8, y: 68, width: 196, height: c.body }, 'left column');
      assert.deepEqual(m.right, { x: 212, y: 68, width: c.right, height: c.body }, 'right column');
      assert.equal(m.upper.height, c.upper, 'upper panel');
      assert.equal(m.controls.height, c.open ? 140 : 34, 'controls panel');
      for (const part of ['plot', 'waveform', 'axis', 'reduction']) assert.equal(m[part].height, c.canvas, `${part} height`);
      assert.equal(m.plot.width, 236, 'plot width');
      assert.equal(m.waveform.width, c.waveform, 'waveform width');
      assert.equal(m.reduction.width, 98, 'reduction meter width');
      assert.equal(m.plot.y, m.upper.y + 9, 'the row starts at the panel padding');
      assert.equal(m.reduction.x + 98 + 16, m.upper.x + m.upper.width - 9, 'the meter keeps its 16 px right margin');
    });
  });
}

test('toggling the controls panel resizes the canvases and stores the flag', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    const expand = page.getByRole('button', { name: 'Expand controls' });
    assert.equal(await expand.getAttribute('title'), 'Expand controls');
    await expand.click();
    await page.getByRole('button', { name: 'Collapse controls' }).waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid=plot-cell]').getBoundingClientRect().height === 222);
    await page.getByRole('button', { name: 'Collapse controls' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid=plot-cell]').getBoundingClientRect().height === 328);
    const stores = native.requests.filter((r) => r.cmd === 'set_gui_session_state').map((r) => r.inner.request);
    assert.deepEqual(stores, [
      { key: 'quorvane.controls.open', value: true },
      { key: 'quorvane.controls.open', value: false },
    ]);
    assert.equal(native.session.get('quorvane.controls.open'), false);
  });
});

test('the page never lays out below 920 × 400 and clips the rest', async () => {
  await withEditor({ width: 800, height: 300 }, async (editor) => {
    await started(editor);
    const m = await measure(editor.page);
    assert.equal(m.header.width, 904);
    assert.equal(m.left.height, 324);
    const overflow = await editor.page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight, getComputedStyle(document.body).overflow]);
    assert.deepEqual(overflow, [800, 300, 'hidden']);
  });
});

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

// The header at the narrowest width and at 1920 px, in the language with the longest labels.
for (const [width, height, languages] of [
  [920, 400, ['de-DE']],
  [1920, 960, ['en-US']],
]) {
  test(`the header's three groups at ${width} × ${height}`, async () => {
    await withEditor({ width, height, languages }, async (editor) => {
      await started(editor);
      const h = await editor.page.evaluate(() => {
        const box = (el) => {
          const r = el.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height, right: r.right };
        };
        const actions = document.querySelector('[data-testid=header-actions]');
        const name = document.querySelector('[data-testid=plugin-name]');
        return {
          header: box(document.querySelector('[data-testid=header-bar]')),
          bar: box(document.querySelector('[data-testid=preset-bar]')),
          actions: [...actions.children].map((el) => ({ id: el.dataset.testid, ...box(el) })),
          nameCut: name.scrollWidth > name.clientWidth,
          snapCaret: box(document.querySelector('[data-testid=snap-menu-button]')).width,
        };
      });
      // Inside the 1 px border and the 16 px padding; the side columns give way first.
      const inner = h.header.width - 34;
      const centre = Math.min(360, inner - 24);
      assert.equal(h.bar.width, centre, 'the preset bar fills the centre column');
      assert.equal(h.bar.height, 32);
      assert.equal(Math.round(h.bar.x + h.bar.width / 2), Math.round(h.header.x + h.header.width / 2), 'centred');
      assert.deepEqual(h.actions.map((a) => a.id), ['snap-split', 'help-button', 'settings-button']);
      for (let i = 1; i < h.actions.length; i += 1) assert.equal(h.actions[i].x - h.actions[i - 1].right, 8, 'right group 8 px apart');
      assert.equal(h.actions.at(-1).right, h.header.x + h.header.width - 17, 'right group ends at the padding');
      assert.ok(h.actions.every((a) => a.height === 32), 'every header control is 32 px high');
      assert.ok(h.actions[0].x >= h.bar.right + 12, 'the right group stays clear of the preset bar');
      assert.equal(h.snapCaret, 28);
      assert.equal(h.nameCut, false, 'the plug-in name fits');
    });
  });
}

test('layers: the preset browser covers the grip, notices and errors lie above it, settings above the grip', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    const topAt = (selector) =>
      page.evaluate((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        const el = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return el?.closest('[data-testid]')?.closest('[data-testid=preset-browser], [data-testid=notice-banner], [data-testid=error-banner], .settings-backdrop, .resize-grip')?.className ?? null;
      }, selector);
    assert.match(await topAt('.resize-grip'), /resize-grip/);
    await page.click('[data-testid=preset-bar] [data-testid=preset-name]');
    await page.waitForSelector('[data-testid=preset-browser]');
    assert.match(await topAt('.resize-grip'), /preset-browser/);
    // Loading with auto snap on and no input shows the notice over the browser.
    await page.dblclick('[data-testid=preset-entry-snare-snap]');
    await page.waitForSelector('[data-testid=notice-banner]');
    assert.match(await topAt('[data-testid=notice-banner]'), /banner-notice/);
    await native.pushBackendError('x', 'an error');
    await page.waitForSelector('[data-testid=error-banner]');
    assert.match(await topAt('[data-testid=error-banner]'), /banner-error/);
    await page.click('[data-testid=preset-browser-close]');
    await page.click('[data-testid=settings-button]');
    assert.match(await topAt('.resize-grip'), /settings-backdrop/);
  });
});

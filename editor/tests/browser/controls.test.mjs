import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

// Parameter ids of the standard device.
const ID = { inputGain: 1, outputGain: 2, saturation: 4, threshold: 5, dryWet: 7 };
const KEY = Object.fromEntries(Object.entries(ID).map(([k, v]) => [v, k]));

/** The device's log as readable steps: "begin threshold", "saturation=0.25". */
const steps = (native) =>
  native.applied.map((a) => (a.gesture ? `${a.gesture} ${KEY[a.param_id]}` : `${KEY[a.param_id]}=${Math.round(a.value * 1e4) / 1e4}`));

async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function waitForApplied(native, count) {
  const deadline = Date.now() + 5000;
  while (native.applied.length < count) {
    if (Date.now() > deadline) throw new Error(`only ${native.applied.length} changes: ${steps(native).join(', ')}`);
    await new Promise((r) => setTimeout(r, 10));
  }
  await new Promise((r) => setTimeout(r, 100));
}

test('a knob drag reaches the device in the order issued, even when the first answer is slow', async () => {
  const native = new NativeSide();
  native.session.set('quorvane.controls.open', true);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    native.delay('apply_param_change', 300, 1);
    const c = await centre(page, '[data-testid=knob-dryWet] .knob-body');
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y + 40); // 40 px down: -0.2
    await page.mouse.move(c.x, c.y + 100); // -0.5
    await page.mouse.up();
    await waitForApplied(native, 4);
    assert.deepEqual(steps(native), ['begin dryWet', 'dryWet=0.8', 'dryWet=0.5', 'end dryWet']);
    assert.equal(await page.textContent('[data-testid=knob-dryWet] [data-testid=value-text]'), '50 %');
  });
});

test('double clicks send begin, the default and end; Threshold moves Saturation before its end', async () => {
  const native = new NativeSide();
  native.session.set('quorvane.controls.open', true);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await native.hostParamChange(ID.saturation, 0.5); // 6 dB
    await native.hostParamChange(ID.threshold, 0.5); // -12 dB
    await native.hostParamChange(ID.inputGain, 0.75);
    await native.settled();

    const cases = [
      // Input Gain back to 0 dB.
      { key: 'inputGain', tail: ['begin inputGain', 'inputGain=0.25', 'end inputGain'] },
      // Threshold back to -3 dB: the knee rule brings Saturation down to 3 dB first.
      { key: 'threshold', tail: ['begin threshold', 'saturation=0.25', 'threshold=0.875', 'end threshold'] },
    ];
    for (const c of cases) {
      native.applied.length = 0;
      await page.dblclick(`[data-testid=knob-${c.key}] .knob-body`);
      // Each click of the double click is a gesture of its own without a change.
      await waitForApplied(native, 4 + c.tail.length);
      const all = steps(native);
      assert.deepEqual(all.slice(-c.tail.length), c.tail, all.join(', '));
      assert.ok(all.slice(0, -c.tail.length).every((s) => s.startsWith('begin') || s.startsWith('end')), all.join(', '));
    }
    assert.equal(await page.textContent('[data-testid=knob-saturation] [data-testid=value-text]'), '3.0 dB');
  });
});

test('a typed value goes through the knee rule and the field commits once', async () => {
  const native = new NativeSide();
  native.session.set('quorvane.controls.open', true);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await native.hostParamChange(ID.threshold, 0.75); // -6 dB
    await native.settled();
    await page.click('[data-testid=knob-saturation] [data-testid=value-text]');
    const field = page.getByRole('textbox', { name: 'Saturation' });
    assert.equal(await field.inputValue(), '0.0');
    await field.fill('20 dB');
    await field.press('Enter');
    await waitForApplied(native, 2);
    // 12 dB, and Threshold follows to -12 dB; no gestures for typed values.
    assert.deepEqual(steps(native), ['saturation=1', 'threshold=0.5']);
    assert.equal(await page.locator('[data-testid=knob-saturation] input').count(), 0);

    native.applied.length = 0;
    await page.click('[data-testid=knob-inputGain] [data-testid=value-text]');
    await page.getByRole('textbox', { name: 'Input Gain' }).fill('loud');
    await page.getByRole('textbox', { name: 'Input Gain' }).press('Enter');
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(native.applied, [], 'a text without a number changes nothing');
  });
});

/** The knee handle's position in page coordinates, from the plot's geometry at scale 1. */
async function plotPoint(page, inputDb, outputDb, range = [-24, 12]) {
  const box = await page.locator('[data-testid=plot-canvas]').boundingBox();
  const left = 40;
  const right = box.width - 18;
  const top = 18;
  const bottom = box.height - 34;
  const f = (v) => (v - range[0]) / (range[1] - range[0]);
  return { x: box.x + left + (right - left) * f(inputDb), y: box.y + bottom - (bottom - top) * f(outputDb) };
}

test('a handle drag sends begin, values and end for Saturation and Threshold in order', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page, native } = editor;
    // Defaults: Saturation 0 dB, Threshold -3 dB: the handle sits at (-3, -3).
    const from = await plotPoint(page, -3, -3);
    const to = await plotPoint(page, -6, 6);
    // A press 20 px away starts nothing.
    await page.mouse.move(from.x - 20, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y);
    await page.mouse.up();
    await new Promise((r) => setTimeout(r, 150));
    assert.deepEqual(native.applied, []);

    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    await page.mouse.move(to.x, to.y);
    await page.mouse.up();
    await waitForApplied(native, 6);
    const all = steps(native);
    assert.deepEqual(all.slice(0, 2), ['begin saturation', 'begin threshold'], all.join(', '));
    assert.deepEqual(all.slice(-2), ['end saturation', 'end threshold'], all.join(', '));
    const values = all.slice(2, -2);
    assert.ok(values.every((s) => s.includes('=')), all.join(', '));
    // Pointer at input -6 dB, output +6 dB: Threshold -6 dB, Saturation 6 dB (the knee at 0 dB).
    const last = (key) => Number(values.filter((s) => s.startsWith(`${key}=`)).at(-1).split('=')[1]);
    assert.ok(Math.abs(last('threshold') - 0.75) < 0.01, all.join(', '));
    assert.ok(Math.abs(last('saturation') - 0.5) < 0.01, all.join(', '));
  });
});

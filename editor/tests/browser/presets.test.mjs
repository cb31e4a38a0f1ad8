import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { pauseClock, started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

// Parameter ids of the standard device.
const ID = { inputGain: 1, outputGain: 2, saturation: 4, threshold: 5, dryWet: 7 };
const KEY = Object.fromEntries(Object.entries(ID).map(([k, v]) => [v, k]));
const round = (x) => Math.round(x * 1e4) / 1e4;

/**
 * Every command's arrival ("> type") and answer ("< type") in one timeline; parameter changes
 * read "inputGain=0.25" or "begin dryWet", device commands by their type.
 */
function recordTimeline(native) {
  const timeline = [];
  const call = native.call.bind(native);
  native.call = async (cmd, inner) => {
    const r = inner?.request;
    const name =
      cmd === 'apply_param_change'
        ? r.gesture
          ? `${r.gesture} ${KEY[r.param_id]}`
          : `${KEY[r.param_id]}=${round(r.value)}`
        : cmd === 'execute_device_command'
          ? r?.command?.type
          : cmd;
    timeline.push(`> ${name}`);
    const result = await call(cmd, inner);
    timeline.push(`< ${name}`);
    return result;
  };
  return timeline;
}

const arrivals = (timeline, from = 0) => timeline.slice(from).filter((e) => e.startsWith('> ')).map((e) => e.slice(2));
const valueSends = (timeline, from = 0) => arrivals(timeline, from).filter((e) => /^\w+=/.test(e));

async function until(what, predicate, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

/** Telemetry whose input peaks at peakDb on both channels, every 40 ms until stopTelemetry. */
function loudInput(native, peakDb) {
  const group = { channels: [{ name: 'L', peak_db: peakDb }, { name: 'R', peak_db: peakDb - 2 }], peak_db: peakDb };
  native.stopTelemetry();
  const send = () => void native.emitCustomEvent(native.telemetrySnapshot({ input: group }));
  send();
  native.telemetryTimer = setInterval(send, 40);
}

const presetLabel = (page) => page.textContent('[data-testid=preset-bar] [data-testid=preset-name]');

async function loadFromBrowser(page, id) {
  await page.click('[data-testid=preset-bar] [data-testid=preset-name]');
  await page.dblclick(`[data-testid=preset-entry-${id}]`);
}

test('loading "master-safety" without auto snap: preset, oversampling, then the five values in order once it answered', async () => {
  const native = new NativeSide();
  native.device.settings.preset_change_snap_adjust_enabled = false;
  native.delay('quorvane.set_oversampling', 250, 1);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    const timeline = recordTimeline(native);
    await loadFromBrowser(page, 'master-safety');
    await until('five values', () => valueSends(timeline).length >= 5);
    await new Promise((r) => setTimeout(r, 200));

    const steps = arrivals(timeline).filter((e) => e !== 'focus_host_window');
    assert.deepEqual(steps, [
      'quorvane.set_active_preset',
      'quorvane.set_oversampling',
      'inputGain=0.25',
      'outputGain=0.7479',
      'saturation=0',
      'threshold=1',
      'dryWet=1',
    ]);
    // The first value leaves only after the oversampling change has answered.
    assert.ok(timeline.indexOf('< quorvane.set_oversampling') < timeline.indexOf('> inputGain=0.25'), timeline.join(', '));
    const os = native.requests.find((r) => r.type === 'quorvane.set_oversampling').inner.request.command;
    assert.equal(os.mode, 'off');
    assert.equal(os.adaa_enabled, false);
    assert.equal(native.device.activePresetId, 'master-safety');
    assert.equal(await page.textContent('[data-testid=browser-preset-bar] [data-testid=preset-name]'), 'Master Safety');
    // The browser stays open after a load and marks the loaded preset as the active one.
    assert.equal(await page.locator('[data-testid=preset-entry-master-safety] [aria-label="Active preset"]').count(), 1);
    await page.click('[data-testid=preset-browser-close]');
    assert.equal(await page.locator('[data-testid=preset-browser]').count(), 0);
    assert.equal(await presetLabel(page), 'Master Safety');
  });
});

test('auto snap: a loud input snaps Input Gain after the preset; silence keeps the preset\'s own gain with the notice', async () => {
  const cases = [
    {
      name: 'loud',
      peakDb: -10,
      languages: ['en-US'],
      // Drum Bus Punch, target 6: Saturation 5 dB stays, Threshold -9 dB stays, Input Gain 6 - 5 + 10 = +11 dB.
      finals: ['inputGain=0.4792', 'saturation=0.4167', 'threshold=0.625'],
      notice: null,
    },
    {
      name: 'silent',
      peakDb: null,
      languages: ['de-DE'],
      finals: ['inputGain=0.3333'],
      notice: 'Das Eingangssignal war für Snap Adjust zu leise.',
    },
  ];
  for (const c of cases) {
    const native = new NativeSide();
    native.device.settings.preset_change_snap_adjust_enabled = true;
    await withEditor({ native, languages: c.languages }, async (editor) => {
      await started(editor);
      const { page } = editor;
      if (c.peakDb !== null) loudInput(native, c.peakDb);
      await new Promise((r) => setTimeout(r, 200));
      const timeline = recordTimeline(native);
      await loadFromBrowser(page, 'drum-punch');
      await until(`${c.name}: the final values`, () => {
        const sends = valueSends(timeline);
        return sends.length >= 5 && c.finals.every((f, i) => sends.at(i - c.finals.length) === f);
      });
      await new Promise((r) => setTimeout(r, 300));
      const sends = valueSends(timeline);
      // Input Gain at its minimum first, then the other four preset values in order.
      assert.deepEqual(sends.slice(0, 5), ['inputGain=0', 'outputGain=0.6563', 'saturation=0.4167', 'threshold=0.625', 'dryWet=0.5'], c.name);
      assert.deepEqual(sends.slice(-c.finals.length), c.finals, `${c.name}: ${sends.join(', ')}`);
      assert.equal(native.applied.filter((a) => a.gesture).length, 0, 'no gestures around loading or snapping');
      const noticeShown = await page.locator('[data-testid=notice-banner]').textContent().catch(() => null);
      if (c.notice === null) {
        assert.ok(arrivals(timeline).includes('quorvane.reset_telemetry_maxima'));
        assert.ok(sends.length > 5 + c.finals.length, 'intermediate steps were sent');
      } else {
        assert.ok(noticeShown?.includes(c.notice), `notice: ${noticeShown}`);
        assert.equal(sends.length, 6, sends.join(', '));
      }
    });
  }
});

test('the modified mark: a knob turn adds " *", a parameter message restoring all five values removes it', async () => {
  const native = new NativeSide();
  native.device.settings.preset_change_snap_adjust_enabled = false;
  native.session.set('quorvane.controls.open', true);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await page.click('[data-testid=preset-bar] [data-testid=preset-next]');
    await until('Gentle Peak Shave', () => native.applied.length >= 5);
    assert.equal(await presetLabel(page), 'Gentle Peak Shave');

    // Down and back up to where it started: still a change by the user.
    const box = await page.locator('[data-testid=knob-dryWet] .knob-body').boundingBox();
    const c = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y + 40);
    await page.mouse.move(c.x, c.y);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('[data-testid=preset-bar] [data-testid=preset-name]').textContent.endsWith(' *'));
    assert.equal(await presetLabel(page), 'Gentle Peak Shave *');

    await native.hostParamChange(ID.dryWet, 0.8);
    await native.settled();
    assert.equal(await presetLabel(page), 'Gentle Peak Shave *', 'one value still differs');
    await native.hostParamChange(ID.dryWet, 1);
    await native.settled();
    await page.waitForFunction(() => document.querySelector('[data-testid=preset-bar] [data-testid=preset-name]').textContent === 'Gentle Peak Shave');

    // Stepping back from the first preset wraps to the last.
    await page.click('[data-testid=preset-bar] [data-testid=preset-previous]');
    await page.click('[data-testid=preset-bar] [data-testid=preset-previous]');
    await page.waitForFunction(() => document.querySelector('[data-testid=preset-bar] [data-testid=preset-name]').textContent === 'Master Safety');
  });
});

test('two Snap presses within 200 ms: the second takes over where the first got to, and its values are the last sent', async () => {
  const native = new NativeSide();
  await withEditor({ native, beforeLoad: (page) => page.clock.install() }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await pauseClock(page);
    loudInput(native, -10);
    await new Promise((r) => setTimeout(r, 150));
    native.stopTelemetry();
    await native.settled();
    const timeline = recordTimeline(native);

    // Init: Saturation 0 dB, Threshold -3 dB. Snap uses its target 3 (Input Gain +13 dB), the
    // menu's "Aggressive" 6 (+16 dB).
    await page.click('[data-testid=snap-button]');
    await page.clock.runFor(96);
    await page.click('[data-testid=snap-menu-button]');
    assert.equal(await page.getAttribute('[data-testid=snap-menu-button]', 'aria-expanded'), 'true');
    await page.click('[data-testid=snap-target-aggressive]');
    assert.equal(await page.locator('[data-testid=snap-menu]').count(), 0, 'choosing closes the menu');
    await page.clock.runFor(400);
    await until('the final values', () => valueSends(timeline).at(-3) === 'inputGain=0.5833');
    await new Promise((r) => setTimeout(r, 200));

    const gains = valueSends(timeline)
      .filter((s) => s.startsWith('inputGain='))
      .map((s) => Number(s.split('=')[1]));
    assert.deepEqual(valueSends(timeline).slice(-3), ['inputGain=0.5833', 'saturation=0', 'threshold=0.875']);
    assert.ok(!gains.includes(0.5208), `the first proposal's final value is never sent: ${gains}`);
    // Never back to the start: the second apply begins at the value the first had reached.
    for (let i = 1; i < gains.length; i += 1) assert.ok(gains[i] >= gains[i - 1], `rising: ${gains}`);
    // The second apply's first step repeats the last step of the first.
    const handover = gains.findIndex((g, i) => i > 0 && g === gains[i - 1]);
    assert.ok(handover > 0 && gains[handover] > 0.25 && gains[handover] < 0.5208, `handover: ${gains}`);
    assert.equal(arrivals(timeline).filter((e) => e === 'quorvane.reset_telemetry_maxima').length, 2);
    assert.equal(await presetLabel(page), 'Init *');
    // Once applied, the host's changes of those keys are shown again.
    await native.hostParamChange(ID.inputGain, 0.25);
    await native.settled();
    await page.waitForFunction(() => document.querySelector('[data-testid=knob-inputGain] [data-testid=value-text]').textContent.startsWith('0.0'));
  });
});

test('the Snap menu closes on Escape and on a press outside it', async () => {
  await withEditor({}, async (editor) => {
    await started(editor);
    const { page } = editor;
    const menu = page.locator('[data-testid=snap-menu]');
    await page.click('[data-testid=snap-menu-button]');
    assert.equal(await menu.getAttribute('aria-label'), 'Snap Adjust preset');
    assert.equal(await page.textContent('[data-testid=snap-target-normal]'), 'Normal-3 dB GR');
    await page.keyboard.press('Escape');
    assert.equal(await menu.count(), 0);
    await page.click('[data-testid=snap-menu-button]');
    await page.mouse.click(400, 300);
    assert.equal(await menu.count(), 0);
    // Without any input, Snap only shows the notice.
    await page.click('[data-testid=snap-button]');
    await page.waitForSelector('[data-testid=notice-banner]');
    assert.match(await page.textContent('[data-testid=notice-banner]'), /Input was too quiet for Snap Adjust\./);
  });
});

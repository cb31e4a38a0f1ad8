import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NativeSide } from '../support/nativeSide.mjs';
import { pauseClock, started, useBrowser } from '../support/browserTest.mjs';

const withEditor = useBrowser();

/** A snapshot with the output's left channel set as given (the right one stays quiet). */
function snapshot(native, { over = false, maxPeak = -6, peak = -12 } = {}) {
  const s = native.telemetrySnapshot();
  s.output.channels[0] = { ...s.output.channels[0], over_dbfs: over, max_peak_db: maxPeak, peak_db: peak };
  s.output.channels[1] = { ...s.output.channels[1], over_dbfs: false, max_peak_db: -20, peak_db: peak };
  return s;
}

const latch = (page) =>
  page.evaluate(() => ({
    readout: document.querySelector('[data-testid=readout-L]').classList.contains('is-clipped'),
    clip: document.querySelector('[aria-label="L clip"]').getAttribute('aria-pressed') === 'true',
    text: document.querySelector('[data-testid=readout-L] .output-readout-value').textContent,
  }));

async function eventually(check, what) {
  const deadline = Date.now() + 3000;
  for (;;) {
    const value = await check();
    if (value) return;
    if (Date.now() > deadline) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('an over lights the latch until clicked; snapshots built before the reset do not light it again', async () => {
  const native = new NativeSide();
  native.session.set('quorvane.controls.open', true);
  await withEditor({ native }, async (editor) => {
    await started(editor);
    const { page } = editor;
    await native.emitCustomEvent(snapshot(native, { over: true, maxPeak: 0.4 }));
    await eventually(async () => (await latch(page)).readout, 'latched');
    assert.deepEqual(await latch(page), { readout: true, clip: true, text: '0.4' });
    await native.emitCustomEvent(snapshot(native, { over: false, maxPeak: 0.4 }));
    await native.settled();
    await new Promise((r) => setTimeout(r, 50));
    assert.equal((await latch(page)).readout, true, 'stays lit without a new over');

    // The device answers the reset late; a snapshot published before it ran arrives meanwhile.
    native.delay('quorvane.reset_telemetry_maxima', 400, 1);
    await page.click('[data-testid=readout-L]');
    assert.deepEqual(await latch(page), { readout: false, clip: false, text: '-72.0' });
    await native.emitCustomEvent(snapshot(native, { over: true, maxPeak: 1.5 }));
    await native.settled();
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(await latch(page), { readout: false, clip: false, text: '-72.0' }, 'a pre-reset snapshot lights nothing');
    await eventually(() => native.requests.some((r) => r.type === 'quorvane.reset_telemetry_maxima') && native.answered.filter((c) => c === 'execute_device_command').length > 0, 'reset sent');

    // Once the reset has answered, snapshots count again.
    await new Promise((r) => setTimeout(r, 400));
    await native.emitCustomEvent(snapshot(native, { over: false, maxPeak: -9 }));
    await eventually(async () => (await latch(page)).text === '-9.0', 'maximum shown again');
    assert.equal((await latch(page)).readout, false);
    await native.emitCustomEvent(snapshot(native, { over: true, maxPeak: 0.2 }));
    await eventually(async () => (await latch(page)).readout, 'a new over latches');
    assert.equal(native.requests.filter((r) => r.type === 'quorvane.reset_telemetry_maxima').length, 1);
  });
});

// Counts frame requests so a test can tell that nothing is animating.
const COUNT_FRAMES = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  window.__frameRequests = 0;
  window.requestAnimationFrame = (fn) => { window.__frameRequests += 1; return request(fn); };
})();`;

test('stale telemetry turns the status inactive, the meters fall to rest and the page stops asking for frames', async () => {
  const native = new NativeSide();
  native.session.set('quorvane.controls.open', true);
  await withEditor(
    {
      native,
      beforeLoad: async (page) => {
        await page.clock.install();
        await page.addInitScript(COUNT_FRAMES);
      },
    },
    async (editor) => {
      await started(editor);
      const { page } = editor;
      await pauseClock(page);
      const meter = () =>
        page.evaluate(() => {
          const inset = (el) => Number(/inset\(\S+ ([\d.]+)%/.exec(el.style.clipPath)[1]);
          const level = (pct) => (pct / 100) * 84 - 72;
          const trough = document.querySelector('[data-testid=trough-L]');
          return {
            peak: level(100 - inset(trough.querySelector('.output-meter-peak'))),
            status: document.querySelector('[data-testid=waveform-view]').dataset.status,
            frames: window.__frameRequests,
          };
        });

      await native.emitCustomEvent(snapshot(native, { peak: -3 }));
      await native.settled();
      await page.clock.runFor(100);
      let m = await meter();
      assert.ok(Math.abs(m.peak - -3) < 0.01, `peak ${m.peak}`);
      assert.equal(m.status, 'active');

      // Stale once more than 500 ms old; the bar then falls at 24 dB/s.
      await page.clock.runFor(399);
      assert.equal((await meter()).status, 'active');
      await page.clock.runFor(2);
      m = await meter();
      assert.equal(m.status, 'inactive');
      assert.ok(Math.abs(m.peak - -3) < 0.5, `peak ${m.peak}`);
      await page.clock.runFor(1000);
      m = await meter();
      assert.ok(m.peak < -25 && m.peak > -28, `24 dB in a second: ${m.peak}`);
      await page.clock.runFor(3000);
      m = await meter();
      assert.ok(Math.abs(m.peak - -72) < 0.01, `at rest: ${m.peak}`);
      const waveform = await page.evaluate(() => ({ legend: !!document.querySelector('.waveform-legend') }));
      assert.deepEqual(waveform, { legend: false });

      // Nothing moves any more: no frame is requested.
      await page.clock.runFor(10000);
      m = await meter();
      await page.clock.runFor(2000);
      const later = await meter();
      assert.equal(later.frames, m.frames, 'no frames while at rest');
    },
  );
});

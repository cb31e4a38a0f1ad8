import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startMeterDriver } from '../../src/app/meterDriver.js';
import { MeterStore } from '../../src/app/meterStore.js';
import { TelemetryStore } from '../../src/logic/telemetry.js';
import { manualClock, snapshot } from '../logic/support/fixtures.js';

/** A driver over a manual clock, with frames run by hand and the reset command held open. */
function rig() {
  const clock = manualClock();
  const telemetry = new TelemetryStore(clock);
  const meters = new MeterStore();
  /** @type {Map<number, (t: number) => void>} */
  const frames = new Map();
  let nextFrame = 1;
  const resets = [];
  const stop = startMeterDriver({
    telemetry,
    meters,
    reductionScale: () => 6,
    now: () => clock.now(),
    requestFrame: (fn) => {
      frames.set(nextFrame, fn);
      return nextFrame++;
    },
    cancelFrame: (id) => frames.delete(id),
    resetMaxima: () =>
      new Promise((resolve, reject) => {
        resets.push({ resolve, reject });
      }),
  });
  /** Runs display frames every 16 ms for ms, as long as one is requested. */
  const run = (ms) => {
    const until = clock.now() + ms;
    while (clock.now() < until) {
      clock.advance(16);
      const pending = [...frames];
      frames.clear();
      for (const [, fn] of pending) fn(clock.now());
    }
  };
  return { clock, telemetry, meters, frames, resets, stop, run, left: () => meters.getSnapshot().outputL };
}

const settle = () => new Promise((r) => setImmediate(r));

test('a latch reset ignores snapshots until the device answers, whether it answers or fails', async () => {
  for (const outcome of ['resolve', 'reject']) {
    const r = rig();
    r.telemetry.setTelemetry(snapshot({ over: true, maxPeak: 0.5 }));
    r.run(50);
    assert.deepEqual([r.left().clipped, r.left().maxPeak], [true, 0.5]);

    r.meters.resetLatch();
    assert.deepEqual([r.left().clipped, r.left().maxPeak], [false, -72], 'dark at once');
    r.telemetry.setTelemetry(snapshot({ over: true, maxPeak: 0.5 }));
    r.run(50);
    assert.deepEqual([r.left().clipped, r.left().maxPeak], [false, -72], `${outcome}: built before the reset`);

    r.resets[0][outcome](new Error('busy'));
    await settle();
    r.telemetry.setTelemetry(snapshot({ over: false, maxPeak: -9 }));
    r.run(50);
    assert.deepEqual([r.left().clipped, r.left().maxPeak], [false, -9], `${outcome}: later snapshots count`);
    r.telemetry.setTelemetry(snapshot({ over: true, maxPeak: -9 }));
    r.run(50);
    assert.equal(r.left().clipped, true);
    r.stop();
  }
});

test('frames run while the meters move, stop at rest, and stopping the driver cancels them', () => {
  const r = rig();
  r.telemetry.setTelemetry(snapshot({ peak: -3, rms: -9 }));
  assert.equal(r.frames.size, 1, 'one frame requested');
  r.telemetry.setTelemetry(snapshot({ peak: -3, rms: -9 }));
  assert.equal(r.frames.size, 1, 'never two pending');
  r.run(32);
  assert.equal(r.left().peak, -3);
  // Stale after 500 ms: the meters fall to rest at 24 dB/s (69 dB: under three seconds).
  r.run(600);
  assert.ok(r.frames.size === 1 && r.left().peak < -3);
  r.run(4000);
  assert.equal(r.left().peak, -72);
  assert.equal(r.frames.size, 0, 'no frame at rest');

  r.telemetry.setTelemetry(snapshot({ peak: -6 }));
  assert.equal(r.frames.size, 1);
  r.stop();
  assert.equal(r.frames.size, 0, 'the pending frame is cancelled');
  const before = r.meters.getSnapshot();
  r.meters.resetLatch();
  assert.equal(r.meters.getSnapshot(), before, 'after stopping the reset does nothing');
  assert.equal(r.resets.length, 0);
});

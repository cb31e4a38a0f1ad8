import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  STALE_LIMIT_MS,
  TelemetryStore,
  curveSettingsFromSnapshot,
  inputPeakDb,
  outputChannel,
  telemetryStatus,
} from '../../src/logic/telemetry.js';
import { manualClock, snapshot } from './support/fixtures.js';

test('status from the snapshot and its age', () => {
  const cases = [
    [null, 0, 'inactive'],
    [snapshot({ state: 'active' }), 0, 'active'],
    [snapshot({ state: 'active' }), STALE_LIMIT_MS, 'active'],
    [snapshot({ state: 'active' }), STALE_LIMIT_MS + 1, 'inactive'],
    [snapshot({ state: 'bypassed' }), 100, 'bypassed'],
    [snapshot({ state: 'bypassed' }), 600, 'inactive'],
    [snapshot({ state: 'inactive' }), 0, 'inactive'],
    [{ type: 'quorvane.telemetry.v1' }, 0, 'active'],
  ];
  for (const [s, age, want] of cases) assert.equal(telemetryStatus(s, 1000, 1000 + age), want, `age ${age}`);
});

test('the store goes stale after 500 ms and tells its listeners once more', () => {
  const clock = manualClock();
  const store = new TelemetryStore(clock);
  let calls = 0;
  const statusSeen = [];
  const unsubscribe = store.subscribe(() => {
    calls += 1;
    statusSeen.push(store.getStatus());
  });
  const first = snapshot();
  store.setTelemetry(first);
  assert.equal(calls, 1);
  assert.equal(store.getStatus(), 'active');

  // The same snapshot again changes nothing: no call, no new timer, its age is kept.
  clock.advance(300);
  store.setTelemetry(first);
  assert.equal(calls, 1);

  // A new snapshot restarts the stale timer.
  const second = snapshot({ state: 'bypassed' });
  store.setTelemetry(second);
  assert.equal(calls, 2);
  clock.advance(STALE_LIMIT_MS);
  assert.equal(calls, 2, 'the first timer was replaced');
  assert.equal(store.getSnapshot(), second);
  clock.advance(1);
  assert.equal(calls, 3, 'the stale notice');
  assert.deepEqual(statusSeen, ['active', 'bypassed', 'inactive'], 'the stale notice sees the snapshot stale');
  assert.equal(store.getSnapshot(), null);
  assert.equal(store.getStatus(), 'inactive');
  assert.equal(store.getActiveSnapshot(), null);
  assert.equal(clock.pendingTimers(), 0);

  unsubscribe();
  store.setTelemetry(snapshot());
  assert.equal(calls, 3, 'unsubscribed');
});

test('a timer that fires early is set again until the snapshot is stale', () => {
  const clock = manualClock();
  const early = { ...clock, setTimer: (callback, ms) => clock.setTimer(callback, Math.max(1, ms - 200)) };
  const store = new TelemetryStore(early);
  const statusSeen = [];
  store.subscribe(() => statusSeen.push(store.getStatus()));
  store.setTelemetry(snapshot());
  clock.advance(2000);
  assert.deepEqual(statusSeen, ['active', 'inactive']);
});

test('clearing the snapshot notifies and reads as inactive', () => {
  const clock = manualClock();
  const store = new TelemetryStore(clock);
  store.setTelemetry(snapshot());
  let calls = 0;
  store.subscribe(() => {
    calls += 1;
  });
  store.setTelemetry(null);
  assert.equal(calls, 1);
  assert.equal(store.getStatus(), 'inactive');
  assert.equal(store.getSnapshot(), null);
});

test('a listener that unsubscribes while being called does not stop the others', () => {
  const store = new TelemetryStore(manualClock());
  const seen = [];
  const off = store.subscribe(() => {
    seen.push('a');
    off();
  });
  store.subscribe(() => seen.push('b'));
  store.setTelemetry(snapshot());
  store.setTelemetry(snapshot());
  assert.deepEqual(seen, ['a', 'b', 'b']);
});

test('curve settings from a snapshot, with the fallbacks for missing fields', () => {
  const cases = [
    [{ clip_type: 1, saturation_db: 6, threshold_db: -12 }, [1, 6, -12]],
    [{ clip_type: 2.6, saturation_db: 12, threshold_db: -3 }, [3, 12, -3]],
    [{ clip_type: 7 }, [3, 0, -6]],
    [{ clip_type: -1 }, [0, 0, -6]],
    [undefined, [1, 0, -6]],
  ];
  for (const [curve, [index, sat, thr]] of cases) {
    const s = curveSettingsFromSnapshot(curve === undefined ? {} : { curve_params: curve });
    assert.deepEqual([s.curveIndex, s.saturationDb, s.thresholdDb], [index, sat, thr], JSON.stringify(curve));
    assert.ok(Math.abs(s.saturationLin - 10 ** (sat / 20)) < 1e-12);
    assert.ok(Math.abs(s.thresholdLin - 10 ** (thr / 20)) < 1e-12);
  }
});

test('output channel falls back to the output record; input peak takes the loudest channel', () => {
  const s = snapshot({ inputPeaks: [-20, -9] });
  assert.equal(outputChannel(s, 1).name, 'R');
  const mono = { output: { peak_db: -4, channels: [{ peak_db: -5 }] } };
  assert.equal(outputChannel(mono, 0).peak_db, -5);
  assert.equal(outputChannel(mono, 1).peak_db, -4);

  const cases = [
    [s, -9],
    [{ input: { channels: [{ peak_db: -30 }, {}] } }, -30],
    [{ input: { channels: [{}, {}] } }, -120],
    [{ input: { channels: [], peak_db: -7 } }, -7],
    [{ input: {} }, -120],
    [{}, -120],
  ];
  for (const [snap, want] of cases) assert.equal(inputPeakDb(snap), want);
});

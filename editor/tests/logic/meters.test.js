import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  aggregateReduction,
  approach,
  commitReductionScale,
  computeReduction,
  createMeterDriverState,
  frameDeltaSeconds,
  maxPeakText,
  metersMoving,
  outputMeterPercent,
  reductionFallRate,
  reductionScaleTexts,
  reductionSegments,
  resetAnswered,
  resetLatches,
  stepMeters,
  updateMeterTargets,
} from '../../src/logic/meters.js';
import { curveSettingsFromSnapshot } from '../../src/logic/telemetry.js';
import { buckets, snapshot } from './support/fixtures.js';

const settings = (clip_type, saturation_db, threshold_db) =>
  curveSettingsFromSnapshot({ curve_params: { clip_type, saturation_db, threshold_db } });

const near = (a, b, eps = 1e-3) => Math.abs(a - b) <= eps;

test('reduction of one bucket, split into soft and hard parts', () => {
  // level dB, curve -> soft, hard, boundary, output dB
  const cases = [
    ['Hard Clip below full scale', -6, settings(0, 6, -12), 0, 0, true, -6.0206],
    ['Hard Clip above full scale', 6, settings(0, 6, -12), 0, 6, true, 0],
    ['Soft Knee below the knee', -20, settings(1, 6, -12), 0, 0, false, -14],
    // Lifted to 0 dB, the output at -1.4 dB: all of it soft.
    ['Soft Knee in the knee', -6, settings(1, 6, -12), 1.4, 0, false, -1.3979],
    // Lifted 6 dB above full scale: 6 dB of it above the saturation gain is hard, then soft.
    ['Soft Knee far above', 6, settings(1, 6, -12), 6, 6, false, 0],
    ['Degenerate knee (0 dB, 0 dB)', 3, settings(1, 0, 0), 0, 3, true, 0],
    ['Degenerate knee (6 dB, -6 dB)', -3, settings(3, 6, -6), 0, 3, true, 0],
    ['Degenerate knee below the knee', -12, settings(1, 0, 0), 0, 0, true, -12],
    ['Curve with saturation', -6, settings(2, 6, -12), 2.044, 0, false, -2.044],
    ['Silence', -200, settings(1, 6, -12), 0, 0, false, -140],
    ['Missing level counts -120', undefined, settings(1, 6, -12), 0, 0, false, -114],
  ];
  for (const [what, level, curve, soft, hard, boundary, outputDb] of cases) {
    const r = computeReduction(level, curve);
    assert.ok(near(r.softReductionDb, soft, 0.05), `${what}: soft ${r.softReductionDb}`);
    assert.ok(near(r.hardReductionDb, hard, 0.05), `${what}: hard ${r.hardReductionDb}`);
    assert.ok(near(r.totalReductionDb, r.softReductionDb + r.hardReductionDb, 1e-12), `${what}: total`);
    assert.equal(r.hardClipBoundary, boundary, `${what}: boundary`);
    assert.ok(near(r.outputDb, outputDb, 0.05), `${what}: output ${r.outputDb}`);
    // The drawn column stacks output < soft top < lifted with no gaps.
    assert.ok(r.outputDb <= r.softTopDb + 1e-9 && r.softTopDb <= r.liftedDb + 1e-9, `${what}: stacking`);
  }
});

test('Hard Clip keeps the original level as the lifted one', () => {
  const r = computeReduction(4, settings(0, 6, -12));
  assert.equal(r.liftedDb, 4);
  assert.equal(r.softTopDb, r.outputDb);
  assert.ok(near(r.liftedLin, 10 ** (4 / 20), 1e-12));
  assert.equal(r.outputLin, 1);
});

test('aggregate of a channel: largest of each part, any boundary', () => {
  assert.deepEqual(aggregateReduction([]), { peak: 0, peakHard: 0, peakSoft: 0, hardClipBoundary: false });
  const curve = settings(1, 6, -12);
  const records = [computeReduction(-6, curve), computeReduction(6, curve), computeReduction(-20, curve)];
  const agg = aggregateReduction(records);
  assert.ok(near(agg.peak, 12, 0.05));
  assert.ok(near(agg.peakHard, 6, 0.05));
  assert.ok(near(agg.peakSoft, 6, 0.05));
  assert.equal(agg.hardClipBoundary, false);
  const degenerate = aggregateReduction([computeReduction(-20, settings(1, 0, 0)), computeReduction(3, settings(1, 0, 0))]);
  assert.equal(degenerate.hardClipBoundary, true);
  assert.equal(degenerate.peakSoft, 0);
  assert.ok(near(degenerate.peak, degenerate.peakHard, 1e-12));
});

test('approach rule', () => {
  // current, target, rate, dt -> next
  const cases = [
    [-10, -3, 24, 0.05, -3, 'a rise is taken at once'],
    [-3, -72, 24, 0.5, -15, 'a fall is limited'],
    [-3, -4, 24, 0.5, -4, 'a small fall reaches its target'],
    [-3, NaN, 24, 0.5, -3, 'NaN keeps the value'],
    [-3, -Infinity, 24, 10, -72, 'minus infinity counts as the floor'],
    [-3, Infinity, 24, 0.5, -3, 'plus infinity keeps the value'],
    [-3, -72, 24, 0, -3, 'no time, no fall'],
  ];
  for (const [cur, target, rate, dt, want, what] of cases) assert.equal(approach(cur, target, rate, dt), want, what);
});

test('frame interval and reduction fall rate', () => {
  const dts = [[null, 5000, 0], [1000, 1016, 0.016], [1000, 2000, 0.08], [1000, 900, 0]];
  for (const [prev, now, want] of dts) assert.ok(near(frameDeltaSeconds(prev, now), want, 1e-12), `${prev} -> ${now}`);
  const rates = [[6, 3], [36, 18], [1, 0.5], [0.2, 0.5]];
  for (const [scale, want] of rates) assert.equal(reductionFallRate(scale), want, `scale ${scale}`);
});

/** Runs the meter frames every `frameMs` until `untilMs`, collecting a field per frame. */
function run(state, fromMs, untilMs, frameMs, scale = 6) {
  let s = state;
  const frames = [];
  for (let t = fromMs; t <= untilMs; t += frameMs) {
    const step = stepMeters(s, t, scale);
    s = step.state;
    frames.push({ t, moving: step.moving, ...s.displayed });
  }
  return { state: s, frames };
}

test('a -3 dB peak then silence: the bar falls at 24 dB/s, the hold waits 300 ms then follows', () => {
  let s = createMeterDriverState();
  s = updateMeterTargets(s, snapshot({ peak: -3, rms: -10 }), 'active', 0);
  ({ state: s } = run(s, 0, 0, 10));
  assert.equal(s.displayed.outputL.peak, -3);
  assert.equal(s.displayed.outputL.hold, -3);

  s = updateMeterTargets(s, snapshot({ peak: -72, rms: -72 }), 'active', 10);
  const { frames, state } = run(s, 10, 2000, 10);
  const at = (t) => frames.find((f) => f.t === t).outputL;
  // The last frame before the silence ran at t = 0.
  assert.ok(near(at(510).peak, -3 - 24 * 0.51), `after 0.51 s: ${at(510).peak}`);
  assert.ok(near(at(1010).peak, -3 - 24 * 1.01), `after 1.01 s: ${at(1010).peak}`);
  assert.equal(at(290).hold, -3, 'held');
  // Held until 300 ms after its rise at t = 0, then falling at 24 dB/s towards the bar.
  assert.ok(near(at(500).hold, -3 - 24 * 0.21, 1e-6), `hold at 500 ms: ${at(500).hold}`);
  assert.ok(at(1010).hold >= at(1010).peak);
  assert.ok(!frames.at(-1).moving || state.displayed.outputL.peak > -72);
});

test('a stalled frame moves the meters at most 80 ms worth', () => {
  let s = createMeterDriverState();
  s = updateMeterTargets(s, snapshot({ peak: 0 }), 'active', 0);
  s = stepMeters(s, 0, 6).state;
  s = updateMeterTargets(s, snapshot({ peak: -72 }), 'active', 1);
  s = stepMeters(s, 5000, 6).state;
  assert.ok(near(s.displayed.outputL.peak, -24 * 0.08));
});

test('reduction bars fall at the rate of the meter scale', () => {
  const loud = snapshot({ trace: [buckets(0, 4, 12), buckets(0, 4, 12)], curve: { clip_type: 0 } });
  for (const [scale, perSecond] of [[6, 3], [36, 18], [1, 0.5]]) {
    let s = createMeterDriverState();
    s = updateMeterTargets(s, loud, 'active', 0);
    s = stepMeters(s, 0, scale).state;
    assert.ok(near(s.displayed.reductionL.peak, 12, 1e-6));
    assert.equal(s.displayed.reductionL.hardClipBoundary, true);
    s = updateMeterTargets(s, snapshot({ trace: [[], []] }), 'active', 0);
    s = stepMeters(s, 50, scale).state;
    s = stepMeters(s, 1050, scale).state; // clamped to 80 ms
    s = run(s, 1066, 1418, 16, scale).state;
    const fell = 12 - s.displayed.reductionL.peak;
    const seconds = 0.05 + 0.08 + 0.016 * 23;
    assert.ok(near(fell, perSecond * seconds, 0.02), `scale ${scale}: fell ${fell}`);
  }
});

test('inactive telemetry sends the meters to rest and the animation stops there', () => {
  let s = createMeterDriverState();
  s = updateMeterTargets(s, snapshot({ peak: -6, maxPeak: 2, trace: [buckets(0, 2, 6), []] }), 'active', 0);
  s = stepMeters(s, 0, 6).state;
  assert.equal(s.latches[0], true);
  s = updateMeterTargets(s, null, 'inactive', 100);
  assert.equal(s.target.outputL.maxPeak, -72);
  assert.equal(s.target.outputL.clipped, false, 'shown dark meanwhile');
  assert.equal(s.latches[0], true, 'the latch itself stays');
  const { frames } = run(s, 16, 20000, 16);
  const last = frames.at(-1);
  assert.equal(last.moving, false);
  assert.deepEqual(last.outputL, { peak: -72, rms: -72, hold: -72, maxPeak: -72, clipped: false });
  assert.deepEqual(last.reductionL, { peak: 0, peakHard: 0, peakSoft: 0, hold: 0, hardClipBoundary: false });
  // The first active snapshot lights the latch that was never reset.
  s = updateMeterTargets(frames.length ? s : s, snapshot({ maxPeak: -10 }), 'active', 20000);
  assert.equal(s.target.outputL.clipped, true);
});

test('the over latch holds until reset; pre-reset snapshots do not light it again', () => {
  let s = createMeterDriverState();
  s = updateMeterTargets(s, snapshot({ over: true, maxPeak: 1.5 }), 'active', 0);
  s = stepMeters(s, 0, 6).state;
  assert.equal(s.displayed.outputL.clipped, true);
  s = updateMeterTargets(s, snapshot({ over: false, maxPeak: -4 }), 'active', 33);
  assert.equal(s.target.outputR.clipped, true, 'later snapshots leave it lit');

  s = resetLatches(s);
  assert.equal(s.displayed.outputL.clipped, false, 'dark at once');
  assert.equal(s.displayed.outputL.maxPeak, -72);
  // Built before the device cleared its maxima: neither the latch nor the old maximum returns.
  s = updateMeterTargets(s, snapshot({ over: true, maxPeak: 1.5 }), 'active', 66);
  s = stepMeters(s, 66, 6).state;
  assert.deepEqual([s.latches[0], s.displayed.outputL.clipped, s.displayed.outputL.maxPeak], [false, false, -72]);

  s = resetAnswered(s);
  s = updateMeterTargets(s, snapshot({ over: false, maxPeak: -8 }), 'active', 99);
  assert.deepEqual([s.target.outputL.clipped, s.target.outputL.maxPeak], [false, -8]);
  s = updateMeterTargets(s, snapshot({ over: true, maxPeak: -8 }), 'active', 132);
  assert.equal(s.target.outputL.clipped, true, 'a new over lights it again');
});

test('two resets in flight: snapshots are trusted only after both answered', () => {
  let s = createMeterDriverState();
  s = resetLatches(resetLatches(s));
  s = resetAnswered(s);
  s = updateMeterTargets(s, snapshot({ over: true }), 'active', 0);
  assert.equal(s.latches[0], false);
  s = resetAnswered(resetAnswered(s));
  assert.equal(s.resetsPending, 0, 'never below zero');
  s = updateMeterTargets(s, snapshot({ over: true }), 'active', 0);
  assert.equal(s.latches[0], true);
});

test('a missing maximum keeps the previous target; a maximum above 0 dB latches', () => {
  let s = createMeterDriverState();
  s = updateMeterTargets(s, snapshot({ maxPeak: -5 }), 'active', 0);
  const noMax = snapshot();
  delete noMax.output.channels[0].max_peak_db;
  s = updateMeterTargets(s, noMax, 'active', 33);
  assert.equal(s.target.outputL.maxPeak, -5);
  s = updateMeterTargets(s, snapshot({ maxPeak: 0.1 }), 'active', 66);
  assert.deepEqual(s.latches, [true, true]);
});

test('the animation settles: nothing moves once every value reached its target', () => {
  let s = createMeterDriverState();
  assert.equal(metersMoving(s), false);
  s = updateMeterTargets(s, snapshot({ peak: -6, rms: -9 }), 'active', 0);
  assert.equal(metersMoving(s), true);
  const step = stepMeters(s, 0, 6);
  assert.equal(step.moving, false, 'rises are taken at once');
});

test('meter views: trough positions, readout texts, reduction segments and scale', () => {
  const positions = [[-72, 0], [0, 6 / 7 * 100], [12, 100], [20, 100], [-100, 0], [-Infinity, 0], [NaN, 0]];
  for (const [db, pct] of positions) assert.ok(near(outputMeterPercent(db), pct, 1e-9), `${db} dB`);

  const texts = [[-3.04, '-3.0'], [0.26, '0.3'], [-118.9, '-118.9'], [-119, '-inf'], [-Infinity, '-inf'], [NaN, '-inf']];
  for (const [db, text] of texts) assert.equal(maxPeakText(db), text, String(db));

  const meter = { peak: 4, peakHard: 1, peakSoft: 3, hold: 5, hardClipBoundary: false };
  assert.deepEqual(reductionSegments({ ...meter, peakHard: 1.5, hold: 4.5 }, 6), { soft: 50, hard: 25, hold: 75, showHold: true });
  assert.deepEqual(reductionSegments({ ...meter, hardClipBoundary: true }, 2), { soft: 0, hard: 100, hold: 100, showHold: true });
  assert.equal(reductionSegments({ ...meter, hold: 0.0005 }, 6).showHold, false);

  assert.deepEqual(reductionScaleTexts(6), ['0', '-3', '-6']);
  assert.deepEqual(reductionScaleTexts(1), ['0', '-0.5', '-1']);

  const commits = [['50', 6, 36], ['12.4', 6, 12], ['0', 6, 1], ['abc', 9, 9], ['', 9, 9], [' 7 ', 6, 7], [Infinity, 6, 6]];
  for (const [field, previous, want] of commits) assert.equal(commitReductionScale(field, previous), want, `"${field}"`);
});

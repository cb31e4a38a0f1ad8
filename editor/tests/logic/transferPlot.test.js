import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  curvePoints,
  grabsHandle,
  handlePosition,
  markerPoint,
  markerTarget,
  plotCurveSettings,
  settingsFromPointer,
  stepMarker,
  usableHandle,
} from '../../src/logic/transferPlot.js';
import { DEFAULT_VALUES } from '../../src/logic/params.js';
import { plotRect, xOfLevel, yOfLevel, zoomRange } from '../../src/logic/plotGeometry.js';
import { snapshot } from './support/fixtures.js';

const values = (saturationDb, thresholdDb, clipType = 1 / 3) => ({
  ...DEFAULT_VALUES,
  saturation: saturationDb / 12,
  threshold: (thresholdDb + 24) / 24,
  clipType,
});

test('the drawn curve: 241 points across the range, the straight part and the clip', () => {
  const curve = plotCurveSettings(values(0, -3));
  const range = zoomRange(0);
  const points = curvePoints(curve, range);
  assert.equal(points.length, 241);
  assert.deepEqual([points[0].inputDb, points[120].inputDb, points[240].inputDb], [-24, -6, 12]);
  assert.ok(Math.abs(points[120].outputDb + 6) < 1e-9, 'below the knee output = input');
  assert.ok(Math.abs(points[240].outputDb) < 1e-9, 'above full scale: 0 dB');
});

test('the plot draws the values through the knee rule', () => {
  // Stored values that break the rule (+12 dB over -3 dB) are drawn with saturation 3 dB.
  assert.deepEqual(plotCurveSettings(values(12, -3)), { curveIndex: 1, saturationDb: 3, thresholdDb: -3 });
  assert.deepEqual(plotCurveSettings(values(12, -3, 2 / 3)), { curveIndex: 2, saturationDb: 12, thresholdDb: -3 });
});

test('handle position per curve, and whether the range shows it', () => {
  const cases = [
    [values(0, -3), 0, { x: -3, y: -3 }, true],
    [values(6, -12), 0, { x: -12, y: -6 }, true],
    [values(6, -12), 3, { x: -12, y: -6 }, false],
    [values(6, -12, 1), 1, { x: -12, y: -6 }, true],
    [values(6, -12, 2 / 3), 0, { x: -24, y: -18 }, true],
    [values(6, -12, 2 / 3), 2, { x: -6, y: 0 }, true],
    [values(6, -12, 0), 0, null, false],
  ];
  for (const [v, rangeIndex, position, usable] of cases) {
    const curve = plotCurveSettings(v);
    const range = zoomRange(rangeIndex);
    assert.deepEqual(handlePosition(curve, range), position);
    assert.equal(usableHandle(curve, range) !== null, usable, JSON.stringify({ curve, rangeIndex }));
  }
});

test('a press grabs the handle only within 15 device pixels per pixel ratio', () => {
  const cases = [[14, 1, true], [15, 1, false], [20, 1, false], [28, 2, true], [20 * 2, 2, false]];
  for (const [distance, ratio, grabs] of cases) assert.equal(grabsHandle(distance, ratio), grabs, `${distance} at ${ratio}`);
});

test('pointer to settings during a handle drag', () => {
  const rect = plotRect(800, 600, 1);
  const range = zoomRange(0);
  const at = (inputDb, outputDb) => ({ x: xOfLevel(inputDb, range, rect), y: yOfLevel(outputDb, range, rect) });
  const knee = plotCurveSettings(values(0, -3));
  // pointer (input, output dB) -> saturation, threshold
  const cases = [
    [at(-6, 6), 6, -6],
    [at(-6, -3), 3, -6],
    [at(-6, -12), 0, -6],
    [{ x: 0, y: 0 }, 12, -24, 'far left, pointer high'],
    [at(-1, 12), 1, -1, 'upper right stops at 0 dB output'],
    [at(6, 12), 0, 0, 'threshold clamped to 0 dB'],
    [at(-20, 12), 12, -20, 'saturation clamped to 12 dB'],
  ];
  for (const [pointer, sat, thr, what] of cases) {
    const s = settingsFromPointer(pointer, knee, range, rect);
    assert.ok(Math.abs(s.saturationDb - sat) < 1e-9 && Math.abs(s.thresholdDb - thr) < 1e-9, `${what ?? ''} ${JSON.stringify(s)}`);
    assert.equal(s.priority, null);
    assert.ok(s.saturationDb + s.thresholdDb <= 1e-9, 'the knee never rises above 0 dB');
  }

  // Curve moves only its saturation, from the range's bottom, with saturation priority.
  const curve = plotCurveSettings(values(6, -12, 2 / 3));
  assert.deepEqual(settingsFromPointer(at(-3, -16), curve, range, rect), { saturationDb: 8, thresholdDb: -12, priority: 'saturation' });
  assert.equal(settingsFromPointer({ x: 0, y: 10_000 }, curve, range, rect).saturationDb, 0);
});

test('marker target: the input peak plus Input Gain, the floor without an active snapshot', () => {
  assert.equal(markerTarget(snapshot({ markerDb: -10 }), 0.5), -10 + 12);
  assert.equal(markerTarget(null, 0.25), -120);
  assert.equal(markerTarget(null, 1), -120 + 36);
  assert.equal(markerTarget({ curve_marker: {} }, 0.25), -120);
});

test('marker ballistics: rises at once, falls at 24 dB/s, settles', () => {
  // displayed, target, frame ms -> level, moving
  const cases = [
    [-40, -6, 16, -6, false],
    [-6, -60, 500, -6 - 24 * 0.08, true],
    [-6, -60, 50, -7.2, true],
    [-6, -6.0005, 16, -6.0005, false],
    [-6, NaN, 16, -6, false],
    [-6, -60, -20, -6, true],
  ];
  for (const [displayed, target, ms, level, moving] of cases) {
    const step = stepMarker(displayed, target, ms);
    assert.ok(Math.abs(step.level - level) < 1e-9, `${displayed} -> ${target}: ${step.level}`);
    assert.equal(step.moving, moving);
  }
});

test('marker point on the curve, pinned to max above it, hidden outside the range', () => {
  const curve = plotCurveSettings(values(0, -3));
  const range = zoomRange(3); // -3 .. +1.5
  const cases = [
    [-2, { x: -2, y: -2 }],
    [3, { x: 1.5, y: 0 }],
    [-3, { x: -3, y: -3 }],
    [-3.01, null],
    [-Infinity, null],
    [NaN, null],
  ];
  for (const [level, point] of cases) {
    const p = markerPoint(level, curve, range);
    if (point === null) assert.equal(p, null, String(level));
    else assert.ok(Math.abs(p.x - point.x) < 1e-9 && Math.abs(p.y - point.y) < 1e-9, `${level}: ${JSON.stringify(p)}`);
  }
});

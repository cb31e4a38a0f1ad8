import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  DEFAULT_VALUES,
  KNOB_KEYS,
  curveIndexFromNormalized,
  dbFromLinear,
  displayText,
  editFieldText,
  enforceKneeRule,
  formatValue,
  knobAngle,
  knobDragValue,
  normalizedFromUnit,
  parseTypedValue,
  planSaturationThreshold,
  unitFromNormalized,
} from '../../src/logic/params.js';

const close = (actual, expected, eps = 1e-9, what = '') =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what} ${actual} is not ${expected}`);

test('unit mappings: ends of each range, defaults, clamping and inverses', () => {
  const cases = [
    // key, x, unit value
    ['inputGain', 0, -12], ['inputGain', 0.25, 0], ['inputGain', 1, 36],
    ['outputGain', 0, -36], ['outputGain', 0.75, 0], ['outputGain', 1, 12],
    ['saturation', 0, 0], ['saturation', 0.5, 6], ['saturation', 1, 12],
    ['threshold', 0, -24], ['threshold', 0.875, -3], ['threshold', 1, 0],
    ['dryWet', 0, 0], ['dryWet', 0.35, 35], ['dryWet', 1, 100],
  ];
  for (const [key, x, unit] of cases) {
    close(unitFromNormalized(key, x), unit, 1e-9, `${key}(${x})`);
    close(normalizedFromUnit(key, unit), x, 1e-12, `${key}^-1(${unit})`);
  }
  // Out-of-range inputs are clamped both ways.
  assert.equal(unitFromNormalized('inputGain', 1.5), 36);
  assert.equal(unitFromNormalized('threshold', -1), -24);
  assert.equal(normalizedFromUnit('inputGain', 50), 1);
  assert.equal(normalizedFromUnit('dryWet', -5), 0);
});

test('defaults are the neutral settings the device starts with', () => {
  const shown = Object.fromEntries(KNOB_KEYS.map((k) => [k, formatValue(k, DEFAULT_VALUES[k])]));
  assert.deepEqual(shown, {
    inputGain: '0.0 dB',
    outputGain: '0.0 dB',
    saturation: '0.0 dB',
    threshold: '-3.0 dB',
    dryWet: '100 %',
  });
  assert.equal(curveIndexFromNormalized(DEFAULT_VALUES.clipType), 1);
});

test('curve index from the Type value', () => {
  const cases = [[0, 0], [1 / 6 - 1e-9, 0], [1 / 6, 1], [1 / 3, 1], [0.5, 2], [5 / 6, 3], [1, 3], [2, 3], [-1, 0], [NaN, 0]];
  for (const [x, index] of cases) assert.equal(curveIndexFromNormalized(x), index, `type ${x}`);
});

test('page formatting and stored texts', () => {
  assert.equal(formatValue('inputGain', 0.25 - 1e-6), '0.0 dB', 'no negative zero');
  assert.equal(formatValue('outputGain', (36 - 0.1) / 48), '-0.1 dB');
  assert.equal(formatValue('dryWet', 0.354), '35 %');
  assert.equal(displayText('threshold', 0.875, { threshold: '-3.0 dB' }), '-3.0 dB');
  assert.equal(displayText('threshold', 0.5, { threshold: '' }), '-12.0 dB', 'an empty text is not shown');
  assert.equal(displayText('threshold', 0.5, {}), '-12.0 dB');
});

test('level conversions treat -140 dB and below as silence', () => {
  close(dbFromLinear(1), 0);
  close(dbFromLinear(0.5), -6.0206, 1e-4);
  assert.equal(dbFromLinear(1e-7), -140);
  assert.equal(dbFromLinear(0), -140);
});

test('knee rule', () => {
  // curve index, saturation, threshold, priority -> saturation, threshold
  const cases = [
    [1, 6, -12, null, 6, -12, 'below the limit nothing moves'],
    [1, 6, -3, null, 3, -3, 'threshold raised: saturation yields'],
    [1, 9, -3, 'saturation', 9, -9, 'saturation raised: threshold yields'],
    [3, 9, -3, 'saturation', 9, -9, 'Linear Slope has the same rule'],
    [1, 20, -6, 'saturation', 12, -12, 'saturation clamped before the rule'],
    [1, 20, -18, 'saturation', 12, -18, 'clamped saturation within the limit'],
    [1, 12, 0, null, 0, 0, 'threshold at full scale leaves no saturation'],
    [1, 3, 5, null, 0, 0, 'threshold clamped to 0 dB'],
    [1, -2, -30, null, 0, -24, 'both clamped'],
    [0, 12, 0, null, 12, 0, 'Hard Clip has no knee rule'],
    [2, 12, -3, null, 12, -3, 'Curve has no knee rule'],
  ];
  for (const [index, sat, thr, priority, wantSat, wantThr, what] of cases) {
    assert.deepEqual(enforceKneeRule(index, sat, thr, priority), { saturationDb: wantSat, thresholdDb: wantThr }, what);
  }
});

test('saturation and threshold plan: which values move', () => {
  const values = { saturation: 0.5, threshold: 0.5, clipType: 1 / 3 }; // 6 dB, -12 dB
  const turnThreshold = planSaturationThreshold(values, 6, -3, null);
  close(turnThreshold.saturation, 3 / 12);
  close(turnThreshold.threshold, 21 / 24);
  assert.equal(turnThreshold.saturationChanged, true);
  assert.equal(turnThreshold.thresholdChanged, true);

  const onlyThreshold = planSaturationThreshold(values, 6, -9, null);
  assert.equal(onlyThreshold.saturationChanged, false);
  assert.equal(onlyThreshold.thresholdChanged, true);

  const curve = planSaturationThreshold({ ...values, clipType: 2 / 3 }, 6, -3, null);
  assert.equal(curve.saturationChanged, false, 'Curve keeps its saturation');

  const nan = planSaturationThreshold(values, NaN, -9, null);
  assert.deepEqual([nan.saturation, nan.saturationChanged, nan.thresholdChanged], [0.5, false, true], 'NaN keeps the value');
});

test('typed text: the first number counts, units are ignored', () => {
  const values = { saturation: 0.5, threshold: 0.25 }; // 6 dB, -18 dB
  const cases = [
    ['inputGain', '50', { kind: 'value', key: 'inputGain', x: 1 }],
    ['inputGain', '-6 dB', { kind: 'value', key: 'inputGain', x: 6 / 48 }],
    ['inputGain', '-6dB', { kind: 'value', key: 'inputGain', x: 6 / 48 }],
    ['inputGain', 'gain -6', { kind: 'value', key: 'inputGain', x: 6 / 48 }],
    ['outputGain', '+1.5', { kind: 'value', key: 'outputGain', x: 37.5 / 48 }],
    ['dryWet', '35 %', { kind: 'value', key: 'dryWet', x: 0.35 }],
    ['dryWet', '250', { kind: 'value', key: 'dryWet', x: 1 }],
    ['saturation', '20', { kind: 'saturationThreshold', saturationDb: 20, thresholdDb: -18, priority: 'saturation' }],
    ['threshold', '-3.0 dB', { kind: 'saturationThreshold', saturationDb: 6, thresholdDb: -3, priority: null }],
    ['inputGain', 'loud', null],
    ['inputGain', '', null],
    ['inputGain', '- dB', null],
  ];
  for (const [key, text, want] of cases) assert.deepEqual(parseTypedValue(key, text, values), want, `${key} "${text}"`);
});

test('typed saturation and threshold go through the knee rule', () => {
  // Typing 20 into Saturation stores 12 dB; the threshold moves only when the knee would rise
  // above full scale.
  for (const [thresholdDb, wantThreshold] of [[-18, -18], [-6, -12]]) {
    const values = { saturation: 0, threshold: (thresholdDb + 24) / 24, clipType: 1 / 3 };
    const change = parseTypedValue('saturation', '20', values);
    assert.ok(change && change.kind === 'saturationThreshold');
    const plan = planSaturationThreshold(values, change.saturationDb, change.thresholdDb, change.priority);
    close(plan.saturation, 1);
    close(plan.threshold, (wantThreshold + 24) / 24);
  }
});

test('edit field starts with the first number of the shown text', () => {
  assert.equal(editFieldText('-3.0 dB'), '-3.0');
  assert.equal(editFieldText('100 %'), '100');
  assert.equal(editFieldText('Soft Knee'), 'Soft Knee');
});

test('knob angle and drag', () => {
  for (const [x, angle] of [[0, -135], [0.5, 0], [1, 135], [-0.2, -135], [1.2, 135]]) {
    assert.equal(knobAngle(x), angle, `x ${x}`);
  }
  // dx to the right, dy downwards: right and up raise, 200 px span the range.
  const drags = [
    [0.5, 20, 0, 0.6],
    [0.5, 0, -20, 0.6],
    [0.5, 20, 20, 0.5],
    [0, 200, 0, 1],
    [0.5, -300, 0, 0],
    [0.9, 0, -100, 1],
  ];
  for (const [start, dx, dy, want] of drags) close(knobDragValue(start, dx, dy), want, 1e-12, `drag ${dx},${dy}`);
});

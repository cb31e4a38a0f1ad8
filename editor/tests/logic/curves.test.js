import { test } from 'node:test';
import assert from 'node:assert/strict';

import { transferGain } from '../../src/logic/curves.js';
import { enforceKneeRule } from '../../src/logic/params.js';

// The device's curves written from its own definition: a record of constants per setting
// (gain u, threshold v, slope w, exponent A, scale B, knee level C, knee exponent D) and the
// curve of each kind on it. The page computes the same curves differently (in dB for Linear
// Slope, without the capped knee level), so agreement here checks both the algebra and the
// index order. Curve indices are the page's: 0 Hard Clip, 1 Soft Knee, 2 Curve, 3 Linear Slope.
function deviceCurve(curveIndex, saturationDb, thresholdDb) {
  let sat = saturationDb;
  if ((curveIndex === 1 || curveIndex === 3) && sat + thresholdDb > 0) sat = -thresholdDb;
  const u = 10 ** (sat / 20);
  const v = 10 ** (thresholdDb / 20);
  const w = Math.min(sat + thresholdDb, 0);
  const A = -w / Math.max(-thresholdDb, 1e-6);
  const B = 10 ** ((w - thresholdDb * A) / 20);
  const C = Math.min(u * v, 1);
  const D = ((1 - v) * u) / (1 - C);
  return (t) => {
    if (t > 1) return 1;
    switch (curveIndex) {
      case 0:
        return t;
      case 3:
        if (t <= v) return Math.min(u * t, 1);
        return v < 0.9999 && w < -0.0001 ? Math.min(t ** A * B, 1) : 1;
      case 1:
        if (t <= v) return Math.min(u * t, 1);
        return v < 0.9999 && C < 0.9999 ? Math.min(1 - (1 - C) * (1 - (t - v) / (1 - v)) ** D, 1) : 1;
      case 2:
        return u <= 1.0001 ? t : Math.tanh(u * t) / Math.tanh(u);
      default:
        throw new Error('no such curve');
    }
  };
}

test('the four curves at known points (+6 dB saturation, -12 dB threshold, t = 0.5)', () => {
  const cases = [
    [0, 0.5],
    [1, 0.85121],
    [2, 0.78925],
    [3, Math.SQRT1_2],
  ];
  for (const [index, want] of cases) {
    const got = transferGain(0.5, index, 6, -12);
    assert.ok(Math.abs(got - want) < 1e-5, `curve ${index}: ${got}`);
  }
});

test('the page curves equal the device curves below, at and beyond the knee', () => {
  const settings = [
    [6, -12], [3, -12], [0, -3], [12, -24], [4.5, -15], [1, -3], [6, -6], [0.5, -0.5], [0, 0], [12, -12], [2, -23.9],
  ];
  for (const [rawSat, rawThr] of settings) {
    for (const index of [0, 1, 2, 3]) {
      // The page draws knee-ruled settings; Curve and Hard Clip take them as they are.
      const { saturationDb, thresholdDb } = enforceKneeRule(index, rawSat, rawThr, null);
      const device = deviceCurve(index, saturationDb, thresholdDb);
      const v = 10 ** (thresholdDb / 20);
      const inputs = [0, 1e-6, v * 0.5, v, v * (1 + 1e-9), (v + 1) / 2, 0.999, 1, 1.0001, 1.5, 4];
      for (const t of inputs) {
        const got = transferGain(t, index, saturationDb, thresholdDb);
        const want = device(t);
        assert.ok(Math.abs(got - want) < 1e-9, `curve ${index} sat ${saturationDb} thr ${thresholdDb} t ${t}: ${got} vs ${want}`);
      }
    }
  }
});

test('every curve is continuous at the knee and reaches full scale at t = 1', () => {
  for (const index of [1, 3]) {
    for (const [sat, thr] of [[6, -12], [3, -9], [4, -24]]) {
      const v = 10 ** (thr / 20);
      const below = transferGain(v, index, sat, thr);
      const above = transferGain(v * (1 + 1e-9), index, sat, thr);
      assert.ok(Math.abs(below - above) < 1e-6, `curve ${index} jumps at the knee: ${below} -> ${above}`);
      assert.ok(Math.abs(transferGain(1, index, sat, thr) - 1) < 1e-9, `curve ${index} at full scale`);
    }
  }
});

test('above full scale every curve holds 1, and no curve overshoots', () => {
  for (const index of [0, 1, 2, 3]) {
    assert.equal(transferGain(1.5, index, 6, -12), 1);
    for (let i = 0; i <= 100; i += 1) {
      const y = transferGain(i / 100, index, 6, -12);
      assert.ok(y >= 0 && y <= 1, `curve ${index} at ${i / 100}: ${y}`);
    }
  }
});

test('without room for a knee the curves become hard clips', () => {
  // Saturation + threshold at full scale: the knee level is 1, every t above v gives 1.
  assert.equal(transferGain(0.7, 1, 6, -6), 1);
  assert.equal(transferGain(0.7, 3, 6, -6), 1);
  // Threshold at 0 dB with no saturation: the straight line t up to full scale.
  assert.ok(Math.abs(transferGain(0.7, 1, 0, 0) - 0.7) < 1e-12);
  // Curve without saturation is the straight line.
  assert.equal(transferGain(0.3, 2, 0, -3), 0.3);
});

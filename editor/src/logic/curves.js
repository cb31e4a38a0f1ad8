// The page's copy of the device's four static clip curves, in the page's curve-index order.
// Used only to draw the plot and to estimate gain reduction; the device renders the sound.

import { dbFromLinear, linearFromDb } from './params.js';

export const HARD_CLIP = 0;
export const SOFT_KNEE = 1;
export const CURVE = 2;
export const LINEAR_SLOPE = 3;

// Segments with less room than this are treated as absent (the device uses the same limits).
const FULL_LEVEL = 0.9999;
const MIN_SLOPE_DB = -1e-4;
const LINEAR_SATURATION_GAIN = 1.0001;

/**
 * Output amplitude of the curve for a non-negative input amplitude; above full scale every
 * curve gives 1.
 * @param {number} t input amplitude, linear
 * @param {number} curveIndex 0 Hard Clip, 1 Soft Knee, 2 Curve, 3 Linear Slope
 * @param {number} saturationDb
 * @param {number} thresholdDb
 */
export function transferGain(t, curveIndex, saturationDb, thresholdDb) {
  if (curveIndex === HARD_CLIP) return Math.min(t, 1);
  if (t > 1) return 1;
  const u = linearFromDb(saturationDb);
  const v = linearFromDb(thresholdDb);
  switch (curveIndex) {
    case SOFT_KNEE: {
      if (t <= v) return Math.min(u * t, 1);
      const c = u * v;
      if (c >= FULL_LEVEL || v >= FULL_LEVEL) return 1;
      // The knee starts at height C with the straight part's slope u and reaches 1 at t = 1.
      const d = (u * (1 - v)) / (1 - c);
      const p = (t - v) / (1 - v);
      return Math.min(1 - (1 - c) * (1 - p) ** d, 1);
    }
    case CURVE:
      if (u <= LINEAR_SATURATION_GAIN) return t;
      return Math.tanh(u * t) / Math.tanh(u);
    case LINEAR_SLOPE: {
      if (t <= v) return Math.min(u * t, 1);
      const td = dbFromLinear(v);
      const w = dbFromLinear(v * u);
      if (w >= MIN_SLOPE_DB || v >= FULL_LEVEL) return 1;
      // A straight line in dB from the knee (Td, W) to full scale (0, 0).
      const s = -w / Math.max(1e-6, -td);
      return Math.min(linearFromDb(w + s * (dbFromLinear(t) - td)), 1);
    }
    default:
      return Math.min(t, 1);
  }
}

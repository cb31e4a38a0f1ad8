// The transfer-function plot's logic: its curve settings, the sampled curve, the knee handle
// and the pointer mapping of its drag, and the falling input marker.

import { clamp, curveIndexFromNormalized, dbFromLinear, enforceKneeRule, linearFromDb, unitFromNormalized } from './params.js';
import { transferGain } from './curves.js';
import { LEVEL_FALL_DB_PER_S, MAX_FRAME_DT_S } from './meters.js';
import { levelOfX, levelOfY } from './plotGeometry.js';

export const CURVE_POINTS = 241;
/** The handle is grabbed within this many device pixels per unit of pixel ratio. */
export const HANDLE_GRAB_RADIUS = 15;
export const MARKER_FLOOR_DB = -120;
const MARKER_SETTLE_DB = 0.001;

/**
 * @typedef {{curveIndex: number, saturationDb: number, thresholdDb: number}} PlotCurve
 */

/**
 * The curve the plot draws for the page's values, through the knee rule.
 * @param {import('./params.js').ParamValues} values
 * @returns {PlotCurve}
 */
export function plotCurveSettings(values) {
  const curveIndex = curveIndexFromNormalized(values.clipType);
  const ruled = enforceKneeRule(
    curveIndex,
    unitFromNormalized('saturation', values.saturation),
    unitFromNormalized('threshold', values.threshold),
    null,
  );
  return { curveIndex, ...ruled };
}

/**
 * Output level in dB for an input level in dB.
 * @param {number} inputDb
 * @param {PlotCurve} curve
 */
export function curveOutputDb(inputDb, curve) {
  return dbFromLinear(transferGain(linearFromDb(inputDb), curve.curveIndex, curve.saturationDb, curve.thresholdDb));
}

/**
 * The 241 points of the drawn curve across the range, as (input dB, output dB).
 * @param {PlotCurve} curve
 * @param {import('./plotGeometry.js').ZoomRange} range
 * @returns {Array<{inputDb: number, outputDb: number}>}
 */
export function curvePoints(curve, range) {
  const points = [];
  for (let i = 0; i < CURVE_POINTS; i += 1) {
    const inputDb = range.minDb + ((range.maxDb - range.minDb) * i) / (CURVE_POINTS - 1);
    points.push({ inputDb, outputDb: curveOutputDb(inputDb, curve) });
  }
  return points;
}

/**
 * The knee handle in dB (x input, y output), or null for Hard Clip.
 * @param {PlotCurve} curve
 * @param {import('./plotGeometry.js').ZoomRange} range
 */
export function handlePosition(curve, range) {
  if (curve.curveIndex === 1 || curve.curveIndex === 3) {
    return { x: curve.thresholdDb, y: curve.thresholdDb + curve.saturationDb };
  }
  if (curve.curveIndex === 2) return { x: range.minDb, y: range.minDb + curve.saturationDb };
  return null;
}

/**
 * The handle while it can be drawn and grabbed: both coordinates inside the range.
 * @param {PlotCurve} curve
 * @param {import('./plotGeometry.js').ZoomRange} range
 */
export function usableHandle(curve, range) {
  const h = handlePosition(curve, range);
  if (!h) return null;
  const inside = (/** @type {number} */ v) => v >= range.minDb && v <= range.maxDb;
  return inside(h.x) && inside(h.y) ? h : null;
}

/**
 * Whether a press at a distance (device pixels) from the handle's centre grabs it.
 * @param {number} distance
 * @param {number} ratio
 */
export function grabsHandle(distance, ratio) {
  return distance < HANDLE_GRAB_RADIUS * ratio;
}

/**
 * New settings from the pointer during a handle drag. The handle follows the pointer (input
 * level = threshold, output level = threshold + saturation) within the parameters' limits
 * and never rises above 0 dB output. Curve moves only its saturation.
 * @param {{x: number, y: number}} pointer device pixels
 * @param {PlotCurve} curve
 * @param {import('./plotGeometry.js').ZoomRange} range
 * @param {import('./plotGeometry.js').PlotRect} rect
 * @returns {{saturationDb: number, thresholdDb: number, priority: import('./params.js').KneePriority}}
 */
export function settingsFromPointer(pointer, curve, range, rect) {
  const y = levelOfY(pointer.y, range, rect);
  if (curve.curveIndex === 2) {
    return { saturationDb: Math.max(0, y - range.minDb), thresholdDb: curve.thresholdDb, priority: 'saturation' };
  }
  const thresholdDb = clamp(levelOfX(pointer.x, range, rect), -24, 0);
  let saturationDb = clamp(y - thresholdDb, 0, 12);
  if (thresholdDb + saturationDb > 0) saturationDb = -thresholdDb;
  return { saturationDb, thresholdDb, priority: null };
}

/**
 * Where the marker should go: the snapshot's input peak plus Input Gain (the device reports
 * the peak before the gain), or the floor plus the gain without an active snapshot.
 * @param {import('./telemetry.js').TelemetrySnapshot | null} activeSnapshot
 * @param {number} inputGainNormalized
 */
export function markerTarget(activeSnapshot, inputGainNormalized) {
  const peak = activeSnapshot?.curve_marker?.input_peak_db;
  const base = activeSnapshot && typeof peak === 'number' ? peak : MARKER_FLOOR_DB;
  return base + unitFromNormalized('inputGain', inputGainNormalized);
}

/**
 * One frame of the marker: rises at once, falls at 24 dB/s.
 * @param {number} displayed
 * @param {number} target
 * @param {number} deltaMs the frame interval
 * @returns {{level: number, moving: boolean}}
 */
export function stepMarker(displayed, target, deltaMs) {
  const dt = clamp(deltaMs / 1000, 0, MAX_FRAME_DT_S);
  let level = displayed;
  if (Number.isFinite(target)) {
    level = target >= displayed ? target : Math.max(target, displayed - LEVEL_FALL_DB_PER_S * dt);
  }
  return { level, moving: Number.isFinite(target) && Math.abs(level - target) >= MARKER_SETTLE_DB };
}

/**
 * The marker's point on the curve, or null when it is not drawn.
 * @param {number} level the displayed marker level
 * @param {PlotCurve} curve
 * @param {import('./plotGeometry.js').ZoomRange} range
 */
export function markerPoint(level, curve, range) {
  if (!(level >= range.minDb)) return null;
  const point = level > range.maxDb ? { x: range.maxDb, y: 0 } : { x: level, y: curveOutputDb(level, curve) };
  const inside = (/** @type {number} */ v) => v >= range.minDb && v <= range.maxDb;
  return inside(point.x) && inside(point.y) ? point : null;
}

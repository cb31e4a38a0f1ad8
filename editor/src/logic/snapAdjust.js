// Snap Adjust's calculation: the recent input-peak history, the proposal that clips the loudest
// recent peak by a target amount, and the eased steps of applying it.

import { clamp, clamp01, unitFromNormalized } from './params.js';
import { inputPeakDb } from './telemetry.js';

export const HISTORY_WINDOW_MS = 4000;
/** A peak at or below this is too quiet to snap to. */
export const QUIET_FLOOR_DB = -18;
export const DEFAULT_TARGET_DB = 3;
export const APPLY_DURATION_MS = 200;
/** The keys Snap Adjust changes, in the order they are sent. */
export const SNAP_KEYS = Object.freeze(/** @type {const} */ (['inputGain', 'saturation', 'threshold']));

export const SNAP_MENU_TARGETS = Object.freeze([
  Object.freeze({ id: 'subtle', label: 'Subtle', targetReductionDb: 1 }),
  Object.freeze({ id: 'normal', label: 'Normal', targetReductionDb: 3 }),
  Object.freeze({ id: 'aggressive', label: 'Aggressive', targetReductionDb: 6 }),
]);

/**
 * The menu item's right-hand text, e.g. "-3 dB GR".
 * @param {number} targetDb
 */
export function menuTargetText(targetDb) {
  return `-${targetDb} dB GR`;
}

/** @typedef {{receivedAt: number, peakDb: number}} PeakEntry */

/**
 * Drops the entries older than the window, from the front (entries are in arrival order).
 * @param {PeakEntry[]} history
 * @param {number} nowMs
 * @returns {PeakEntry[]}
 */
export function prunePeakHistory(history, nowMs) {
  const oldest = nowMs - HISTORY_WINDOW_MS;
  let first = 0;
  while (first < history.length && history[first].receivedAt < oldest) first += 1;
  return first === 0 ? history : history.slice(first);
}

/**
 * Records a current snapshot's input peak (bypassed and inactive snapshots count too).
 * @param {PeakEntry[]} history
 * @param {import('./telemetry.js').TelemetrySnapshot | null} currentSnapshot
 * @param {number} nowMs
 * @returns {PeakEntry[]}
 */
export function recordPeak(history, currentSnapshot, nowMs) {
  if (!currentSnapshot) return history;
  const peakDb = inputPeakDb(currentSnapshot);
  if (!Number.isFinite(peakDb)) return history;
  return prunePeakHistory([...history, { receivedAt: nowMs, peakDb }], nowMs);
}

/**
 * The loudest peak still inside the window, or -120.
 * @param {PeakEntry[]} history
 * @param {number} nowMs
 */
export function recentPeakDb(history, nowMs) {
  const kept = prunePeakHistory(history, nowMs);
  return kept.length === 0 ? -120 : Math.max(...kept.map((e) => e.peakDb));
}

/**
 * Input Gain, Saturation and Threshold (normalised) that make the peak P, after Input Gain and
 * the saturation gain, land T dB above full scale. Saturation never exceeds the target and the
 * threshold keeps its ratio to the saturation (the shape of the knee). Null when P is too quiet.
 * @param {number} peakDb the input peak before Input Gain
 * @param {Pick<import('./params.js').ParamValues, 'saturation' | 'threshold'>} values
 * @param {number} targetDb
 * @returns {{inputGain: number, saturation: number, threshold: number} | null}
 */
export function proposeSnapAdjust(peakDb, values, targetDb = DEFAULT_TARGET_DB) {
  if (!(peakDb > QUIET_FLOOR_DB)) return null;
  const s = unitFromNormalized('saturation', values.saturation);
  const h = unitFromNormalized('threshold', values.threshold);
  const ratio = -h > 0 ? s / -h : null;
  const newSaturation = clamp(s > targetDb ? targetDb : s, 0, 12);
  const newThreshold = ratio !== null && ratio > 0 ? clamp(-(newSaturation / ratio), -24, 0) : h;
  const gain = clamp(targetDb - newSaturation - peakDb, -12, 36);
  return {
    inputGain: clamp01((gain + 12) / 48),
    saturation: clamp01(newSaturation / 12),
    threshold: clamp01((newThreshold + 24) / 24),
  };
}

/** @param {number} p 0..1 */
export function smoothstep(p) {
  return p * p * (3 - 2 * p);
}

/**
 * The apply animation at a frame: progress p (1 at the end) and the three values.
 * @param {Record<'inputGain' | 'saturation' | 'threshold', number>} from
 * @param {Record<'inputGain' | 'saturation' | 'threshold', number>} to
 * @param {number} startMs
 * @param {number} nowMs
 */
export function snapFrame(from, to, startMs, nowMs) {
  const p = Math.min(1, Math.max(0, (nowMs - startMs) / APPLY_DURATION_MS));
  const e = smoothstep(p);
  /** @type {Record<'inputGain' | 'saturation' | 'threshold', number>} */
  const values = /** @type {any} */ ({});
  for (const key of SNAP_KEYS) values[key] = p >= 1 ? to[key] : from[key] + (to[key] - from[key]) * e;
  return { p, done: p >= 1, values };
}

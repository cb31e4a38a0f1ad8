// Gain reduction from the clip trace, and the meters' ballistics as pure state transitions:
// targets from a snapshot, one animation step per display frame, the clip latches.

import { dbFromLinear, linearFromDb } from './params.js';
import { transferGain } from './curves.js';
import { clipTraceEntries, curveSettingsFromSnapshot, outputChannel } from './telemetry.js';

/**
 * @typedef {object} ReductionRecord
 * @property {number} originalDb
 * @property {number} outputDb
 * @property {number} liftedDb
 * @property {number} softTopDb
 * @property {number} softReductionDb
 * @property {number} hardReductionDb
 * @property {number} totalReductionDb
 * @property {boolean} hardClipBoundary
 * @property {number} liftedLin
 * @property {number} outputLin
 */

/** Reduction between two linear levels; none when both are silence. */
function reductionDb(p, q) {
  if (p <= 1e-7 && q <= 1e-7) return 0;
  return Math.max(0, dbFromLinear(p) - dbFromLinear(q));
}

/**
 * How the clipper reduced one bucket's peak. The lifted level is the input after the
 * saturation gain; the part of it above the saturation gain (the lifted level of a full-scale
 * input) counts as hard clipping, the rest of the distance down to the output as soft.
 * @param {number | undefined} originalDb the bucket's peak after Input Gain
 * @param {import('./telemetry.js').CurveSettings} settings
 * @returns {ReductionRecord}
 */
export function computeReduction(originalDb, settings) {
  const level = typeof originalDb === 'number' ? originalDb : -120;
  const { curveIndex, saturationDb, thresholdDb } = settings;
  const n = linearFromDb(level);
  const r = transferGain(n, curveIndex, saturationDb, thresholdDb);
  const o = dbFromLinear(r);
  if (curveIndex === 0) {
    const hard = reductionDb(n, r);
    return record(level, o, level, o, 0, hard, true, n, r);
  }
  const lifted = n * settings.saturationLin;
  const a = dbFromLinear(lifted);
  const softTop = Math.min(a, saturationDb);
  const hardPart = Math.max(0, a - Math.max(o, saturationDb));
  const kneeRule = curveIndex === 1 || curveIndex === 3;
  // With the knee at full scale there is no soft part: all the reduction is hard.
  const degenerate = kneeRule && Math.abs(saturationDb + thresholdDb) <= 0.01;
  if (kneeRule && n <= settings.thresholdLin) {
    return record(level, o, a, o, 0, 0, degenerate, lifted, r);
  }
  if (degenerate) {
    return record(level, o, a, o, 0, Math.max(0, a - o), true, lifted, r);
  }
  const soft = Math.max(0, softTop - o);
  return record(level, o, a, softTop, soft, hardPart, false, lifted, r);
}

function record(originalDb, outputDb, liftedDb, softTopDb, soft, hard, boundary, liftedLin, outputLin) {
  return {
    originalDb,
    outputDb,
    liftedDb,
    softTopDb,
    softReductionDb: soft,
    hardReductionDb: hard,
    totalReductionDb: soft + hard,
    hardClipBoundary: boundary,
    liftedLin,
    outputLin,
  };
}

/**
 * @param {ReductionRecord[]} records
 * @returns {{peak: number, peakHard: number, peakSoft: number, hardClipBoundary: boolean}}
 */
export function aggregateReduction(records) {
  let peak = 0;
  let peakHard = 0;
  let peakSoft = 0;
  let hardClipBoundary = false;
  for (const r of records) {
    peak = Math.max(peak, r.totalReductionDb);
    peakHard = Math.max(peakHard, r.hardReductionDb);
    peakSoft = Math.max(peakSoft, r.softReductionDb);
    hardClipBoundary ||= r.hardClipBoundary;
  }
  return { peak, peakHard, peakSoft, hardClipBoundary };
}

export const METER_FLOOR_DB = -72;
export const LEVEL_FALL_DB_PER_S = 24;
export const HOLD_MS = 300;
export const MAX_FRAME_DT_S = 0.08;
const SETTLE_EPSILON = 0.001;

/**
 * @typedef {{peak: number, rms: number, hold: number, maxPeak: number, clipped: boolean}} OutputMeterState
 * @typedef {{peak: number, peakHard: number, peakSoft: number, hold: number, hardClipBoundary: boolean}} ReductionMeterState
 * @typedef {{outputL: OutputMeterState, outputR: OutputMeterState, reductionL: ReductionMeterState, reductionR: ReductionMeterState}} MeterState
 * @typedef {{value: number, lastRiseMs: number}} HoldTracker
 */

/** @returns {OutputMeterState} */
function outputAtRest() {
  return { peak: METER_FLOOR_DB, rms: METER_FLOOR_DB, hold: METER_FLOOR_DB, maxPeak: METER_FLOOR_DB, clipped: false };
}

/** @returns {ReductionMeterState} */
function reductionAtRest() {
  return { peak: 0, peakHard: 0, peakSoft: 0, hold: 0, hardClipBoundary: false };
}

/** @returns {MeterState} */
export function metersAtRest() {
  return { outputL: outputAtRest(), outputR: outputAtRest(), reductionL: reductionAtRest(), reductionR: reductionAtRest() };
}

const OUTPUT_KEYS = /** @type {const} */ (['outputL', 'outputR']);
const REDUCTION_KEYS = /** @type {const} */ (['reductionL', 'reductionR']);
const ALL_KEYS = /** @type {const} */ ([...OUTPUT_KEYS, ...REDUCTION_KEYS]);

function holdsAtRest() {
  return {
    outputL: { value: METER_FLOOR_DB, lastRiseMs: 0 },
    outputR: { value: METER_FLOOR_DB, lastRiseMs: 0 },
    reductionL: { value: 0, lastRiseMs: 0 },
    reductionR: { value: 0, lastRiseMs: 0 },
  };
}

/**
 * @typedef {object} MeterDriverState
 * @property {MeterState} target
 * @property {MeterState} displayed
 * @property {[boolean, boolean]} latches per output channel
 * @property {Record<string, HoldTracker>} holds
 * @property {number} resetsPending reset commands sent and not yet answered
 * @property {number | null} lastFrameMs null after a pause
 */

/** @returns {MeterDriverState} */
export function createMeterDriverState() {
  return {
    target: metersAtRest(),
    displayed: metersAtRest(),
    latches: [false, false],
    holds: holdsAtRest(),
    resetsPending: 0,
    lastFrameMs: null,
  };
}

/** @param {unknown} v */
function numberOr(v, fallback) {
  return typeof v === 'number' ? v : fallback;
}

/**
 * New targets from the current snapshot. Without an active snapshot the targets go to rest
 * and the hold trackers reset; the latches stay as they are.
 *
 * While a latch reset has not been answered, snapshots may still have been built before the
 * device cleared its maxima: they neither light the latches nor bring back the held maximum.
 * @param {MeterDriverState} state
 * @param {import('./telemetry.js').TelemetrySnapshot | null} snapshot the current snapshot
 * @param {import('./telemetry.js').TelemetryStatus} status
 * @param {number} nowMs
 * @returns {MeterDriverState}
 */
export function updateMeterTargets(state, snapshot, status, nowMs) {
  if (!snapshot || status !== 'active') {
    return { ...state, target: metersAtRest(), holds: holdsAtRest() };
  }
  const ignoreMaxima = state.resetsPending > 0;
  const latches = /** @type {[boolean, boolean]} */ ([...state.latches]);
  const holds = { ...state.holds };
  const target = { ...state.target };
  OUTPUT_KEYS.forEach((key, i) => {
    const ch = outputChannel(snapshot, i);
    const peak = numberOr(ch.peak_db, METER_FLOOR_DB);
    const maxPeak = ignoreMaxima ? METER_FLOOR_DB : numberOr(ch.max_peak_db, state.target[key].maxPeak);
    if (!ignoreMaxima && (ch.over_dbfs === true || maxPeak > 0)) latches[i] = true;
    holds[key] = raiseHold(holds[key], peak, nowMs);
    target[key] = { ...state.target[key], peak, rms: numberOr(ch.rms_db, METER_FLOOR_DB), maxPeak, clipped: latches[i] };
  });
  const settings = curveSettingsFromSnapshot(snapshot);
  REDUCTION_KEYS.forEach((key, i) => {
    const agg = aggregateReduction(clipTraceEntries(snapshot, i).map((e) => computeReduction(/** @type {any} */ (e.original_db), settings)));
    holds[key] = raiseHold(holds[key], agg.peak, nowMs);
    target[key] = { ...state.target[key], ...agg };
  });
  return { ...state, target, latches, holds };
}

/** @param {HoldTracker} tracker */
function raiseHold(tracker, peak, nowMs) {
  return peak >= tracker.value ? { value: peak, lastRiseMs: nowMs } : tracker;
}

/**
 * Moves a displayed value towards its target: rises at once, falls at most rate·dt.
 * @param {number} current
 * @param {number} target
 * @param {number} rate dB per second
 * @param {number} dt seconds
 */
export function approach(current, target, rate, dt) {
  if (Number.isNaN(target)) return current;
  const t = target === -Infinity ? METER_FLOOR_DB : target;
  if (!Number.isFinite(t)) return current;
  if (t >= current) return t;
  return Math.max(t, current - rate * dt);
}

/**
 * The reduction meters' fall rate: 3 dB/s at the default 6 dB scale, proportional to it.
 * @param {number} scaleDb
 */
export function reductionFallRate(scaleDb) {
  return (3 * Math.max(1, scaleDb)) / 6;
}

/**
 * Frame interval in seconds, clamped so a stalled frame does not make the meters jump.
 * @param {number | null} previousMs null for the first frame after a pause
 * @param {number} nowMs
 */
export function frameDeltaSeconds(previousMs, nowMs) {
  if (previousMs === null) return 0;
  return Math.min(MAX_FRAME_DT_S, Math.max(0, (nowMs - previousMs) / 1000));
}

/**
 * @param {HoldTracker} tracker
 * @param {number} displayedPeak
 */
function stepHold(tracker, displayedPeak, rate, dt, nowMs) {
  if (nowMs - tracker.lastRiseMs < HOLD_MS) return tracker;
  return { ...tracker, value: approach(tracker.value, displayedPeak, rate, dt) };
}

/**
 * One display frame of the meters.
 * @param {MeterDriverState} state
 * @param {number} nowMs the frame's time
 * @param {number} reductionScaleDb the reduction meter's full scale
 * @returns {{state: MeterDriverState, moving: boolean}} moving: another frame is wanted
 */
export function stepMeters(state, nowMs, reductionScaleDb) {
  const dt = frameDeltaSeconds(state.lastFrameMs, nowMs);
  const m = reductionFallRate(reductionScaleDb);
  const { target } = state;
  const holds = { ...state.holds };
  /** @type {MeterState} */
  const displayed = { ...state.displayed };
  for (const key of OUTPUT_KEYS) {
    const cur = state.displayed[key];
    const peak = approach(cur.peak, target[key].peak, LEVEL_FALL_DB_PER_S, dt);
    holds[key] = stepHold(holds[key], peak, LEVEL_FALL_DB_PER_S, dt, nowMs);
    displayed[key] = {
      peak,
      rms: approach(cur.rms, target[key].rms, LEVEL_FALL_DB_PER_S, dt),
      hold: holds[key].value,
      maxPeak: target[key].maxPeak,
      clipped: target[key].clipped,
    };
  }
  for (const key of REDUCTION_KEYS) {
    const cur = state.displayed[key];
    const peak = approach(cur.peak, target[key].peak, m, dt);
    holds[key] = stepHold(holds[key], peak, m, dt, nowMs);
    displayed[key] = {
      peak,
      peakHard: approach(cur.peakHard, target[key].peakHard, m, dt),
      peakSoft: approach(cur.peakSoft, target[key].peakSoft, m, dt),
      hold: holds[key].value,
      hardClipBoundary: target[key].hardClipBoundary,
    };
  }
  const next = { ...state, displayed, holds, lastFrameMs: nowMs };
  return { state: next, moving: metersMoving(next) };
}

/** @param {MeterDriverState} state */
export function metersMoving(state) {
  const { displayed, target } = state;
  const far = (a, b) => Math.abs(a - b) > SETTLE_EPSILON;
  return ALL_KEYS.some((key) => {
    const d = /** @type {any} */ (displayed[key]);
    const t = /** @type {any} */ (target[key]);
    const fields = key.startsWith('output') ? ['peak', 'rms'] : ['peak', 'peakHard', 'peakSoft'];
    return fields.some((f) => far(d[f], t[f])) || far(d.hold, d.peak);
  });
}

/**
 * The animation stopped: the next frame starts with dt 0.
 * @param {MeterDriverState} state
 */
export function pauseMeters(state) {
  return { ...state, lastFrameMs: null };
}

/**
 * A click on a readout or clip button: both latches and held maxima go dark at once, in the
 * targets and on screen, and snapshots are not trusted with them until the device answers
 * the reset command.
 * @param {MeterDriverState} state
 * @returns {MeterDriverState}
 */
export function resetLatches(state) {
  const clear = (/** @type {MeterState} */ s) => ({
    ...s,
    outputL: { ...s.outputL, clipped: false, maxPeak: METER_FLOOR_DB },
    outputR: { ...s.outputR, clipped: false, maxPeak: METER_FLOOR_DB },
  });
  return {
    ...state,
    latches: [false, false],
    target: clear(state.target),
    displayed: clear(state.displayed),
    resetsPending: state.resetsPending + 1,
  };
}

/**
 * The reset command settled (answer or failure): later snapshots were built after it.
 * @param {MeterDriverState} state
 * @returns {MeterDriverState}
 */
export function resetAnswered(state) {
  return { ...state, resetsPending: Math.max(0, state.resetsPending - 1) };
}

/** The output meter spans -72 to +12 dB. */
export const OUTPUT_SCALE_MIN_DB = -72;
export const OUTPUT_SCALE_MAX_DB = 12;

/**
 * Position of a level in the output meter's trough, in percent from the left.
 * @param {number} levelDb
 */
export function outputMeterPercent(levelDb) {
  if (!Number.isFinite(levelDb)) return 0;
  const span = OUTPUT_SCALE_MAX_DB - OUTPUT_SCALE_MIN_DB;
  return Math.min(100, Math.max(0, ((levelDb - OUTPUT_SCALE_MIN_DB) / span) * 100));
}

/**
 * The held maximum as the readout shows it.
 * @param {number} maxPeakDb
 */
export function maxPeakText(maxPeakDb) {
  return !Number.isFinite(maxPeakDb) || maxPeakDb <= -119 ? '-inf' : maxPeakDb.toFixed(1);
}

export const REDUCTION_SCALE_DEFAULT_DB = 6;
export const REDUCTION_SCALE_MIN_DB = 1;
export const REDUCTION_SCALE_MAX_DB = 36;

/**
 * The reduction bar's segments in percent of the scale from the top: a hard clip boundary
 * draws the whole bar as hard.
 * @param {ReductionMeterState} meter
 * @param {number} scaleDb
 */
export function reductionSegments(meter, scaleDb) {
  const pct = (/** @type {number} */ db) => Math.min(100, Math.max(0, (db / scaleDb) * 100));
  const peak = pct(meter.peak);
  return {
    soft: meter.hardClipBoundary ? 0 : pct(meter.peakSoft),
    hard: meter.hardClipBoundary ? peak : pct(meter.peakHard),
    hold: pct(meter.hold),
    showHold: meter.hold > SETTLE_EPSILON,
  };
}

/**
 * The scale column's texts, top to bottom.
 * @param {number} scaleDb
 */
export function reductionScaleTexts(scaleDb) {
  const text = (/** @type {number} */ v) => (v === 0 ? '0' : `-${v}`);
  return [text(0), text(scaleDb / 2), text(scaleDb)];
}

/**
 * The reduction scale after the "Max" field is committed: a whole number of dB within
 * 1..36, or the previous scale when the field holds no finite number.
 * @param {string | number} fieldValue
 * @param {number} previousDb
 */
export function commitReductionScale(fieldValue, previousDb) {
  const text = typeof fieldValue === 'string' ? fieldValue.trim() : fieldValue;
  const n = text === '' ? NaN : Number(text);
  if (!Number.isFinite(n)) return previousDb;
  return Math.min(REDUCTION_SCALE_MAX_DB, Math.max(REDUCTION_SCALE_MIN_DB, Math.round(n)));
}

// The waveform view's history of reduction records per clip-trace bucket, the anchor that lets
// it scroll by the clock between snapshots, and the columns of one frame.

import { computeReduction } from './meters.js';
import { clipTraceEntries, curveSettingsFromSnapshot } from './telemetry.js';
import { yOfLevel } from './plotGeometry.js';

export const VISIBLE_COLUMNS = 720;
export const KEPT_BUCKETS = 1440;
export const MAX_EXTRAPOLATED_BUCKETS = 8;
export const DEFAULT_BUCKET_PERIOD_MS = 1000 / 120;

/**
 * @typedef {object} WaveformHistory
 * @property {[Map<number, import('./meters.js').ReductionRecord>, Map<number, import('./meters.js').ReductionRecord>]} channels
 * @property {{bucketIndex: number, receivedAtMs: number} | null} anchor
 * @property {number | null} newest the newest received bucket index
 * @property {number} sessionId
 * @property {number} periodMs
 */

/** @returns {WaveformHistory} */
export function createWaveformHistory() {
  return { channels: [new Map(), new Map()], anchor: null, newest: null, sessionId: 0, periodMs: DEFAULT_BUCKET_PERIOD_MS };
}

/** @param {WaveformHistory} history */
function clearData(history) {
  history.channels[0].clear();
  history.channels[1].clear();
  history.anchor = null;
  history.newest = null;
}

/** @param {import('./telemetry.js').TelemetrySnapshot | null | undefined} snapshot */
export function sessionIdOf(snapshot) {
  const id = snapshot?.processing?.session_id;
  return typeof id === 'number' ? id : 0;
}

/**
 * The bucket the clock has reached since the anchor, or null without one.
 * @param {WaveformHistory} history
 * @param {number} nowMs
 */
export function extrapolatedBucket(history, nowMs) {
  const { anchor } = history;
  if (!anchor) return null;
  return anchor.bucketIndex + Math.max(0, Math.floor((nowMs - anchor.receivedAtMs) / history.periodMs));
}

/**
 * Takes in an active snapshot (mutates the history; it belongs to one view).
 * @param {WaveformHistory} history
 * @param {import('./telemetry.js').TelemetrySnapshot} snapshot
 * @param {number} nowMs
 */
export function ingestSnapshot(history, snapshot, nowMs) {
  const session = sessionIdOf(snapshot);
  if (session !== history.sessionId) {
    clearData(history);
    history.sessionId = session;
  }
  const perChannel = [0, 1].map((ch) =>
    clipTraceEntries(snapshot, ch).filter((e) => typeof e?.bucket_index === 'number' && Number.isFinite(e.bucket_index)),
  );
  let snapshotNewest = -Infinity;
  for (const e of perChannel.flat()) snapshotNewest = Math.max(snapshotNewest, /** @type {number} */ (e.bucket_index));
  if (snapshotNewest === -Infinity) return;

  const hz = snapshot?.clip_trace?.bucket_hz ?? 120;
  if (typeof hz === 'number' && hz > 0) history.periodMs = 1000 / hz;

  const settings = curveSettingsFromSnapshot(snapshot);
  const oldestKept = snapshotNewest - KEPT_BUCKETS + 1;
  perChannel.forEach((entries, ch) => {
    const map = history.channels[ch];
    for (const e of entries) {
      map.set(/** @type {number} */ (e.bucket_index), computeReduction(/** @type {any} */ (e.original_db), settings));
    }
    for (const index of map.keys()) if (index < oldestKept) map.delete(index);
  });

  const newest = history.newest === null ? snapshotNewest : Math.max(history.newest, snapshotNewest);
  const e = extrapolatedBucket(history, nowMs);
  // A clock that ran too far ahead of the data is pulled back to the newest bucket.
  let bucketIndex = newest;
  if (e !== null && e - newest <= MAX_EXTRAPOLATED_BUCKETS) bucketIndex = Math.max(e, newest);
  history.newest = newest;
  history.anchor = { bucketIndex, receivedAtMs: nowMs };
}

/**
 * The status stopped being "active": the history starts over, holding the session of the
 * store's current snapshot.
 * @param {WaveformHistory} history
 * @param {import('./telemetry.js').TelemetrySnapshot | null} currentSnapshot
 */
export function leaveActive(history, currentSnapshot) {
  clearData(history);
  history.sessionId = sessionIdOf(currentSnapshot);
}

/**
 * The newest bucket shown at a time: the clock's bucket, at most 8 ahead of the data.
 * @param {WaveformHistory} history
 * @param {number} nowMs
 */
export function currentBucket(history, nowMs) {
  const e = extrapolatedBucket(history, nowMs);
  if (e === null || history.newest === null) return null;
  return Math.min(e, history.newest + MAX_EXTRAPOLATED_BUCKETS);
}

/**
 * The record drawn in each of the 720 columns, left to right (null where there is none): of
 * two channels the one with the higher original level, the left one on a tie.
 * @param {WaveformHistory} history
 * @param {number} nowMs
 * @returns {Array<import('./meters.js').ReductionRecord | null> | null} null without an anchor
 */
export function visibleColumns(history, nowMs) {
  const g = currentBucket(history, nowMs);
  if (g === null) return null;
  const [left, right] = history.channels;
  const columns = new Array(VISIBLE_COLUMNS);
  for (let k = 0; k < VISIBLE_COLUMNS; k += 1) {
    const index = g - (VISIBLE_COLUMNS - 1) + k;
    const l = left.get(index);
    const r = right.get(index);
    columns[k] = l && r ? (r.originalDb > l.originalDb ? r : l) : (l ?? r ?? null);
  }
  return columns;
}

/**
 * Column spacing: neighbouring columns overlap by one device pixel so no seams show.
 * @param {import('./plotGeometry.js').PlotRect} rect
 * @param {number} ratio
 */
export function columnLayout(rect, ratio) {
  const step = Math.max(1, rect.right - rect.left) / (VISIBLE_COLUMNS - 1);
  return { step, width: Math.max(ratio, step + ratio) };
}

/**
 * The three rectangles of one column as vertical spans (top, bottom) or null where empty:
 * output down to the bottom, soft between its top and the output, hard above the soft part.
 * @param {import('./meters.js').ReductionRecord} record
 * @param {import('./plotGeometry.js').ZoomRange} range
 * @param {import('./plotGeometry.js').PlotRect} rect
 */
export function columnSpans(record, range, rect) {
  const span = (/** @type {number} */ top, /** @type {number} */ bottom) => (bottom - top > 0 ? { top, bottom } : null);
  const yOut = yOfLevel(record.outputDb, range, rect);
  const ySoftTop = yOfLevel(record.softTopDb, range, rect);
  return {
    output: span(yOut, rect.bottom),
    soft: record.softReductionDb > 0 ? span(ySoftTop, yOut) : null,
    hard: record.hardReductionDb > 0 ? span(yOfLevel(record.liftedDb, range, rect), ySoftTop) : null,
  };
}

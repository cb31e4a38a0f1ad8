// The latest telemetry snapshot with its age, the processing status derived from it, and the
// readers of the snapshot fields the page uses. No DOM: the clock and the timer are passed in.

import { clamp, linearFromDb } from './params.js';

/** A snapshot older than this is stale: the host stopped processing. */
export const STALE_LIMIT_MS = 500;

/** @typedef {'active' | 'bypassed' | 'inactive'} TelemetryStatus */
/** @typedef {Record<string, any>} TelemetrySnapshot */

/**
 * The snapshot while it is current, else null.
 * @param {TelemetrySnapshot | null} snapshot
 * @param {number} receivedAtMs
 * @param {number} nowMs
 */
export function currentSnapshot(snapshot, receivedAtMs, nowMs) {
  if (!snapshot) return null;
  return nowMs - receivedAtMs > STALE_LIMIT_MS ? null : snapshot;
}

/**
 * @param {TelemetrySnapshot | null} snapshot
 * @param {number} receivedAtMs
 * @param {number} nowMs
 * @returns {TelemetryStatus}
 */
export function telemetryStatus(snapshot, receivedAtMs, nowMs) {
  const current = currentSnapshot(snapshot, receivedAtMs, nowMs);
  const state = current?.processing?.state;
  if (!current || state === 'inactive') return 'inactive';
  return state === 'bypassed' ? 'bypassed' : 'active';
}

/**
 * @typedef {object} Clock
 * @property {() => number} now monotonic milliseconds
 * @property {(callback: () => void, ms: number) => unknown} setTimer
 * @property {(handle: unknown) => void} clearTimer
 */

/** @returns {Clock} */
function defaultClock() {
  return {
    now: () => globalThis.performance.now(),
    setTimer: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimer: (handle) => globalThis.clearTimeout(/** @type {any} */ (handle)),
  };
}

/**
 * Holds the latest snapshot. Listeners are called when a new snapshot arrives and once more
 * when it goes stale, so that views can fall to rest without polling.
 */
export class TelemetryStore {
  /** @param {Clock} [clock] */
  constructor(clock = defaultClock()) {
    this.clock = clock;
    /** @type {TelemetrySnapshot | null} */
    this.snapshot = null;
    this.receivedAtMs = 0;
    /** @type {Set<() => void>} */
    this.listeners = new Set();
    /** @type {unknown} */
    this.staleTimer = null;
  }

  /** @param {TelemetrySnapshot | null | undefined} snapshot */
  setTelemetry(snapshot) {
    const next = snapshot ?? null;
    if (next === this.snapshot) return;
    this.snapshot = next;
    this.receivedAtMs = next ? this.clock.now() : 0;
    if (this.staleTimer !== null) this.clock.clearTimer(this.staleTimer);
    this.armStaleTimer(STALE_LIMIT_MS + 1);
    this.notify();
  }

  // The snapshot is stale only once it is more than the limit old, so the timer is set just
  // past it: listeners woken at exactly the limit would still see it current and never be
  // told again. A timer that fires early is set again for the rest.
  /** @param {number} ms */
  armStaleTimer(ms) {
    this.staleTimer = this.clock.setTimer(() => {
      this.staleTimer = null;
      if (this.getSnapshot() !== null) {
        this.armStaleTimer(Math.max(1, this.receivedAtMs + STALE_LIMIT_MS + 1 - this.clock.now()));
        return;
      }
      this.notify();
    }, ms);
  }

  getSnapshot() {
    return currentSnapshot(this.snapshot, this.receivedAtMs, this.clock.now());
  }

  /** @returns {TelemetryStatus} */
  getStatus() {
    return telemetryStatus(this.snapshot, this.receivedAtMs, this.clock.now());
  }

  /** The snapshot while the status is "active", else null. */
  getActiveSnapshot() {
    return this.getStatus() === 'active' ? this.getSnapshot() : null;
  }

  /**
   * @param {() => void} listener
   * @returns {() => void} unsubscribe
   */
  subscribe(listener) {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  notify() {
    for (const listener of [...this.listeners]) listener();
  }
}

/**
 * @typedef {object} CurveSettings
 * @property {number} curveIndex
 * @property {number} saturationDb
 * @property {number} thresholdDb
 * @property {number} saturationLin
 * @property {number} thresholdLin
 */

/** @param {unknown} value */
function finiteOr(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/**
 * The curve settings a snapshot was rendered with, as they arrive (the device applies its own
 * limit when it renders).
 * @param {TelemetrySnapshot | null | undefined} snapshot
 * @returns {CurveSettings}
 */
export function curveSettingsFromSnapshot(snapshot) {
  const params = snapshot?.curve_params ?? {};
  const curveIndex = clamp(Math.round(finiteOr(params.clip_type, 1)), 0, 3);
  const saturationDb = finiteOr(params.saturation_db, 0);
  const thresholdDb = finiteOr(params.threshold_db, -6);
  return {
    curveIndex,
    saturationDb,
    thresholdDb,
    saturationLin: linearFromDb(saturationDb),
    thresholdLin: linearFromDb(thresholdDb),
  };
}

/**
 * Output channel i's levels: the channel's record, or the output's own when it is missing.
 * @param {TelemetrySnapshot} snapshot
 * @param {number} channel 0 left, 1 right
 */
export function outputChannel(snapshot, channel) {
  const output = snapshot?.output ?? {};
  const record = Array.isArray(output.channels) ? output.channels[channel] : undefined;
  return record ?? output;
}

/**
 * The clip-trace entries of one channel (an empty list when absent).
 * @param {TelemetrySnapshot | null | undefined} snapshot
 * @param {number} channel
 * @returns {Array<{bucket_index?: unknown, original_db?: unknown}>}
 */
export function clipTraceEntries(snapshot, channel) {
  const list = snapshot?.clip_trace?.channels?.[channel];
  return Array.isArray(list) ? list : [];
}

/**
 * The loudest input peak of a snapshot (before Input Gain): the largest channel peak when
 * there are channels, else the input's own; an absent value counts -120.
 * @param {TelemetrySnapshot} snapshot
 */
export function inputPeakDb(snapshot) {
  const input = snapshot?.input ?? {};
  if (Array.isArray(input.channels) && input.channels.length > 0) {
    return Math.max(...input.channels.map((c) => (typeof c?.peak_db === 'number' ? c.peak_db : -120)));
  }
  return typeof input.peak_db === 'number' ? input.peak_db : -120;
}

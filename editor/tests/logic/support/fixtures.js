// Small builders shared by the logic tests: a manual clock and telemetry snapshots.

/** A clock whose time moves only when told; timers fire as time passes them. */
export function manualClock(start = 1000) {
  let now = start;
  /** @type {Map<number, {at: number, callback: () => void}>} */
  const timers = new Map();
  let nextHandle = 1;
  return {
    now: () => now,
    setTimer(callback, ms) {
      const handle = nextHandle++;
      timers.set(handle, { at: now + ms, callback });
      return handle;
    },
    clearTimer(handle) {
      timers.delete(handle);
    },
    pendingTimers: () => timers.size,
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].callback();
      }
      now = until;
    },
  };
}

/**
 * A telemetry snapshot with the fields the page reads; `over` sets over_dbfs on both output
 * channels; `trace` gives the clip-trace entries of both channels as [left, right].
 */
export function snapshot({
  state = 'active',
  session = 1,
  peak = -12,
  rms = -18,
  maxPeak = -6,
  over = false,
  trace = [[], []],
  bucketHz = 120,
  curve = { clip_type: 1, saturation_db: 0, threshold_db: -3 },
  inputPeaks = [-20, -20],
  markerDb = -20,
} = {}) {
  const level = (name) => ({ name, peak_db: peak, rms_db: rms, max_peak_db: maxPeak, max_rms_db: rms, over_dbfs: over });
  return {
    type: 'quorvane.telemetry.v1',
    seq: 1,
    sample_rate: 48000,
    processing: { state, session_id: session },
    input: {
      peak_db: Math.max(...inputPeaks),
      channels: inputPeaks.map((p, i) => ({ name: i ? 'R' : 'L', peak_db: p })),
    },
    output: { ...level('M'), channels: [level('L'), level('R')] },
    clip_trace: { bucket_hz: bucketHz, channels: trace },
    curve_params: curve,
    curve_marker: { input_peak_db: markerDb },
  };
}

/** Clip-trace entries for consecutive buckets from `first`, all at one level. */
export function buckets(first, count, originalDb = -6) {
  return Array.from({ length: count }, (_, i) => ({ bucket_index: first + i, original_db: originalDb }));
}

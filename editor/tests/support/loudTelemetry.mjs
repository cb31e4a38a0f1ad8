// Telemetry that keeps every part of the main view busy: a trace that swings from quiet to
// well above the knee (so output, soft and hard clipping all show), a moving input peak and
// output levels near full scale.

/**
 * @param {import('./nativeSide.mjs').NativeSide} native
 */
export function loudSnapshot(native) {
  const base = native.telemetrySnapshot();
  const buckets = base.clip_trace.channels[0].map((b) => ({ ...b, original_db: -9 + 8 * Math.sin(b.bucket_index / 9) }));
  const peak = Math.max(...buckets.map((b) => b.original_db));
  const out = (c) => ({ ...c, peak_db: Math.min(0, peak + 3), rms_db: peak - 6 });
  return {
    ...base,
    clip_trace: { ...base.clip_trace, channels: [buckets, buckets.map((b) => ({ ...b, original_db: b.original_db - 2 }))] },
    curve_marker: { input_peak_db: peak },
    output: { ...base.output, channels: base.output.channels.map(out) },
  };
}

/**
 * Publishes loud snapshots every periodMs until the native side's stopTelemetry.
 * @param {import('./nativeSide.mjs').NativeSide} native
 */
export function startLoudTelemetry(native, periodMs = 33) {
  native.stopTelemetry();
  native.telemetryTimer = setInterval(() => void native.emitCustomEvent(loudSnapshot(native)), periodMs);
}

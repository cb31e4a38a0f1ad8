// The sizes and time step of one frame of an animated canvas, from its container's measured
// size and the device pixel ratio.

/** Frame intervals are clamped to this so a stalled frame does not make an animation jump. */
export const MAX_CANVAS_DELTA_MS = 100;

/**
 * CSS and backing sizes of the canvas; every side is at least one pixel.
 * @param {{width: number, height: number}} desired the container's content box, CSS pixels
 * @param {number | undefined} devicePixelRatio
 */
export function canvasFrameSize(desired, devicePixelRatio) {
  const ratio = Number.isFinite(devicePixelRatio) && /** @type {number} */ (devicePixelRatio) > 0 ? /** @type {number} */ (devicePixelRatio) : 1;
  const side = (/** @type {number} */ v) => Math.max(1, Math.floor(Number.isFinite(v) ? v : 1));
  const cssWidth = side(desired.width);
  const cssHeight = side(desired.height);
  return {
    ratio,
    cssWidth,
    cssHeight,
    width: Math.max(1, Math.floor(cssWidth * ratio)),
    height: Math.max(1, Math.floor(cssHeight * ratio)),
  };
}

/**
 * Time since the previous frame, 0 for the first one.
 * @param {number | null} previousMs
 * @param {number} nowMs
 */
export function canvasDeltaMs(previousMs, nowMs) {
  if (previousMs === null) return 0;
  return Math.min(MAX_CANVAS_DELTA_MS, Math.max(0, nowMs - previousMs));
}

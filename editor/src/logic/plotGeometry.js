// Geometry shared by the waveform view and the transfer-function plot: the four zoom ranges,
// the plot rectangle, level <-> position mappings, ticks and their texts.

import { clamp } from './params.js';

/** Zoom ranges in dB, from widest to narrowest. */
export const ZOOM_RANGES = Object.freeze([
  Object.freeze({ minDb: -24, maxDb: 12 }),
  Object.freeze({ minDb: -12, maxDb: 6 }),
  Object.freeze({ minDb: -6, maxDb: 3 }),
  Object.freeze({ minDb: -3, maxDb: 1.5 }),
]);

/** @typedef {{minDb: number, maxDb: number}} ZoomRange */
/** @typedef {{left: number, right: number, top: number, bottom: number}} PlotRect */

/**
 * The integer part of the given number, clamped to the ranges; anything else is 0.
 * @param {unknown} index
 */
export function rangeIndexOf(index) {
  if (typeof index !== 'number' || !Number.isFinite(index)) return 0;
  return clamp(Math.trunc(index), 0, ZOOM_RANGES.length - 1);
}

/** @param {unknown} index */
export function zoomRange(index) {
  return ZOOM_RANGES[rangeIndexOf(index)];
}

/**
 * The plot rectangle in device pixels. The waveform reaches the canvas's right edge.
 * @param {number} width canvas width, device pixels
 * @param {number} height canvas height, device pixels
 * @param {number} ratio device pixel ratio
 * @param {{labels?: boolean, toRightEdge?: boolean}} [options]
 * @returns {PlotRect}
 */
export function plotRect(width, height, ratio, { labels = true, toRightEdge = false } = {}) {
  return {
    left: labels ? 40 * ratio : 0,
    right: toRightEdge ? width : width - 18 * ratio,
    top: 18 * ratio,
    bottom: height - 34 * ratio,
  };
}

/** @param {number} level @param {ZoomRange} range */
function fraction(level, range) {
  return (clamp(level, range.minDb, range.maxDb) - range.minDb) / (range.maxDb - range.minDb);
}

/**
 * Vertical position of a level; levels outside the range sit on its edge.
 * @param {number} level
 * @param {ZoomRange} range
 * @param {PlotRect} rect
 */
export function yOfLevel(level, range, rect) {
  return rect.bottom - (rect.bottom - rect.top) * fraction(level, range);
}

/**
 * The level at a vertical position, not clamped.
 * @param {number} y
 * @param {ZoomRange} range
 * @param {PlotRect} rect
 */
export function levelOfY(y, range, rect) {
  return range.minDb + ((range.maxDb - range.minDb) * (rect.bottom - y)) / (rect.bottom - rect.top);
}

/**
 * Horizontal position of a level (the plot's input axis).
 * @param {number} level
 * @param {ZoomRange} range
 * @param {PlotRect} rect
 */
export function xOfLevel(level, range, rect) {
  return rect.left + (rect.right - rect.left) * fraction(level, range);
}

/**
 * The level at a horizontal position, not clamped.
 * @param {number} x
 * @param {ZoomRange} range
 * @param {PlotRect} rect
 */
export function levelOfX(x, range, rect) {
  return range.minDb + ((range.maxDb - range.minDb) * (x - rect.left)) / (rect.right - rect.left);
}

/**
 * Four ticks from min to max in equal steps.
 * @param {ZoomRange} range
 */
export function ticks(range) {
  const d = (range.maxDb - range.minDb) / 3;
  return [range.minDb, range.minDb + d, range.minDb + 2 * d, range.maxDb];
}

/**
 * "0" near zero, integers without decimals, others with one; positive values with "+".
 * @param {number} value
 */
export function tickText(value) {
  if (Math.abs(value) < 1e-4) return '0';
  const body = Number.isInteger(value) ? String(value) : value.toFixed(1);
  return value > 0 ? `+${body}` : body;
}

/**
 * Where the axis-label column puts each tick's text, max first: the top of max 18 px below
 * the column's top, the bottom of min 34 px above its bottom, the others centred between.
 * @param {number} height the column's height, CSS pixels
 * @param {ZoomRange} range
 * @returns {Array<{value: number, text: string, y: number, anchor: 'top' | 'middle' | 'bottom'}>}
 */
export function axisLabelLayout(height, range) {
  const span = range.maxDb - range.minDb;
  return ticks(range)
    .slice()
    .reverse()
    .map((value, i, all) => {
      const text = tickText(value);
      if (i === 0) return { value, text, y: 18, anchor: /** @type {const} */ ('top') };
      if (i === all.length - 1) return { value, text, y: height - 34, anchor: /** @type {const} */ ('bottom') };
      return { value, text, y: 18 + ((height - 52) * (range.maxDb - value)) / span, anchor: /** @type {const} */ ('middle') };
    });
}

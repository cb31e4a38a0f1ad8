// The page's parameter model: normalised values, their units, the knee rule that ties
// Saturation to Threshold, the knob's geometry and the parsing of typed value texts.
// Pure module: no DOM, no bridge.

/** @typedef {'inputGain' | 'outputGain' | 'saturation' | 'threshold' | 'dryWet'} KnobKey */
/** @typedef {KnobKey | 'clipType'} ParamKey */
/** @typedef {Record<ParamKey, number>} ParamValues */
/** @typedef {'saturation' | null | undefined} KneePriority */

/** The five keys the page controls, in the order the preset loader sends them. */
/** @type {readonly KnobKey[]} */
export const KNOB_KEYS = Object.freeze(['inputGain', 'outputGain', 'saturation', 'threshold', 'dryWet']);

/** The values before the native side answers, and the targets of a double click. */
/** @type {Readonly<ParamValues>} */
export const DEFAULT_VALUES = Object.freeze({
  inputGain: 0.25,
  outputGain: 0.75,
  saturation: 0,
  threshold: 0.875,
  dryWet: 1,
  clipType: 1 / 3,
});

/** Curve names by curve index (the Type parameter's choices). */
export const CURVE_NAMES = Object.freeze(['Hard Clip', 'Soft Knee', 'Curve', 'Linear Slope']);

export const SATURATION_MIN_DB = 0;
export const SATURATION_MAX_DB = 12;
export const THRESHOLD_MIN_DB = -24;
export const THRESHOLD_MAX_DB = 0;

/** Two values closer than this count as the same when deciding whether to send. */
export const VALUE_CHANGE_EPSILON = 1e-7;

/**
 * @param {number} value
 * @param {number} lo
 * @param {number} hi
 */
export function clamp(value, lo, hi) {
  return Math.min(hi, Math.max(lo, value));
}

/** @param {number} x */
export function clamp01(x) {
  return clamp(x, 0, 1);
}

/** @param {number} db */
export function linearFromDb(db) {
  return 10 ** (db / 20);
}

/**
 * Levels at or below 1e-7 (-140 dB) are silence; the page never takes the log of them.
 * @param {number} linear
 */
export function dbFromLinear(linear) {
  return linear > 1e-7 ? 20 * Math.log10(linear) : -140;
}

/**
 * Each key's unit as offset + span·x. Dry/Wet is in percent, the others in dB.
 * @type {Readonly<Record<KnobKey, {offset: number, span: number, unit: 'dB' | '%'}>>}
 */
const UNIT_MAPPINGS = Object.freeze({
  inputGain: { offset: -12, span: 48, unit: 'dB' },
  outputGain: { offset: -36, span: 48, unit: 'dB' },
  saturation: { offset: 0, span: 12, unit: 'dB' },
  threshold: { offset: -24, span: 24, unit: 'dB' },
  dryWet: { offset: 0, span: 100, unit: '%' },
});

/**
 * The value in its unit (dB or %) from a normalised value, which is clamped first.
 * @param {KnobKey} key
 * @param {number} x
 */
export function unitFromNormalized(key, x) {
  const m = UNIT_MAPPINGS[key];
  return m.offset + m.span * clamp01(x);
}

/**
 * The normalised value (clamped to 0..1) for a value in the key's unit.
 * @param {KnobKey} key
 * @param {number} unitValue
 */
export function normalizedFromUnit(key, unitValue) {
  const m = UNIT_MAPPINGS[key];
  return clamp01((unitValue - m.offset) / m.span);
}

/** @param {KnobKey} key */
export function unitOf(key) {
  return UNIT_MAPPINGS[key].unit;
}

/**
 * Curve index 0..3 from the normalised Type value.
 * @param {number} x
 */
export function curveIndexFromNormalized(x) {
  const index = Math.round(3 * clamp01(Number.isNaN(x) ? 0 : x));
  return clamp(index, 0, 3);
}

/**
 * The page's own text for a value: one decimal and " dB", or for Dry/Wet whole percent.
 * @param {KnobKey} key
 * @param {number} x
 */
export function formatValue(key, x) {
  const value = unitFromNormalized(key, x);
  if (unitOf(key) === '%') return `${Math.round(value)} %`;
  // toFixed keeps a negative zero's sign for values that round to zero from below.
  const text = value.toFixed(1);
  return `${text === '-0.0' ? '0.0' : text} dB`;
}

/**
 * What a control shows: the native side's text when there is one, else the page's own.
 * @param {KnobKey} key
 * @param {number} x
 * @param {Partial<Record<string, string>>} texts
 */
export function displayText(key, x, texts) {
  const stored = texts?.[key];
  return typeof stored === 'string' && stored !== '' ? stored : formatValue(key, x);
}

/** Curve indices whose knee must stay at or below full scale. */
export function hasKneeRule(curveIndex) {
  return curveIndex === 1 || curveIndex === 3;
}

/**
 * Keeps the knee point (threshold + saturation) at or below 0 dB for the curves that have a
 * knee. With priority "saturation" the threshold yields, otherwise the saturation does.
 * @param {number} curveIndex
 * @param {number} saturationDb
 * @param {number} thresholdDb
 * @param {KneePriority} priority
 * @returns {{saturationDb: number, thresholdDb: number}}
 */
export function enforceKneeRule(curveIndex, saturationDb, thresholdDb, priority) {
  let sat = clamp(saturationDb, SATURATION_MIN_DB, SATURATION_MAX_DB);
  let thr = clamp(thresholdDb, THRESHOLD_MIN_DB, THRESHOLD_MAX_DB);
  if (hasKneeRule(curveIndex) && sat + thr > 0) {
    if (priority === 'saturation') {
      thr = clamp(-sat, THRESHOLD_MIN_DB, THRESHOLD_MAX_DB);
    } else {
      sat = clamp(-thr, SATURATION_MIN_DB, SATURATION_MAX_DB);
    }
  }
  return { saturationDb: sat, thresholdDb: thr };
}

/**
 * The new normalised Saturation and Threshold for a change of either, after the knee rule,
 * and which of them moved.
 * @param {Pick<ParamValues, 'saturation' | 'threshold' | 'clipType'>} values
 * @param {number} saturationDb
 * @param {number} thresholdDb
 * @param {KneePriority} priority
 */
export function planSaturationThreshold(values, saturationDb, thresholdDb, priority) {
  const curveIndex = curveIndexFromNormalized(values.clipType);
  // A NaN (a pointer mapped through a plot with no height) keeps the current value rather
  // than reaching the native side.
  const sat = Number.isNaN(saturationDb) ? unitFromNormalized('saturation', values.saturation) : saturationDb;
  const thr = Number.isNaN(thresholdDb) ? unitFromNormalized('threshold', values.threshold) : thresholdDb;
  const ruled = enforceKneeRule(curveIndex, sat, thr, priority);
  const saturation = normalizedFromUnit('saturation', ruled.saturationDb);
  const threshold = normalizedFromUnit('threshold', ruled.thresholdDb);
  return {
    saturation,
    threshold,
    saturationChanged: Math.abs(saturation - values.saturation) > VALUE_CHANGE_EPSILON,
    thresholdChanged: Math.abs(threshold - values.threshold) > VALUE_CHANGE_EPSILON,
  };
}

const FIRST_NUMBER = /[+-]?\d+(?:\.\d+)?/;

/**
 * The first number in a text (an optional sign, digits, an optional point and digits), as
 * written, or null.
 * @param {string} text
 */
export function firstNumberText(text) {
  const match = FIRST_NUMBER.exec(String(text ?? ''));
  return match ? match[0] : null;
}

/**
 * What an editing field starts with: the first number of the shown text, or all of it.
 * @param {string} text
 */
export function editFieldText(text) {
  return firstNumberText(text) ?? String(text ?? '');
}

/**
 * The change a committed text asks for, or null when it holds no finite number. Units typed
 * after the number are ignored. Saturation and Threshold go through the knee rule, so they
 * come back as decibels with the priority to use; the others as normalised values.
 * @param {KnobKey} key
 * @param {string} text
 * @param {Pick<ParamValues, 'saturation' | 'threshold'>} values the current values
 * @returns {null | {kind: 'value', key: KnobKey, x: number}
 *   | {kind: 'saturationThreshold', saturationDb: number, thresholdDb: number, priority: KneePriority}}
 */
export function parseTypedValue(key, text, values) {
  const numberText = firstNumberText(text);
  if (numberText === null) return null;
  const n = Number(numberText);
  if (!Number.isFinite(n)) return null;
  if (key === 'threshold') {
    return {
      kind: 'saturationThreshold',
      saturationDb: unitFromNormalized('saturation', values.saturation),
      thresholdDb: n,
      priority: null,
    };
  }
  if (key === 'saturation') {
    return {
      kind: 'saturationThreshold',
      saturationDb: n,
      thresholdDb: unitFromNormalized('threshold', values.threshold),
      priority: 'saturation',
    };
  }
  return { kind: 'value', key, x: normalizedFromUnit(key, n) };
}

/**
 * The knob indicator's angle in degrees: 0 points up, clockwise positive.
 * @param {number} x
 */
export function knobAngle(x) {
  return -135 + 270 * clamp01(x);
}

/** Pixels of combined movement that span the whole range of a knob. */
export const KNOB_DRAG_SPAN_PX = 200;

/**
 * The value during a knob drag: right and up raise it.
 * @param {number} startValue
 * @param {number} dx pointer movement to the right since the press
 * @param {number} dy pointer movement downwards since the press
 */
export function knobDragValue(startValue, dx, dy) {
  return clamp01(startValue + (dx - dy) / KNOB_DRAG_SPAN_PX);
}

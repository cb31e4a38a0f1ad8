// The factory presets: their table as written (value literals), the conversion done once at
// load, their descriptions, tag colours, lookup, the modified test and stepping.

import { KNOB_KEYS, normalizedFromUnit } from './params.js';
import { presetTexts } from './presetTexts.js';

/**
 * @typedef {import('./params.js').KnobKey} KnobKey
 * @typedef {{mode: 'off' | 'balanced' | 'quality', adaa_enabled: boolean}} PresetOversampling
 * @typedef {object} FactoryPreset
 * @property {string} id
 * @property {string} name
 * @property {readonly string[]} tags
 * @property {number} snapAdjustTargetReductionDb
 * @property {Readonly<Record<KnobKey, number>>} values normalised
 * @property {PresetOversampling} oversampling
 * @property {Readonly<Record<string, readonly string[]>>} description per language code
 * @property {Readonly<Record<string, string>> | undefined} targetGainReduction per language code
 */

const DB_LITERAL = /^\s*([+-]?(?:\d+(?:\.\d+)?|\.\d+))\s*dB\s*$/i;
const PERCENT_LITERAL = /^\s*([+-]?(?:\d+(?:\.\d+)?|\.\d+))\s*%\s*$/;

/**
 * The number in a dB literal such as "+2 dB" or "-4.5 dB".
 * @param {string} literal
 */
export function parseDbLiteral(literal) {
  const match = DB_LITERAL.exec(literal);
  if (!match) throw new Error(`Invalid dB literal: "${literal}"`);
  return Number(match[1]);
}

/**
 * The number in a percent literal such as "35 %".
 * @param {string} literal
 */
export function parsePercentLiteral(literal) {
  const match = PERCENT_LITERAL.exec(literal);
  if (!match) throw new Error(`Invalid percent literal: "${literal}"`);
  return Number(match[1]);
}

/**
 * The presets as written, in list order.
 * @type {ReadonlyArray<{id: string, name: string, tags: string[], target: number,
 *   values: Record<KnobKey, string>, oversampling: PresetOversampling}>}
 */
export const PRESET_TABLE = [
  row('initial-state', 'Init', [], 0, ['0 dB', '0 dB', '0 dB', '-3 dB', '100 %'], 'balanced', true),
  row('gentle-peak-shave', 'Gentle Peak Shave', ['Master', 'Mix Bus', 'Transparent'], 2, ['+2 dB', '-6 dB', '3 dB', '-12 dB', '100 %'], 'quality', true),
  row('drum-punch', 'Drum Bus Punch', ['Drums', 'Punchy'], 6, ['+4 dB', '-4.5 dB', '5 dB', '-9 dB', '50 %'], 'balanced', true),
  row('club-kick-impact', 'Club Kick Impact', ['Drums', 'Punchy'], 4.5, ['+12 dB', '-4 dB', '2 dB', '-4 dB', '100 %'], 'balanced', true),
  row('snare-snap', 'Snare Snap', ['Drums', 'Punchy'], 7, ['+12 dB', '-6 dB', '4 dB', '-6 dB', '70 %'], 'balanced', true),
  row('bass-fattener', 'Bass Fattener', ['Bass', 'Synth', 'Warm'], 4, ['+10 dB', '-1 dB', '4.5 dB', '-15 dB', '35 %'], 'balanced', true),
  row('vocal-smoother', 'Vocal Smoother', ['Vocal', 'Transparent'], 2, ['+3 dB', '-6 dB', '4 dB', '-24 dB', '80 %'], 'balanced', true),
  row('pre-comp-tamer', 'Pre-Comp Tamer', ['Vocal', 'Guitar', 'Synth', 'Transparent'], 2.5, ['+3 dB', '-6 dB', '4 dB', '-18 dB', '100 %'], 'balanced', true),
  row('hard-slam', 'Hard Slam', ['Drums', 'Synth', 'Aggressive'], 12, ['+18 dB', '-4.5 dB', '1 dB', '-3 dB', '50 %'], 'balanced', true),
  row('master-safety', 'Master Safety', ['Master', 'Transparent'], 0, ['0 dB', '-0.1 dB', '0 dB', '0 dB', '100 %'], 'off', false),
];

/**
 * @param {string} id
 * @param {string} name
 * @param {string[]} tags
 * @param {number} target
 * @param {[string, string, string, string, string]} v Input, Output, Saturation, Threshold, Dry/Wet
 * @param {'off' | 'balanced' | 'quality'} mode
 * @param {boolean} adaa
 */
function row(id, name, tags, target, [input, output, saturation, threshold, dryWet], mode, adaa) {
  return {
    id,
    name,
    tags,
    target,
    values: { inputGain: input, outputGain: output, saturation, threshold, dryWet },
    oversampling: { mode, adaa_enabled: adaa },
  };
}

/**
 * Builds the preset list from the table and the texts; a bad literal or a missing English
 * description stops the page's loading with its error.
 * @param {typeof PRESET_TABLE} table
 * @param {Readonly<Record<string, Readonly<Record<string, {description: readonly string[], targetGainReduction?: string}>>>>} texts
 *   per language code, per preset id
 * @returns {readonly FactoryPreset[]}
 */
export function buildPresets(table, texts) {
  return Object.freeze(
    table.map((entry) => {
      /** @type {Record<KnobKey, number>} */
      const values = /** @type {any} */ ({});
      for (const key of KNOB_KEYS) {
        const literal = entry.values[key];
        const unit = key === 'dryWet' ? parsePercentLiteral(literal) : parseDbLiteral(literal);
        values[key] = normalizedFromUnit(key, unit);
      }
      if (!texts.en?.[entry.id]?.description) throw new Error(`Preset description is missing: ${entry.id}`);
      /** @type {Record<string, readonly string[]>} */
      const description = {};
      /** @type {Record<string, string>} */
      const target = {};
      for (const [code, byId] of Object.entries(texts)) {
        const t = byId[entry.id];
        if (t?.description) description[code] = Object.freeze([...t.description]);
        if (t?.targetGainReduction) target[code] = t.targetGainReduction;
      }
      return Object.freeze({
        id: entry.id,
        name: entry.name,
        tags: Object.freeze([...entry.tags]),
        snapAdjustTargetReductionDb: entry.target,
        values: Object.freeze(values),
        oversampling: Object.freeze({ ...entry.oversampling }),
        description: Object.freeze(description),
        targetGainReduction: Object.keys(target).length > 0 ? Object.freeze(target) : undefined,
      });
    }),
  );
}

/** The factory presets, in list order; built once when the page loads. */
export const FACTORY_PRESETS = buildPresets(PRESET_TABLE, presetTexts);

export const INITIAL_PRESET_ID = 'initial-state';

/**
 * The preset with that id, else "initial-state", else the first.
 * @param {string | null | undefined} id
 * @param {readonly FactoryPreset[]} [presets]
 */
export function findPreset(id, presets = FACTORY_PRESETS) {
  return presets.find((p) => p.id === id) ?? presets.find((p) => p.id === INITIAL_PRESET_ID) ?? presets[0];
}

/** Values closer than this to the preset's count as unchanged. */
export const PRESET_MATCH_EPSILON = 1e-6;

/**
 * @param {Partial<Record<KnobKey, number>>} values
 * @param {string | null | undefined} presetId
 * @param {readonly FactoryPreset[]} [presets]
 */
export function isPresetModified(values, presetId, presets = FACTORY_PRESETS) {
  const preset = findPreset(presetId, presets);
  return KNOB_KEYS.some((key) => !(Math.abs(/** @type {number} */ (values[key]) - preset.values[key]) <= PRESET_MATCH_EPSILON));
}

/**
 * The preset one step away, wrapping at both ends; from an id not in the list, the first
 * (forward) or the last (backward).
 * @param {string | null | undefined} activeId
 * @param {1 | -1} step
 * @param {readonly FactoryPreset[]} [presets]
 */
export function stepPreset(activeId, step, presets = FACTORY_PRESETS) {
  const position = presets.findIndex((p) => p.id === activeId);
  if (position < 0) return step > 0 ? presets[0] : presets[presets.length - 1];
  const n = presets.length;
  return presets[(((position + step) % n) + n) % n];
}

/**
 * The preset bar's label: the active preset's name, with " *" while the controls differ.
 * @param {string | null | undefined} activeId
 * @param {boolean} modified
 */
export function presetBarLabel(activeId, modified) {
  return `${findPreset(activeId).name}${modified ? ' *' : ''}`;
}

/**
 * The description paragraphs in a language, English when it has none.
 * @param {FactoryPreset} preset
 * @param {string} code
 */
export function presetDescription(preset, code) {
  return preset.description[code] ?? preset.description.en;
}

/**
 * The target line in a language (English fallback), or null for a preset without one.
 * @param {FactoryPreset} preset
 * @param {string} code
 */
export function presetTargetLine(preset, code) {
  const lines = preset.targetGainReduction;
  if (!lines) return null;
  return lines[code] ?? lines.en ?? null;
}

/**
 * @typedef {{border: string, background: string, text: string}} TagColors
 */

/** @type {Readonly<Record<string, TagColors>>} */
export const TAG_COLORS = Object.freeze({
  Aggressive: tag('rgb(248 113 113 / 0.42)', 'rgb(127 29 29 / 0.12)', 'rgb(244 244 245)'),
  Bass: tag('rgb(74 222 128 / 0.4)', 'rgb(20 83 45 / 0.12)', 'rgb(228 228 231)'),
  Drums: tag('rgb(251 146 60 / 0.42)', 'rgb(124 45 18 / 0.12)', 'rgb(244 244 245)'),
  Guitar: tag('rgb(250 204 21 / 0.38)', 'rgb(113 63 18 / 0.1)', 'rgb(228 228 231)'),
  Master: tag('rgb(34 211 238 / 0.42)', 'rgb(22 78 99 / 0.12)', 'rgb(244 244 245)'),
  'Mix Bus': tag('rgb(56 189 248 / 0.38)', 'rgb(12 74 110 / 0.11)', 'rgb(228 228 231)'),
  Punchy: tag('rgb(251 113 133 / 0.38)', 'rgb(136 19 55 / 0.1)', 'rgb(228 228 231)'),
  Synth: tag('rgb(168 85 247 / 0.38)', 'rgb(88 28 135 / 0.11)', 'rgb(228 228 231)'),
  Transparent: tag('rgb(125 211 252 / 0.32)', 'rgb(14 116 144 / 0.08)', 'rgb(212 212 216)'),
  Utility: tag('rgb(148 163 184 / 0.36)', 'rgb(51 65 85 / 0.13)', 'rgb(212 212 216)'),
  Vocal: tag('rgb(244 114 182 / 0.38)', 'rgb(131 24 67 / 0.1)', 'rgb(228 228 231)'),
  Warm: tag('rgb(252 165 165 / 0.34)', 'rgb(127 29 29 / 0.08)', 'rgb(212 212 216)'),
});

export const OTHER_TAG_COLORS = tag('rgb(113 113 122 / 0.42)', 'rgb(39 39 42 / 0.22)', 'rgb(212 212 216)');

/** @returns {TagColors} */
function tag(border, background, text) {
  return Object.freeze({ border, background, text });
}

/** @param {string} name */
export function tagColors(name) {
  return Object.hasOwn(TAG_COLORS, name) ? TAG_COLORS[name] : OTHER_TAG_COLORS;
}

/**
 * The oversampling badge's text.
 * @param {PresetOversampling} oversampling
 */
export function oversamplingBadgeText(oversampling) {
  return oversampling.mode.toUpperCase();
}

/**
 * The Snap button's target for the active preset: its own, or 3 dB when the id names no
 * factory preset (not Init's, which findPreset would fall back to).
 * @param {string | null | undefined} activeId
 * @param {readonly FactoryPreset[]} [presets]
 */
export function snapTargetForPreset(activeId, presets = FACTORY_PRESETS) {
  return presets.find((p) => p.id === activeId)?.snapAdjustTargetReductionDb ?? 3;
}

/**
 * What loading a preset stores and sends, in order. With auto snap the Input Gain is shown
 * and sent at its minimum first, and left out of the preset's values (Snap Adjust sets it).
 * @param {FactoryPreset} preset
 * @param {boolean} autoSnap
 * @returns {{shown: Record<KnobKey, number>, firstInputGain: number | null, sends: Array<[KnobKey, number]>}}
 */
export function presetLoadPlan(preset, autoSnap) {
  const shown = { ...preset.values, ...(autoSnap ? { inputGain: 0 } : {}) };
  const sends = KNOB_KEYS.filter((key) => !(autoSnap && key === 'inputGain')).map(
    (key) => /** @type {[KnobKey, number]} */ ([key, preset.values[key]]),
  );
  return { shown, firstInputGain: autoSnap ? 0 : null, sends };
}

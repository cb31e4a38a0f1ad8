import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LANGUAGE_CODES, localize } from '../../src/texts/languages.js';
import { TEXT_TABLES, settingsTexts, consentTexts, snapAdjustMenuLabelTexts, controlsPanelTexts } from '../../src/texts/tables.js';
import { presetTexts } from '../../src/logic/presetTexts.js';
import { FACTORY_PRESETS, presetDescription, presetTargetLine } from '../../src/logic/presets.js';

/** Every text below value as [path, text], in a fixed order. */
function leaves(value, path = '') {
  if (typeof value === 'string') return [[path, value]];
  if (Array.isArray(value)) return value.flatMap((v, i) => leaves(v, `${path}[${i}]`));
  return Object.keys(value).sort().flatMap((k) => leaves(value[k], `${path}.${k}`));
}

/** The structure of a value with its texts blanked: same keys, same list lengths. */
function shape(value) {
  if (typeof value === 'string') return 'text';
  if (Array.isArray(value)) return value.map(shape);
  return Object.fromEntries(Object.keys(value).sort().map((k) => [k, shape(value[k])]));
}

// Names and product terms that stay as they are in every language.
const KEPT_TERMS = ['Snap Adjust', 'Auto Snap', 'ADAA', 'Dry/Wet', 'Output Gain', 'Pre-Comp Tamer', 'Quorvane Support.zip', 'Quorvane', 'Brisomade', 'dBFS'];

/** Faults of typography a translation can bring in, per language. */
function typographyFaults(code, text) {
  const faults = [];
  if (text !== text.trim()) faults.push('leading or trailing blank');
  if (/ {2}/.test(text)) faults.push('double space');
  if (code === 'fr' && / [:;?!]/.test(text)) faults.push('ordinary space before high punctuation');
  if (code !== 'ja' && /(^|[\s(])-\d/.test(text)) faults.push('hyphen as a minus sign');
  if (code === 'ja' && text.includes('\u2212')) faults.push('U+2212 in Japanese');
  return faults;
}

test('every text table holds the six languages, in order, with the English keys and list lengths', () => {
  for (const [name, table] of Object.entries(TEXT_TABLES)) {
    assert.deepEqual(Object.keys(table), [...LANGUAGE_CODES], name);
    const english = shape(table.en);
    for (const code of LANGUAGE_CODES) {
      assert.deepEqual(shape(table[code]), english, `${name}.${code}`);
      for (const [path, text] of leaves(table[code])) {
        assert.ok(text.trim().length > 0, `${name}.${code}${path} is empty`);
        assert.deepEqual(typographyFaults(code, text), [], `${name}.${code}${path}: ${text}`);
      }
    }
  }
});

test('translations keep the product terms and names the English text has', () => {
  const pairs = [];
  for (const [name, table] of Object.entries(TEXT_TABLES)) {
    const english = leaves(table.en);
    for (const code of LANGUAGE_CODES.slice(1)) {
      leaves(table[code]).forEach(([path, text], i) => pairs.push([`${name}.${code}${path}`, english[i][1], text]));
    }
  }
  for (const [id, en] of Object.entries(presetTexts.en)) {
    for (const code of LANGUAGE_CODES.slice(1)) {
      en.description.forEach((p, i) => pairs.push([`${id}.${code}[${i}]`, p, presetTexts[code][id].description[i]]));
    }
  }
  for (const [where, english, text] of pairs) {
    for (const term of KEPT_TERMS) {
      if (english.includes(term)) assert.ok(text.includes(term), `${where} drops "${term}": ${text}`);
    }
    // Short labels may read the same ("System", "Oversampling"); a sentence may not.
    if (english.split(' ').length > 3) assert.notEqual(text, english, `${where} is still English`);
  }
});

test('texts given for a language are used as given', () => {
  const rows = [
    [(c) => localize(settingsTexts, c).dialog.title, ['設定', 'Einstellungen', 'Réglages', 'Configuración', '设置']],
    [
      (c) => localize(settingsTexts, c).preset.autoSnap,
      ['プリセット切替時 Auto Snap', 'Auto Snap beim Preset-Wechsel', 'Auto Snap lors du changement de preset', 'Auto Snap al cambiar preset', '切换预设时执行 Auto Snap'],
    ],
    [(c) => localize(consentTexts, c).allow, ['協力する', 'Erlauben', 'Autoriser', 'Permitir', '允许']],
    [
      (c) => localize(snapAdjustMenuLabelTexts, c),
      ['Snap Adjust プリセット', 'Snap Adjust-Preset', 'Preset Snap Adjust', 'Preset de Snap Adjust', 'Snap Adjust 预设'],
    ],
    [
      (c) => localize(controlsPanelTexts, c).expand,
      ['コントロールを開く', 'Bedienelemente einblenden', 'Afficher les contrôles', 'Mostrar controles', '展开控件'],
    ],
    [(c) => localize(settingsTexts, c).adaa.title, ['ADAA', 'ADAA', 'ADAA', 'ADAA', 'ADAA']],
  ];
  for (const [read, texts] of rows) {
    assert.deepEqual(LANGUAGE_CODES.slice(1).map(read), texts);
  }
  assert.equal(presetTargetLine(FACTORY_PRESETS.find((p) => p.id === 'gentle-peak-shave'), 'ja'), '目標GR: -1 dB から -3 dB');
});

test('every preset has a description in all six languages and a target line in all but Init', () => {
  assert.deepEqual(Object.keys(presetTexts), [...LANGUAGE_CODES]);
  for (const preset of FACTORY_PRESETS) {
    assert.deepEqual(Object.keys(preset.description), [...LANGUAGE_CODES], preset.id);
    const paragraphs = preset.description.en.length;
    for (const code of LANGUAGE_CODES) {
      const description = presetDescription(preset, code);
      assert.equal(description.length, paragraphs, `${preset.id}.${code} paragraph count`);
      for (const p of description) assert.deepEqual(typographyFaults(code, p), [], `${preset.id}.${code}: ${p}`);
    }
    if (preset.id === 'initial-state') {
      assert.equal(preset.targetGainReduction, undefined);
      continue;
    }
    assert.deepEqual(Object.keys(preset.targetGainReduction), [...LANGUAGE_CODES], preset.id);
    // The numbers of a target line are the English line's, in every language.
    const numbers = (line) => line.match(/\d+(?:\.\d+)?/g);
    for (const code of LANGUAGE_CODES) {
      const line = presetTargetLine(preset, code);
      assert.deepEqual(numbers(line), numbers(preset.targetGainReduction.en), `${preset.id}.${code}: ${line}`);
      assert.deepEqual(typographyFaults(code, line), [], `${preset.id}.${code}: ${line}`);
      const minus = code === 'ja' ? '-' : '\u2212';
      assert.equal(line.split(minus).length, preset.targetGainReduction.en.split('\u2212').length, `${preset.id}.${code} minus signs: ${line}`);
    }
  }
});

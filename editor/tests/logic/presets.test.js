import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  FACTORY_PRESETS,
  OTHER_TAG_COLORS,
  PRESET_TABLE,
  TAG_COLORS,
  buildPresets,
  findPreset,
  isPresetModified,
  parseDbLiteral,
  parsePercentLiteral,
  presetBarLabel,
  presetDescription,
  presetLoadPlan,
  presetTargetLine,
  snapTargetForPreset,
  stepPreset,
  tagColors,
} from '../../src/logic/presets.js';
import { presetTexts } from '../../src/logic/presetTexts.js';
import { DEFAULT_VALUES, KNOB_KEYS, unitFromNormalized } from '../../src/logic/params.js';

test('value literals', () => {
  const db = [['0 dB', 0], ['+2 dB', 2], ['-4.5 dB', -4.5], ['-0.1 dB', -0.1], ['  3dB ', 3], ['.5 DB', 0.5], ['-12 db', -12]];
  for (const [literal, value] of db) assert.equal(parseDbLiteral(literal), value, literal);
  for (const literal of ['3', '3 %', 'dB', '3. dB', '+-3 dB', '3 dB x', '−3 dB', '']) {
    assert.throws(() => parseDbLiteral(literal), { message: `Invalid dB literal: "${literal}"` });
  }
  const pct = [['100 %', 100], ['35%', 35], [' 0.5 % ', 0.5]];
  for (const [literal, value] of pct) assert.equal(parsePercentLiteral(literal), value, literal);
  for (const literal of ['100', '100 dB', '% 5']) {
    assert.throws(() => parsePercentLiteral(literal), { message: `Invalid percent literal: "${literal}"` });
  }
});

test('a bad literal or a missing English description stops loading', () => {
  const bad = PRESET_TABLE.map((p, i) => (i === 3 ? { ...p, values: { ...p.values, dryWet: '100' } } : p));
  assert.throws(() => buildPresets(bad, presetTexts), { message: 'Invalid percent literal: "100"' });
  const { 'snare-snap': _, ...withoutSnare } = presetTexts.en;
  assert.throws(() => buildPresets(PRESET_TABLE, { ...presetTexts, en: withoutSnare }), { message: 'Preset description is missing: snare-snap' });
  // Other languages are taken where present, and only there.
  const withGerman = buildPresets(PRESET_TABLE, { ...presetTexts, de: { 'hard-slam': { description: ['Hart.'], targetGainReduction: 'Ziel' } } });
  const slam = withGerman.find((p) => p.id === 'hard-slam');
  assert.deepEqual(presetDescription(slam, 'de'), ['Hart.']);
  assert.equal(presetTargetLine(slam, 'de'), 'Ziel');
  assert.deepEqual(presetDescription(withGerman[0], 'de'), presetTexts.en['initial-state'].description);
});

test('the ten factory presets as listed, each within the knee rule', () => {
  assert.deepEqual(
    FACTORY_PRESETS.map((p) => p.id),
    ['initial-state', 'gentle-peak-shave', 'drum-punch', 'club-kick-impact', 'snare-snap', 'bass-fattener', 'vocal-smoother', 'pre-comp-tamer', 'hard-slam', 'master-safety'],
  );
  for (const p of FACTORY_PRESETS) {
    const sat = unitFromNormalized('saturation', p.values.saturation);
    const thr = unitFromNormalized('threshold', p.values.threshold);
    assert.ok(sat + thr <= 1e-9, `${p.id}: ${sat} + ${thr} dB`);
    for (const key of KNOB_KEYS) assert.ok(p.values[key] >= 0 && p.values[key] <= 1, `${p.id}.${key}`);
  }
  const init = findPreset('initial-state');
  for (const key of KNOB_KEYS) assert.ok(Math.abs(init.values[key] - DEFAULT_VALUES[key]) < 1e-12, `Init ${key}`);

  const safety = findPreset('master-safety');
  assert.ok(Math.abs(safety.values.outputGain - 0.747917) < 1e-6);
  assert.deepEqual(safety.oversampling, { mode: 'off', adaa_enabled: false });
  const drum = findPreset('drum-punch');
  assert.deepEqual(
    KNOB_KEYS.map((k) => +unitFromNormalized(k, drum.values[k]).toFixed(6)),
    [4, -4.5, 5, -9, 50],
  );
  assert.equal(drum.snapAdjustTargetReductionDb, 6);
});

test('descriptions and target lines: English everywhere, negative numbers with the minus sign', () => {
  for (const p of FACTORY_PRESETS) {
    assert.ok(p.description.en.length > 0, p.id);
    const line = presetTargetLine(p, 'en');
    if (p.id === 'initial-state') {
      assert.equal(line, null);
      continue;
    }
    assert.match(line, /^Target GR: /);
    // Every language but Japanese writes negatives with U+2212, Japanese with the hyphen.
    for (const [code, text] of Object.entries(p.targetGainReduction)) {
      if (code === 'ja') assert.ok(!text.includes('\u2212'), `${p.id} ja: ${text}`);
      else assert.ok(!/-\d/.test(text) && text.includes('\u2212'), `${p.id} ${code}: ${text}`);
    }
  }
  const counts = Object.fromEntries(FACTORY_PRESETS.map((p) => [p.id, p.description.en.length]));
  assert.deepEqual(counts, {
    'initial-state': 1, 'gentle-peak-shave': 3, 'drum-punch': 2, 'club-kick-impact': 2, 'snare-snap': 2,
    'bass-fattener': 2, 'vocal-smoother': 2, 'pre-comp-tamer': 3, 'hard-slam': 2, 'master-safety': 2,
  });
  const englishOnly = findPreset('master-safety', buildPresets(PRESET_TABLE, { en: presetTexts.en }));
  assert.equal(presetTargetLine(englishOnly, 'fr'), 'Target GR: 0 dB to \u22121 dB', 'English fallback');
});

test('every language present carries every preset with the English paragraph counts', () => {
  for (const [code, byId] of Object.entries(presetTexts)) {
    for (const [id, en] of Object.entries(presetTexts.en)) {
      const t = byId[id];
      assert.ok(t, `${code} lacks ${id}`);
      assert.equal(t.description.length, en.description.length, `${code} ${id}`);
      assert.equal(typeof t.targetGainReduction, typeof en.targetGainReduction, `${code} ${id} target line`);
    }
  }
});

test('finding, stepping and the modified mark', () => {
  assert.equal(findPreset('hard-slam').name, 'Hard Slam');
  assert.equal(findPreset('no-such-preset').id, 'initial-state');
  assert.equal(findPreset(undefined).id, 'initial-state');
  assert.equal(findPreset('x', FACTORY_PRESETS.slice(1)).id, 'gentle-peak-shave', 'without Init: the first');

  // active id, step -> loaded id
  const steps = [
    ['master-safety', 1, 'initial-state'],
    ['initial-state', -1, 'master-safety'],
    ['drum-punch', 1, 'club-kick-impact'],
    ['drum-punch', -1, 'gentle-peak-shave'],
    ['unknown', 1, 'initial-state'],
    ['unknown', -1, 'master-safety'],
  ];
  for (const [id, step, want] of steps) assert.equal(stepPreset(id, step).id, want, `${id} ${step}`);

  const loaded = { ...findPreset('bass-fattener').values };
  assert.equal(isPresetModified(loaded, 'bass-fattener'), false);
  assert.equal(isPresetModified({ ...loaded, dryWet: loaded.dryWet + 5e-7 }, 'bass-fattener'), false, 'within 1e-6');
  assert.equal(isPresetModified({ ...loaded, dryWet: loaded.dryWet + 2e-6 }, 'bass-fattener'), true);
  assert.equal(isPresetModified({ ...loaded, inputGain: undefined }, 'bass-fattener'), true, 'a missing value differs');
  assert.equal(isPresetModified(DEFAULT_VALUES, 'unknown'), false, 'compared with Init');

  assert.equal(presetBarLabel('snare-snap', true), 'Snare Snap *');
  assert.equal(presetBarLabel('unknown', false), 'Init');
});

test('tag colours, with one look for any other tag', () => {
  assert.equal(Object.keys(TAG_COLORS).length, 12);
  assert.deepEqual(tagColors('Mix Bus'), { border: 'rgb(56 189 248 / 0.38)', background: 'rgb(12 74 110 / 0.11)', text: 'rgb(228 228 231)' });
  for (const other of ['Lo-Fi', 'toString', 'drums', '']) assert.equal(tagColors(other), OTHER_TAG_COLORS, other);
  for (const p of FACTORY_PRESETS) for (const tag of p.tags) assert.notEqual(tagColors(tag), OTHER_TAG_COLORS, `${p.id} ${tag}`);
});

test('Snap target of the active preset, 3 dB for an unknown one', () => {
  const cases = [['drum-punch', 6], ['club-kick-impact', 4.5], ['initial-state', 0], ['master-safety', 0], ['gone', 3], [null, 3]];
  for (const [id, want] of cases) assert.equal(snapTargetForPreset(id), want, String(id));
});

test('loading plan: the five values in order, Input Gain left to Snap Adjust with auto snap', () => {
  const safety = findPreset('master-safety');
  const plain = presetLoadPlan(safety, false);
  assert.deepEqual(plain.sends.map(([k]) => k), ['inputGain', 'outputGain', 'saturation', 'threshold', 'dryWet']);
  assert.equal(plain.firstInputGain, null);
  assert.deepEqual(plain.shown, { ...safety.values });

  const drum = findPreset('drum-punch');
  const auto = presetLoadPlan(drum, true);
  assert.deepEqual(auto.sends.map(([k]) => k), ['outputGain', 'saturation', 'threshold', 'dryWet']);
  assert.equal(auto.firstInputGain, 0);
  assert.equal(auto.shown.inputGain, 0);
  assert.equal(auto.shown.saturation, drum.values.saturation);
  assert.equal(drum.values.inputGain, 16 / 48, 'the preset itself is untouched');
});

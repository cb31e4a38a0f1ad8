import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  buildSetOversampling,
  errorText,
  inputBounds,
  normalizeOversamplingState,
  readOversamplingAnswer,
  settingFailureText,
} from '../../src/logic/oversampling.js';

const METADATA = {
  modes: [
    { value: 'off', label: 'Off' },
    { value: 'balanced', label: 'Balanced' },
    { value: 'quality', label: 'Quality' },
    { value: 'custom', label: 'Custom' },
  ],
  custom_factors: [1, 2, 4, 8],
  filter_orders: [2, 4, 8],
  default_state: { mode: 'balanced', custom_factor: 2, effective_factor: 2, filter_order: 4, adaa_enabled: true },
};

test('normalising a state record against the known lists and the default state', () => {
  const full = { mode: 'quality', custom_factor: 4, effective_factor: 4, filter_order: 8, adaa_enabled: false };
  const cases = [
    ['a valid record is kept', full, METADATA, full],
    ['a factor outside the list takes the default', { ...full, custom_factor: 16 }, METADATA, { ...full, custom_factor: 2 }],
    ['factor and order are rounded', { ...full, custom_factor: 3.6, filter_order: 7.7 }, METADATA, full],
    ['an order outside the list takes the default', { ...full, filter_order: 6 }, METADATA, { ...full, filter_order: 4 }],
    ['an empty mode takes the default', { ...full, mode: '' }, METADATA, { ...full, mode: 'balanced' }],
    ['no effective factor takes the default', { ...full, effective_factor: 0 }, METADATA, { ...full, effective_factor: 2 }],
    ['missing flag takes the default', { mode: 'off', custom_factor: 8, filter_order: 2 }, METADATA,
      { mode: 'off', custom_factor: 8, effective_factor: 2, filter_order: 2, adaa_enabled: true }],
    ['no record: the default state', null, METADATA, METADATA.default_state],
    ['without metadata the values received are kept', { mode: 'balanced', custom_factor: 3, filter_order: 5.2 }, null,
      { mode: 'balanced', custom_factor: 3, effective_factor: 3, filter_order: 5, adaa_enabled: false }],
    ['with nothing at all: no mode is "off"', { custom_factor: 2, filter_order: 4 }, null,
      { mode: 'off', custom_factor: 2, effective_factor: 2, filter_order: 4, adaa_enabled: false }],
  ];
  for (const [what, record, metadata, want] of cases) assert.deepEqual(normalizeOversamplingState(record, metadata), want, what);
  assert.equal(normalizeOversamplingState(null, null), null, 'neither record nor default: nothing changes');
});

test('reading an answer: state and metadata, or the result as the state', () => {
  const state = { mode: 'off' };
  assert.deepEqual(readOversamplingAnswer({ result: { state, metadata: METADATA } }), { state, metadata: METADATA });
  assert.deepEqual(readOversamplingAnswer({ result: state }), { state, metadata: null });
  assert.deepEqual(readOversamplingAnswer({ result: { metadata: METADATA } }), { state: null, metadata: METADATA });
  assert.equal(readOversamplingAnswer({ ok: true }), null);
  assert.equal(readOversamplingAnswer(null), null);
});

test('the custom factor field is bounded by the known factors', () => {
  assert.deepEqual(inputBounds(METADATA), { min: 1, max: 8 });
  assert.deepEqual(inputBounds({ custom_factors: [] }), { min: 1, max: 32 });
  assert.deepEqual(inputBounds(null), { min: 1, max: 32 });
});

test('a request is checked before it is sent', () => {
  const cases = [
    ['without metadata', { mode: 'off', factor: 2, order: 4, adaa: false }, null, { ok: false, error: 'Unsupported custom factor' }],
    ['empty list', { mode: 'off', factor: 2, order: 4, adaa: false }, { custom_factors: [] }, { ok: false, error: 'Unsupported custom factor' }],
    ['metadata but no state yet', { mode: 'off', factor: undefined, order: undefined, adaa: false }, METADATA,
      { ok: false, error: 'Choose 1, 2, 4, 8' }],
    ['factor not offered', { mode: 'custom', factor: 16, order: 4, adaa: false }, METADATA, { ok: false, error: 'Choose 1, 2, 4, 8' }],
    ['valid', { mode: 'quality', factor: 4.2, order: 8, adaa: true }, METADATA,
      { ok: true, args: { mode: 'quality', custom_factor: 4, filter_order: 8, adaa_enabled: true } }],
    ['an unknown order takes the default', { mode: 'off', factor: 2, order: 5, adaa: false }, METADATA,
      { ok: true, args: { mode: 'off', custom_factor: 2, filter_order: 4, adaa_enabled: false } }],
    ['no default order: the order given', { mode: 'off', factor: 2, order: 5, adaa: false }, { custom_factors: [2] },
      { ok: true, args: { mode: 'off', custom_factor: 2, filter_order: 5, adaa_enabled: false } }],
  ];
  for (const [what, request, metadata, want] of cases) assert.deepEqual(buildSetOversampling(request, metadata), want, what);
});

test('failure texts', () => {
  const circular = {};
  circular.self = circular;
  const cases = [
    [undefined, ''],
    [null, ''],
    [new Error('device busy'), 'device busy'],
    ['plain text', 'plain text'],
    [{ code: 3 }, '{"code":3}'],
    [42, '42'],
    [circular, '[object Object]'],
  ];
  for (const [failure, text] of cases) assert.equal(errorText(failure), text);
  assert.equal(settingFailureText(new Error('mode refused')), 'Oversampling setting was not applied: mode refused');
  assert.equal(settingFailureText(''), 'Oversampling setting was not applied');
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  LANGUAGE_CODES,
  getLanguageSetting,
  localize,
  mapLanguageTag,
  resolveLanguage,
  setLanguageSetting,
  systemLanguage,
} from '../../src/texts/languages.js';
import { TEXT_TABLES } from '../../src/texts/tables.js';

test('language tags map to the page codes', () => {
  const rows = [
    ['ja', 'ja'], ['ja-JP', 'ja'], [' JA-jp ', 'ja'],
    ['de-AT', 'de'], ['fr-CA', 'fr'], ['es-419', 'es'],
    ['zh-Hans', 'zh-Hans'], ['zh-Hans-CN', 'zh-Hans'], ['zh-CN', 'zh-Hans'], ['zh-SG', 'zh-Hans'],
    ['zh-TW', 'en'], ['zh-Hant', 'en'], ['zh', 'en'], ['zh_CN', 'en'],
    ['en-GB', 'en'], ['ko-KR', 'en'], ['', 'en'], ['jp', 'en'],
  ];
  for (const [tag, code] of rows) assert.equal(mapLanguageTag(tag), code, tag);
});

test('the system language is the first preferred tag the page speaks', () => {
  const rows = [
    [['ko-KR', 'ja-JP'], 'ja'],
    [['en-GB', 'de'], 'en'],
    [['zh-TW'], 'en'],
    [['zh-Hans-CN'], 'zh-Hans'],
    [['ko', 'pt-BR', 'fr-CA'], 'fr'],
    [[], 'en'],
  ];
  for (const [tags, code] of rows) assert.equal(systemLanguage(tags), code, tags.join(','));
});

test('a stored setting wins over the system; "system" follows it', () => {
  const before = getLanguageSetting();
  try {
    setLanguageSetting('de');
    assert.equal(resolveLanguage(), 'de');
    assert.equal(resolveLanguage('zh-Hans'), 'zh-Hans');
    setLanguageSetting('klingon');
    assert.equal(getLanguageSetting(), 'system');
    assert.equal(resolveLanguage(), systemLanguage());
  } finally {
    setLanguageSetting(before);
  }
});

test('a text missing in a language falls back to English', () => {
  const table = { en: 'Settings', de: 'Einstellungen' };
  assert.equal(localize(table, 'de'), 'Einstellungen');
  assert.equal(localize(table, 'ja'), 'Settings');
});

/** The shape of a text value: "text", ["text", ...] per item, or a record of shapes. */
function shape(value) {
  if (typeof value === 'string') return 'text';
  if (Array.isArray(value)) return value.map(shape);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, shape(value[k])]));
  }
  return typeof value;
}

test('every text table has English and the same shape in every language it holds', () => {
  for (const [name, table] of Object.entries(TEXT_TABLES)) {
    assert.ok(Object.hasOwn(table, 'en'), `${name} has English`);
    const english = shape(table.en);
    for (const [code, value] of Object.entries(table)) {
      assert.ok(LANGUAGE_CODES.includes(code), `${name}: ${code} is a page language`);
      assert.deepEqual(shape(value), english, `${name}.${code}`);
      const texts = JSON.stringify(value).match(/"[^"]*"/g) ?? [];
      assert.ok(!texts.includes('""'), `${name}.${code} holds no empty text`);
    }
  }
});

// Language codes the page speaks, how one is chosen, and how a text is looked up.
// Pure module: no DOM beyond an optional read of the browser's preferred languages.

/** @typedef {'en' | 'ja' | 'de' | 'fr' | 'es' | 'zh-Hans'} LanguageCode */
/** @typedef {'system' | LanguageCode} LanguageSetting */

/** @type {readonly LanguageCode[]} */
export const LANGUAGE_CODES = Object.freeze(['en', 'ja', 'de', 'fr', 'es', 'zh-Hans']);

/** The names shown in the language menu: the same in every language. */
export const LANGUAGE_NAMES = Object.freeze({
  en: 'English',
  ja: '日本語',
  de: 'Deutsch',
  fr: 'Français',
  es: 'Español',
  'zh-Hans': '简体中文',
});

/**
 * Maps a BCP 47 tag to one of the page's codes; anything unknown is English.
 * @param {string} tag
 * @returns {LanguageCode}
 */
export function mapLanguageTag(tag) {
  const t = String(tag ?? '').trim().toLowerCase();
  if (t.startsWith('ja')) return 'ja';
  if (t.startsWith('de')) return 'de';
  if (t.startsWith('fr')) return 'fr';
  if (t.startsWith('es')) return 'es';
  if (t.startsWith('zh-hans') || t.startsWith('zh-cn') || t.startsWith('zh-sg')) return 'zh-Hans';
  return 'en';
}

function browserLanguages() {
  const nav = globalThis.navigator;
  if (!nav) return [];
  if (Array.isArray(nav.languages) && nav.languages.length > 0) return nav.languages;
  return nav.language ? [nav.language] : [];
}

/**
 * The language of the system's preferences: the first tag the page speaks decides. A tag
 * that maps to English only by default (ko-KR) is passed over; one that is English (en-GB) wins.
 * @param {readonly string[]} [tags]
 * @returns {LanguageCode}
 */
export function systemLanguage(tags = browserLanguages()) {
  for (const tag of tags) {
    const code = mapLanguageTag(tag);
    if (code !== 'en') return code;
    if (String(tag).trim().toLowerCase().startsWith('en')) return 'en';
  }
  return 'en';
}

/** @type {LanguageSetting} */
let currentSetting = 'system';

/** @returns {LanguageSetting} */
export function getLanguageSetting() {
  return currentSetting;
}

/**
 * Stores the page-wide language setting; an unknown value counts as "system".
 * @param {string} setting
 */
export function setLanguageSetting(setting) {
  currentSetting = setting === 'system' || LANGUAGE_CODES.includes(/** @type {any} */ (setting))
    ? /** @type {LanguageSetting} */ (setting)
    : 'system';
}

/**
 * @param {LanguageSetting} [setting]
 * @returns {LanguageCode}
 */
export function resolveLanguage(setting = currentSetting) {
  return setting === 'system' ? systemLanguage() : setting;
}

/**
 * A table's entry for the language, or its English entry when the language has none.
 * @template T
 * @param {{ en: T } & Partial<Record<LanguageCode, T>>} table
 * @param {LanguageCode} [code]
 * @returns {T}
 */
export function localize(table, code = resolveLanguage()) {
  return Object.hasOwn(table, code) ? /** @type {T} */ (table[code]) : table.en;
}

// The settings the device holds, with the page's local copies: oversampling, language and
// auto snap on preset change.

import { useEffect, useRef, useState } from 'preact/hooks';
import { deviceCommand } from '../app/deviceCommand.js';
import { applyDocumentLocale } from '../app/preDraw.js';
import { getLanguageSetting, setLanguageSetting } from '../texts/languages.js';
import {
  buildSetOversampling,
  errorText,
  inputBounds,
  normalizeOversamplingState,
  OVERSAMPLING_UNAVAILABLE_TEXT,
  readOversamplingAnswer,
  settingFailureText,
} from '../logic/oversampling.js';

/** @typedef {(command: string, args?: object) => Promise<any>} Invoke */

/**
 * Oversampling mode, factor, filter order and ADAA. Errors stay inside the settings panel.
 * @param {Invoke} invoke
 */
export function useOversampling(invoke) {
  const [view, setView] = useState(/** @type {{ metadata: any, state: any, error: string }} */ ({ metadata: null, state: null, error: '' }));
  const current = useRef(view);
  current.current = view;
  const update = (/** @type {Partial<typeof view>} */ patch) => {
    current.current = { ...current.current, ...patch };
    setView(current.current);
  };

  /** The metadata and state of an answer; false when it holds no result. */
  const take = (answer) => {
    const read = readOversamplingAnswer(answer);
    if (!read) return false;
    // An answer that brings metadata is checked against its own lists, so the device's own
    // factor and order are kept.
    const metadata = read.metadata ?? current.current.metadata;
    const state = normalizeOversamplingState(read.state, metadata) ?? current.current.state;
    update({ metadata, state });
    return true;
  };
  const load = async (/** @type {boolean} */ keepError) => {
    try {
      const ok = take(await deviceCommand(invoke, 'quorvane.get_oversampling'));
      if (!keepError) update({ error: ok ? '' : OVERSAMPLING_UNAVAILABLE_TEXT });
    } catch {
      if (!keepError) update({ error: OVERSAMPLING_UNAVAILABLE_TEXT });
    }
  };

  useEffect(() => {
    void load(false);
  }, []);

  /**
   * @param {string} mode
   * @param {number} [factor]
   * @param {number} [order]
   * @param {boolean} [adaa]
   */
  const setOversampling = async (mode, factor, order, adaa) => {
    const { metadata, state } = current.current;
    const built = buildSetOversampling(
      { mode, factor: factor ?? state?.custom_factor, order: order ?? state?.filter_order, adaa: adaa ?? state?.adaa_enabled ?? false },
      metadata,
    );
    if (!built.ok) {
      update({ error: built.error });
      return;
    }
    try {
      const answer = await deviceCommand(invoke, 'quorvane.set_oversampling', built.args);
      take(answer);
    } catch (failure) {
      update({ error: settingFailureText(failure) });
      await load(true);
    }
  };

  return { ...view, inputBounds: inputBounds(view.metadata), setOversampling };
}

/**
 * The page's language setting; a change redraws at once and is stored by the device after.
 * @param {Invoke} invoke
 * @param {(text: string) => void} addError
 */
export function useLanguageSettings(invoke, addError) {
  const [language, setLanguageState] = useState(() => getLanguageSetting());
  const [supported, setSupported] = useState(/** @type {string[]} */ (['system', 'en', 'ja', 'de', 'fr', 'es', 'zh-Hans']));
  const apply = (/** @type {string} */ code) => {
    setLanguageSetting(code);
    applyDocumentLocale();
    setLanguageState(getLanguageSetting());
  };
  useEffect(() => {
    deviceCommand(invoke, 'quorvane.get_language_settings').then(
      (answer) => {
        const result = answer?.result;
        if (Array.isArray(result?.supported_languages) && result.supported_languages.length > 0) setSupported(result.supported_languages);
        apply(typeof result?.language === 'string' ? result.language : 'system');
      },
      (failure) => addError(errorText(failure)),
    );
  }, []);
  const setLanguage = (/** @type {string} */ code) => {
    apply(code);
    deviceCommand(invoke, 'quorvane.set_language_settings', { language: code }).catch((failure) => addError(errorText(failure)));
  };
  return { language, supportedLanguages: supported, setLanguage };
}

/**
 * Auto snap on preset change; the reference always holds the latest value.
 * @param {Invoke} invoke
 * @param {(text: string) => void} addError
 */
export function useAutoSnapSetting(invoke, addError) {
  const [enabled, setEnabledState] = useState(true);
  const ref = useRef(true);
  const store = (/** @type {boolean} */ value) => {
    ref.current = value;
    setEnabledState(value);
  };
  const load = async () => {
    try {
      const answer = await deviceCommand(invoke, 'quorvane.get_preset_change_snap_adjust');
      const value = answer?.result?.preset_change_snap_adjust_enabled;
      store(value === undefined ? true : Boolean(value));
    } catch {
      store(true);
    }
  };
  const setEnabled = (/** @type {boolean} */ value) => {
    store(value);
    deviceCommand(invoke, 'quorvane.set_preset_change_snap_adjust_settings', { preset_change_snap_adjust_enabled: value }).catch((failure) =>
      addError(errorText(failure)),
    );
  };
  return { enabled, ref, load, setEnabled };
}

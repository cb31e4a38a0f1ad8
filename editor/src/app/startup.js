// The editor's start-up: from the init_gui_state answer to the three channel subscriptions.
// Each step waits for the one before; the first rejection that escapes ends the sequence and
// becomes an error banner. Pure module: the bridge, channels and state are passed in.

import { errorText } from '../bridge/bridgeClient.js';
import { acceptedParamValues, backendErrorText, isTelemetryMessage } from './paramMessages.js';

/** Parameter keys of the page's controls and the display names that find them. */
export const PARAM_DISPLAY_NAMES = Object.freeze({
  inputGain: 'Input Gain',
  outputGain: 'Output Gain',
  dryWet: 'Dry/Wet',
  saturation: 'Saturation',
  threshold: 'Threshold',
});

export const DEFAULT_PLUGIN_NAME = 'Quorvane';
export const MISSING_PARAMETERS_TEXT = 'Required Quorvane parameters are unavailable.';
export const CONTROLS_OPEN_KEY = 'quorvane.controls.open';
export const INITIAL_PRESET_ID = 'initial-state';

/**
 * The page's parameters in the init_gui_state list: for each key the first entry with its
 * display name. Null when any is missing.
 * @param {unknown} params
 */
export function findParameters(params) {
  const list = Array.isArray(params) ? params : [];
  /** @type {Record<string, number>} */
  const ids = {};
  /** @type {Map<number, string>} */
  const keyByParamId = new Map();
  /** @type {Record<string, number>} */
  const values = {};
  /** @type {Record<string, string>} */
  const texts = {};
  for (const [key, name] of Object.entries(PARAM_DISPLAY_NAMES)) {
    const entry = list.find((p) => p !== null && typeof p === 'object' && p.display_name === name);
    if (!entry || typeof entry.param_id !== 'number') return null;
    ids[key] = entry.param_id;
    keyByParamId.set(entry.param_id, key);
    if (typeof entry.value === 'number' && Number.isFinite(entry.value)) values[key] = entry.value;
    if (typeof entry.text === 'string') texts[key] = entry.text;
  }
  return { ids, keyByParamId, values, texts };
}

/**
 * @typedef {object} StartupDeps
 * @property {(command: string, args?: object) => Promise<any>} invoke
 * @property {(handler: (message: any) => void) => object} createChannel
 * @property {import('./editorState.js').EditorState} state
 * @property {Readonly<Record<string, number>>} defaultValues the values before any answer
 * @property {(presetId: unknown) => string} resolvePresetId a factory preset's id, or "initial-state"
 * @property {(values: Record<string, number>, presetId: string) => boolean} isPresetModified
 * @property {() => void | Promise<void>} loadAutoSnapSetting cannot fail
 * @property {(message: any) => void} setTelemetry
 */

/**
 * Runs the start-up sequence once for an init_gui_state answer.
 * @param {any} initial
 * @param {StartupDeps} deps
 * @returns {Promise<void>} resolves when the sequence has ended, whichever way
 */
export async function runStartup(initial, deps) {
  const { invoke, state } = deps;
  try {
    const name = typeof initial?.plugin_name === 'string' && initial.plugin_name !== '' ? initial.plugin_name : DEFAULT_PLUGIN_NAME;
    state.set({ pluginName: name });

    const found = findParameters(initial?.params);
    if (!found) {
      state.addError(MISSING_PARAMETERS_TEXT);
      return;
    }
    const values = { ...deps.defaultValues, ...found.values };
    state.set({ paramIds: found.ids, keyByParamId: found.keyByParamId, values });

    try {
      const answer = await invoke('get_gui_session_state', { request: { key: CONTROLS_OPEN_KEY } });
      if (typeof answer?.value === 'boolean') state.set({ controlsOpen: answer.value });
    } catch {
      // The panel keeps its collapsed default.
    }

    let presetId = INITIAL_PRESET_ID;
    try {
      const answer = await invoke('execute_device_command', { request: { command: { type: 'quorvane.get_active_preset' } } });
      presetId = deps.resolvePresetId(answer?.result?.preset_id);
    } catch {
      // An unreadable preset id means the initial state.
    }
    state.set({
      activePresetId: presetId,
      presetModified: deps.isPresetModified(state.get().values, presetId),
      texts: found.texts,
    });

    await deps.loadAutoSnapSetting();

    try {
      const answer = await invoke('execute_device_command', { request: { command: { type: 'quorvane.get_diagnostic_settings' } } });
      const consent = answer?.result?.crash_reporting_consent;
      state.set({ consent: consent === true, consentUnknown: consent === null || consent === undefined });
    } catch {
      // Consent stays as it is; no dialog.
    }

    const paramChannel = deps.createChannel((message) => applyParamMessage(message, deps));
    await invoke('subscribe_param_updates', { channel: paramChannel });

    const customChannel = deps.createChannel((message) => {
      if (isTelemetryMessage(message)) deps.setTelemetry(message);
    });
    await invoke('subscribe_custom_events', { channel: customChannel });

    const errorChannel = deps.createChannel((message) => {
      const text = backendErrorText(message);
      if (text !== null) state.addError(text);
    });
    await invoke('subscribe_backend_errors', { channel: errorChannel });
  } catch (error) {
    state.addError(errorText(error));
  }
}

/**
 * Applies a message of the parameter channel: values of known, finite, not-dragged keys; the
 * native texts of those keys are dropped until the next one arrives.
 * @param {unknown} message
 * @param {Pick<StartupDeps, 'state' | 'isPresetModified'>} deps
 */
export function applyParamMessage(message, { state, isPresetModified }) {
  const current = state.get();
  const accepted = acceptedParamValues(message, current.keyByParamId, { ...current.gestures, ...current.applying });
  if (accepted.length === 0) return;
  const values = { ...current.values };
  const texts = { ...current.texts };
  for (const [key, value] of accepted) {
    values[key] = value;
    delete texts[key];
  }
  state.set({ values, texts, presetModified: isPresetModified(values, current.activePresetId) });
}

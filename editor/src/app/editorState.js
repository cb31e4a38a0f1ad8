// The editor's page-local state: one store per page load, with the notification actions.

import { createStore } from './store.js';
import { appendDistinct, dropFirst } from './notifications.js';

/**
 * @typedef {object} EditorFields
 * @property {string} pluginName
 * @property {Record<string, number> | null} paramIds while null, the controls send nothing
 * @property {Map<number, string>} keyByParamId
 * @property {Record<string, number>} values
 * @property {Record<string, string>} texts
 * @property {string} activePresetId
 * @property {boolean} presetModified
 * @property {boolean} controlsOpen
 * @property {boolean} consent
 * @property {boolean} consentUnknown
 * @property {Record<string, boolean>} gestures
 * @property {Record<string, boolean>} applying keys Snap Adjust is moving: like dragged keys,
 *   the device's echoes of their steps would pull them back a step behind
 * @property {readonly string[]} errors
 * @property {readonly string[]} notices
 */

/** @typedef {ReturnType<typeof createEditorState>} EditorState */

/** @param {Record<string, number>} defaultValues */
export function createEditorState(defaultValues) {
  const store = createStore(/** @type {EditorFields} */ ({
    pluginName: 'Quorvane',
    paramIds: null,
    keyByParamId: new Map(),
    values: { ...defaultValues },
    texts: {},
    activePresetId: 'initial-state',
    presetModified: false,
    controlsOpen: false,
    consent: false,
    consentUnknown: false,
    gestures: {},
    applying: {},
    errors: [],
    notices: [],
  }));
  return {
    ...store,
    /** @param {unknown} text */
    addError: (text) => store.set((s) => ({ errors: appendDistinct(s.errors, text) })),
    dismissError: () => store.set((s) => ({ errors: dropFirst(s.errors) })),
    /** @param {unknown} text */
    addNotice: (text) => store.set((s) => ({ notices: appendDistinct(s.notices, text) })),
    dismissNotice: () => store.set((s) => ({ notices: dropFirst(s.notices) })),
  };
}

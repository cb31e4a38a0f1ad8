// Loading a factory preset: the values shown at once, the preset id stored by the device, the
// oversampling applied and answered before the values are sent one after another, and with
// auto snap the Input Gain left to Snap Adjust.

import { KNOB_KEYS } from '../logic/params.js';
import { presetLoadPlan } from '../logic/presets.js';

/**
 * @typedef {object} PresetLoadDeps
 * @property {import('./editorState.js').EditorState} state
 * @property {() => boolean} autoSnapEnabled read at the moment of loading
 * @property {(presetId: string) => Promise<unknown>} setActivePreset answer and failure ignored
 * @property {(mode: string, adaaEnabled: boolean) => Promise<void>} setOversampling reports its own failures
 * @property {(key: string, x: number) => Promise<void>} sendValue through the apply queue; stores the answer's text
 * @property {(targetDb: number) => boolean} startSnap false when the input was too quiet
 */

/**
 * @param {import('../logic/presets.js').FactoryPreset} preset
 * @param {PresetLoadDeps} deps
 */
export async function loadPreset(preset, deps) {
  const { state } = deps;
  if (!state.get().paramIds) return;
  const auto = deps.autoSnapEnabled();
  const plan = presetLoadPlan(preset, auto);
  state.set((s) => {
    const texts = { ...s.texts };
    for (const key of KNOB_KEYS) delete texts[key];
    return { values: { ...s.values, ...plan.shown }, texts, activePresetId: preset.id, presetModified: false };
  });
  deps.setActivePreset(preset.id).catch(() => {});
  if (plan.firstInputGain !== null) void deps.sendValue('inputGain', plan.firstInputGain);
  await deps.setOversampling(preset.oversampling.mode, preset.oversampling.adaa_enabled);
  for (const [key, x] of plan.sends) await deps.sendValue(key, x);
  if (!auto) return;
  if (deps.startSnap(preset.snapAdjustTargetReductionDb)) return;
  // Too quiet to snap to: the preset's own Input Gain after all.
  state.set((s) => ({ values: { ...s.values, inputGain: preset.values.inputGain } }));
  await deps.sendValue('inputGain', preset.values.inputGain);
}

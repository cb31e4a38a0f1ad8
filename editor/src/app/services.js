// The page-wide services the editor's components use: the bridge, channels, and the page's
// parameter, preset and telemetry models.

import { invoke } from '../bridge/bridgeClient.js';
import { BridgeChannel } from '../bridge/bridgeChannel.js';
import { DEFAULT_VALUES } from '../logic/params.js';
import { findPreset, isPresetModified } from '../logic/presets.js';
import { TelemetryStore } from '../logic/telemetry.js';
import { INITIAL_PRESET_ID } from './startup.js';

/** @returns {import('../components/EditorApp.jsx').EditorServices} */
export function createServices() {
  return {
    invoke: (command, args) => invoke(command, args),
    createChannel: (handler) => new BridgeChannel(handler),
    defaultValues: DEFAULT_VALUES,
    // A stored id that names no factory preset means the initial state.
    resolvePresetId: (id) => (typeof id === 'string' ? findPreset(id)?.id ?? INITIAL_PRESET_ID : INITIAL_PRESET_ID),
    isPresetModified: (values, presetId) => isPresetModified(values, presetId),
    createTelemetryStore: () => new TelemetryStore(),
  };
}

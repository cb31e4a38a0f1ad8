// The page-wide services the editor's components use: the bridge, channels, and the page's
// parameter, preset and telemetry models.

import { invoke } from '../bridge/bridgeClient.js';
import { BridgeChannel } from '../bridge/bridgeChannel.js';
import { INITIAL_PRESET_ID } from './startup.js';

/** @returns {import('../components/EditorApp.jsx').EditorServices} */
export function createServices() {
  return {
    invoke: (command, args) => invoke(command, args),
    createChannel: (handler) => new BridgeChannel(handler),
    defaultValues: Object.freeze({ inputGain: 0.25, outputGain: 0.75, saturation: 0, threshold: 0.875, dryWet: 1, clipType: 1 / 3 }),
    resolvePresetId: (id) => (typeof id === 'string' && id !== '' ? id : INITIAL_PRESET_ID),
    isPresetModified: () => false,
    loadAutoSnapSetting: () => {},
    createTelemetryStore: () => ({ setTelemetry: () => {} }),
  };
}

import { useEffect, useMemo } from 'preact/hooks';
import { createEditorState } from '../app/editorState.js';
import { CONTROLS_OPEN_KEY, runStartup } from '../app/startup.js';
import { returnFocusToHost } from '../app/focus.js';
import { ErrorBanner, NoticeBanner } from './Banners.jsx';
import { ControlsPanel } from './ControlsPanel.jsx';
import { DisplayPanel } from './DisplayPanel.jsx';
import { HeaderBar } from './HeaderBar.jsx';
import { useStore } from './useStore.js';

// The start-up sequence runs once per page load, even if the view is built again.
let startupStarted = false;

/**
 * @typedef {object} EditorServices
 * @property {(command: string, args?: object) => Promise<any>} invoke
 * @property {(handler: (message: any) => void) => object} createChannel
 * @property {Readonly<Record<string, number>>} defaultValues
 * @property {(presetId: unknown) => string} resolvePresetId
 * @property {(values: Record<string, number>, presetId: string) => boolean} isPresetModified
 * @property {() => void | Promise<void>} loadAutoSnapSetting
 * @property {() => { setTelemetry: (message: any) => void }} createTelemetryStore
 */

/** @param {{ initial: any, services: EditorServices }} props */
export function EditorApp({ initial, services }) {
  const state = useMemo(() => createEditorState(services.defaultValues), []);
  const telemetry = useMemo(() => services.createTelemetryStore(), []);
  const view = useStore(state);

  useEffect(() => {
    if (startupStarted) return;
    startupStarted = true;
    runStartup(initial, {
      invoke: services.invoke,
      createChannel: services.createChannel,
      state,
      defaultValues: services.defaultValues,
      resolvePresetId: services.resolvePresetId,
      isPresetModified: services.isPresetModified,
      loadAutoSnapSetting: services.loadAutoSnapSetting,
      setTelemetry: (message) => telemetry.setTelemetry(message),
    });
  }, []);

  const toggleControls = () => {
    const open = !state.get().controlsOpen;
    state.set({ controlsOpen: open });
    services.invoke('set_gui_session_state', { request: { key: CONTROLS_OPEN_KEY, value: open } }).catch(() => {});
  };

  return (
    <div
      class="editor-app neo-shell"
      data-testid="editor-app"
      data-controls-open={String(view.controlsOpen)}
      onPointerUpCapture={(event) => returnFocusToHost(event.target, { invoke: services.invoke })}
    >
      <HeaderBar pluginName={view.pluginName} />
      <div class="editor-body">
        <section class="input-panel neo-panel" data-testid="input-panel">
          <div class="input-knob" data-slot="inputGain" />
        </section>
        <div class="editor-right" data-testid="right-column">
          <DisplayPanel />
          <ControlsPanel open={view.controlsOpen} onToggle={toggleControls} />
        </div>
      </div>
      <NoticeBanner text={view.notices[0]} raised={view.errors.length > 0} onDismiss={state.dismissNotice} />
      <ErrorBanner text={view.errors[0]} onDismiss={state.dismissError} />
    </div>
  );
}

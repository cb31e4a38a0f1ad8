import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createEditorState } from '../app/editorState.js';
import { CONTROLS_OPEN_KEY, runStartup } from '../app/startup.js';
import { returnFocusToHost } from '../app/focus.js';
import { deviceCommand } from '../app/deviceCommand.js';
import { MeterStore } from '../app/meterStore.js';
import { RESET_MAXIMA_COMMAND, startMeterDriver } from '../app/meterDriver.js';
import { ParamApplyQueue, createParamSender } from '../logic/paramQueue.js';
import { hasKneeRule, parseTypedValue, displayText, unitFromNormalized } from '../logic/params.js';
import { REDUCTION_SCALE_DEFAULT_DB } from '../logic/meters.js';
import { errorText } from '../logic/oversampling.js';
import { resolveLanguage } from '../texts/languages.js';
import { ErrorBanner, NoticeBanner } from './Banners.jsx';
import { ControlsPanel } from './ControlsPanel.jsx';
import { DisplayPanel } from './DisplayPanel.jsx';
import { HeaderBar } from './HeaderBar.jsx';
import { Knob } from './Knob.jsx';
import { OutputMeter } from './OutputMeter.jsx';
import { ReductionMeter } from './ReductionMeter.jsx';
import { FunctionPlot } from './FunctionPlot.jsx';
import { WaveformView } from './WaveformView.jsx';
import { AxisLabels } from './AxisLabels.jsx';
import { SettingsButton, SettingsPanel } from './SettingsPanel.jsx';
import { ConsentDialog } from './Dialogs.jsx';
import { ResizeGrip } from './ResizeGrip.jsx';
import { InfoIcon } from './icons.jsx';
import { PresetBar } from './PresetBar.jsx';
import { PresetBrowser } from './PresetBrowser.jsx';
import { SnapButton } from './SnapButton.jsx';
import { loadPreset as runPresetLoad } from '../app/presetLoading.js';
import { createSnapAdjust } from '../app/snapAdjustRunner.js';
import { findPreset, presetBarLabel, snapTargetForPreset, stepPreset } from '../logic/presets.js';
import { localize } from '../texts/languages.js';
import { snapAdjustNoticeTexts } from '../texts/tables.js';
import { useStore } from './useStore.js';
import { useAutoSnapSetting, useLanguageSettings, useOversampling } from './useSettings.js';

// The start-up sequence runs once per page load, even if the view is built again.
let startupStarted = false;

/**
 * @typedef {object} EditorServices
 * @property {(command: string, args?: object) => Promise<any>} invoke
 * @property {(handler: (message: any) => void) => object} createChannel
 * @property {Readonly<Record<string, number>>} defaultValues
 * @property {(presetId: unknown) => string} resolvePresetId
 * @property {(values: Record<string, number>, presetId: string) => boolean} isPresetModified
 * @property {() => import('../logic/telemetry.js').TelemetryStore} createTelemetryStore
 */

const KNOB_LABELS = Object.freeze({
  inputGain: 'Input Gain',
  threshold: 'Threshold',
  saturation: 'Saturation',
  dryWet: 'Dry/Wet',
  outputGain: 'Output Gain',
});

/** @param {{ initial: any, services: EditorServices }} props */
export function EditorApp({ initial, services }) {
  const { invoke } = services;
  const state = useMemo(() => createEditorState(services.defaultValues), []);
  const telemetry = useMemo(() => services.createTelemetryStore(), []);
  const meters = useMemo(() => new MeterStore(), []);
  const view = useStore(state);
  const [rangeIndex, setRangeIndex] = useState(0);
  const [reductionScale, setReductionScale] = useState(REDUCTION_SCALE_DEFAULT_DB);
  const scaleRef = useRef(reductionScale);
  scaleRef.current = reductionScale;
  const [settingsOpen, setSettingsOpen] = useState(false);

  const addError = (/** @type {string} */ text) => state.addError(text);
  const oversampling = useOversampling(invoke);
  const languages = useLanguageSettings(invoke, addError);
  const autoSnap = useAutoSnapSetting(invoke, addError);

  // Every parameter send of the page goes through the one queue, in the order issued.
  const { queue, sender } = useMemo(() => {
    const queue = new ParamApplyQueue((request) => invoke('apply_param_change', { request }));
    const sender = createParamSender(queue, {
      getValues: () => /** @type {any} */ (state.get().values),
      storeLocalValues: (partial) =>
        state.set((s) => {
          const texts = { ...s.texts };
          for (const key of Object.keys(partial)) delete texts[key];
          return { values: { ...s.values, ...partial }, texts, presetModified: true };
        }),
      storeText: (key, text) => state.set((s) => ({ texts: { ...s.texts, [key]: text } })),
      paramIdOf: (key) => state.get().paramIds?.[key] ?? null,
    });
    return { queue, sender };
  }, []);
  const [browserOpen, setBrowserOpen] = useState(false);

  // Sends whose answer text is not wanted: the apply animation's intermediate steps.
  const sendIntermediate = (/** @type {string} */ key, /** @type {number} */ x) => {
    const id = state.get().paramIds?.[key];
    if (id !== null && id !== undefined) void queue.enqueue(id, { value: x });
  };
  const snap = useMemo(
    () =>
      createSnapAdjust({
        state,
        telemetry,
        now: () => performance.now(),
        requestFrame: (fn) => requestAnimationFrame(fn),
        cancelFrame: (id) => cancelAnimationFrame(id),
        sendIntermediate,
        sendValue: (key, x) => sender.sendParamValue(/** @type {any} */ (key), x),
        resetMaxima: () => void deviceCommand(invoke, RESET_MAXIMA_COMMAND).catch(() => {}),
        quietNotice: () => localize(snapAdjustNoticeTexts),
      }),
    [],
  );
  useEffect(() => () => snap.dispose(), []);

  const loadPreset = (/** @type {any} */ preset) =>
    runPresetLoad(preset, {
      state,
      autoSnapEnabled: () => autoSnap.ref.current,
      setActivePreset: (id) => deviceCommand(invoke, 'quorvane.set_active_preset', { preset_id: id }),
      setOversampling: (mode, adaa) => oversampling.setOversampling(mode, undefined, undefined, adaa),
      sendValue: (key, x) => sender.sendParamValue(/** @type {any} */ (key), x),
      startSnap: (target) => snap.start(target),
    }).catch((failure) => state.addError(errorText(failure)));
  const step = (/** @type {1 | -1} */ direction) => void loadPreset(stepPreset(state.get().activePresetId, direction));
  const presetLabel = presetBarLabel(view.activePresetId, view.presetModified);

  useEffect(() => {
    if (startupStarted) return;
    startupStarted = true;
    runStartup(initial, {
      invoke,
      createChannel: services.createChannel,
      state,
      defaultValues: services.defaultValues,
      resolvePresetId: services.resolvePresetId,
      isPresetModified: services.isPresetModified,
      loadAutoSnapSetting: autoSnap.load,
      setTelemetry: (message) => telemetry.setTelemetry(message),
    });
  }, []);

  useEffect(
    () =>
      startMeterDriver({
        telemetry,
        meters,
        reductionScale: () => scaleRef.current,
        now: () => performance.now(),
        requestFrame: (fn) => requestAnimationFrame(fn),
        cancelFrame: (id) => cancelAnimationFrame(id),
        resetMaxima: () => deviceCommand(invoke, RESET_MAXIMA_COMMAND),
      }),
    [],
  );

  const setGestures = (/** @type {string[]} */ keys, /** @type {boolean} */ on) =>
    state.set((s) => {
      const gestures = { ...s.gestures };
      for (const key of keys) gestures[key] = on;
      return { gestures };
    });
  const begin = (/** @type {string[]} */ keys) => {
    setGestures(keys, true);
    for (const key of keys) void sender.sendGesture(/** @type {any} */ (key), 'begin');
  };
  const end = (/** @type {string[]} */ keys) => {
    setGestures(keys, false);
    for (const key of keys) void sender.sendGesture(/** @type {any} */ (key), 'end');
  };
  const unit = (/** @type {string} */ key) => unitFromNormalized(/** @type {any} */ (key), state.get().values[key]);
  const change = (/** @type {string} */ key, /** @type {number} */ x) => {
    if (key === 'threshold') void sender.setSaturationThreshold(unit('saturation'), unitFromNormalized('threshold', x), null);
    else if (key === 'saturation') void sender.setSaturationThreshold(unitFromNormalized('saturation', x), unit('threshold'), 'saturation');
    else {
      sender.setLocalValue(/** @type {any} */ (key), x);
      void sender.sendParamValue(/** @type {any} */ (key), x);
    }
  };
  const commitText = (/** @type {string} */ key, /** @type {string} */ text) => {
    const parsed = parseTypedValue(/** @type {any} */ (key), text, /** @type {any} */ (state.get().values));
    if (!parsed) return;
    if (parsed.kind === 'value') {
      sender.setLocalValue(parsed.key, parsed.x);
      void sender.sendParamValue(parsed.key, parsed.x);
    } else {
      void sender.setSaturationThreshold(parsed.saturationDb, parsed.thresholdDb, parsed.priority);
    }
  };
  const knob = (/** @type {string} */ key, /** @type {'small' | 'large'} */ size = 'small') => (
    <Knob
      paramKey={key}
      label={KNOB_LABELS[key]}
      size={size}
      value={view.values[key]}
      text={displayText(/** @type {any} */ (key), view.values[key], view.texts)}
      defaultValue={services.defaultValues[key]}
      onBegin={() => begin([key])}
      onChange={(x) => change(key, x)}
      onEnd={() => end([key])}
      onCommitText={(text) => commitText(key, text)}
      invoke={invoke}
    />
  );
  const handleKeys = (/** @type {number} */ curveIndex) => (hasKneeRule(curveIndex) ? ['saturation', 'threshold'] : ['saturation']);

  const setConsent = (/** @type {boolean} */ value) => {
    state.set({ consent: value, consentUnknown: false });
    deviceCommand(invoke, 'quorvane.set_diagnostic_settings', { crash_reporting_consent: value }).then(
      (answer) => state.set({ consent: answer?.result?.crash_reporting_consent === true }),
      (failure) => state.addError(errorText(failure)),
    );
  };

  const toggleControls = () => {
    const open = !state.get().controlsOpen;
    state.set({ controlsOpen: open });
    invoke('set_gui_session_state', { request: { key: CONTROLS_OPEN_KEY, value: open } }).catch(() => {});
  };

  const helpButton = (
    <button
      type="button"
      class="neo-button icon-button"
      aria-label="Information"
      title="Information"
      data-testid="help-button"
      onClick={() => deviceCommand(invoke, 'quorvane.open_help_document', { locale: resolveLanguage() }).catch((f) => state.addError(errorText(f)))}
    >
      <InfoIcon />
    </button>
  );

  return (
    <div
      class="editor-app neo-shell"
      data-testid="editor-app"
      data-controls-open={String(view.controlsOpen)}
      data-language={languages.language}
      onPointerUpCapture={(event) => returnFocusToHost(event.target, { invoke })}
    >
      <HeaderBar
        pluginName={view.pluginName}
        presetBar={
          <PresetBar label={presetLabel} onPrevious={() => step(-1)} onNext={() => step(1)} onName={() => setBrowserOpen(true)} disabled={view.paramIds === null} />
        }
        snapButton={
          <SnapButton
            onSnap={() => snap.start(snapTargetForPreset(state.get().activePresetId))}
            onTarget={(target, element) => {
              snap.start(target);
              returnFocusToHost(element, { invoke });
            }}
          />
        }
        helpButton={helpButton}
        settingsButton={<SettingsButton onClick={() => setSettingsOpen(true)} />}
      />
      <div class="editor-body">
        <section class="input-panel neo-panel" data-testid="input-panel">
          <div class="input-knob" data-slot="inputGain">
            {knob('inputGain', 'large')}
          </div>
        </section>
        <div class="editor-right" data-testid="right-column">
          <DisplayPanel
            plot={() => (
              <FunctionPlot
                values={/** @type {any} */ (view.values)}
                telemetryStore={telemetry}
                rangeIndex={rangeIndex}
                onRangeIndexChange={setRangeIndex}
                onBegin={(c) => begin(handleKeys(c))}
                onChange={(s, t, p) => void sender.setSaturationThreshold(s, t, p)}
                onEnd={(c) => end(handleKeys(c))}
              />
            )}
            waveform={() => <WaveformView telemetryStore={telemetry} showYAxisLabels={false} rangeIndex={rangeIndex} />}
            axisLabels={(h) => <AxisLabels height={h} side="right" rangeIndex={rangeIndex} />}
            reductionMeter={(h) => (
              <ReductionMeter meters={meters} scale={reductionScale} onScaleChange={setReductionScale} height={h} />
            )}
          />
          <ControlsPanel
            open={view.controlsOpen}
            onToggle={toggleControls}
            knobs={{ threshold: knob('threshold'), saturation: knob('saturation'), dryWet: knob('dryWet'), outputGain: knob('outputGain') }}
            outputMeter={<OutputMeter meters={meters} onReset={() => meters.resetLatch()} />}
          />
        </div>
      </div>
      <ResizeGrip invoke={invoke} />
      {settingsOpen ? (
        <SettingsPanel
          onClose={() => setSettingsOpen(false)}
          oversampling={oversampling}
          languages={languages}
          autoSnap={autoSnap}
          consent={view.consent}
          setConsent={setConsent}
          invoke={invoke}
          addError={addError}
        />
      ) : null}
      {browserOpen ? (
        <PresetBrowser
          activeId={findPreset(view.activePresetId).id}
          label={presetLabel}
          onStep={step}
          onLoad={(preset) => void loadPreset(preset)}
          onClose={() => setBrowserOpen(false)}
          autoSnap={autoSnap.enabled}
          onAutoSnap={autoSnap.setEnabled}
          onPanelRelease={() => void invoke('focus_host_window').catch(() => {})}
        />
      ) : null}
      <NoticeBanner text={view.notices[0]} raised={view.errors.length > 0} onDismiss={state.dismissNotice} />
      <ErrorBanner text={view.errors[0]} onDismiss={state.dismissError} />
      {view.consentUnknown ? <ConsentDialog onChoose={setConsent} /> : null}
    </div>
  );
}

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createEditorState } from '../../src/app/editorState.js';
import { MISSING_PARAMETERS_TEXT, runStartup } from '../../src/app/startup.js';
import { invoke as bridgeInvoke } from '../../src/bridge/bridgeClient.js';

const DEFAULTS = Object.freeze({ inputGain: 0.25, outputGain: 0.75, saturation: 0, threshold: 0.875, dryWet: 1, clipType: 1 / 3 });

const PARAMS = [
  { param_id: 1, display_name: 'Input Gain', value: 0.5, text: '12.0 dB' },
  { param_id: 2, display_name: 'Output Gain', value: 0.75, text: '0.0 dB' },
  { param_id: 9, display_name: 'Bypass', value: 0, text: 'Off' },
  { param_id: 7, display_name: 'Dry/Wet', value: 1, text: '100 %' },
  { param_id: 4, display_name: 'Saturation', value: 0, text: '0.0 dB' },
  { param_id: 5, display_name: 'Threshold', value: 0.875, text: '-3.0 dB' },
];
const INITIAL = { plugin_name: 'Quorvane', params: PARAMS };

/** A scripted bridge: answers by command (or device command type), records every call. */
function harness({ answers = {}, failures = {}, initial = INITIAL } = {}) {
  const calls = [];
  const channels = [];
  const state = createEditorState(DEFAULTS);
  const invoke = async (command, args) => {
    const name = command === 'execute_device_command' ? args.request.command.type : command;
    calls.push(name);
    if (name in failures) throw new Error(failures[name]);
    return name in answers ? answers[name] : { ok: true };
  };
  const deps = {
    invoke,
    createChannel: (handler) => {
      const channel = { handler, toJSON: () => `__CHANNEL__:${channels.length}` };
      channels.push(channel);
      return channel;
    },
    state,
    defaultValues: DEFAULTS,
    resolvePresetId: (id) => (id === 'mastering-glue' ? id : 'initial-state'),
    isPresetModified: (values, presetId) => presetId === 'initial-state' && values.inputGain !== DEFAULTS.inputGain,
    loadAutoSnapSetting: () => calls.push('(auto snap)'),
    setTelemetry: (m) => telemetry.push(m),
  };
  const telemetry = [];
  return { calls, channels, state, telemetry, run: () => runStartup(initial, deps) };
}

const SEQUENCE = [
  'get_gui_session_state',
  'quorvane.get_active_preset',
  '(auto snap)',
  'quorvane.get_diagnostic_settings',
  'subscribe_param_updates',
  'subscribe_custom_events',
  'subscribe_backend_errors',
];

describe('start-up sequence', () => {
  test('reads the session, preset and consent, then subscribes the three channels in order', async () => {
    const h = harness({
      answers: {
        get_gui_session_state: { value: true },
        'quorvane.get_active_preset': { ok: true, result: { preset_id: 'mastering-glue' } },
        'quorvane.get_diagnostic_settings': { ok: true, result: { crash_reporting_consent: null } },
      },
    });
    await h.run();
    assert.deepEqual(h.calls, SEQUENCE);
    const s = h.state.get();
    assert.deepEqual(s.errors, []);
    assert.equal(s.pluginName, 'Quorvane');
    assert.deepEqual(s.paramIds, { inputGain: 1, outputGain: 2, dryWet: 7, saturation: 4, threshold: 5 });
    assert.deepEqual([...s.keyByParamId], [[1, 'inputGain'], [2, 'outputGain'], [7, 'dryWet'], [4, 'saturation'], [5, 'threshold']]);
    assert.deepEqual(s.values, { ...DEFAULTS, inputGain: 0.5 });
    assert.equal(s.texts.inputGain, '12.0 dB');
    assert.equal(s.controlsOpen, true);
    assert.equal(s.activePresetId, 'mastering-glue');
    assert.equal(s.presetModified, false);
    assert.equal(s.consent, false);
    assert.equal(s.consentUnknown, true);
  });

  test('an unknown preset id, a failed read or an odd session value keep the defaults', async () => {
    const cases = [
      {
        name: 'unknown preset',
        answers: {
          'quorvane.get_active_preset': { ok: true, result: { preset_id: 'nope' } },
          get_gui_session_state: { value: 'yes' },
          'quorvane.get_diagnostic_settings': { ok: true, result: { crash_reporting_consent: false } },
        },
      },
      { name: 'failures', failures: { 'quorvane.get_active_preset': 'busy', get_gui_session_state: 'busy', 'quorvane.get_diagnostic_settings': 'busy' } },
    ];
    for (const c of cases) {
      const h = harness(c);
      await h.run();
      assert.deepEqual(h.calls, SEQUENCE, c.name);
      const s = h.state.get();
      assert.deepEqual(s.errors, [], c.name);
      assert.equal(s.controlsOpen, false, c.name);
      assert.equal(s.activePresetId, 'initial-state', c.name);
      assert.equal(s.presetModified, true, `${c.name}: input gain differs from the initial state`);
      assert.equal(s.consentUnknown, false, `${c.name}: no consent dialog without an answer`);
    }
  });

  test('consent is true only for true; the dialog is due for null or a missing field', async () => {
    const rows = [
      [{ crash_reporting_consent: true }, true, false],
      [{ crash_reporting_consent: false }, false, false],
      [{ crash_reporting_consent: null }, false, true],
      [{}, false, true],
      [{ crash_reporting_consent: 'true' }, false, false],
    ];
    for (const [result, consent, unknown] of rows) {
      const h = harness({ answers: { 'quorvane.get_diagnostic_settings': { ok: true, result } } });
      await h.run();
      assert.equal(h.state.get().consent, consent, JSON.stringify(result));
      assert.equal(h.state.get().consentUnknown, unknown, JSON.stringify(result));
    }
  });

  test('a missing parameter ends the sequence with its banner and sends nothing more', async () => {
    for (const missing of ['Input Gain', 'Output Gain', 'Dry/Wet', 'Saturation', 'Threshold']) {
      const h = harness({ initial: { plugin_name: '', params: PARAMS.filter((p) => p.display_name !== missing) } });
      await h.run();
      assert.deepEqual(h.calls, [], missing);
      const s = h.state.get();
      assert.deepEqual(s.errors, [MISSING_PARAMETERS_TEXT], missing);
      assert.equal(s.paramIds, null, `${missing}: the controls send nothing`);
      assert.equal(s.pluginName, 'Quorvane', 'an empty name falls back to the product name');
    }
  });

  test('display names match exactly and the first match wins', async () => {
    const params = [{ ...PARAMS[0], display_name: 'input gain', param_id: 40 }, { ...PARAMS[0], param_id: 41 }, { ...PARAMS[0], param_id: 42 }, ...PARAMS.slice(1)];
    const h = harness({ initial: { plugin_name: 'Quorvane Pro', params } });
    await h.run();
    assert.equal(h.state.get().paramIds.inputGain, 41);
    assert.equal(h.state.get().pluginName, 'Quorvane Pro');
  });

  test('a failed subscription shows its text and skips the later ones', async () => {
    const subscriptions = SEQUENCE.slice(4);
    for (const [i, command] of subscriptions.entries()) {
      const h = harness({ failures: { [command]: `Failed to parse channel ID: Invalid channel ID format: x${i}` } });
      await h.run();
      assert.deepEqual(h.calls, SEQUENCE.slice(0, 5 + i), command);
      assert.deepEqual(h.state.get().errors, [`Failed to parse channel ID: Invalid channel ID format: x${i}`]);
    }
  });

  test('without a bridge every command rejects with the environment text', async () => {
    const noBridge = (c, a) => bridgeInvoke(c, a, {});
    await assert.rejects(noBridge('init_gui_state'), { message: 'No compatible WebView environment detected' });
    await assert.rejects(bridgeInvoke('init_gui_state', undefined, { __VEXA_INTERNALS__: {} }), { message: 'vexa invoke not available' });
    // The sequence turns the first rejection that escapes a step into the banner.
    const state = createEditorState(DEFAULTS);
    await runStartup(INITIAL, {
      createChannel: () => ({}),
      state,
      defaultValues: DEFAULTS,
      invoke: noBridge,
      resolvePresetId: () => 'initial-state',
      isPresetModified: () => false,
      loadAutoSnapSetting: () => {},
      setTelemetry: () => {},
    });
    assert.deepEqual(state.get().errors, ['No compatible WebView environment detected']);
  });
});

describe('channel handlers', () => {
  async function started() {
    const h = harness();
    await h.run();
    const [params, custom, errors] = h.channels;
    return { h, params: params.handler, custom: custom.handler, errors: errors.handler };
  }

  test('parameter messages update known, finite, not-dragged values and drop their texts', async () => {
    const { h, params } = await started();
    h.state.set({ gestures: { threshold: true } });
    params({
      type: 'param-values',
      values: [
        { param_id: 1, value: 0.375 },
        { param_id: 5, value: 0.1 },
        { param_id: 9, value: 1 },
        { param_id: 7, value: Number.NaN },
        { param_id: 4, value: '0.5' },
        { param_id: 2, value: 0.5 },
      ],
    });
    const s = h.state.get();
    assert.equal(s.values.inputGain, 0.375);
    assert.equal(s.values.outputGain, 0.5);
    assert.equal(s.values.threshold, 0.875, 'the dragged control keeps its value');
    assert.equal(s.values.dryWet, 1);
    assert.equal(s.values.saturation, 0);
    assert.equal(s.texts.inputGain, undefined);
    assert.equal(s.texts.outputGain, undefined);
    assert.equal(s.texts.threshold, '-3.0 dB');
    assert.equal(s.presetModified, true, 'recomputed against the active preset');
  });

  test('messages that are not parameter values change nothing', async () => {
    const { h, params } = await started();
    const before = h.state.get();
    for (const message of [null, 'param-values', [], { type: 'param-values' }, { type: 'param-values', values: {} }, { type: 'other', values: [{ param_id: 1, value: 0.9 }] }, { type: 'param-values', values: [null, { param_id: 3, value: 0.2 }] }]) {
      params(message);
    }
    assert.equal(h.state.get(), before, 'no state change at all');
  });

  test('only telemetry reaches the telemetry store', async () => {
    const { h, custom } = await started();
    custom({ type: 'quorvane.diagnostic_settings.v1', crash_reporting_consent: true });
    custom({ type: 'quorvane.telemetry.v1', seq: 3 });
    custom(null);
    assert.deepEqual(h.telemetry, [{ type: 'quorvane.telemetry.v1', seq: 3 }]);
  });

  test('backend errors need their type and two texts, and show once per distinct text', async () => {
    const { h, errors } = await started();
    errors({ type: 'vartel.backend_error.v1', code: 'clap.main_thread_violation', message: 'Host is misbehaving' });
    errors({ type: 'vartel.backend_error.v1', code: 'other', message: 'Host is misbehaving' });
    errors({ type: 'vartel.backend_error.v1', message: 'no code' });
    errors({ type: 'vartel.backend_error.v1', code: 1, message: 'numeric code' });
    errors({ type: 'vartel.backend_error.v2', code: 'x', message: 'wrong type' });
    errors({ type: 'vartel.backend_error.v1', code: 'x', message: '' });
    errors({ type: 'vartel.backend_error.v1', code: 'x', message: 'second' });
    assert.deepEqual(h.state.get().errors, ['Host is misbehaving', 'second']);
    h.state.dismissError();
    assert.deepEqual(h.state.get().errors, ['second']);
  });
});

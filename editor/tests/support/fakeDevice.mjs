// A standard-edition device for page tests, built from the shared fixture: parameters with
// the device's texts, the active preset, oversampling, and in-memory global settings.

import { readFileSync } from 'node:fs';

export const FIXTURE_DIR = new URL('../fixtures/', import.meta.url);

/** @param {string} name file name without extension */
export function loadFixture(name) {
  return JSON.parse(readFileSync(new URL(`${name}.json`, FIXTURE_DIR), 'utf8'));
}

const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

/**
 * The device's fixed-point text: rounding to nearest with exact ties to even, as the native
 * formatter does (JavaScript's toFixed rounds exact ties away from zero).
 */
export function formatFixed(x, decimals) {
  const text = x.toFixed(decimals);
  const magnitude = Math.abs(x);
  const exactTie = decimals === 0 ? magnitude % 1 === 0.5 : decimals === 1 ? (magnitude * 4) % 2 === 1 : false;
  if (!exactTie) return text;
  const scaled = magnitude * 10 ** decimals;
  const even = Math.floor(scaled) % 2 === 0 ? Math.floor(scaled) : Math.ceil(scaled);
  return `${x < 0 ? '-' : ''}${(even / 10 ** decimals).toFixed(decimals)}`;
}

/** A device error as the native side shows it: its text ends with a backtrace. */
export class DeviceError extends Error {
  constructor(code, message) {
    super(`Code: ${code}\nMessage: ${message}\nBacktrace:\nbacktrace capture is disabled`);
    this.code = code;
    this.deviceMessage = message;
  }
}

const invalid = (message) => new DeviceError('INVALID_ARGUMENT', message);

export class FakeDevice {
  constructor(fixture = loadFixture('device-standard')) {
    this.fixture = fixture;
    this.order = fixture.params.map((p) => p.param_id);
    /** @type {Map<number, any>} */
    this.params = new Map(fixture.params.map((p) => [p.param_id, { ...p }]));
    this.values = new Map(fixture.params.map((p) => [p.param_id, p.value]));
    this.activePresetId = fixture.active_preset.preset_id;
    this.oversampling = { ...fixture.oversampling.state };
    this.settings = {
      language: fixture.language_settings.language,
      crash_reporting_consent: fixture.diagnostic_settings.crash_reporting_consent,
      preset_change_snap_adjust_enabled: fixture.snap_adjust_settings.preset_change_snap_adjust_enabled,
    };
    /** Called with each custom event the device emits (consent announcements). */
    this.onCustomEvent = (_event) => {};
    this.telemetryResets = 0;
  }

  listParameters() {
    return this.order.map((id) => this.params.get(id));
  }

  has(id) {
    return this.params.has(id);
  }

  getValue(id) {
    if (!this.has(id)) throw invalid(`Unknown parameter id: ${id}`);
    return this.values.get(id);
  }

  setValue(id, value) {
    if (!this.has(id)) throw invalid(`Unknown parameter id: ${id}`);
    const format = this.fixture.text_formats[String(id)];
    const v = clamp01(value);
    this.values.set(id, format.switch ? (v >= 0.5 ? 1 : 0) : v);
  }

  valueToText(id, value) {
    const format = this.fixture.text_formats[String(id)];
    if (!format) throw invalid(`Unknown parameter id: ${id}`);
    if (format.switch) return format.labels[value >= 0.5 ? 1 : 0];
    const a = clamp01(value);
    return `${formatFixed(format.scale * a + format.offset, format.decimals)} ${format.unit}`;
  }

  oversamplingReply() {
    const s = this.oversampling;
    return {
      metadata: this.fixture.oversampling.metadata,
      state: { ...s, effective_factor: this.fixture.effective_factors[s.mode] },
    };
  }

  /** @param {unknown} command @returns {unknown} the reply; undefined for the empty reply */
  executeCommand(command) {
    if (command === null || typeof command !== 'object' || Array.isArray(command) || typeof command.type !== 'string') {
      throw invalid('Unsupported Quorvane custom command: missing type');
    }
    const c = /** @type {Record<string, any>} */ (command);
    const meta = this.fixture.oversampling.metadata;
    switch (c.type) {
      case 'quorvane.get_active_preset':
        return { preset_id: this.activePresetId };
      case 'quorvane.set_active_preset':
        if (typeof c.preset_id !== 'string') throw invalid('Active preset id must be a string');
        this.activePresetId = c.preset_id;
        return { preset_id: this.activePresetId };
      case 'quorvane.get_oversampling':
        return this.oversamplingReply();
      case 'quorvane.set_oversampling': {
        if (typeof c.mode !== 'string') throw invalid('Oversampling mode is required');
        const mode = c.mode === 'eco' ? 'off' : c.mode;
        if (mode === 'custom') throw invalid('CUSTOM oversampling is not available in Quorvane');
        if (!meta.modes.some((m) => m.value === mode)) throw invalid(`Unknown oversampling mode: ${c.mode}`);
        const next = { ...this.oversampling, mode };
        if (Number.isInteger(c.custom_factor) && c.custom_factor >= 0) {
          if (!meta.custom_factors.includes(c.custom_factor)) throw invalid(`Unknown custom oversampling factor: ${c.custom_factor}`);
          next.custom_factor = c.custom_factor;
        }
        if (Number.isInteger(c.filter_order) && c.filter_order >= 0) {
          if (!meta.filter_orders.includes(c.filter_order)) throw invalid(`Unknown IIR filter order: ${c.filter_order}`);
          next.filter_order = c.filter_order;
        }
        if (typeof c.adaa_enabled === 'boolean') next.adaa_enabled = c.adaa_enabled;
        this.oversampling = next;
        return this.oversamplingReply();
      }
      case 'quorvane.get_language_settings':
        return { language: this.settings.language, supported_languages: this.fixture.language_settings.supported_languages };
      case 'quorvane.set_language_settings':
        if (typeof c.language !== 'string') throw invalid('Language must be a string');
        if (!this.fixture.language_settings.supported_languages.includes(c.language)) {
          throw invalid(`Unsupported Quorvane language: ${c.language}`);
        }
        this.settings.language = c.language;
        return { language: this.settings.language, supported_languages: this.fixture.language_settings.supported_languages };
      case 'quorvane.get_diagnostic_settings':
        this.onCustomEvent({ crash_reporting_consent: this.settings.crash_reporting_consent, type: 'quorvane.diagnostic_settings.v1' });
        return { crash_reporting_consent: this.settings.crash_reporting_consent };
      case 'quorvane.set_diagnostic_settings':
        if (typeof c.crash_reporting_consent !== 'boolean') throw invalid('Diagnostic crash reporting consent flag is required');
        this.settings.crash_reporting_consent = c.crash_reporting_consent;
        this.onCustomEvent({ crash_reporting_consent: this.settings.crash_reporting_consent, type: 'quorvane.diagnostic_settings.v1' });
        return { crash_reporting_consent: this.settings.crash_reporting_consent };
      case 'quorvane.get_preset_change_snap_adjust':
        return { preset_change_snap_adjust_enabled: this.settings.preset_change_snap_adjust_enabled };
      case 'quorvane.set_preset_change_snap_adjust_settings':
        if (typeof c.preset_change_snap_adjust_enabled !== 'boolean') throw invalid('Preset Change Snap Adjust enabled flag is required');
        this.settings.preset_change_snap_adjust_enabled = c.preset_change_snap_adjust_enabled;
        return { preset_change_snap_adjust_enabled: this.settings.preset_change_snap_adjust_enabled };
      case 'quorvane.reset_telemetry_maxima':
        this.telemetryResets += 1;
        return undefined;
      case 'quorvane.open_help_document':
      case 'quorvane.generate_support_file':
      case 'quorvane.open_product_page':
        return undefined;
      default:
        throw invalid(`Unsupported Quorvane custom command: ${c.type}`);
    }
  }
}

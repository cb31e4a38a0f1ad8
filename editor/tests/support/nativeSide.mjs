// The native half of the editor for page tests: the bridge's invoke dispatch and channels,
// the ten commands the page sends, backed by a fake device, with failure injection, delays,
// a request log, a telemetry generator and backend errors. Transport-free: page.mjs connects
// it to a browser page; without one, every script it would run is recorded in `scripts`.

import { FakeDevice, DeviceError, loadFixture } from './fakeDevice.mjs';

export const INLINE_LIMIT = 8192;

/** Compact JSON with object keys in ascending order, as the native writer emits it. */
export function nativeJson(value) {
  return JSON.stringify(value, (_key, v) => {
    if (v === null || typeof v !== 'object' || Array.isArray(v)) return v;
    return Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]]));
  });
}

const DEVICE_COMMANDS = new Set(['init_gui_state', 'subscribe_param_updates', 'apply_param_change', 'execute_device_command']);
const CHANNEL_PREFIX = '__CHANNEL__:';

/** The channel id of a channel argument, or the native reader's error text. */
export function channelFromArgs(inner, key = 'channel') {
  if (!Object.hasOwn(inner, key)) return { error: `Missing channel argument '${key}'` };
  const value = inner[key];
  if (typeof value !== 'string') return { error: `Failed to deserialize channel ID: invalid type: ${typeof value}, expected a string` };
  if (!value.startsWith(CHANNEL_PREFIX)) {
    return { error: `Invalid channel value '${value}', expected a string in the '__CHANNEL__:ID' format` };
  }
  const digits = value.slice(CHANNEL_PREFIX.length);
  if (!/^\+?[0-9]+$/.test(digits) || Number(digits) > 0xffffffff) {
    return { error: `Failed to parse channel ID: Invalid channel ID format: ${value}` };
  }
  return { id: Number(digits) };
}

function requestFromArgs(command, inner) {
  if (!Object.hasOwn(inner, 'request')) return { error: `Missing argument 'request' for command '${command}'` };
  return { request: inner.request };
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

class CommandError extends Error {}

export class NativeSide {
  /**
   * @param {{ fixture?: any, pluginName?: string }} [options]
   */
  constructor(options = {}) {
    this.fixture = options.fixture ?? loadFixture('device-standard');
    this.device = new FakeDevice(this.fixture);
    this.device.onCustomEvent = (event) => this.emitCustomEvent(event);
    this.pluginName = options.pluginName ?? this.fixture.plugin_name;
    /** Every invocation in arrival order: { cmd, inner, type } (type: a device command's). */
    this.requests = [];
    /** Commands whose reply has been sent, in reply order. */
    this.answered = [];
    /** Scripts run in the page, in order (also when no page is attached). */
    this.scripts = [];
    /** Messages delivered per channel id, in index order as sent. */
    this.sent = new Map();
    this.session = new Map();
    this.guiSize = [...this.fixture.gui_sizes.initial];
    this.scale = 1;
    this.focusRequests = 0;
    this.resizeRequests = [];
    this.flushRequests = 0;
    this.gestures = [];
    /** @type {Map<string, { text: string, times: number }>} failures by command or device type */
    this.failures = new Map();
    /** Parameter changes in the order the device took them: { param_id, value } or { param_id, gesture }. */
    this.applied = [];
    /** @type {Map<string, { ms: number, times: number }>} delays by command or device type */
    this.delays = new Map();
    /** @type {Map<number, { nextIndex: number }>} */
    this.channels = new Map();
    this.paramChannel = null;
    this.customChannel = null;
    this.errorChannel = null;
    this.latestCustomEvent = null;
    this.pendingBackendErrors = [];
    this.channelData = new Map();
    this.nextChannelDataId = 1;
    this.deviceTurn = Promise.resolve();
    this.telemetryTimer = null;
    this.telemetrySeq = 0;
    /** @type {(script: string) => Promise<void>} */
    this.run = async () => {};
    this._scriptQueue = Promise.resolve();
  }

  // ---- test controls -------------------------------------------------------------------

  /** The command (or device command type) fails with text; `times` invocations, or always. */
  fail(name, text, times = Infinity) {
    this.failures.set(name, { text, times });
  }

  /** The command (or device command type) answers after ms; `times` invocations, or always. */
  delay(name, ms, times = Infinity) {
    this.delays.set(name, { ms, times });
  }

  commands() {
    return this.requests.map((r) => r.type ?? r.cmd);
  }

  /** A backend error as the adapter records it: kept, and sent when a channel is attached. */
  async pushBackendError(code, message) {
    const record = { code, message, type: 'vartel.backend_error.v1' };
    this.pendingBackendErrors.push(record);
    if (this.errorChannel !== null) await this.sendReleased(this.errorChannel, record);
  }

  /** A host-side parameter change announced to the page, as the refresh task does. */
  async hostParamChange(id, value) {
    this.device.setValue(id, value);
    await this.announceParams([{ param_id: id, value: this.device.getValue(id) }]);
  }

  /** Any message on the parameter channel (tests of the page's filter). */
  async sendParamMessage(message) {
    if (this.paramChannel !== null) await this.sendReleased(this.paramChannel, message);
  }

  async emitCustomEvent(event) {
    this.latestCustomEvent = event;
    if (this.customChannel !== null) await this.sendReleased(this.customChannel, event);
  }

  telemetrySnapshot(overrides = {}) {
    const seq = this.telemetrySeq++;
    const level = -18 + 6 * Math.sin(seq / 5);
    const meter = (name) => ({ max_peak_db: -6, max_rms_db: -12, name, over_dbfs: false, peak_db: level, rms_db: level - 6 });
    const group = () => ({ channels: [meter('L'), meter('R')], max_peak_db: -6, max_rms_db: -12, over_dbfs: false, peak_db: level, rms_db: level - 6 });
    const v = (id) => this.device.getValue(id);
    const firstBucket = seq * 4;
    const buckets = Array.from({ length: 4 }, (_, i) => ({ bucket_index: firstBucket + i, original_db: level + 3 }));
    return {
      clip_trace: { bucket_hz: 120, channels: [buckets, buckets] },
      curve_marker: { input_peak_db: level },
      curve_params: { clip_type: 1, saturation_db: 12 * v(4), threshold_db: 24 * v(5) - 24 },
      input: group(),
      output: group(),
      processing: { session_id: 1, state: 'active' },
      sample_rate: 48000,
      seq,
      type: 'quorvane.telemetry.v1',
      ...overrides,
    };
  }

  /** Publishes a snapshot every periodMs until stopTelemetry. */
  startTelemetry(periodMs = 33) {
    this.stopTelemetry();
    this.telemetryTimer = setInterval(() => void this.emitCustomEvent(this.telemetrySnapshot()), periodMs);
  }

  stopTelemetry() {
    if (this.telemetryTimer !== null) clearInterval(this.telemetryTimer);
    this.telemetryTimer = null;
  }

  /** Resolves once every script queued so far has run in the page. */
  settled() {
    return this._scriptQueue;
  }

  // ---- the bridge: invoke messages and replies -------------------------------------------

  /**
   * One web message from the page, as the bridge's dispatcher reads it. A message that is no
   * invoke request is dropped without a reply.
   * @param {string} text
   */
  async onWebMessage(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (!isObject(message)) return;
    const { cmd, callback, error, inner } = message;
    const u32 = (n) => Number.isInteger(n) && n >= 0 && n <= 0xffffffff;
    if (typeof cmd !== 'string' || !u32(callback) || !u32(error) || !isObject(inner)) return;
    const outcome = await this.call(cmd, inner);
    const reply = 'answer' in outcome
      ? this.queueScript(`window.__VEXA_INTERNALS__.invoke[${callback}](${nativeJson(outcome.answer) ?? 'null'})`)
      : this.queueScript(`window.__VEXA_INTERNALS__.invoke[${error}](new Error(${nativeJson(outcome.error)}))`);
    this.answered.push(cmd);
    await reply;
  }

  /**
   * Runs one command: { answer } or { error } (the error text).
   * @param {string} cmd
   * @param {Record<string, any>} inner
   */
  async call(cmd, inner) {
    const type = cmd === 'execute_device_command' && isObject(inner.request) && isObject(inner.request.command)
      ? inner.request.command.type
      : undefined;
    this.requests.push({ cmd, inner: structuredClone(inner), type });
    const run = async () => {
      try {
        await this.injected(cmd);
        if (typeof type === 'string') await this.injected(type);
        return { answer: await this.handle(cmd, inner) };
      } catch (e) {
        return { error: e instanceof CommandError ? e.message : e instanceof DeviceError ? e.message : String(e?.message ?? e) };
      }
    };
    if (!DEVICE_COMMANDS.has(cmd)) return run();
    // The four commands that lend the device take turns, in arrival order.
    const turn = this.deviceTurn.then(run);
    this.deviceTurn = turn.then(() => {});
    return turn;
  }

  async injected(name) {
    const delay = this.delays.get(name);
    if (delay && delay.times > 0) {
      delay.times -= 1;
      await new Promise((r) => setTimeout(r, delay.ms));
    }
    const failure = this.failures.get(name);
    if (failure && failure.times > 0) {
      failure.times -= 1;
      throw new CommandError(failure.text);
    }
  }

  async handle(cmd, inner) {
    const req = () => {
      const r = requestFromArgs(cmd, inner);
      if (r.error) throw new CommandError(r.error);
      return r.request;
    };
    const channel = () => {
      const c = channelFromArgs(inner);
      if (c.error) throw new CommandError(c.error);
      if (!this.channels.has(c.id)) this.channels.set(c.id, { nextIndex: 0 });
      return c.id;
    };
    switch (cmd) {
      case 'init_gui_state':
        return {
          params: this.device.listParameters().map((p) => {
            const value = clamp01(this.device.getValue(p.param_id));
            return { ...p, value, text: this.device.valueToText(p.param_id, value) };
          }),
          plugin_name: this.pluginName,
        };
      case 'subscribe_param_updates': {
        const id = channel();
        if (this.paramChannel !== null && this.paramChannel !== id) await this.sendEnd(this.paramChannel);
        this.paramChannel = id;
        const values = this.device.listParameters().map((p) => ({ param_id: p.param_id, value: clamp01(this.device.getValue(p.param_id)) }));
        if (values.length > 0) await this.sendOn(id, { type: 'param-values', values });
        await this.sendEnd(id);
        return { ok: true };
      }
      case 'subscribe_custom_events': {
        const id = channel();
        if (this.customChannel !== null && this.customChannel !== id) await this.sendEnd(this.customChannel);
        this.customChannel = id;
        if (this.latestCustomEvent !== null) await this.sendOn(id, this.latestCustomEvent);
        await this.sendEnd(id);
        return { ok: true };
      }
      case 'subscribe_backend_errors': {
        const id = channel();
        if (this.errorChannel !== null && this.errorChannel !== id) await this.sendEnd(this.errorChannel);
        this.errorChannel = id;
        for (const record of this.pendingBackendErrors) await this.sendOn(id, record);
        await this.sendEnd(id);
        return { ok: true };
      }
      case 'focus_host_window':
        this.focusRequests += 1;
        return { ok: true };
      case 'request_gui_resize': {
        const r = req();
        if (!isObject(r) || typeof r.width !== 'number' || typeof r.height !== 'number') {
          throw new CommandError('Failed to deserialize request: expected numbers width and height');
        }
        const { minimum, maximum } = this.fixture.gui_sizes;
        const round = (v) => Math.sign(v) * Math.round(Math.abs(v));
        const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
        const width = clamp(round(r.width), minimum[0], maximum[0]);
        const height = clamp(round(r.height), minimum[1], maximum[1]);
        this.resizeRequests.push([width, height]);
        this.guiSize = [width, height];
        return { height, ok: true, width };
      }
      case 'get_gui_session_state': {
        const r = req();
        if (!isObject(r) || typeof r.key !== 'string') throw new CommandError('Failed to deserialize request: missing field `key`');
        if (r.key.trim() === '') throw new CommandError('gui session state key must not be empty');
        return { value: this.session.has(r.key) ? this.session.get(r.key) : null };
      }
      case 'set_gui_session_state': {
        const r = req();
        if (!isObject(r) || typeof r.key !== 'string') throw new CommandError('Failed to deserialize request: missing field `key`');
        if (!Object.hasOwn(r, 'value')) throw new CommandError('Failed to deserialize request: missing field `value`');
        if (r.key.trim() === '') throw new CommandError('gui session state key must not be empty');
        this.session.set(r.key, r.value);
        return { ok: true };
      }
      case 'apply_param_change':
        return this.applyParamChange(req());
      case 'execute_device_command': {
        const r = req();
        if (!isObject(r) || !Object.hasOwn(r, 'command')) throw new CommandError('Failed to deserialize request: missing field `command`');
        const reply = this.device.executeCommand(r.command);
        return { ok: true, result: reply === undefined ? null : reply };
      }
      default:
        throw new CommandError(`Command not found: ${cmd}`);
    }
  }

  async applyParamChange(r) {
    if (!isObject(r) || !Number.isInteger(r.param_id) || r.param_id < 0 || r.param_id > 0xffffffff) {
      throw new CommandError('Failed to deserialize request: param_id must be an unsigned 32-bit integer');
    }
    const hasValue = typeof r.value === 'number';
    const hasGesture = r.gesture === 'begin' || r.gesture === 'end';
    if (r.gesture != null && !hasGesture) throw new CommandError(`Failed to deserialize request: unknown variant \`${r.gesture}\``);
    if (!hasValue && !hasGesture) throw new CommandError('Either value or gesture is required');
    if (!this.device.has(r.param_id)) throw new CommandError('unknown param_id');
    if (hasGesture) this.gestures.push({ param_id: r.param_id, gesture: r.gesture });
    this.applied.push(hasGesture ? { param_id: r.param_id, gesture: r.gesture } : { param_id: r.param_id, value: clamp01(r.value) });
    let text = null;
    if (hasValue) {
      this.device.setValue(r.param_id, clamp01(r.value));
      const actual = clamp01(this.device.getValue(r.param_id));
      text = this.device.valueToText(r.param_id, actual);
      // The value the device took goes to the page before the answer does.
      await this.announceParams([{ param_id: r.param_id, value: actual }]);
    }
    this.flushRequests += 1;
    return { ok: true, text };
  }

  async announceParams(values) {
    if (this.paramChannel !== null) await this.sendReleased(this.paramChannel, { type: 'param-values', values });
  }

  // ---- channels ------------------------------------------------------------------------

  /** A send on a copied handle: the message, then the copy's end marker. */
  async sendReleased(id, message) {
    await this.sendOn(id, message);
    await this.sendEnd(id);
  }

  async sendOn(id, message) {
    const channel = this.channels.get(id) ?? { nextIndex: 0 };
    this.channels.set(id, channel);
    const index = channel.nextIndex++;
    if (!this.sent.has(id)) this.sent.set(id, []);
    this.sent.get(id).push(message);
    const envelope = `{"message":${nativeJson(message)},"index":${index}}`;
    if (Buffer.byteLength(envelope, 'utf8') < INLINE_LIMIT) {
      await this.queueScript(`window.__VEXA_INTERNALS__.runCallback(${id}, ${envelope})`);
      return;
    }
    const dataId = this.nextChannelDataId;
    this.nextChannelDataId = dataId === 0xffffffff ? 0 : dataId + 1;
    this.channelData.set(dataId, Buffer.from(nativeJson(message), 'utf8'));
    await this.queueScript(
      [
        `window.__VEXA_INTERNALS__.fetchChannelData('__vexa_channel_fetch_data__', {'X-Channel-Data-Id': '${dataId}'})`,
        `${' '.repeat(16)}.then((response) => window.__VEXA_INTERNALS__.runCallback(${id}, { message: response, index: ${index} }))`,
        `${' '.repeat(16)}.catch(console.error)`,
      ].join('\n'),
    );
  }

  async sendEnd(id) {
    const channel = this.channels.get(id) ?? { nextIndex: 0 };
    await this.queueScript(`window.__VEXA_INTERNALS__.runCallback(${id}, {"end":true,"index":${channel.nextIndex}})`);
  }

  /** The channel-data protocol: a stored message, once, by its id header. */
  serveChannelData(method, url, headers) {
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS', 'Access-Control-Allow-Headers': '*' };
    if (method === 'OPTIONS') return { status: 200, headers: cors, body: Buffer.alloc(0) };
    const path = new URL(url).pathname;
    const header = Object.entries(headers).find(([k]) => k.toLowerCase() === 'x-channel-data-id')?.[1];
    const id = typeof header === 'string' && /^\+?[0-9]+$/.test(header) ? Number(header) : NaN;
    const data = path === '/fetch' && this.channelData.get(id);
    if (!data) return { status: 404, headers: {}, body: Buffer.alloc(0) };
    this.channelData.delete(id);
    return { status: 200, headers: { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' }, body: data };
  }

  /** Scripts run one after another, in the order they were sent. */
  queueScript(script) {
    this.scripts.push(script);
    const next = this._scriptQueue.then(() => this.run(script)).catch(() => {});
    this._scriptQueue = next;
    return next;
  }
}

// The scripted native side must answer as the shared fixtures say; the C++ command tests
// check the plug-in against the same files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadFixture } from '../support/fakeDevice.mjs';
import { NativeSide, channelFromArgs, nativeJson } from '../support/nativeSide.mjs';

/** Replaces "__CHANNEL__:<name>" by numbered channels, one per name. */
function withChannelIds(value, ids) {
  if (typeof value === 'string' && /^__CHANNEL__:[a-z]+$/.test(value)) {
    const name = value.slice('__CHANNEL__:'.length);
    if (!ids.has(name)) ids.set(name, 100 + ids.size);
    return `__CHANNEL__:${ids.get(name)}`;
  }
  if (Array.isArray(value)) return value.map((v) => withChannelIds(v, ids));
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, withChannelIds(v, ids)]));
  }
  return value;
}

for (const exchange of loadFixture('commands-standard')) {
  test(exchange.name, async () => {
    const native = new NativeSide();
    const ids = new Map();
    for (const [i, step] of exchange.steps.entries()) {
      const label = `step ${i}: ${step.cmd}`;
      const inner = withChannelIds(step.inner, ids);
      const before = new Map([...native.sent].map(([id, list]) => [id, list.length]));
      const outcome = await native.call(step.cmd, inner);
      if ('answer' in step) assert.deepEqual(outcome, { answer: step.answer }, label);
      else if ('error' in step) assert.deepEqual(outcome, { error: step.error }, label);
      else {
        assert.ok('error' in outcome, `${label}: fails`);
        assert.ok(outcome.error.startsWith(step.error_starts_with), `${label}: ${JSON.stringify(outcome.error)}`);
      }
      for (const [name, messages] of Object.entries(step.messages ?? {})) {
        const id = ids.get(name);
        const sent = (native.sent.get(id) ?? []).slice(before.get(id) ?? 0);
        assert.deepEqual(sent, messages, `${label}: messages on ${name}`);
      }
    }
  });
}

test('channel arguments are read as the bridge reads them', () => {
  const rows = [
    ['__CHANNEL__:7', { id: 7 }],
    ['__CHANNEL__:+7', { id: 7 }],
    ['__CHANNEL__:4294967295', { id: 4294967295 }],
    ['__CHANNEL__:', { error: 'Failed to parse channel ID: Invalid channel ID format: __CHANNEL__:' }],
    ['__CHANNEL__:-1', { error: 'Failed to parse channel ID: Invalid channel ID format: __CHANNEL__:-1' }],
    ['__CHANNEL__:4294967296', { error: 'Failed to parse channel ID: Invalid channel ID format: __CHANNEL__:4294967296' }],
    ['__CHANNEL__:7 ', { error: 'Failed to parse channel ID: Invalid channel ID format: __CHANNEL__:7 ' }],
    ['channel:7', { error: "Invalid channel value 'channel:7', expected a string in the '__CHANNEL__:ID' format" }],
  ];
  for (const [value, expected] of rows) assert.deepEqual(channelFromArgs({ channel: value }), expected, value);
  assert.match(channelFromArgs({ channel: 7 }).error, /^Failed to deserialize channel ID: /);
  assert.equal(channelFromArgs({}).error, "Missing channel argument 'channel'");
});

test('channel messages go inline below 8192 bytes of envelope and through the store from there', async () => {
  const native = new NativeSide();
  await native.call('subscribe_custom_events', { channel: '__CHANNEL__:3' });
  native.scripts.length = 0;
  // The envelope {"message":{"pad":"…"},"index":N} carries 30 bytes around the padding.
  const around = `{"message":${nativeJson({ pad: '' })},"index":0}`.length;
  await native.emitCustomEvent({ pad: 'x'.repeat(8191 - around) });
  await native.emitCustomEvent({ pad: 'x'.repeat(8192 - around) });
  const [inline, end1, fetched, end2] = native.scripts;
  const call = 'window.__VEXA_INTERNALS__.runCallback(3, ';
  assert.ok(inline.startsWith(`${call}{"message":{"pad":"x`), 'inline');
  assert.equal(inline.length, call.length + 8191 + 1, 'an 8191-byte envelope goes inline');
  assert.ok(inline.endsWith('"},"index":0})'));
  assert.equal(end1, `${call}{"end":true,"index":1})`);
  assert.equal(
    fetched,
    "window.__VEXA_INTERNALS__.fetchChannelData('__vexa_channel_fetch_data__', {'X-Channel-Data-Id': '1'})\n" +
      '                .then((response) => window.__VEXA_INTERNALS__.runCallback(3, { message: response, index: 1 }))\n' +
      '                .catch(console.error)',
    'an 8192-byte envelope goes through the store, the first one under id 1',
  );
  assert.equal(end2, `${call}{"end":true,"index":2})`);
  const url = 'http://vexa-channel.localhost/fetch';
  assert.equal(native.serveChannelData('GET', url, { 'x-channel-data-id': '1' }).status, 200);
  assert.equal(native.serveChannelData('GET', url, { 'x-channel-data-id': '1' }).status, 404, 'fetched once');
});

test('the four device-lending commands answer one at a time in arrival order', async () => {
  const native = new NativeSide();
  native.delay('quorvane.get_oversampling', 40);
  const order = [];
  const calls = [
    native.call('execute_device_command', { request: { command: { type: 'quorvane.get_oversampling' } } }).then(() => order.push('slow')),
    native.call('apply_param_change', { request: { param_id: 1, value: 0.5 } }).then(() => order.push('param')),
    native.call('get_gui_session_state', { request: { key: 'k' } }).then(() => order.push('session')),
  ];
  await Promise.all(calls);
  assert.deepEqual(order, ['session', 'slow', 'param']);
});

test('injected failures answer the given text the given number of times', async () => {
  const native = new NativeSide();
  native.fail('quorvane.get_active_preset', 'device is already in use', 1);
  const command = { request: { command: { type: 'quorvane.get_active_preset' } } };
  assert.deepEqual(await native.call('execute_device_command', command), { error: 'device is already in use' });
  assert.deepEqual(await native.call('execute_device_command', command), { answer: { ok: true, result: { preset_id: 'initial-state' } } });
  assert.deepEqual(native.commands(), ['quorvane.get_active_preset', 'quorvane.get_active_preset']);
});

/** The key structure of a JSON value: records by key, lists by their first element. */
function keyShape(value) {
  if (Array.isArray(value)) return [value.length > 0 ? keyShape(value[0]) : null];
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, keyShape(value[k])]));
  }
  return value === null ? 'null' : typeof value;
}

test('the telemetry generator sends events of the converter\'s shape', () => {
  const native = new NativeSide();
  const expected = keyShape(loadFixture('telemetry-standard'));
  const first = native.telemetrySnapshot();
  const second = native.telemetrySnapshot();
  assert.deepEqual(keyShape(first), expected);
  assert.equal(second.seq, first.seq + 1);
  assert.equal(second.clip_trace.channels[0][0].bucket_index, first.clip_trace.channels[0].at(-1).bucket_index + 1, 'buckets continue');
  assert.deepEqual(first.output.channels.map((c) => c.name), ['L', 'R']);
  assert.deepEqual(keyShape(native.telemetrySnapshot({ processing: { session_id: 2, state: 'bypassed' } })), expected);
});

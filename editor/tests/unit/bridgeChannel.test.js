import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BridgeChannel } from '../../src/bridge/bridgeChannel.js';

/** Timers run by hand; the console is recorded. */
function fakes() {
  const timers = [];
  const logs = [];
  return {
    timers,
    logs,
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    console: { warn: (m) => logs.push(['warn', m]), error: (m) => logs.push(['error', m]) },
    fire() {
      for (const t of timers.splice(0)) t.fn();
    },
  };
}

let nextId = 0;
class ScriptChannel {
  constructor(onmessage) {
    this.onmessage = onmessage;
    this.id = nextId++;
  }
  toIPC() {
    return `__CHANNEL__:${this.id}`;
  }
}

const vexaScope = (Channel = ScriptChannel) => ({ __VEXA_INTERNALS__: {}, Channel });

test('serialises to the underlying channel in the forms it offers, in order of preference', () => {
  const forms = [
    ['own JSON form', class { toJSON() { return '__CHANNEL__:json'; } id = 5; toIPC() { return 'ipc'; } }, '__CHANNEL__:json'],
    ['numeric id', class { id = 7; toIPC() { return 'ipc'; } }, '__CHANNEL__:7'],
    ['IPC text', class { id = '7'; toIPC() { return '__CHANNEL__:ipc'; } }, '__CHANNEL__:ipc'],
  ];
  for (const [name, Channel, expected] of forms) {
    const f = fakes();
    const channel = new BridgeChannel(() => {}, { scope: vexaScope(Channel), ...f });
    assert.equal(JSON.stringify({ channel }), JSON.stringify({ channel: expected }), name);
    assert.equal(f.timers.length, 0, `${name}: made at once`);
  }
  const f = fakes();
  const broken = new BridgeChannel(() => {}, { scope: vexaScope(class {}), ...f });
  assert.throws(() => JSON.stringify(broken), { message: 'Channel not properly initialized' });
});

test('before the underlying channel exists it sends its provisional id with a warning', () => {
  const f = fakes();
  const channel = new BridgeChannel(() => {}, { scope: { __VEXA_INTERNALS__: {} }, ...f });
  assert.match(channel.toJSON(), /^__CHANNEL__:pending_[0-9a-z]{9}$/);
  assert.equal(f.logs.length, 1);
  assert.match(f.logs[0][1], /^\[webview-bridge\] /);
});

test('waits 100 ms for a late Channel class or bridge, retries once each, then logs', () => {
  const cases = [
    { name: 'Channel appears', scope: { __VEXA_INTERNALS__: {} }, steps: [(s) => (s.Channel = ScriptChannel)], ready: true },
    { name: 'Channel never appears', scope: { __VEXA_INTERNALS__: {} }, steps: [() => {}], ready: false },
    { name: 'bridge appears', scope: {}, steps: [(s) => Object.assign(s, vexaScope())], ready: true },
    { name: 'bridge never appears', scope: {}, steps: [() => {}], ready: false },
    { name: 'bridge, then its Channel', scope: {}, steps: [(s) => (s.__VEXA_INTERNALS__ = {}), (s) => (s.Channel = ScriptChannel)], ready: true },
    { name: 'bridge without Channel', scope: {}, steps: [(s) => (s.__VEXA_INTERNALS__ = {}), () => {}], ready: false },
  ];
  for (const c of cases) {
    const f = fakes();
    const channel = new BridgeChannel(() => {}, { scope: c.scope, ...f });
    for (const step of c.steps) {
      assert.deepEqual(f.timers.map((t) => t.ms), [100], c.name);
      assert.equal(channel.ready, false, c.name);
      step(c.scope);
      f.fire();
    }
    assert.equal(channel.ready, c.ready, c.name);
    assert.equal(f.timers.length, 0, `${c.name}: no further retry`);
    const errors = f.logs.filter(([level]) => level === 'error');
    assert.equal(errors.length, c.ready ? 0 : 1, c.name);
    if (!c.ready) assert.match(errors[0][1], /^\[webview-bridge\] /);
  }
});

test('a handler set later reaches the underlying channel, also one made after a retry', () => {
  const f = fakes();
  const scope = { __VEXA_INTERNALS__: {} };
  const first = () => 'first';
  const second = () => 'second';
  const channel = new BridgeChannel(first, { scope, ...f });
  scope.Channel = ScriptChannel;
  channel.onmessage = second;
  f.fire();
  assert.equal(channel.onmessage, second);
  assert.equal(channel._channel.onmessage, second);
  const third = () => 'third';
  channel.onmessage = third;
  assert.equal(channel._channel.onmessage, third);
});

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ParamApplyQueue, createParamSender } from '../../src/logic/paramQueue.js';
import { DEFAULT_VALUES } from '../../src/logic/params.js';

const IDS = { inputGain: 1, outputGain: 2, saturation: 4, threshold: 5, dryWet: 7 };

/**
 * A native side whose answers are settled by the test: records when each request arrives
 * and lets the test answer them in any order.
 */
function scriptedNative() {
  /** @type {Array<{request: any, resolve: (v: unknown) => void, reject: (e: unknown) => void}>} */
  const pending = [];
  const arrived = [];
  return {
    arrived,
    pending,
    apply(request) {
      arrived.push(request);
      return new Promise((resolve, reject) => pending.push({ request, resolve, reject }));
    },
    /** Answers every request as it arrives, the first one only after `firstDelay` turns. */
    async drain() {
      for (let turns = 0; turns < 50; turns += 1) {
        const next = pending.shift();
        if (next) next.resolve({ ok: true, text: `text ${next.request.param_id}` });
        await Promise.resolve();
        await new Promise((r) => setImmediate(r));
      }
    },
  };
}

const describe = (r) => ('gesture' in r ? `${r.param_id}:${r.gesture}` : `${r.param_id}=${+r.value.toFixed(6)}`);

function pageState(values = { ...DEFAULT_VALUES }, ids = IDS) {
  const texts = {};
  let modified = false;
  return {
    values,
    texts,
    isModified: () => modified,
    getValues: () => values,
    storeLocalValues(partial) {
      Object.assign(values, partial);
      for (const key of Object.keys(partial)) delete texts[key];
      modified = true;
    },
    storeText(key, text) {
      texts[key] = text;
    },
    paramIdOf: (key) => (ids ? ids[key] : null),
  };
}

test('the queue starts each request after the previous one settled, even when it is slow', async () => {
  const native = scriptedNative();
  const queue = new ParamApplyQueue((r) => native.apply(r));
  const answers = [
    queue.enqueue(1, { value: 0.1 }),
    queue.enqueue(1, { value: 0.2 }),
    queue.enqueue(1, { gesture: 'end' }),
  ];
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(native.arrived.map(describe), ['1=0.1'], 'only the first request is out');

  // The first answer fails late: the chain goes on, and the failure resolves to nothing.
  native.pending.shift().reject(new Error('busy'));
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(native.arrived.map(describe), ['1=0.1', '1=0.2']);
  native.pending.shift().resolve({ text: 'b' });
  await new Promise((r) => setImmediate(r));
  native.pending.shift().resolve({ ok: true });
  assert.deepEqual(await Promise.all(answers), [undefined, { text: 'b' }, { ok: true }]);
  assert.deepEqual(native.arrived.map(describe), ['1=0.1', '1=0.2', '1:end']);
});

test('a request without a parameter id resolves at once and does not wait for the chain', async () => {
  const native = scriptedNative();
  const queue = new ParamApplyQueue((r) => native.apply(r));
  queue.enqueue(1, { value: 0.5 });
  assert.equal(await queue.enqueue(null, { value: 0.5 }), undefined);
  assert.equal(await queue.enqueue(undefined, { gesture: 'begin' }), undefined);
  assert.equal(native.arrived.length, 1);
});

test('a threshold drag step that moves saturation reaches the native side before its gesture end', async () => {
  // Saturation 6 dB, Threshold -12 dB; a knee-handle drag to threshold -3 dB moves both.
  const native = scriptedNative();
  const queue = new ParamApplyQueue((r) => native.apply(r));
  const state = pageState({ ...DEFAULT_VALUES, saturation: 0.5, threshold: 0.5 });
  const sender = createParamSender(queue, state);

  sender.sendGesture('saturation', 'begin');
  sender.sendGesture('threshold', 'begin');
  const step = sender.setSaturationThreshold(6, -3, null);
  sender.sendGesture('saturation', 'end');
  sender.sendGesture('threshold', 'end');
  await native.drain();
  await step;

  assert.deepEqual(native.arrived.map(describe), ['4:begin', '5:begin', '4=0.25', '5=0.875', '4:end', '5:end']);
  assert.deepEqual(state.texts, { saturation: 'text 4', threshold: 'text 5' });
  assert.equal(state.isModified(), true);
});

test('a double click on Threshold that moves Saturation sends begin, the defaults, end', async () => {
  const native = scriptedNative();
  const queue = new ParamApplyQueue((r) => native.apply(r));
  // Saturation 6 dB: the default threshold (-3 dB) pulls it to 3 dB.
  const state = pageState({ ...DEFAULT_VALUES, saturation: 0.5, threshold: 0.5 });
  const sender = createParamSender(queue, state);
  sender.sendGesture('threshold', 'begin');
  sender.setSaturationThreshold(6, -3, null);
  sender.sendGesture('threshold', 'end');
  await native.drain();
  assert.deepEqual(native.arrived.map(describe), ['5:begin', '4=0.25', '5=0.875', '5:end']);
});

test('only the values that moved are sent; both are stored and lose their texts', async () => {
  const native = scriptedNative();
  const queue = new ParamApplyQueue((r) => native.apply(r));
  const state = pageState({ ...DEFAULT_VALUES, saturation: 0.5, threshold: 0.5 });
  state.texts.saturation = '6.0 dB';
  state.texts.threshold = '-12.0 dB';
  const sender = createParamSender(queue, state);
  const done = sender.setSaturationThreshold(6, -9, null);
  assert.deepEqual(state.texts, {}, 'texts are removed at once');
  await native.drain();
  await done;
  assert.deepEqual(native.arrived.map(describe), ['5=0.625']);
  assert.deepEqual(state.texts, { threshold: 'text 5' });
});

test('nothing is sent while the parameter ids are unknown, but the values are kept', async () => {
  const native = scriptedNative();
  const queue = new ParamApplyQueue((r) => native.apply(r));
  const state = pageState({ ...DEFAULT_VALUES }, null);
  const sender = createParamSender(queue, state);
  sender.sendGesture('inputGain', 'begin');
  sender.setLocalValue('inputGain', 0.5);
  await sender.sendParamValue('inputGain', 0.5);
  await sender.setSaturationThreshold(3, -12, 'saturation');
  assert.equal(native.arrived.length, 0);
  assert.equal(state.values.inputGain, 0.5);
  assert.equal(state.values.saturation, 0.25);
});

test('a failed or textless answer leaves the page formatting the value itself', async () => {
  const answers = [Promise.reject(new Error('device busy')), Promise.resolve({ ok: true, text: '' })];
  const queue = new ParamApplyQueue(() => answers.shift());
  const state = pageState();
  const sender = createParamSender(queue, state);
  await sender.sendParamValue('dryWet', 0.5);
  await sender.sendParamValue('dryWet', 0.5);
  assert.deepEqual(state.texts, {});
});

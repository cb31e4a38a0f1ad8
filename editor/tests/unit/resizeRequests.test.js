import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createResizeRequester, draggedSize } from '../../src/app/resizeRequests.js';

test('one request in flight, the sizes in between dropped, the latest always sent last', async () => {
  const sent = [];
  const answers = [];
  let inFlight = 0;
  let most = 0;
  const requester = createResizeRequester((size) => {
    sent.push(size);
    inFlight += 1;
    most = Math.max(most, inFlight);
    return new Promise((resolve, reject) => answers.push(() => (inFlight--, size.width === 1001 ? reject(new Error('no')) : resolve()))).finally(() => {});
  });
  requester.want({ width: 1000, height: 500 });
  void requester.flush();
  for (let w = 1001; w <= 1010; w += 1) {
    requester.want({ width: w, height: 500 });
    void requester.flush(); // a flush while one runs only leaves the size pending
  }
  assert.equal(sent.length, 1);
  answers.shift()();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(sent.map((s) => s.width), [1000, 1010]);
  answers.shift()();
  await new Promise((r) => setImmediate(r));
  assert.equal(requester.inFlight(), false);
  assert.equal(most, 1);

  // A failed request does not stop the next one.
  requester.want({ width: 1001, height: 500 });
  void requester.flush();
  requester.want({ width: 1002, height: 500 });
  answers.shift()();
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(sent.map((s) => s.width), [1000, 1010, 1001, 1002]);
  answers.shift()();
});

test('dragged sizes are whole pixels and at least one each way', () => {
  const rows = [
    [{ width: 960, height: 480 }, 10.4, -20.6, { width: 970, height: 459 }],
    [{ width: 960, height: 480 }, -2000, -900, { width: 1, height: 1 }],
    [{ width: 960.5, height: 480 }, 0, 0, { width: 961, height: 480 }],
  ];
  for (const [start, dx, dy, want] of rows) assert.deepEqual(draggedSize(start, dx, dy), want);
});

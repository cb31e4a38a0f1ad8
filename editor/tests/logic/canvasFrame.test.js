import { test } from 'node:test';
import assert from 'node:assert/strict';

import { canvasDeltaMs, canvasFrameSize } from '../../src/logic/canvasFrame.js';

test('canvas sizes: floored CSS size, backing size by the pixel ratio, never below one pixel', () => {
  const cases = [
    [{ width: 400.7, height: 200.2 }, 1, { ratio: 1, cssWidth: 400, cssHeight: 200, width: 400, height: 200 }],
    [{ width: 400.7, height: 200.2 }, 1.25, { ratio: 1.25, cssWidth: 400, cssHeight: 200, width: 500, height: 250 }],
    [{ width: 333, height: 111 }, 1.5, { ratio: 1.5, cssWidth: 333, cssHeight: 111, width: 499, height: 166 }],
    [{ width: 0, height: -5 }, 2, { ratio: 2, cssWidth: 1, cssHeight: 1, width: 2, height: 2 }],
    [{ width: 100, height: 50 }, undefined, { ratio: 1, cssWidth: 100, cssHeight: 50, width: 100, height: 50 }],
    [{ width: 100, height: 50 }, 0, { ratio: 1, cssWidth: 100, cssHeight: 50, width: 100, height: 50 }],
    [{ width: 1, height: 1 }, 0.5, { ratio: 0.5, cssWidth: 1, cssHeight: 1, width: 1, height: 1 }],
    [{ width: NaN, height: 10 }, 1, { ratio: 1, cssWidth: 1, cssHeight: 10, width: 1, height: 10 }],
  ];
  for (const [desired, ratio, want] of cases) assert.deepEqual(canvasFrameSize(desired, ratio), want, JSON.stringify({ desired, ratio }));
});

test('frame interval: 0 for the first frame, clamped to 0..100 ms', () => {
  const cases = [[null, 5000, 0], [1000, 1016.5, 16.5], [1000, 1500, 100], [1000, 990, 0]];
  for (const [previous, now, want] of cases) assert.equal(canvasDeltaMs(previous, now), want);
});

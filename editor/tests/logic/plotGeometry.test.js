import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  axisLabelLayout,
  levelOfX,
  levelOfY,
  plotRect,
  rangeIndexOf,
  tickText,
  ticks,
  xOfLevel,
  yOfLevel,
  zoomRange,
} from '../../src/logic/plotGeometry.js';

test('ticks and their texts for each zoom range', () => {
  const cases = [
    [0, ['-24', '-12', '0', '+12']],
    [1, ['-12', '-6', '0', '+6']],
    [2, ['-6', '-3', '0', '+3']],
    [3, ['-3', '-1.5', '0', '+1.5']],
  ];
  for (const [index, texts] of cases) assert.deepEqual(ticks(zoomRange(index)).map(tickText), texts, `range ${index}`);
});

test('tick text rules', () => {
  const cases = [[0, '0'], [-0, '0'], [0.00009, '0'], [-0.00009, '0'], [2, '+2'], [-2, '-2'], [0.25, '+0.3'], [-7.5, '-7.5']];
  for (const [value, text] of cases) assert.equal(tickText(value), text, String(value));
});

test('range index: integer part, clamped; anything else is the widest range', () => {
  const cases = [[0, 0], [2.9, 2], [3, 3], [7, 3], [-1, 0], [-0.5, 0], [NaN, 0], [Infinity, 0], ['2', 0], [undefined, 0]];
  for (const [given, index] of cases) assert.equal(rangeIndexOf(given), index, String(given));
});

test('plot rectangle in device pixels', () => {
  assert.deepEqual(plotRect(800, 400, 2), { left: 80, right: 764, top: 36, bottom: 332 });
  assert.deepEqual(plotRect(800, 400, 1, { labels: false }), { left: 0, right: 782, top: 18, bottom: 366 });
  assert.deepEqual(plotRect(800, 400, 1, { toRightEdge: true }), { left: 40, right: 800, top: 18, bottom: 366 });
});

test('level and position mappings: clamped forwards, unclamped back', () => {
  const rect = { left: 40, right: 400, top: 18, bottom: 318 };
  const range = zoomRange(3); // -3 .. +1.5
  assert.equal(yOfLevel(-3, range, rect), 318);
  assert.equal(yOfLevel(1.5, range, rect), 18);
  assert.equal(yOfLevel(6, range, rect), 18, 'above the range: top edge');
  assert.equal(yOfLevel(-100, range, rect), 318, 'below the range: bottom edge');
  assert.equal(xOfLevel(-3, range, rect), 40);
  assert.equal(xOfLevel(9, range, rect), 400);
  for (const level of [-3, -1, 0, 1.5]) {
    assert.ok(Math.abs(levelOfY(yOfLevel(level, range, rect), range, rect) - level) < 1e-12);
    assert.ok(Math.abs(levelOfX(xOfLevel(level, range, rect), range, rect) - level) < 1e-12);
  }
  assert.ok(levelOfY(0, range, rect) > 1.5, 'above the plot reads beyond max');
  assert.ok(levelOfX(0, range, rect) < -3, 'left of the plot reads below min');
});

test('axis labels run from max to min with the end ticks pinned', () => {
  const layout = axisLabelLayout(252, zoomRange(0));
  assert.deepEqual(
    layout.map((l) => [l.text, l.y, l.anchor]),
    [
      ['+12', 18, 'top'],
      ['0', 18 + 200 / 3, 'middle'],
      ['-12', 18 + 400 / 3, 'middle'],
      ['-24', 218, 'bottom'],
    ],
  );
});

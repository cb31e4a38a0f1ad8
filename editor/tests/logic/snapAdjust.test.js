import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  SNAP_MENU_TARGETS,
  menuTargetText,
  proposeSnapAdjust,
  recentPeakDb,
  recordPeak,
  smoothstep,
  snapFrame,
} from '../../src/logic/snapAdjust.js';
import { unitFromNormalized } from '../../src/logic/params.js';
import { snapshot } from './support/fixtures.js';

const values = (saturationDb, thresholdDb) => ({ saturation: saturationDb / 12, threshold: (thresholdDb + 24) / 24 });
const inDb = (p) => ({
  inputGain: +unitFromNormalized('inputGain', p.inputGain).toFixed(9),
  saturation: +unitFromNormalized('saturation', p.saturation).toFixed(9),
  threshold: +unitFromNormalized('threshold', p.threshold).toFixed(9),
});

test('proposal: the loudest peak lands the target above full scale, the knee keeps its shape', () => {
  // peak, saturation, threshold, target -> Input Gain, Saturation, Threshold (dB), or null
  const cases = [
    ['too quiet', -18, 0, -3, 3, null],
    ['silence', -120, 0, -3, 3, null],
    ['NaN peak', NaN, 0, -3, 3, null],
    ['no saturation: no ratio', -6, 0, -3, 3, { inputGain: 9, saturation: 0, threshold: -3 }],
    ['saturation above the target keeps the ratio', -1, 9, -9, 3, { inputGain: 1, saturation: 3, threshold: -3 }],
    ['saturation below the target stays', -10, 2, -8, 6, { inputGain: 14, saturation: 2, threshold: -8 }],
    ['ratio held at 1:3', -12, 4, -12, 1, { inputGain: 12, saturation: 1, threshold: -3 }],
    ['quiet input clamps the gain', -17.5, 0, -3, 6, { inputGain: 23.5, saturation: 0, threshold: -3 }],
    ['a peak of -40 dB is below the floor', -40, 0, -3, 6, null],
    ['gain clamped to -12 dB', 20, 0, -3, 3, { inputGain: -12, saturation: 0, threshold: -3 }],
    ['target 0 with saturation: threshold to 0 dB', -6, 4, -8, 0, { inputGain: 6, saturation: 0, threshold: 0 }],
    ['target 0 without saturation', -6, 0, -3, 0, { inputGain: 6, saturation: 0, threshold: -3 }],
    ['threshold at 0 dB: no ratio', -6, 6, 0, 3, { inputGain: 6, saturation: 3, threshold: 0 }],
  ];
  for (const [what, peak, sat, thr, target, want] of cases) {
    const p = proposeSnapAdjust(peak, values(sat, thr), target);
    assert.deepEqual(p === null ? null : inDb(p), want, what);
  }
  // Above the floor the gain reaches +36 dB only with a target beyond the menu's.
  assert.deepEqual(inDb(proposeSnapAdjust(-17.9, values(0, -3), 40)), { inputGain: 36, saturation: 0, threshold: -3 });
  assert.deepEqual(inDb(proposeSnapAdjust(-6, values(0, -3))), { inputGain: 9, saturation: 0, threshold: -3 }, 'default target 3 dB');
});

test('peak history keeps four seconds of current snapshots, loudest channel first', () => {
  let history = [];
  history = recordPeak(history, snapshot({ inputPeaks: [-9, -3] }), 0);
  history = recordPeak(history, null, 500);
  history = recordPeak(history, snapshot({ inputPeaks: [-20, -30] }), 1000);
  history = recordPeak(history, { input: { peak_db: NaN } }, 1500);
  assert.deepEqual(history, [{ receivedAt: 0, peakDb: -3 }, { receivedAt: 1000, peakDb: -20 }]);
  assert.equal(recentPeakDb(history, 4000), -3, 'exactly four seconds old still counts');
  assert.equal(recentPeakDb(history, 4001), -20);
  assert.equal(recentPeakDb(history, 5001), -120, 'nothing left');
  history = recordPeak(history, snapshot({ state: 'bypassed', inputPeaks: [-12, -12] }), 4500);
  assert.deepEqual(history, [{ receivedAt: 1000, peakDb: -20 }, { receivedAt: 4500, peakDb: -12 }], 'pruned on append; bypassed counts');
});

test('the eased apply: smoothstep from the values reached to the proposal', () => {
  for (const [p, e] of [[0, 0], [0.25, 0.15625], [0.5, 0.5], [0.75, 0.84375], [1, 1]]) assert.equal(smoothstep(p), e);
  const from = { inputGain: 0.25, saturation: 0, threshold: 0.875 };
  const to = { inputGain: 0.5, saturation: 0.25, threshold: 0.75 };
  const frames = [0, 50, 100, 199, 200, 260].map((t) => snapFrame(from, to, 1000, 1000 + t));
  assert.deepEqual(frames.map((f) => f.done), [false, false, false, false, true, true]);
  assert.deepEqual(frames[0].values, from);
  assert.equal(frames[2].values.saturation, 0.125);
  assert.deepEqual(frames[4].values, to, 'the last frame is the proposal itself');
  // Values move monotonically towards the proposal.
  const gains = frames.map((f) => f.values.inputGain);
  assert.ok(gains.every((g, i) => i === 0 || g >= gains[i - 1]));
});

test('menu targets', () => {
  assert.deepEqual(SNAP_MENU_TARGETS.map((t) => [t.label, menuTargetText(t.targetReductionDb)]), [
    ['Subtle', '-1 dB GR'],
    ['Normal', '-3 dB GR'],
    ['Aggressive', '-6 dB GR'],
  ]);
});

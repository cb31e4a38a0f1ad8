import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  KEPT_BUCKETS,
  columnLayout,
  columnSpans,
  createWaveformHistory,
  currentBucket,
  extrapolatedBucket,
  ingestSnapshot,
  leaveActive,
  visibleColumns,
} from '../../src/logic/waveformHistory.js';
import { computeReduction } from '../../src/logic/meters.js';
import { curveSettingsFromSnapshot } from '../../src/logic/telemetry.js';
import { zoomRange } from '../../src/logic/plotGeometry.js';
import { buckets, snapshot } from './support/fixtures.js';

const PERIOD = 1000 / 120;

test('anchor and extrapolation between snapshots', () => {
  const h = createWaveformHistory();
  assert.equal(extrapolatedBucket(h, 0), null);
  assert.equal(visibleColumns(h, 0), null, 'no anchor, nothing to draw');

  ingestSnapshot(h, snapshot({ trace: [buckets(100, 4), buckets(100, 4)] }), 1000);
  assert.deepEqual(h.anchor, { bucketIndex: 103, receivedAtMs: 1000 });
  // cases: time after the anchor -> extrapolated, shown
  const cases = [
    [0, 103, 103],
    [PERIOD - 0.01, 103, 103],
    [PERIOD, 104, 104],
    [8 * PERIOD, 111, 111],
    [20 * PERIOD, 123, 111],
    [-50, 103, 103],
  ];
  for (const [dt, e, g] of cases) {
    assert.equal(extrapolatedBucket(h, 1000 + dt), e, `extrapolated at +${dt}`);
    assert.equal(currentBucket(h, 1000 + dt), g, `shown at +${dt}`);
  }
});

test('the next snapshot keeps the clock when it is close and pulls it back when it ran ahead', () => {
  // case: ms after the first snapshot, next buckets -> new anchor
  const cases = [
    ['clock ahead of the data is kept', 6 * PERIOD, buckets(104, 1), 109],
    ['data ahead of the clock', 2 * PERIOD, buckets(104, 6), 109],
    ['clock 8 ahead is kept', 12 * PERIOD, buckets(104, 4), 115],
    ['clock more than 8 ahead falls back', 13 * PERIOD, buckets(104, 4), 107],
  ];
  for (const [what, dt, next, anchor] of cases) {
    const h = createWaveformHistory();
    ingestSnapshot(h, snapshot({ trace: [buckets(100, 4), []] }), 0);
    ingestSnapshot(h, snapshot({ trace: [next, []] }), dt + 0.001);
    assert.equal(h.anchor?.bucketIndex, anchor, what);
  }
});

test('a newer session clears the history; leaving the active status does too', () => {
  const h = createWaveformHistory();
  ingestSnapshot(h, snapshot({ session: 1, trace: [buckets(0, 10), buckets(0, 10)] }), 0);
  ingestSnapshot(h, snapshot({ session: 2, trace: [buckets(500, 2), []] }), 10);
  assert.deepEqual([...h.channels[0].keys()], [500, 501]);
  assert.equal(h.channels[1].size, 0);
  assert.deepEqual(h.anchor, { bucketIndex: 501, receivedAtMs: 10 });

  leaveActive(h, snapshot({ session: 3 }));
  assert.deepEqual([h.channels[0].size, h.anchor, h.newest, h.sessionId], [0, null, null, 3]);
  leaveActive(h, null);
  assert.equal(h.sessionId, 0);
});

test('a snapshot without usable bucket indices changes only the session', () => {
  const h = createWaveformHistory();
  ingestSnapshot(h, snapshot({ trace: [buckets(0, 3), []] }), 0);
  ingestSnapshot(h, snapshot({ trace: [[{ bucket_index: 'x', original_db: 0 }, { original_db: 0 }], [{ bucket_index: NaN }]] }), 5);
  assert.deepEqual(h.anchor, { bucketIndex: 2, receivedAtMs: 0 });
  assert.equal(h.channels[0].size, 3);
});

test('bucket rate: 60 Hz doubles the period; zero or less keeps the previous one', () => {
  const h = createWaveformHistory();
  ingestSnapshot(h, snapshot({ bucketHz: 60, trace: [buckets(0, 1), []] }), 0);
  assert.equal(extrapolatedBucket(h, 16.6), 0);
  assert.equal(extrapolatedBucket(h, 16.7), 1);
  ingestSnapshot(h, snapshot({ bucketHz: 0, trace: [buckets(1, 1), []] }), 1000);
  ingestSnapshot(h, snapshot({ bucketHz: -5, trace: [buckets(2, 1), []] }), 1000);
  assert.ok(Math.abs(h.periodMs - 1000 / 60) < 1e-12);
});

test('history older than 1440 buckets is dropped per channel', () => {
  const h = createWaveformHistory();
  ingestSnapshot(h, snapshot({ trace: [buckets(0, 200), buckets(0, 200)] }), 0);
  ingestSnapshot(h, snapshot({ trace: [buckets(1500, 40), []] }), 10);
  const oldest = 1539 - KEPT_BUCKETS + 1;
  assert.equal(Math.min(...h.channels[0].keys()), oldest);
  assert.equal(Math.min(...h.channels[1].keys()), oldest, 'the other channel is cut to the same window');
  assert.equal(h.channels[1].size, 200 - oldest);
});

test('columns: the louder channel per bucket, the left on a tie, empty where none', () => {
  const h = createWaveformHistory();
  const left = [{ bucket_index: 10, original_db: -6 }, { bucket_index: 11, original_db: -3 }, { bucket_index: 12, original_db: -9 }];
  const right = [{ bucket_index: 10, original_db: -2 }, { bucket_index: 11, original_db: -3 }, { bucket_index: 13, original_db: -1 }];
  ingestSnapshot(h, snapshot({ trace: [left, right] }), 0);
  const columns = visibleColumns(h, 0);
  assert.equal(columns.length, 720);
  const tail = columns.slice(-5);
  assert.equal(tail[0], null, 'bucket 9 has no record');
  assert.equal(tail[1].originalDb, -2, 'right is louder');
  assert.equal(tail[2], h.channels[0].get(11), 'tie: left');
  assert.equal(tail[3].originalDb, -9, 'only left');
  assert.equal(tail[4].originalDb, -1, 'only right');
});

test('column spans: output, soft and hard stacked; zoom clamps to the plot', () => {
  const rect = { left: 0, right: 719, top: 0, bottom: 360 };
  const curve = curveSettingsFromSnapshot({ curve_params: { clip_type: 1, saturation_db: 6, threshold_db: -12 } });
  const loud = computeReduction(6, curve);
  const wide = columnSpans(loud, zoomRange(0), rect);
  assert.ok(wide.output && wide.soft && wide.hard);
  assert.equal(wide.output.bottom, 360);
  assert.equal(wide.soft.bottom, wide.output.top);
  assert.equal(wide.hard.bottom, wide.soft.top);

  // At [-3, +1.5] everything above +1.5 dB is held at the top edge: the hard part, above
  // +6 dB, has no height left, and the soft part reaches the top.
  const zoomed = columnSpans(loud, zoomRange(3), rect);
  assert.equal(zoomed.hard, null);
  assert.deepEqual(zoomed.soft, { top: 0, bottom: 120 });
  // Zero output at the bottom of a narrow range and below the knee: no soft or hard part.
  const quiet = columnSpans(computeReduction(-40, curve), zoomRange(3), rect);
  assert.deepEqual(quiet, { output: null, soft: null, hard: null });

  assert.deepEqual(columnLayout({ left: 0, right: 719 }, 2), { step: 1, width: 3 });
  assert.deepEqual(columnLayout({ left: 10, right: 10 }, 1), { step: 1 / 719, width: 1 + 1 / 719 });
});

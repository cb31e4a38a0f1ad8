import { useEffect, useRef, useState } from 'preact/hooks';
import { useAnimatedCanvas } from './AnimatedCanvas.js';
import { plotRect, tickText, ticks, yOfLevel, zoomRange } from '../logic/plotGeometry.js';
import { columnLayout, columnSpans, createWaveformHistory, ingestSnapshot, leaveActive, visibleColumns } from '../logic/waveformHistory.js';

export const PLOT_BACKGROUND = '#1c1c21';
export const COLORS = Object.freeze({ output: '#2fbec4', hard: '#f25a42', soft: '#e1b84b' });
export const STATUS_TEXTS = Object.freeze({ bypassed: 'Bypassed', inactive: 'Audio inactive' });
export const LABEL_FONT_STACK = 'Inter, "Noto Sans JP", sans-serif';

/**
 * The grid lines and tick texts both canvases share.
 * @param {CanvasRenderingContext2D} ctx
 */
function drawLevelLines(ctx, range, rect, r, labels) {
  for (const value of ticks(range)) {
    const y = Math.round(yOfLevel(value, range, rect)) + 0.5;
    const zero = Math.abs(value) < 1e-4;
    ctx.strokeStyle = zero ? '#d7dce2' : '#4e5963';
    ctx.lineWidth = zero ? 1.5 * r : r;
    ctx.beginPath();
    ctx.moveTo(rect.left, y);
    ctx.lineTo(rect.right, y);
    ctx.stroke();
    if (labels) {
      ctx.fillStyle = '#a1a1aa';
      ctx.font = `400 ${11 * r}px ${LABEL_FONT_STACK}`;
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      ctx.fillText(tickText(value), rect.left - 8 * r, y);
    }
  }
}

/**
 * The scrolling history of the clipper's work: one column per clip-trace bucket, output in
 * teal, soft-clipped part in yellow, hard-clipped part in red.
 * @param {{ telemetryStore: import('../logic/telemetry.js').TelemetryStore, showYAxisLabels?: boolean, rangeIndex?: number }} props
 */
export function WaveformView({ telemetryStore, showYAxisLabels = true, rangeIndex = 0 }) {
  const history = useRef(createWaveformHistory()).current;
  const [status, setStatus] = useState(() => telemetryStore.getStatus());
  const view = useRef({ status, rangeIndex, labels: showYAxisLabels });
  view.current = { status, rangeIndex, labels: showYAxisLabels };

  const { canvasRef, containerRef, invalidate } = useAnimatedCanvas(({ ctx, width, height, ratio: r, now }) => {
    const { status: s, rangeIndex: index, labels } = view.current;
    const range = zoomRange(index);
    const rect = plotRect(width, height, r, { labels, toRightEdge: true });
    ctx.clearRect(0, 0, width, height);
    ctx.fillStyle = PLOT_BACKGROUND;
    ctx.fillRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);

    drawLevelLines(ctx, range, rect, r, labels);
    const columns = s === 'active' ? visibleColumns(history, now) : null;
    if (columns) drawColumns(ctx, columns, range, rect, r);

    if (s !== 'active') {
      ctx.fillStyle = 'rgba(28, 28, 33, 0.72)';
      ctx.fillRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
      ctx.fillStyle = '#d7dce2';
      ctx.font = `600 ${13 * r}px ${LABEL_FONT_STACK}`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(STATUS_TEXTS[s] ?? STATUS_TEXTS.inactive, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      return false;
    }
    // Between snapshots the history scrolls by the clock.
    return columns !== null;
  });

  useEffect(() => {
    let last = telemetryStore.getActiveSnapshot();
    let lastStatus = telemetryStore.getStatus();
    if (last) ingestSnapshot(history, last, performance.now());
    const update = () => {
      const next = telemetryStore.getStatus();
      if (next === 'active') {
        const snapshot = telemetryStore.getActiveSnapshot();
        if (snapshot && snapshot !== last) ingestSnapshot(history, snapshot, performance.now());
        last = snapshot;
      } else if (lastStatus === 'active' || last !== null) {
        leaveActive(history, telemetryStore.getSnapshot());
        last = null;
      }
      lastStatus = next;
      setStatus(next);
      invalidate();
    };
    return telemetryStore.subscribe(update);
  }, [telemetryStore]);

  useEffect(() => invalidate(), [rangeIndex, status, showYAxisLabels]);

  return (
    <div class="waveform-view" ref={containerRef} data-testid="waveform-view" data-status={status}>
      <canvas ref={canvasRef} class="waveform-canvas" data-testid="waveform-canvas" />
      {status === 'active' ? (
        <div class="waveform-legend" aria-hidden="true">
          <span class="legend-item">
            <span class="legend-swatch" style={{ background: COLORS.hard }} />
            hard clipped
          </span>
          <span class="legend-item">
            <span class="legend-swatch" style={{ background: COLORS.soft }} />
            soft clipped
          </span>
          <span class="legend-item">
            <span class="legend-swatch" style={{ background: COLORS.output }} />
            output
          </span>
        </div>
      ) : null}
    </div>
  );
}

/**
 * The visible columns as three paths: output first, then hard, then soft on top.
 * @param {CanvasRenderingContext2D} ctx
 * @param {Array<import('../logic/meters.js').ReductionRecord | null>} columns
 */
function drawColumns(ctx, columns, range, rect, r) {
  const { step, width } = columnLayout(rect, r);
  const output = new Path2D();
  const hard = new Path2D();
  const soft = new Path2D();
  let any = false;
  for (let k = 0; k < columns.length; k += 1) {
    const record = columns[k];
    if (!record) continue;
    const x = rect.left + k * step - width / 2;
    const spans = columnSpans(record, range, rect);
    if (spans.output) output.rect(x, spans.output.top, width, spans.output.bottom - spans.output.top);
    if (spans.hard) hard.rect(x, spans.hard.top, width, spans.hard.bottom - spans.hard.top);
    if (spans.soft) soft.rect(x, spans.soft.top, width, spans.soft.bottom - spans.soft.top);
    any = true;
  }
  if (!any) return;
  ctx.save();
  ctx.beginPath();
  ctx.rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  ctx.clip();
  ctx.fillStyle = COLORS.output;
  ctx.fill(output);
  ctx.fillStyle = COLORS.hard;
  ctx.fill(hard);
  ctx.fillStyle = COLORS.soft;
  ctx.fill(soft);
  ctx.restore();
}

export { drawLevelLines };

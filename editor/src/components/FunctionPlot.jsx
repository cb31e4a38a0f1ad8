import { useEffect, useRef, useState } from 'preact/hooks';
import { useAnimatedCanvas } from './AnimatedCanvas.js';
import { LABEL_FONT_STACK, PLOT_BACKGROUND } from './WaveformView.jsx';
import { plotRect, rangeIndexOf, tickText, ticks, xOfLevel, yOfLevel, zoomRange, ZOOM_RANGES } from '../logic/plotGeometry.js';
import {
  curvePoints,
  grabsHandle,
  markerPoint,
  markerTarget,
  MARKER_FLOOR_DB,
  plotCurveSettings,
  settingsFromPointer,
  stepMarker,
  usableHandle,
} from '../logic/transferPlot.js';

/**
 * Output level against input level for the current curve, with a handle at the knee that
 * sets Threshold and Saturation together, and a dot that follows the input peak.
 * @param {{ values: import('../logic/params.js').ParamValues, telemetryStore: import('../logic/telemetry.js').TelemetryStore,
 *           showYAxisLabels?: boolean, disabled?: boolean, rangeIndex?: number, onRangeIndexChange?: (index: number) => void,
 *           onBegin?: (curveIndex: number) => void, onChange?: (saturationDb: number, thresholdDb: number, priority: 'saturation' | null) => void,
 *           onEnd?: (curveIndex: number) => void }} props
 */
export function FunctionPlot({ values, telemetryStore, showYAxisLabels = true, disabled = false, rangeIndex, onRangeIndexChange, onBegin, onChange, onEnd }) {
  const [ownIndex, setOwnIndex] = useState(0);
  const index = rangeIndexOf(rangeIndex ?? ownIndex);
  const setIndex = (/** @type {number} */ next) => (onRangeIndexChange ? onRangeIndexChange(next) : setOwnIndex(next));
  const curve = plotCurveSettings(values);
  const range = zoomRange(index);

  const live = useRef({ curve, range, labels: showYAxisLabels, ratio: 1, rect: plotRect(1, 1, 1), displayed: MARKER_FLOOR_DB, target: MARKER_FLOOR_DB, dragging: false, pointerId: -1 });
  Object.assign(live.current, { curve, range, labels: showYAxisLabels });

  // Grid, texts, curve and handle change only with the settings; while the dot moves they
  // are copied from this layer instead of being drawn again.
  const layer = useRef(/** @type {{ canvas: HTMLCanvasElement | null, key: string }} */ ({ canvas: null, key: '' })).current;
  const { canvasRef, containerRef, invalidate } = useAnimatedCanvas(({ ctx, width, height, ratio: r, deltaMs, fontLoads }) => {
    const p = live.current;
    const step = stepMarker(p.displayed, p.target, deltaMs);
    p.displayed = step.level;
    p.ratio = r;
    const rect = plotRect(width, height, r, { labels: p.labels });
    p.rect = rect;
    drawPlot(ctx, width, height, r, rect, p, layer, fontLoads);
    return step.moving;
  });

  // The device reports the input peak before Input Gain; the dot sits at the clipper's input.
  useEffect(() => {
    const retarget = () => {
      live.current.target = markerTarget(telemetryStore.getActiveSnapshot(), values.inputGain);
      invalidate();
    };
    retarget();
    return telemetryStore.subscribe(retarget);
  }, [telemetryStore, values.inputGain]);

  useEffect(() => invalidate(), [index, values, showYAxisLabels]);

  /** @param {PointerEvent} e */
  const devicePoint = (e) => {
    const box = /** @type {HTMLCanvasElement} */ (e.currentTarget).getBoundingClientRect();
    const r = live.current.ratio;
    return { x: (e.clientX - box.left) * r, y: (e.clientY - box.top) * r };
  };
  /** @param {{x: number, y: number}} pt */
  const nearHandle = (pt) => {
    const p = live.current;
    const h = usableHandle(p.curve, p.range);
    if (!h) return false;
    const hx = xOfLevel(h.x, p.range, p.rect);
    const hy = yOfLevel(h.y, p.range, p.rect);
    return grabsHandle(Math.hypot(pt.x - hx, pt.y - hy), p.ratio);
  };

  const down = (/** @type {PointerEvent} */ e) => {
    if (disabled || e.button !== 0) return;
    if (!nearHandle(devicePoint(e))) return;
    const p = live.current;
    p.dragging = true;
    p.pointerId = e.pointerId;
    try {
      /** @type {HTMLCanvasElement} */ (e.currentTarget).setPointerCapture(e.pointerId);
    } catch {
      // The drag still follows moves over the canvas.
    }
    /** @type {HTMLCanvasElement} */ (e.currentTarget).style.cursor = 'grabbing';
    onBegin?.(p.curve.curveIndex);
  };
  const move = (/** @type {PointerEvent} */ e) => {
    const p = live.current;
    const el = /** @type {HTMLCanvasElement} */ (e.currentTarget);
    const pt = devicePoint(e);
    if (!p.dragging) {
      el.style.cursor = !disabled && nearHandle(pt) ? 'grab' : 'default';
      return;
    }
    if (e.pointerId !== p.pointerId) return;
    el.style.cursor = 'grabbing';
    const next = settingsFromPointer(pt, p.curve, p.range, p.rect);
    onChange?.(next.saturationDb, next.thresholdDb, next.priority);
  };
  const end = (/** @type {PointerEvent} */ e, released) => {
    const p = live.current;
    if (!p.dragging || e.pointerId !== p.pointerId) return;
    p.dragging = false;
    const el = /** @type {HTMLCanvasElement} */ (e.currentTarget);
    if (released) {
      try {
        el.releasePointerCapture(e.pointerId);
      } catch {
        // The capture may already be gone.
      }
      el.style.cursor = 'grab';
    }
    onEnd?.(p.curve.curveIndex);
  };

  return (
    <div class={`function-plot${showYAxisLabels ? ' has-labels' : ''}`} data-testid="function-plot" data-range-index={index}>
      <div class="function-plot-canvas" ref={containerRef}>
        <canvas
          ref={canvasRef}
          data-testid="plot-canvas"
          onPointerDown={down}
          onPointerMove={move}
          onPointerUp={(e) => end(e, true)}
          onPointerCancel={(e) => end(e, false)}
        />
      </div>
      <div class="plot-zoom" style={{ left: `${showYAxisLabels ? 44 : 4}px` }}>
        <button type="button" class="neo-button plot-zoom-button" aria-label="Zoom out" title="Zoom out" disabled={index === 0 || disabled} onClick={() => setIndex(index - 1)}>
          -
        </button>
        <button
          type="button"
          class="neo-button plot-zoom-button"
          aria-label="Zoom in"
          title="Zoom in"
          disabled={index === ZOOM_RANGES.length - 1}
          onClick={() => setIndex(index + 1)}
        >
          +
        </button>
      </div>
      <div class="plot-in-caption" style={showYAxisLabels ? { left: '40px', right: '18px' } : { left: 0, right: 0 }} aria-hidden="true">
        IN
      </div>
    </div>
  );
}

/**
 * @param {CanvasRenderingContext2D} ctx
 * @param {import('../logic/plotGeometry.js').PlotRect} rect
 * @param {{ canvas: HTMLCanvasElement | null, key: string }} layer
 * @param {number} fontLoads
 */
function drawPlot(ctx, width, height, r, rect, p, layer, fontLoads) {
  const { range, curve } = p;
  const key = JSON.stringify([width, height, r, range, curve, p.labels, fontLoads]);
  if (layer.key !== key || !layer.canvas) {
    layer.canvas ??= document.createElement('canvas');
    layer.canvas.width = width;
    layer.canvas.height = height;
    const lctx = /** @type {CanvasRenderingContext2D} */ (layer.canvas.getContext('2d'));
    drawStatic(lctx, width, height, r, rect, p);
    layer.key = key;
  }
  ctx.clearRect(0, 0, width, height);
  ctx.drawImage(layer.canvas, 0, 0);

  const marker = markerPoint(p.displayed, curve, range);
  if (marker) {
    ctx.beginPath();
    ctx.arc(xOfLevel(marker.x, range, rect), yOfLevel(marker.y, range, rect), 5 * r, 0, Math.PI * 2);
    ctx.fillStyle = '#2fbec4';
    ctx.fill();
  }
}

/**
 * The plot without its dot.
 * @param {CanvasRenderingContext2D} ctx
 * @param {import('../logic/plotGeometry.js').PlotRect} rect
 */
function drawStatic(ctx, width, height, r, rect, p) {
  const { range, curve } = p;
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = PLOT_BACKGROUND;
  ctx.fillRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);

  ctx.strokeStyle = '#6f8195';
  ctx.lineWidth = 1;
  ctx.beginPath();
  const all = ticks(range);
  for (const value of all) {
    const x = Math.round(xOfLevel(value, range, rect)) + 0.5;
    const y = Math.round(yOfLevel(value, range, rect)) + 0.5;
    ctx.moveTo(x, rect.top);
    ctx.lineTo(x, rect.bottom);
    ctx.moveTo(rect.left, y);
    ctx.lineTo(rect.right, y);
  }
  ctx.stroke();

  ctx.fillStyle = '#a1a1aa';
  ctx.font = `400 ${11 * r}px ${LABEL_FONT_STACK}`;
  all.forEach((value, i) => {
    const text = tickText(value);
    const x = xOfLevel(value, range, rect);
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(text, (i === all.length - 1 ? Math.min(x, rect.right - 14 * r) : x) + 2 * r, rect.bottom + 6 * r);
    if (p.labels) {
      ctx.textAlign = 'right';
      ctx.textBaseline = i === all.length - 1 ? 'top' : i === 0 ? 'bottom' : 'middle';
      ctx.fillText(text, rect.left - 8 * r, yOfLevel(value, range, rect));
    }
  });

  ctx.strokeStyle = '#f0f4f7';
  ctx.lineWidth = 3 * r;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  curvePoints(curve, range).forEach((pt, i) => {
    const x = xOfLevel(pt.inputDb, range, rect);
    const y = yOfLevel(pt.outputDb, range, rect);
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  });
  ctx.stroke();

  const handle = usableHandle(curve, range);
  if (handle) {
    ctx.beginPath();
    ctx.arc(xOfLevel(handle.x, range, rect), yOfLevel(handle.y, range, rect), 8 * r, 0, Math.PI * 2);
    ctx.fillStyle = '#24242b';
    ctx.fill();
    ctx.strokeStyle = '#70ffdd';
    ctx.lineWidth = 2.1 * r;
    ctx.stroke();
  }
}

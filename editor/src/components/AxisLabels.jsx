import { axisLabelLayout, zoomRange } from '../logic/plotGeometry.js';

/**
 * The tick texts of the current range as a column of elements beside a canvas.
 * @param {{ height: number, side?: 'left' | 'right', rangeIndex?: number }} props
 */
export function AxisLabels({ height, side = 'right', rangeIndex = 0 }) {
  const layout = axisLabelLayout(height, zoomRange(rangeIndex));
  return (
    <div class={`axis-labels axis-labels-${side} font-mono`} style={{ height: `${height}px` }} aria-hidden="true" data-testid="axis-labels">
      {layout.map((tick) => (
        <span key={tick.text} class={`axis-label axis-label-${tick.anchor}`} style={{ top: `${tick.y}px` }}>
          {tick.text}
        </span>
      ))}
    </div>
  );
}

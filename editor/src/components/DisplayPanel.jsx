import { useElementSize } from './useElementSize.js';

/**
 * The upper panel: transfer plot, waveform, axis labels and reduction meter side by side,
 * all as high as the panel's inner height less 16 px.
 * @param {{ plot?: (h: number) => any, waveform?: (h: number) => any, axisLabels?: (h: number) => any, reductionMeter?: (h: number) => any }} props
 */
export function DisplayPanel({ plot, waveform, axisLabels, reductionMeter }) {
  const [ref, size] = useElementSize();
  const h = Math.max(1, size.height - 16);
  const style = { height: `${h}px` };
  return (
    <section class="display-panel neo-panel" ref={ref} data-testid="display-panel">
      <div class="display-out-caption" aria-hidden="true">
        OUT
      </div>
      <div class="display-plot" style={style} data-testid="plot-cell">
        {plot?.(h)}
      </div>
      <div class="display-waveform" style={style} data-testid="waveform-cell">
        {waveform?.(h)}
      </div>
      <div class="display-axis" style={style} data-testid="axis-cell">
        {axisLabels?.(h)}
      </div>
      <div class="display-reduction" style={style} data-testid="reduction-cell">
        {reductionMeter?.(h)}
      </div>
    </section>
  );
}

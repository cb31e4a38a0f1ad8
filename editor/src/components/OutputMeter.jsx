import { maxPeakText, outputMeterPercent } from '../logic/meters.js';

const ZERO_DB_PERCENT = outputMeterPercent(0);

/**
 * Output level per channel: RMS and peak bars, the hold line, the held maximum and a clip
 * latch. Clicking a readout or a clip button resets both latches.
 * @param {{ left: import('../logic/meters.js').OutputMeterState, right: import('../logic/meters.js').OutputMeterState, onReset: () => void }} props
 */
export function OutputMeter({ left, right, onReset }) {
  const channels = /** @type {const} */ ([
    ['L', left],
    ['R', right],
  ]);
  return (
    <div class="output-meter neo-panel-inset" data-testid="output-meter">
      <div class="output-meter-head">
        <span class="output-meter-title font-title">Output</span>
        <div class="output-meter-readouts">
          {channels.map(([name, m]) => (
            <button
              type="button"
              key={name}
              class={`output-readout font-mono${m.clipped ? ' is-clipped' : ''}`}
              data-testid={`readout-${name}`}
              onClick={onReset}
            >
              <span class="output-readout-channel">{name}</span>
              <span class="output-readout-value">{maxPeakText(m.maxPeak)}</span>
              <span class="output-readout-unit">dB</span>
            </button>
          ))}
        </div>
      </div>
      {channels.map(([name, m]) => (
        <div class="output-meter-row" key={name}>
          <span class="output-meter-channel font-title">{name}</span>
          <div class="output-meter-trough neo-inset" data-testid={`trough-${name}`}>
            <div class="output-meter-zero" style={{ left: `${ZERO_DB_PERCENT}%` }} />
            <div class="output-meter-rms" style={{ width: `${outputMeterPercent(m.rms)}%` }} />
            <div class="output-meter-peak" style={{ clipPath: `inset(0 ${100 - outputMeterPercent(m.peak)}% 0 0)` }} />
            <div class="output-meter-hold" style={{ left: `${outputMeterPercent(m.hold)}%` }} />
          </div>
          <span class="output-meter-clip-cell">
            <button
              type="button"
              class={`output-clip${m.clipped ? ' is-clipped neo-button-pressed' : ''}`}
              aria-label={`${name} clip`}
              aria-pressed={m.clipped ? 'true' : 'false'}
              onClick={onReset}
            />
          </span>
        </div>
      ))}
    </div>
  );
}

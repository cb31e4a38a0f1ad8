import { useRef } from 'preact/hooks';
import { maxPeakText, outputMeterPercent } from '../logic/meters.js';
import { useStoreSelection, useStoreWriter } from './useExternalStore.js';

const ZERO_DB_PERCENT = outputMeterPercent(0);
const CHANNELS = /** @type {const} */ ([
  ['L', 'outputL'],
  ['R', 'outputR'],
]);

/**
 * Output level per channel: RMS and peak bars, the hold line, the held maximum and a clip
 * latch. Clicking a readout or a clip button resets both latches. The bars move every frame
 * by transform and clip, written straight from the store; only the readouts redraw.
 * @param {{ meters: import('../app/meterStore.js').MeterStore, onReset: () => void }} props
 */
export function OutputMeter({ meters, onReset }) {
  const readouts = useStoreSelection(
    meters,
    (s) => CHANNELS.map(([, key]) => ({ text: maxPeakText(s[key].maxPeak), clipped: s[key].clipped })),
    (parts) => JSON.stringify(parts),
  );
  const troughs = useRef(/** @type {Array<HTMLElement | null>} */ ([null, null]));
  useStoreWriter(meters, (s) => {
    CHANNELS.forEach(([, key], i) => {
      const el = troughs.current[i];
      if (!el) return;
      const m = s[key];
      const [rms, peak, hold] = /** @type {HTMLElement[]} */ ([...el.children].slice(1));
      rms.style.transform = `scaleX(${outputMeterPercent(m.rms) / 100})`;
      peak.style.clipPath = `inset(0 ${100 - outputMeterPercent(m.peak)}% 0 0)`;
      hold.style.transform = `translateX(${outputMeterPercent(m.hold)}%)`;
    });
  });
  return (
    <div class="output-meter neo-panel-inset" data-testid="output-meter">
      <div class="output-meter-head">
        <span class="output-meter-title font-title">Output</span>
        <div class="output-meter-readouts">
          {CHANNELS.map(([name], i) => (
            <button
              type="button"
              key={name}
              class={`output-readout font-mono${readouts[i].clipped ? ' is-clipped' : ''}`}
              data-testid={`readout-${name}`}
              onClick={onReset}
            >
              <span class="output-readout-channel">{name}</span>
              <span class="output-readout-value">{readouts[i].text}</span>
              <span class="output-readout-unit">dB</span>
            </button>
          ))}
        </div>
      </div>
      {CHANNELS.map(([name], i) => (
        <div class="output-meter-row" key={name}>
          <span class="output-meter-channel font-title">{name}</span>
          <div
            class="output-meter-trough neo-inset"
            data-testid={`trough-${name}`}
            ref={(el) => {
              troughs.current[i] = el;
            }}
          >
            <div class="output-meter-zero" style={{ left: `${ZERO_DB_PERCENT}%` }} />
            <div class="output-meter-rms" />
            <div class="output-meter-peak" />
            <div class="output-meter-hold" />
          </div>
          <span class="output-meter-clip-cell">
            <button
              type="button"
              class={`output-clip${readouts[i].clipped ? ' is-clipped neo-button-pressed' : ''}`}
              aria-label={`${name} clip`}
              aria-pressed={readouts[i].clipped ? 'true' : 'false'}
              onClick={onReset}
            />
          </span>
        </div>
      ))}
    </div>
  );
}

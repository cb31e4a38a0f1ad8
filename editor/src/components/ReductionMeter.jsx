import { useEffect, useRef, useState } from 'preact/hooks';
import { commitReductionScale, reductionScaleTexts, reductionSegments } from '../logic/meters.js';
import { useStoreWriter } from './useExternalStore.js';

/**
 * Gain reduction per channel, growing down from the top: the soft part in yellow, the hard
 * part below it in red, and the hold line. "Max" sets the full scale. The bars move every
 * frame by clip and transform, written straight from the store.
 * @param {{ meters: import('../app/meterStore.js').MeterStore, scale: number, onScaleChange: (scale: number) => void, height?: number }} props
 */
export function ReductionMeter({ meters, scale, onScaleChange, height }) {
  const troughs = useRef(/** @type {Array<HTMLElement | null>} */ ([null, null]));
  const scaleNow = useRef(scale);
  scaleNow.current = scale;
  const write = (/** @type {import('../logic/meters.js').MeterState} */ state) => {
    [state.reductionL, state.reductionR].forEach((m, i) => {
      const el = troughs.current[i];
      if (!el) return;
      const s = reductionSegments(m, scaleNow.current);
      const [soft, hard, hold] = /** @type {HTMLElement[]} */ ([...el.children]);
      soft.style.clipPath = `inset(0 0 ${100 - s.soft}% 0)`;
      hard.style.clipPath = `inset(${s.soft}% 0 ${Math.max(0, 100 - s.soft - s.hard)}% 0)`;
      hold.style.transform = `translateY(${s.hold}%)`;
      hold.style.visibility = s.showHold ? 'visible' : 'hidden';
    });
  };
  useStoreWriter(meters, write);
  useEffect(() => write(meters.getSnapshot()), [scale]);
  const [field, setField] = useState(String(scale));
  useEffect(() => setField(String(scale)), [scale]);
  const commit = (/** @type {string} */ text) => {
    const next = commitReductionScale(text, scale);
    setField(String(next));
    if (next !== scale) onScaleChange(next);
  };
  const texts = reductionScaleTexts(scale);
  return (
    <div class="reduction-meter" role="group" aria-label="Reduction Meter" style={height ? { height: `${height}px` } : undefined} data-testid="reduction-meter">
      <div class="reduction-header font-title">GR</div>
      <div class="reduction-body">
        <div class="reduction-bars">
          {[0, 1].map((i) => (
            <div
              class="reduction-trough neo-inset"
              key={i}
              data-testid={`reduction-${i === 0 ? 'L' : 'R'}`}
              ref={(el) => {
                troughs.current[i] = el;
              }}
            >
              <div class="reduction-soft" />
              <div class="reduction-hard" />
              <div class="reduction-hold" />
              <div class="reduction-mid" />
            </div>
          ))}
        </div>
        <div class="reduction-scale font-mono" aria-hidden="true">
          {texts.map((t, i) => (
            <span key={i}>{t}</span>
          ))}
        </div>
      </div>
      <div class="reduction-channels font-title">
        <span>L</span>
        <span>R</span>
      </div>
      <label class="reduction-max font-title">
        <span>Max</span>
        <input
          type="number"
          class="neo-field reduction-max-field font-mono"
          min={1}
          max={36}
          step={1}
          value={field}
          aria-label="Max"
          onInput={(e) => setField(/** @type {HTMLInputElement} */ (e.currentTarget).value)}
          onBlur={(e) => commit(/** @type {HTMLInputElement} */ (e.currentTarget).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') /** @type {HTMLInputElement} */ (e.currentTarget).blur();
          }}
        />
        <span>dB</span>
      </label>
    </div>
  );
}

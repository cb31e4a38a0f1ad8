import { useEffect, useState } from 'preact/hooks';
import { commitReductionScale, reductionScaleTexts, reductionSegments } from '../logic/meters.js';

/**
 * Gain reduction per channel, growing down from the top: the soft part in yellow, the hard
 * part below it in red, and the hold line. "Max" sets the full scale.
 * @param {{ left: import('../logic/meters.js').ReductionMeterState, right: import('../logic/meters.js').ReductionMeterState,
 *           scale: number, onScaleChange: (scale: number) => void, height?: number }} props
 */
export function ReductionMeter({ left, right, scale, onScaleChange, height }) {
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
          {[left, right].map((m, i) => {
            const s = reductionSegments(m, scale);
            return (
              <div class="reduction-trough neo-inset" key={i} data-testid={`reduction-${i === 0 ? 'L' : 'R'}`}>
                <div class="reduction-soft" style={{ height: `${s.soft}%` }} />
                <div class="reduction-hard" style={{ top: `${s.soft}%`, height: `${Math.max(0, Math.min(s.hard, 100 - s.soft))}%` }} />
                {s.showHold ? <div class="reduction-hold" style={{ top: `${s.hold}%` }} /> : null}
                <div class="reduction-mid" />
              </div>
            );
          })}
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

import { localize } from '../texts/languages.js';
import { CONTROLS_PANEL_TITLE, controlsPanelTexts } from '../texts/tables.js';
import { TriangleIcon } from './icons.jsx';

const KNOB_SLOTS = ['threshold', 'saturation', 'dryWet', 'outputGain'];

/**
 * The lower panel: four small knobs and the output meter, or, collapsed, one button that
 * opens it. The knobs stay laid out while collapsed, only hidden.
 * @param {{ open: boolean, onToggle: () => void, knobs?: Record<string, any>, outputMeter?: any }} props
 */
export function ControlsPanel({ open, onToggle, knobs = {}, outputMeter }) {
  const texts = localize(controlsPanelTexts);
  return (
    <section class={`controls-panel neo-panel${open ? ' is-open' : ''}`} data-testid="controls-panel">
      <div class="controls-grid" aria-hidden={open ? undefined : 'true'}>
        {KNOB_SLOTS.map((key) => (
          <div class="controls-knob" data-slot={key} key={key}>
            {knobs[key]}
          </div>
        ))}
        <div class="controls-meter" data-slot="outputMeter">
          {outputMeter}
        </div>
      </div>
      {open ? (
        <button type="button" class="controls-collapse" aria-label={texts.collapse} title={texts.collapse} onClick={onToggle}>
          <TriangleIcon direction="down" width={12} height={12} />
        </button>
      ) : (
        <button type="button" class="controls-expand" aria-label={texts.expand} title={texts.expand} onClick={onToggle}>
          <span class="controls-expand-box">
            <TriangleIcon direction="right" width={12} height={12} />
          </span>
          <span class="controls-expand-title font-title">{CONTROLS_PANEL_TITLE}</span>
        </button>
      )}
    </section>
  );
}

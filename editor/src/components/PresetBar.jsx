import { tagColors } from '../logic/presets.js';

/**
 * The preset bar: previous, the active preset's name, next.
 * @param {{ label: string, onPrevious: () => void, onNext: () => void, onName: () => void, disabled?: boolean, testId?: string }} props
 */
export function PresetBar({ label, onPrevious, onNext, onName, disabled = false, testId = 'preset-bar' }) {
  return (
    <div class="preset-bar neo-panel-flat" data-testid={testId}>
      <button type="button" class="preset-step" aria-label="Previous preset" title="Previous preset" disabled={disabled} onClick={onPrevious} data-testid="preset-previous">
        {'<'}
      </button>
      <button type="button" class="preset-name font-title" title={label} disabled={disabled} onClick={onName} data-testid="preset-name">
        {label}
      </button>
      <button type="button" class="preset-step" aria-label="Next preset" title="Next preset" disabled={disabled} onClick={onNext} data-testid="preset-next">
        {'>'}
      </button>
    </div>
  );
}

/** @param {{ tag: string, compact?: boolean }} props */
export function TagChip({ tag, compact = false }) {
  const c = tagColors(tag);
  return (
    <span
      class={`tag-chip font-title${compact ? ' is-compact' : ''}`}
      style={{ borderColor: c.border, background: c.background, color: c.text }}
      data-testid="tag-chip"
    >
      {tag}
    </span>
  );
}

/**
 * A small read-only dial: the pointer turns from -135° to +135° over 0..1.
 * @param {{ label: string, value: number, text: string }} props
 */
export function MiniDial({ label, value, text }) {
  const angle = -135 + 270 * Math.min(1, Math.max(0, value));
  return (
    <div class="mini-dial" data-testid={`mini-dial-${label}`}>
      <div class="mini-dial-body">
        <span class="mini-dial-pointer" style={{ transform: `rotate(${angle}deg)` }} />
      </div>
      <span class="mini-dial-label font-title">{label}</span>
      <span class="mini-dial-text font-mono" data-testid="mini-dial-text">
        {text}
      </span>
    </div>
  );
}

/** @param {{ label: string, text: string }} props */
export function ValueBadge({ label, text }) {
  return (
    <div class="mini-dial value-badge" data-testid={`value-badge-${label}`}>
      <div class="mini-dial-body">
        <span class="value-badge-text font-title">{text}</span>
      </div>
      <span class="mini-dial-label font-title">{label}</span>
    </div>
  );
}

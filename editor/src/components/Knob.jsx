import { useRef } from 'preact/hooks';
import { knobAngle, knobDragValue } from '../logic/params.js';
import { EditableValueText } from './EditableValueText.jsx';

/**
 * A rotary control: drag right or up to raise the value (200 px span the range), double click
 * for the default. Every change goes out between a gesture's begin and end.
 * @param {{ paramKey: string, label: string, value: number, text: string, defaultValue: number,
 *           size?: 'small' | 'large', disabled?: boolean,
 *           onBegin: () => void, onChange: (x: number) => void, onEnd: () => void,
 *           onCommitText: (text: string) => void, invoke?: (command: string) => Promise<unknown> }} props
 */
export function Knob({ paramKey, label, value, text, defaultValue, size = 'small', disabled = false, onBegin, onChange, onEnd, onCommitText, invoke }) {
  const drag = useRef(/** @type {{ id: number, x: number, y: number, start: number } | null} */ (null));
  const angle = knobAngle(value);

  const down = (/** @type {PointerEvent} */ e) => {
    if (disabled || e.button !== 0) return;
    const el = /** @type {HTMLElement} */ (e.currentTarget);
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, start: value };
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // Without capture the drag still follows moves over the knob.
    }
    onBegin();
  };
  const move = (/** @type {PointerEvent} */ e) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    onChange(knobDragValue(d.start, e.clientX - d.x, e.clientY - d.y));
  };
  const finish = (/** @type {PointerEvent} */ e, release) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    drag.current = null;
    if (release) {
      try {
        /** @type {HTMLElement} */ (e.currentTarget).releasePointerCapture(e.pointerId);
      } catch {
        // The capture may already be gone.
      }
    }
    onEnd();
  };

  return (
    <div class={`knob knob-${size}${disabled ? ' is-disabled' : ''}`} data-testid={`knob-${paramKey}`}>
      <div class="knob-label font-title">{label}</div>
      <div
        class="knob-body neo-knob"
        role="slider"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={1}
        aria-valuenow={Math.round(value * 1000) / 1000}
        aria-valuetext={text}
        aria-disabled={disabled ? 'true' : undefined}
        data-angle={angle}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={(e) => finish(e, true)}
        onPointerCancel={(e) => finish(e, false)}
        onDblClick={() => {
          if (disabled) return;
          onBegin();
          onChange(defaultValue);
          onEnd();
        }}
      >
        <div class="knob-indicator" style={{ transform: `translateX(-50%) rotate(${angle}deg)` }} />
      </div>
      <EditableValueText text={text} size={size} label={label} onCommit={onCommitText} editable={!disabled} invoke={invoke} />
    </div>
  );
}

import { useEffect, useRef, useState } from 'preact/hooks';
import { editFieldText } from '../logic/params.js';
import { returnFocusToHost } from '../app/focus.js';

/**
 * A value's text that turns into a one-line field when clicked. Enter or leaving the field
 * commits once; Escape closes it without committing. Either way the host gets its focus back.
 * @param {{ text: string, editable?: boolean, size?: 'small' | 'large', label: string,
 *           onCommit: (text: string) => void, invoke?: (command: string) => Promise<unknown> }} props
 */
export function EditableValueText({ text, editable = true, size = 'small', label, onCommit, invoke }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const inputRef = useRef(/** @type {HTMLInputElement | null} */ (null));
  // An Enter closes the field, and the blur that follows must not commit a second time.
  const closing = useRef(false);

  useEffect(() => {
    if (!editing) return;
    const input = inputRef.current;
    input?.focus();
    input?.select();
  }, [editing]);

  const open = () => {
    if (!editable) return;
    closing.current = false;
    setDraft(editFieldText(text));
    setEditing(true);
  };
  const close = (commit) => {
    if (closing.current) return;
    closing.current = true;
    const typed = inputRef.current?.value ?? draft;
    setEditing(false);
    if (commit) onCommit(typed);
    returnFocusToHost(null, invoke ? { invoke } : {});
  };
  const stop = (event) => event.stopPropagation();

  if (editing) {
    return (
      <input
        ref={inputRef}
        type="text"
        class={`editable-value-text-input value-field value-field-${size} font-mono`}
        aria-label={label}
        value={draft}
        onInput={(e) => setDraft(/** @type {HTMLInputElement} */ (e.currentTarget).value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            close(true);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            close(false);
          }
        }}
        onBlur={() => close(true)}
        onPointerDown={stop}
        onClick={stop}
        onDblClick={stop}
      />
    );
  }
  if (!editable) return <span class={`value-text value-text-${size} font-mono`}>{text}</span>;
  return (
    <span
      role="button"
      tabIndex={0}
      class={`editable-value-text value-text value-text-${size} font-mono`}
      aria-label={`${label}: ${text}`}
      data-testid="value-text"
      onPointerDown={stop}
      onDblClick={stop}
      onClick={(e) => {
        e.stopPropagation();
        open();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          open();
        }
      }}
    >
      {text}
    </span>
  );
}

import { useState } from 'preact/hooks';

/**
 * A "?" button that toggles a small panel of help paragraphs; only the button closes it.
 * @param {{ paragraphs: readonly string[], label?: string }} props
 */
export function HelpPopover({ paragraphs, label = 'Help' }) {
  const [open, setOpen] = useState(false);
  return (
    <span class="help-popover">
      <button type="button" class="neo-button help-popover-button" aria-label={label} aria-expanded={open ? 'true' : 'false'} onClick={() => setOpen(!open)}>
        ?
      </button>
      {open ? (
        <div class="help-popover-panel neo-panel-overlay selectable-text font-longform" role="note">
          {paragraphs.map((text, i) => (
            <p key={i}>{text}</p>
          ))}
        </div>
      ) : null}
    </span>
  );
}

/**
 * A two-state switch; a click reports the opposite value.
 * @param {{ checked: boolean, onChange: (value: boolean) => void, label: string }} props
 */
export function ToggleSwitch({ checked, onChange, label }) {
  return (
    <button
      type="button"
      class={`toggle-switch${checked ? ' is-on' : ' neo-button'}`}
      aria-pressed={checked ? 'true' : 'false'}
      aria-label={label}
      onClick={() => onChange(!checked)}
    >
      <span class={`toggle-switch-knob ${checked ? 'duo-accent-bg' : 'duo-idle-bg'}`} />
    </button>
  );
}

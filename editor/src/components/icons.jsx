// The page's icons: 16-unit vector shapes drawn in the current text colour.

const base = { viewBox: '0 0 16 16', width: 16, height: 16, 'aria-hidden': 'true', focusable: 'false' };

export function GearIcon(props) {
  return (
    <svg {...base} {...props}>
      <path
        fill="currentColor"
        fill-rule="evenodd"
        d="M6.9 1h2.2l.35 1.9c.4.13.78.3 1.13.52l1.6-1.1 1.55 1.55-1.1 1.6c.22.35.39.73.52 1.13L15 6.9v2.2l-1.9.35c-.13.4-.3.78-.52 1.13l1.1 1.6-1.55 1.55-1.6-1.1c-.35.22-.73.39-1.13.52L9.1 15H6.9l-.35-1.9a5 5 0 0 1-1.13-.52l-1.6 1.1-1.55-1.55 1.1-1.6a5 5 0 0 1-.52-1.13L1 9.1V6.9l1.9-.35c.13-.4.3-.78.52-1.13l-1.1-1.6 1.55-1.55 1.6 1.1c.35-.22.73-.39 1.13-.52L6.9 1ZM8 5.6a2.4 2.4 0 1 0 0 4.8 2.4 2.4 0 0 0 0-4.8Z"
      />
    </svg>
  );
}

export function CloseIcon(props) {
  return (
    <svg {...base} {...props}>
      <path stroke="currentColor" stroke-width="1.6" stroke-linecap="round" d="M4 4l8 8M12 4l-8 8" />
    </svg>
  );
}

export function InfoIcon(props) {
  return (
    <svg {...base} {...props}>
      <circle cx="8" cy="8" r="6.6" fill="none" stroke="currentColor" stroke-width="1.4" />
      <circle cx="8" cy="4.9" r="0.95" fill="currentColor" />
      <path stroke="currentColor" stroke-width="1.5" stroke-linecap="round" d="M8 7.4v4.2" />
    </svg>
  );
}

/** @param {{ direction: 'right' | 'down' }} props */
export function TriangleIcon({ direction, ...props }) {
  const d = direction === 'down' ? 'M3.5 5.5h9L8 11.5Z' : 'M5.5 3.5v9l6-4.5Z';
  return (
    <svg {...base} {...props}>
      <path fill="currentColor" d={d} />
    </svg>
  );
}

export function ResizeGripIcon(props) {
  return (
    <svg {...base} {...props}>
      <path stroke="currentColor" stroke-width="1.3" stroke-linecap="round" d="M14 6l-8 8M14 10l-4 4M14 2L2 14" />
    </svg>
  );
}

/** The product's mark: 17 × 20, white. */
export function LogoMark(props) {
  return (
    <svg viewBox="0 0 17 20" width="17" height="20" aria-hidden="true" focusable="false" {...props}>
      <path
        fill="#ffffff"
        d="M8.5 0 17 4.9v10.2L8.5 20 0 15.1V4.9L8.5 0Zm0 3.2L2.8 6.5v7l5.7 3.3 5.7-3.3v-7L8.5 3.2Zm0 3.1a3.7 3.7 0 0 1 3.3 5.4l1.6 1.6-1.2 1.2-1.6-1.6A3.7 3.7 0 1 1 8.5 6.3Zm0 1.7a2 2 0 1 0 0 4 2 2 0 0 0 0-4Z"
      />
    </svg>
  );
}

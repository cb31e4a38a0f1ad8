import { useEffect, useRef } from 'preact/hooks';
import { ResizeGripIcon } from './icons.jsx';
import { createResizeRequester, draggedSize } from '../app/resizeRequests.js';
import { returnFocusToHost } from '../app/focus.js';

const LABEL = 'Resize plugin window';

/**
 * The bottom-right grip: a drag asks the host for a new editor size once per display frame
 * at most, never with two requests outstanding, and ends with the size at release.
 * @param {{ invoke: (command: string, args?: object) => Promise<any> }} props
 */
export function ResizeGrip({ invoke }) {
  const requester = useRef(createResizeRequester((size) => invoke('request_gui_resize', { request: size }))).current;
  const drag = useRef(/** @type {{ id: number, x: number, y: number, width: number, height: number } | null} */ (null));
  const frame = useRef(/** @type {number | null} */ (null));

  useEffect(() => {
    const wanted = (/** @type {PointerEvent} */ e) => {
      const d = /** @type {NonNullable<typeof drag.current>} */ (drag.current);
      return draggedSize(d, e.clientX - d.x, e.clientY - d.y);
    };
    const move = (/** @type {PointerEvent} */ e) => {
      if (!drag.current || e.pointerId !== drag.current.id) return;
      requester.want(wanted(e));
      if (frame.current === null) {
        frame.current = requestAnimationFrame(() => {
          frame.current = null;
          void requester.flush();
        });
      }
    };
    const end = (/** @type {PointerEvent} */ e) => {
      if (!drag.current || e.pointerId !== drag.current.id) return;
      requester.want(wanted(e));
      drag.current = null;
      void requester.flush();
      if (e.type === 'pointerup') returnFocusToHost(e.target, { invoke });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, []);

  return (
    <button
      type="button"
      class="resize-grip"
      aria-label={LABEL}
      title={LABEL}
      data-testid="resize-grip"
      onPointerDown={(e) => {
        e.preventDefault();
        drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, width: window.innerWidth, height: window.innerHeight };
        try {
          /** @type {HTMLElement} */ (e.currentTarget).setPointerCapture(e.pointerId);
        } catch {
          // Window listeners follow the pointer anyway.
        }
      }}
    >
      <ResizeGripIcon />
      <span class="visually-hidden">{LABEL}</span>
    </button>
  );
}

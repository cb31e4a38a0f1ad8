import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { menuTargetText, SNAP_MENU_TARGETS } from '../logic/snapAdjust.js';
import { localize } from '../texts/languages.js';
import { snapAdjustMenuLabelTexts } from '../texts/tables.js';

/**
 * The header's split "Snap" button: the left part snaps to the active preset's target, the
 * right part opens a menu of fixed targets.
 * @param {{ onSnap: () => void, onTarget: (targetDb: number, target: EventTarget | null) => void }} props
 */
export function SnapButton({ onSnap, onTarget }) {
  const [open, setOpen] = useState(false);
  const root = useRef(/** @type {HTMLDivElement | null} */ (null));
  const label = localize(snapAdjustMenuLabelTexts);
  // Registered before the next paint, so a press right after opening already closes it.
  useLayoutEffect(() => {
    if (!open) return undefined;
    const press = (/** @type {PointerEvent} */ event) => {
      if (!root.current?.contains(/** @type {Node} */ (event.target))) setOpen(false);
    };
    const key = (/** @type {KeyboardEvent} */ event) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('pointerdown', press, true);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', key);
    };
  }, [open]);
  return (
    <div class="snap-split" ref={root} data-testid="snap-split">
      <button type="button" class="neo-button snap-main font-title" onClick={onSnap} data-testid="snap-button">
        Snap
      </button>
      <button
        type="button"
        class="neo-button snap-toggle"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open ? 'true' : 'false'}
        onClick={() => setOpen(!open)}
        data-testid="snap-menu-button"
      >
        <span class="snap-caret">▼</span>
      </button>
      {open ? (
        <div class="snap-menu neo-panel-overlay" role="menu" aria-label={label} data-testid="snap-menu">
          {SNAP_MENU_TARGETS.map((t) => (
            <button
              type="button"
              role="menuitem"
              key={t.id}
              class="snap-menu-item font-title"
              onClick={(event) => {
                setOpen(false);
                onTarget(t.targetReductionDb, event.currentTarget);
              }}
              data-testid={`snap-target-${t.id}`}
            >
              <span>{t.label}</span>
              <span class="snap-menu-value font-mono">{menuTargetText(t.targetReductionDb)}</span>
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

// What the page sets up on its document before the first drawing.

import { resolveLanguage } from '../texts/languages.js';
import { isEditableTextTarget } from './focus.js';

const CONTEXT_MENU_ALLOWED =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], [data-allow-context-menu="true"]';

/** Marks the root element when the engine lays flex gaps out as nothing. */
export function probeFlexGap(doc = document) {
  const probe = doc.createElement('div');
  probe.style.cssText = 'position:absolute;visibility:hidden;display:flex;flex-direction:column;row-gap:1px;';
  probe.append(doc.createElement('div'), doc.createElement('div'));
  doc.body.append(probe);
  const supported = probe.scrollHeight === 1;
  probe.remove();
  doc.documentElement.classList.toggle('no-flex-gap', !supported);
  return supported;
}

/** Writes the resolved language to the root element; called again when the setting changes. */
export function applyDocumentLocale(doc = document) {
  const code = resolveLanguage();
  doc.documentElement.setAttribute('lang', code);
  doc.documentElement.setAttribute('data-locale', code);
  return code;
}

/** Only text fields (and what opts in) keep the engine's context menu. */
export function installContextMenuRule(win = window) {
  win.addEventListener(
    'contextmenu',
    (event) => {
      const target = /** @type {any} */ (event.target);
      const allowed = target && typeof target.closest === 'function' && target.closest(CONTEXT_MENU_ALLOWED);
      if (!allowed) event.preventDefault();
    },
    true,
  );
}

/**
 * Enter in a text field goes no further than the field's own handlers: otherwise a host
 * could take it as a shortcut, or a form would submit.
 */
export function installEnterKeyRule(doc = document) {
  let remembered = false;
  const swallow = (event) => {
    event.preventDefault();
    event.stopPropagation();
  };
  doc.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && isEditableTextTarget(/** @type {any} */ (event.target))) {
      remembered = true;
      swallow(event);
    }
  });
  doc.addEventListener('keypress', (event) => {
    if (event.key === 'Enter' && isEditableTextTarget(/** @type {any} */ (event.target))) swallow(event);
  });
  doc.addEventListener(
    'keyup',
    (event) => {
      if (remembered && event.key === 'Enter') {
        remembered = false;
        swallow(event);
      }
    },
    true,
  );
}

export function prepareDocument(win = window) {
  probeFlexGap(win.document);
  applyDocumentLocale(win.document);
  installContextMenuRule(win);
  installEnterKeyRule(win.document);
}

// Keyboard focus belongs to the host unless the user is typing in the page: after a pointer
// release or a committed change the page asks the native side to focus the host's window.

import { invoke } from '../bridge/bridgeClient.js';

/**
 * @param {Element | null | undefined} element
 */
export function isEditableTextTarget(element) {
  if (!element || typeof element !== 'object') return false;
  const tag = String(/** @type {any} */ (element).tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = String(/** @type {any} */ (element).type ?? 'text').toLowerCase();
    return type !== 'range' && type !== 'checkbox';
  }
  return /** @type {any} */ (element).isContentEditable === true;
}

/**
 * Asks for the host's focus after the current event, unless a text field is involved. The
 * answer and any failure are ignored.
 * @param {EventTarget | null | undefined} target
 * @param {{ invoke?: (command: string) => Promise<unknown>, document?: Document, setTimeout?: (fn: () => void, ms: number) => unknown }} [deps]
 */
export function returnFocusToHost(target, deps = {}) {
  const send = deps.invoke ?? ((command) => invoke(command));
  const doc = deps.document ?? globalThis.document;
  const later = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  if (isEditableTextTarget(/** @type {any} */ (target)) || isEditableTextTarget(doc?.activeElement)) return;
  later(() => {
    if (isEditableTextTarget(doc?.activeElement)) return;
    send('focus_host_window').catch(() => {});
  }, 0);
}

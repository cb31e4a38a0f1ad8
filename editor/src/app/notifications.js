// The two notification lists: errors (kept until dismissed) and notices (dismissed or expired).
// Both hold distinct texts in arrival order; the banners show the first entry.

export const NOTICE_LIFETIME_MS = 2600;

/**
 * @param {readonly string[]} list
 * @param {unknown} text
 * @returns {readonly string[]} the same list when the text is empty or already held
 */
export function appendDistinct(list, text) {
  if (typeof text !== 'string' || text === '' || list.includes(text)) return list;
  return [...list, text];
}

/** @param {readonly string[]} list */
export function dropFirst(list) {
  return list.length === 0 ? list : list.slice(1);
}

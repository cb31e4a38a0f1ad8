// What the page accepts from its channels. Pure functions over the raw messages.

/**
 * The entries of a "param-values" message the page applies: known ids with finite values,
 * minus the keys whose control the user is dragging.
 * @param {unknown} message
 * @param {ReadonlyMap<number, string>} keyByParamId
 * @param {Readonly<Record<string, boolean>>} gestures
 * @returns {Array<[string, number]>}
 */
export function acceptedParamValues(message, keyByParamId, gestures) {
  if (message === null || typeof message !== 'object') return [];
  const m = /** @type {any} */ (message);
  if (m.type !== 'param-values' || !Array.isArray(m.values)) return [];
  /** @type {Array<[string, number]>} */
  const accepted = [];
  for (const entry of m.values) {
    if (entry === null || typeof entry !== 'object') continue;
    const id = entry.param_id;
    const value = entry.value;
    if (typeof id !== 'number' || typeof value !== 'number' || !Number.isFinite(value)) continue;
    const key = keyByParamId.get(id);
    if (key === undefined || gestures[key]) continue;
    accepted.push([key, value]);
  }
  return accepted;
}

/**
 * The banner text of a backend-error message, or null for anything else.
 * @param {unknown} message
 * @returns {string | null}
 */
export function backendErrorText(message) {
  if (message === null || typeof message !== 'object' || Array.isArray(message)) return null;
  const m = /** @type {any} */ (message);
  if (m.type !== 'vartel.backend_error.v1') return null;
  if (typeof m.message !== 'string' || typeof m.code !== 'string') return null;
  return m.message;
}

/** @param {unknown} message */
export function isTelemetryMessage(message) {
  return message !== null && typeof message === 'object' && /** @type {any} */ (message).type === 'quorvane.telemetry.v1';
}

// The oversampling settings as the page holds them: normalising the device's records, checking
// a request before it is sent, and the texts shown when something fails.

export const OVERSAMPLING_UNAVAILABLE_TEXT = 'Oversampling state is unavailable';
export const UNSUPPORTED_FACTOR_TEXT = 'Unsupported custom factor';
export const NOT_APPLIED_PREFIX = 'Oversampling setting was not applied';

/**
 * @typedef {object} OversamplingState
 * @property {string} mode
 * @property {number} custom_factor
 * @property {number} effective_factor
 * @property {number} filter_order
 * @property {boolean} adaa_enabled
 *
 * @typedef {object} OversamplingMetadata
 * @property {Array<{value: string, label: string}>} [modes]
 * @property {number[]} [custom_factors]
 * @property {number[]} [filter_orders]
 * @property {Partial<OversamplingState>} [default_state]
 */

/** @param {unknown} list */
function numberList(list) {
  return Array.isArray(list) ? list.filter((n) => typeof n === 'number') : [];
}

/**
 * The first of the candidates that is a number, else undefined.
 * @param {...unknown} candidates
 */
function firstNumber(...candidates) {
  return /** @type {number | undefined} */ (candidates.find((c) => typeof c === 'number'));
}

/**
 * A state record made whole and checked against the known lists; null when there is neither a
 * record nor a default state.
 * @param {Partial<OversamplingState> | null | undefined} record
 * @param {OversamplingMetadata | null | undefined} metadata
 * @returns {OversamplingState | null}
 */
export function normalizeOversamplingState(record, metadata) {
  const defaults = metadata?.default_state ?? null;
  const source = record ?? defaults;
  if (!source) return null;
  const factors = numberList(metadata?.custom_factors);
  const orders = numberList(metadata?.filter_orders);

  const factor = typeof source.custom_factor === 'number' ? Math.round(source.custom_factor) : undefined;
  const custom_factor =
    factor !== undefined && factors.includes(factor)
      ? factor
      : /** @type {number} */ (firstNumber(defaults?.custom_factor, source.custom_factor));

  const order = typeof source.filter_order === 'number' ? Math.round(source.filter_order) : undefined;
  const filter_order =
    order !== undefined && orders.includes(order) ? order : /** @type {number} */ (firstNumber(defaults?.filter_order, order));

  const mode = typeof source.mode === 'string' && source.mode !== '' ? source.mode : defaults?.mode || 'off';

  const effective_factor =
    typeof source.effective_factor === 'number' && source.effective_factor !== 0
      ? source.effective_factor
      : typeof defaults?.effective_factor === 'number' && defaults.effective_factor !== 0
        ? defaults.effective_factor
        : custom_factor;

  const adaa_enabled =
    typeof source.adaa_enabled === 'boolean'
      ? source.adaa_enabled
      : typeof defaults?.adaa_enabled === 'boolean'
        ? defaults.adaa_enabled
        : false;

  return { mode, custom_factor, effective_factor, filter_order, adaa_enabled };
}

/**
 * Splits a command answer's `result` into state and metadata; a result without `state` but
 * with a `mode` is itself the state. Null when there is no result.
 * @param {unknown} answer
 * @returns {{state: Partial<OversamplingState> | null, metadata: OversamplingMetadata | null} | null}
 */
export function readOversamplingAnswer(answer) {
  const result = /** @type {any} */ (answer)?.result;
  if (!result || typeof result !== 'object') return null;
  const state = result.state ?? (result.mode !== undefined ? result : null);
  return { state: state ?? null, metadata: result.metadata ?? null };
}

/**
 * The custom factor field's bounds: those of the known factors, else 1..32.
 * @param {OversamplingMetadata | null | undefined} metadata
 */
export function inputBounds(metadata) {
  const factors = numberList(metadata?.custom_factors);
  if (factors.length === 0) return { min: 1, max: 32 };
  return { min: Math.min(...factors), max: Math.max(...factors) };
}

/**
 * The "quorvane.set_oversampling" arguments, or the error text when the factor is not one the
 * device offers (nothing is sent then).
 * @param {{mode: string, factor: number, order: number, adaa: boolean}} request
 * @param {OversamplingMetadata | null | undefined} metadata
 * @returns {{ok: true, args: {mode: string, custom_factor: number, filter_order: number, adaa_enabled: boolean}} | {ok: false, error: string}}
 */
export function buildSetOversampling({ mode, factor, order, adaa }, metadata) {
  const factors = numberList(metadata?.custom_factors);
  const rounded = Math.round(factor);
  if (!factors.includes(rounded)) {
    return { ok: false, error: factors.length === 0 ? UNSUPPORTED_FACTOR_TEXT : `Choose ${factors.join(', ')}` };
  }
  const orders = numberList(metadata?.filter_orders);
  const filter_order = orders.includes(order) ? order : firstNumber(metadata?.default_state?.filter_order, order);
  return { ok: true, args: { mode, custom_factor: rounded, filter_order: /** @type {number} */ (filter_order), adaa_enabled: adaa } };
}

/**
 * The text of a failure for the page: empty for none, an error's message, a text as is,
 * anything else as JSON (or its plain form when that fails).
 * @param {unknown} failure
 */
export function errorText(failure) {
  if (failure === null || failure === undefined) return '';
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch {
    // falls through to the plain form
  }
  return String(failure);
}

/**
 * The error shown when "quorvane.set_oversampling" failed.
 * @param {unknown} failure
 */
export function settingFailureText(failure) {
  const text = errorText(failure);
  return text === '' ? NOT_APPLIED_PREFIX : `${NOT_APPLIED_PREFIX}: ${text}`;
}

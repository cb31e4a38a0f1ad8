// The one ordered path by which the page's parameter changes reach the native side, and the
// sends built on it (values, gestures, Saturation with Threshold).
// Pure module: the bridge call and the page state are passed in.

import { planSaturationThreshold } from './params.js';

/**
 * @typedef {{value: number} | {gesture: 'begin' | 'end'}} ApplyPayload
 * @typedef {(request: {param_id: number} & ApplyPayload) => Promise<unknown>} ApplyParamChange
 */

/**
 * One promise chain for the whole page: each request starts only after the previous one has
 * settled, so the native side sees them exactly in the order they were issued. A failed
 * request resolves to undefined and the chain goes on.
 */
export class ParamApplyQueue {
  /** @param {ApplyParamChange} applyParamChange sends one `apply_param_change` */
  constructor(applyParamChange) {
    this.applyParamChange = applyParamChange;
    /** @type {Promise<unknown>} */
    this.tail = Promise.resolve();
  }

  /**
   * @param {number | null | undefined} paramId
   * @param {ApplyPayload} payload
   * @returns {Promise<unknown>} the answer, or undefined on failure or without an id
   */
  enqueue(paramId, payload) {
    if (paramId === null || paramId === undefined) return Promise.resolve(undefined);
    const request = { param_id: paramId, ...payload };
    const result = this.tail.then(() => this.applyParamChange(request)).catch(() => undefined);
    this.tail = result;
    return result;
  }
}

/**
 * The display text an answer carries, or null.
 * @param {unknown} answer
 */
export function answerText(answer) {
  const text = /** @type {{text?: unknown} | null | undefined} */ (answer)?.text;
  return typeof text === 'string' && text !== '' ? text : null;
}

/**
 * @typedef {object} ParamState
 * @property {() => import('./params.js').ParamValues} getValues the latest values
 * @property {(values: Partial<import('./params.js').ParamValues>) => void} storeLocalValues
 *   stores the values, removes those keys' texts and sets the preset's modified flag
 * @property {(key: string, text: string) => void} storeText
 * @property {(key: string) => number | null | undefined} paramIdOf null while the ids are unknown
 */

/**
 * The sends of the parameter model over one queue.
 * @param {ParamApplyQueue} queue
 * @param {ParamState} state
 */
export function createParamSender(queue, state) {
  /**
   * @param {import('./params.js').KnobKey} key
   * @param {number} x
   * @returns {Promise<void>} settles when the answer's text is stored
   */
  async function sendParamValue(key, x) {
    const id = state.paramIdOf(key);
    if (id === null || id === undefined) return;
    const text = answerText(await queue.enqueue(id, { value: x }));
    if (text !== null) state.storeText(key, text);
  }

  /**
   * @param {import('./params.js').KnobKey} key
   * @param {'begin' | 'end'} gesture
   */
  function sendGesture(key, gesture) {
    const id = state.paramIdOf(key);
    if (id === null || id === undefined) return Promise.resolve();
    return queue.enqueue(id, { gesture }).then(() => undefined);
  }

  /**
   * @param {import('./params.js').KnobKey} key
   * @param {number} x
   */
  function setLocalValue(key, x) {
    state.storeLocalValues({ [key]: x });
  }

  /**
   * Stores and sends Saturation and Threshold after the knee rule. Both sends are queued in
   * this call, before anything the caller issues next: a gesture end that follows a drag
   * step must reach the native side after that step's threshold value.
   * @param {number} saturationDb
   * @param {number} thresholdDb
   * @param {import('./params.js').KneePriority} priority
   * @returns {Promise<void>} settles when both answers' texts are stored
   */
  function setSaturationThreshold(saturationDb, thresholdDb, priority) {
    const plan = planSaturationThreshold(state.getValues(), saturationDb, thresholdDb, priority);
    state.storeLocalValues({ saturation: plan.saturation, threshold: plan.threshold });
    const sends = [];
    if (plan.saturationChanged) sends.push(sendParamValue('saturation', plan.saturation));
    if (plan.thresholdChanged) sends.push(sendParamValue('threshold', plan.threshold));
    return Promise.all(sends).then(() => undefined);
  }

  return { sendParamValue, sendGesture, setLocalValue, setSaturationThreshold };
}

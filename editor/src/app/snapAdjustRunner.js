// Snap Adjust on the page: the input-peak history fed from the telemetry store, `start`, and
// the eased apply of a proposal. One apply runs at a time; a new one takes over from the values
// the running one has reached, and a superseded apply sends nothing more.

import { proposeSnapAdjust, prunePeakHistory, recentPeakDb, recordPeak, SNAP_KEYS, snapFrame, DEFAULT_TARGET_DB } from '../logic/snapAdjust.js';

/**
 * @typedef {object} SnapAdjustDeps
 * @property {import('./editorState.js').EditorState} state
 * @property {{ getSnapshot(): any, subscribe(listener: () => void): () => void }} telemetry
 * @property {() => number} now monotonic ms
 * @property {(fn: (timeMs: number) => void) => number} requestFrame
 * @property {(id: number) => void} cancelFrame
 * @property {(key: string, x: number) => void} sendIntermediate queued, not waited for
 * @property {(key: string, x: number) => Promise<void>} sendValue queued and waited for; stores the answer's text
 * @property {() => void} resetMaxima answer and failure ignored
 * @property {() => string} quietNotice in the current language
 */

/** While an apply runs, the device's echoes of these keys are not taken. */
const HELD = Object.freeze(Object.fromEntries(SNAP_KEYS.map((key) => [key, true])));

/** @param {SnapAdjustDeps} deps */
export function createSnapAdjust(deps) {
  const { state } = deps;
  /** @type {import('../logic/snapAdjust.js').PeakEntry[]} */
  let history = [];
  /** @type {number | null} */
  let pendingFrame = null;
  /** @type {(() => void) | null} */
  let waiter = null;
  /** The running apply; a frame or send of any other is stale. */
  let current = {};

  const record = () => {
    history = recordPeak(history, deps.telemetry.getSnapshot(), deps.now());
  };
  record();
  const unsubscribe = deps.telemetry.subscribe(record);

  const stop = () => {
    if (pendingFrame !== null) deps.cancelFrame(pendingFrame);
    pendingFrame = null;
    const release = waiter;
    waiter = null;
    release?.();
  };

  /**
   * @param {{inputGain: number, saturation: number, threshold: number}} proposal
   * @returns {Promise<void>} settles when the final values are answered, or the apply is superseded
   */
  function applySnapProposal(proposal) {
    if (!state.get().paramIds) return Promise.resolve();
    state.set({ presetModified: true });
    stop();
    const token = {};
    current = token;
    const values = state.get().values;
    const from = Object.fromEntries(SNAP_KEYS.map((key) => [key, values[key]]));
    state.set((s) => {
      const texts = { ...s.texts };
      for (const key of SNAP_KEYS) delete texts[key];
      return { texts, applying: HELD };
    });
    deps.resetMaxima();
    return new Promise((resolve) => {
      waiter = resolve;
      /** @type {number | null} */
      let startMs = null;
      const frame = (/** @type {number} */ t) => {
        pendingFrame = null;
        if (current !== token) return;
        startMs ??= t;
        const step = snapFrame(/** @type {any} */ (from), proposal, startMs, t);
        state.set((s) => ({ values: { ...s.values, ...step.values } }));
        if (!step.done) {
          for (const key of SNAP_KEYS) deps.sendIntermediate(key, step.values[key]);
          pendingFrame = deps.requestFrame(frame);
          return;
        }
        void (async () => {
          for (const key of SNAP_KEYS) {
            if (current !== token) return;
            await deps.sendValue(key, proposal[key]);
          }
          if (current === token) {
            state.set({ applying: {} });
            if (waiter === resolve) waiter = null;
          }
          resolve();
        })();
      };
      pendingFrame = deps.requestFrame(frame);
    });
  }

  /**
   * @param {number} [targetDb]
   * @returns {boolean} true when a proposal is being applied, false when the input was too quiet
   */
  function start(targetDb = DEFAULT_TARGET_DB) {
    history = prunePeakHistory(history, deps.now());
    const peak = recentPeakDb(history, deps.now());
    const proposal = proposeSnapAdjust(peak, /** @type {any} */ (state.get().values), targetDb);
    if (!proposal) {
      state.addNotice(deps.quietNotice());
      return false;
    }
    applySnapProposal(proposal).catch((failure) => state.addError(String(failure?.message ?? failure)));
    return true;
  }

  return {
    start,
    applySnapProposal,
    dispose: () => {
      unsubscribe();
      stop();
      current = {};
      state.set({ applying: {} });
    },
  };
}

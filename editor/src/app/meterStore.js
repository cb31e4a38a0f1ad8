// The meters' displayed values, shared by the meter views and written by the meter driver.
// Pure module.

import { metersAtRest } from '../logic/meters.js';

export class MeterStore {
  constructor() {
    /** @type {import('../logic/meters.js').MeterState} */
    this.state = metersAtRest();
    /** @type {Set<() => void>} */
    this.listeners = new Set();
    /** @type {() => void} */
    this.resetHandler = () => {};
  }

  getSnapshot() {
    return this.state;
  }

  /** @param {() => void} listener */
  subscribe(listener) {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** @param {import('../logic/meters.js').MeterState} state */
  setSnapshot(state) {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }

  /** Clears the clip latches; does nothing until the driver has installed its reset. */
  resetLatch() {
    this.resetHandler();
  }

  /** @param {(() => void) | null} handler */
  setResetLatchHandler(handler) {
    this.resetHandler = handler ?? (() => {});
  }
}

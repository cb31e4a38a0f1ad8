// Drives the meters from the telemetry store: new targets on every store notification, one
// ballistics step per display frame while anything moves, and the clip-latch reset.
// Pure module: the stores, the frame scheduler, the clock and the device call are passed in.

import { createMeterDriverState, pauseMeters, resetAnswered, resetLatches, stepMeters, updateMeterTargets } from '../logic/meters.js';

export const RESET_MAXIMA_COMMAND = 'quorvane.reset_telemetry_maxima';

/**
 * @param {{ telemetry: import('../logic/telemetry.js').TelemetryStore, meters: import('./meterStore.js').MeterStore,
 *           reductionScale: () => number, now: () => number,
 *           requestFrame: (fn: (t: number) => void) => number, cancelFrame: (id: number) => void,
 *           resetMaxima: () => Promise<unknown> }} deps
 * @returns {() => void} stops the driver
 */
export function startMeterDriver(deps) {
  let state = createMeterDriverState();
  /** @type {number | null} */
  let pending = null;

  const frame = (/** @type {number} */ t) => {
    pending = null;
    const step = stepMeters(state, t, deps.reductionScale());
    state = step.state;
    deps.meters.setSnapshot(state.displayed);
    if (step.moving) request();
    else state = pauseMeters(state);
  };
  const request = () => {
    if (pending === null) pending = deps.requestFrame(frame);
  };
  const retarget = () => {
    state = updateMeterTargets(state, deps.telemetry.getSnapshot(), deps.telemetry.getStatus(), deps.now());
    request();
  };

  retarget();
  const unsubscribe = deps.telemetry.subscribe(retarget);
  deps.meters.setResetLatchHandler(() => {
    state = resetLatches(state);
    deps.meters.setSnapshot(state.displayed);
    // Snapshots that answer before the device has run the reset light nothing.
    deps.resetMaxima()
      .catch(() => {})
      .then(() => {
        state = resetAnswered(state);
      });
    request();
  });
  return () => {
    unsubscribe();
    deps.meters.setResetLatchHandler(null);
    if (pending !== null) deps.cancelFrame(pending);
    pending = null;
  };
}

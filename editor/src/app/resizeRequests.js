// Window resize requests while the grip is dragged: one request in flight at a time, the
// sizes in between dropped, the latest wanted size always sent last. Pure module.

/**
 * @param {(size: {width: number, height: number}) => Promise<unknown>} send
 */
export function createResizeRequester(send) {
  /** @type {{width: number, height: number} | null} */
  let pending = null;
  let running = false;

  async function flush() {
    if (running) return;
    running = true;
    try {
      while (pending !== null) {
        const size = pending;
        pending = null;
        try {
          await send(size);
        } catch {
          // The next size, if any, still goes out.
        }
      }
    } finally {
      running = false;
    }
  }

  return {
    /** @param {{width: number, height: number}} size */
    want(size) {
      pending = size;
    },
    flush,
    inFlight: () => running,
  };
}

/**
 * The size the window should take for a drag from `start` by (dx, dy): whole pixels, at
 * least one each way.
 */
export function draggedSize(start, dx, dy) {
  return { width: Math.max(1, Math.round(start.width + dx)), height: Math.max(1, Math.round(start.height + dy)) };
}

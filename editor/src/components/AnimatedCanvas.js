import { useEffect, useRef } from 'preact/hooks';
import { canvasDeltaMs, canvasFrameSize } from '../logic/canvasFrame.js';

/**
 * @typedef {object} CanvasFrame
 * @property {HTMLCanvasElement} canvas
 * @property {CanvasRenderingContext2D} ctx
 * @property {number} width backing pixels
 * @property {number} height
 * @property {number} cssWidth
 * @property {number} cssHeight
 * @property {number} ratio device pixel ratio
 * @property {number} now frame time, ms
 * @property {number} deltaMs since the previous frame, 0..100
 * @property {boolean} resized
 * @property {number} fontLoads counts the page's font loads, so cached drawings of text can tell
 */

/**
 * A canvas drawn in display frames, sized to its container at the device pixel ratio. Frames
 * run only when something asked for one: a size or ratio change, `invalidate`, the page's
 * fonts arriving, or the callback returning true. At most one frame is pending.
 * @param {(frame: CanvasFrame) => boolean | void} onFrame
 */
export function useAnimatedCanvas(onFrame) {
  const canvasRef = useRef(/** @type {HTMLCanvasElement | null} */ (null));
  const containerRef = useRef(/** @type {HTMLElement | null} */ (null));
  const callback = useRef(onFrame);
  callback.current = onFrame;
  const driver = useRef(/** @type {{ invalidate: () => void } | null} */ (null));
  if (driver.current === null) driver.current = { invalidate: () => {} };

  useEffect(() => {
    const canvas = canvasRef.current;
    const container = containerRef.current;
    if (!canvas || !container) return undefined;
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    let desired = { width: 1, height: 1 };
    let dirty = true;
    /** @type {number | null} */
    let pending = null;
    /** @type {number | null} */
    let previous = null;
    let alive = true;
    let fontLoads = 0;

    const frame = (/** @type {number} */ now) => {
      pending = null;
      dirty = false;
      const size = canvasFrameSize(desired, window.devicePixelRatio);
      let resized = false;
      if (canvas.width !== size.width || canvas.height !== size.height) {
        canvas.width = size.width;
        canvas.height = size.height;
        canvas.style.width = `${size.cssWidth}px`;
        canvas.style.height = `${size.cssHeight}px`;
        resized = true;
      }
      const deltaMs = canvasDeltaMs(previous, now);
      previous = now;
      const more = callback.current({ canvas, ctx, ...size, now, deltaMs, resized, fontLoads });
      if (more || dirty) request();
      else previous = null;
    };
    const request = () => {
      if (pending === null && alive) pending = requestAnimationFrame(frame);
    };
    const invalidate = () => {
      dirty = true;
      request();
    };
    driver.current = { invalidate };

    const measure = () => {
      const box = container.getBoundingClientRect();
      desired = { width: Math.max(1, container.clientWidth || box.width), height: Math.max(1, container.clientHeight || box.height) };
      invalidate();
    };
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      desired = { width: Math.max(1, box.width), height: Math.max(1, box.height) };
      invalidate();
    });
    observer.observe(container);
    measure();

    // The ratio's media query matches only the current ratio, so it is set up again after
    // every change.
    /** @type {MediaQueryList | null} */
    let query = null;
    const watchRatio = () => {
      query?.removeEventListener('change', onRatio);
      query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
      query.addEventListener('change', onRatio);
    };
    function onRatio() {
      measure();
      watchRatio();
    }
    watchRatio();

    // Text drawn with a fallback font would stay so on a canvas that stopped animating.
    const onFonts = () => {
      fontLoads += 1;
      invalidate();
    };
    document.fonts?.addEventListener?.('loadingdone', onFonts);
    document.fonts?.ready.then(() => alive && onFonts());

    return () => {
      alive = false;
      observer.disconnect();
      query?.removeEventListener('change', onRatio);
      document.fonts?.removeEventListener?.('loadingdone', onFonts);
      if (pending !== null) cancelAnimationFrame(pending);
      pending = null;
      previous = null;
      driver.current = { invalidate: () => {} };
    };
  }, []);

  return { canvasRef, containerRef, invalidate: () => driver.current?.invalidate() };
}

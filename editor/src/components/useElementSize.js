import { useEffect, useRef, useState } from 'preact/hooks';

/**
 * The content-box size of an element, kept current by a size observer.
 * @returns {[import('preact').RefObject<HTMLElement>, { width: number, height: number }]}
 */
export function useElementSize() {
  const ref = useRef(/** @type {HTMLElement | null} */ (null));
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const observer = new ResizeObserver(([entry]) => {
      const box = entry.contentRect;
      setSize((prev) => (prev.width === box.width && prev.height === box.height ? prev : { width: box.width, height: box.height }));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, size];
}

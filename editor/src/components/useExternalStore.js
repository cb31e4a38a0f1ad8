import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

/**
 * @template S
 * @typedef {{ getSnapshot: () => S, subscribe: (fn: () => void) => () => void }} ExternalStore
 */

/**
 * A store with getSnapshot and subscribe (listeners take no arguments); redraws on change.
 * @template S
 * @param {ExternalStore<S>} store
 * @returns {S}
 */
export function useExternalStore(store) {
  const [, setTick] = useState(0);
  useEffect(() => {
    setTick((n) => n + 1);
    return store.subscribe(() => setTick((n) => n + 1));
  }, [store]);
  return store.getSnapshot();
}

/**
 * A part of a store's state; the component redraws only when that part's key changes.
 * @template S, T
 * @param {ExternalStore<S>} store
 * @param {(state: S) => T} select
 * @param {(part: T) => string} keyOf
 * @returns {T}
 */
export function useStoreSelection(store, select, keyOf) {
  const [part, setPart] = useState(() => select(store.getSnapshot()));
  const key = useRef(keyOf(part));
  useEffect(() => {
    const update = () => {
      const next = select(store.getSnapshot());
      const nextKey = keyOf(next);
      if (nextKey === key.current) return;
      key.current = nextKey;
      setPart(next);
    };
    update();
    return store.subscribe(update);
  }, [store]);
  return part;
}

/**
 * Writes a store's state straight into the DOM on every change, without a redraw: for
 * values that move every display frame.
 * @template S
 * @param {ExternalStore<S>} store
 * @param {(state: S) => void} write
 */
export function useStoreWriter(store, write) {
  const writer = useRef(write);
  writer.current = write;
  useLayoutEffect(() => {
    writer.current(store.getSnapshot());
    return store.subscribe(() => writer.current(store.getSnapshot()));
  }, [store]);
}

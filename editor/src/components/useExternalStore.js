import { useEffect, useState } from 'preact/hooks';

/**
 * A store with getSnapshot and subscribe (listeners take no arguments); redraws on change.
 * @template S
 * @param {{ getSnapshot: () => S, subscribe: (fn: () => void) => () => void }} store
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

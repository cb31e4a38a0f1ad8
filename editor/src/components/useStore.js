import { useEffect, useState } from 'preact/hooks';

/**
 * The store's current state; the component redraws on every change.
 * @template S
 * @param {{ get: () => S, subscribe: (fn: (s: S) => void) => () => void }} store
 * @returns {S}
 */
export function useStore(store) {
  const [state, setState] = useState(store.get);
  useEffect(() => {
    setState(store.get());
    return store.subscribe(setState);
  }, [store]);
  return state;
}


(function () {
  // Callback table shared by invoke replies and channels: one id counter for both, so an id
  // never names two receivers in one document.
  if (window.__VEXA_INTERNALS__) {
    return;
  }
  const callbacks = new Map();
  const channels = new Map();
  let callbackIdCounter = 0;

  function transformCallback(callback, once = false) {
    const id = callbackIdCounter;
    callbackIdCounter += 1;
    callbacks.set(id, { callback, once });
    return id;
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (entry === undefined) {
      return;
    }
    try {
      entry.callback(data);
    } finally {
      if (entry.once) {
        callbacks.delete(id);
      }
    }
  }

  window.__VEXA_INTERNALS__ = { callbacks, channels, transformCallback, runCallback };
})();

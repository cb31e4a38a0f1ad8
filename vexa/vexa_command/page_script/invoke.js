
(function () {
  // window.invoke(cmd, args): posts the command to the native side and settles when the
  // native side runs the reply script under one of the call's two ids.
  const internals = window.__VEXA_INTERNALS__;
  if (!internals || window.invoke) {
    return;
  }
  const invoke = Object.create(null);
  internals.invoke = invoke;
  const ipcQueue = [];
  let isWaitingForIpc = false;

  function waitForIpc() {
    if ('ipc' in window) {
      isWaitingForIpc = false;
      const queued = ipcQueue.splice(0, ipcQueue.length);
      for (const action of queued) {
        action();
      }
      return;
    }
    setTimeout(waitForIpc, 50);
  }

  window.invoke = function (cmd, args = {}) {
    return new Promise((resolve, reject) => {
      // Settling by either id forgets both: the other reply can no longer come.
      const forget = () => {
        delete invoke[callback];
        delete invoke[error];
        internals.callbacks.delete(callback);
        internals.callbacks.delete(error);
      };
      const callback = internals.transformCallback((response) => {
        forget();
        resolve(response);
      }, true);
      const error = internals.transformCallback((failure) => {
        forget();
        reject(failure);
      }, true);
      invoke[callback] = (response) => internals.runCallback(callback, response);
      invoke[error] = (failure) => internals.runCallback(error, failure);

      const action = () => {
        window.ipc.postMessage(JSON.stringify({ cmd, callback, error, inner: args }));
      };
      if ('ipc' in window) {
        action();
        return;
      }
      ipcQueue.push(action);
      if (!isWaitingForIpc) {
        isWaitingForIpc = true;
        waitForIpc();
      }
    });
  };
})();

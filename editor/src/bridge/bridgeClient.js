// The page's only way to the native side: commands through window.invoke, installed by the
// bridge script before the page's own script runs.

const VEXA_MARKER = '__VEXA_INTERNALS__';

/**
 * @param {object} [scope] the global object (tests pass a stand-in)
 * @returns {'vexa' | 'unknown'}
 */
export function detectEnvironment(scope = globalThis) {
  return scope != null && VEXA_MARKER in scope ? 'vexa' : 'unknown';
}

/**
 * Calls a native command. The promise settles with the native answer or rejects with an
 * Error whose message is the native error text.
 * @param {string} command
 * @param {Record<string, unknown>} [args] the command's arguments by name; none for a command without
 * @param {any} [scope]
 * @returns {Promise<any>}
 */
export function invoke(command, args, scope = globalThis) {
  if (detectEnvironment(scope) !== 'vexa') {
    return Promise.reject(new Error('No compatible WebView environment detected'));
  }
  if (typeof scope.invoke !== 'function') {
    return Promise.reject(new Error('vexa invoke not available'));
  }
  try {
    return Promise.resolve(args === undefined ? scope.invoke(command) : scope.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * The text of a rejection, as the page shows it.
 * @param {unknown} error
 * @returns {string}
 */
export function errorText(error) {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error != null && typeof error === 'object' && typeof (/** @type {any} */ (error).message) === 'string') {
    return /** @type {any} */ (error).message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// One device command through the editor's `execute_device_command`.

/**
 * @param {(command: string, args?: object) => Promise<any>} invoke
 * @param {string} type
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<any>} the answer ({ok, result})
 */
export function deviceCommand(invoke, type, args = {}) {
  return invoke('execute_device_command', { request: { command: { type, ...args } } });
}

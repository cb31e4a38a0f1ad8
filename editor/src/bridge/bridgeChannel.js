// A receiver for one stream of native messages, wrapping the bridge script's window.Channel.
// Passed as a command argument, it serialises to the "__CHANNEL__:<id>" text the native side
// reads.

import { detectEnvironment } from './bridgeClient.js';

const LOG_PREFIX = '[webview-bridge]';
const RETRY_DELAY_MS = 100;

function randomBase36(length) {
  let out = '';
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

export class BridgeChannel {
  /**
   * @param {(message: any) => void} onmessage
   * @param {{ scope?: any, setTimeout?: (fn: () => void, ms: number) => unknown, console?: Pick<Console, 'warn' | 'error'> }} [options]
   */
  constructor(onmessage, options = {}) {
    this._scope = options.scope ?? globalThis;
    this._setTimeout = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this._console = options.console ?? console;
    this._onmessage = onmessage;
    /** @type {any} */
    this._channel = null;
    this.provisionalId = `__CHANNEL__:pending_${randomBase36(9)}`;

    if (detectEnvironment(this._scope) === 'vexa') {
      this._createOrRetry();
    } else {
      this._setTimeout(() => this._retryDetect(), RETRY_DELAY_MS);
    }
  }

  // The bridge is there: the channel now, or once more after a short wait for its class.
  _createOrRetry() {
    if (typeof this._scope.Channel === 'function') {
      this._create();
    } else {
      this._setTimeout(() => this._retryCreate(), RETRY_DELAY_MS);
    }
  }

  _create() {
    this._channel = new this._scope.Channel(this._onmessage);
  }

  _retryCreate() {
    if (typeof this._scope.Channel === 'function') {
      this._create();
    } else {
      this._console.error(`${LOG_PREFIX} window.Channel is not available; messages for ${this.provisionalId} are lost`);
    }
  }

  _retryDetect() {
    if (detectEnvironment(this._scope) === 'vexa') {
      this._createOrRetry();
    } else {
      this._console.error(`${LOG_PREFIX} No compatible WebView environment detected for a channel`);
    }
  }

  get onmessage() {
    return this._onmessage;
  }

  set onmessage(handler) {
    this._onmessage = handler;
    if (this._channel) this._channel.onmessage = handler;
  }

  /** True once the underlying channel exists. */
  get ready() {
    return this._channel != null;
  }

  toJSON() {
    const channel = this._channel;
    if (!channel) {
      this._console.warn(`${LOG_PREFIX} channel serialised before it exists; sending ${this.provisionalId}`);
      return this.provisionalId;
    }
    if (typeof channel.toJSON === 'function') return channel.toJSON();
    if (typeof channel.id === 'number') return `__CHANNEL__:${channel.id}`;
    if (typeof channel.toIPC === 'function') return channel.toIPC();
    throw new Error('Channel not properly initialized');
  }
}

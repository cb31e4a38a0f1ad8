
(function () {
  // Channels: streams of messages from the native side, restored to sending order by index.
  // Large messages are parked natively and fetched over the channel-data protocol.
  const internals = window.__VEXA_INTERNALS__;
  if (!internals || internals.fetchChannelData) {
    return;
  }

  internals.fetchChannelData = async function fetchChannelData(command, headers) {
    const url = navigator.userAgent.includes('Windows')
      ? 'http://vexa-channel.localhost/fetch'
      : 'vexa-channel://localhost/fetch';
    const response = await fetch(url, { method: 'GET', headers });
    if (!response.ok) {
      throw new Error('HTTP error! status: ' + response.status);
    }
    const contentType = response.headers.get('content-type') || '';
    if (contentType.includes('application/octet-stream')) {
      return response.arrayBuffer();
    }
    return response.json();
  };

  class Channel {
    constructor(onmessage) {
      this._onmessage = onmessage;
      this._nextMessageIndex = 0;
      this._pendingMessages = [];
      this._messageEndIndex = undefined;
      this._alive = true;
      this.id = internals.transformCallback((raw) => this._receive(raw));
      internals.channels.set(this.id, this);
    }

    set onmessage(handler) {
      this._onmessage = handler;
    }

    get onmessage() {
      return this._onmessage;
    }

    _receive(raw) {
      if (raw === null || typeof raw !== 'object') {
        return;
      }
      const index = raw.index;
      if (raw.end === true) {
        // Every native release of a handle sends one: it marks how far the sender got, it
        // does not close the channel.
        this._messageEndIndex = index;
      } else if ('message' in raw || 'lost' in raw) {
        if (index < this._nextMessageIndex) {
          return; // already delivered or skipped
        }
        if (index !== this._nextMessageIndex) {
          this._pendingMessages[index] = raw;
          return;
        }
        this._deliver(raw);
      } else {
        return;
      }
      this._drainPendingMessages();
    }

    // A message whose payload could not be fetched ("lost") is logged and passed over, so the
    // messages after it still arrive.
    _deliver(raw) {
      this._nextMessageIndex += 1;
      if ('lost' in raw) {
        console.error(raw.lost);
        return;
      }
      if (this._onmessage) {
        this._onmessage(raw.message);
      }
    }

    _drainPendingMessages() {
      while (this._nextMessageIndex in this._pendingMessages) {
        const raw = this._pendingMessages[this._nextMessageIndex];
        delete this._pendingMessages[this._nextMessageIndex];
        this._deliver(raw);
      }
      if (
        this._messageEndIndex !== undefined &&
        this._nextMessageIndex >= this._messageEndIndex &&
        !this._alive
      ) {
        this._forget();
      }
    }

    _forget() {
      internals.callbacks.delete(this.id);
      internals.channels.delete(this.id);
    }

    close() {
      if (!this._alive) {
        return;
      }
      this._alive = false;
      this._forget();
    }

    toIPC() {
      return '__CHANNEL__:' + this.id;
    }
  }

  window.Channel = Channel;
})();

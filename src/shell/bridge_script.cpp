// The page API, injected at document start into the main view's top frame on our origin.
#include "shell/bridge.hpp"

namespace pallwyn::shell {
namespace {

constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  if (window.__PALLWYN__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const ipc = handlers && handlers.ipc;
  if (!ipc) return;
  const post = ipc.postMessage.bind(ipc);

  const channels = new Map();
  const listeners = new Map();
  const streams = new Map();
  let nextChannel = 1;

  const text = (err) => (err && typeof err.message === 'string' ? err.message : String(err));
  // A failing page handler must not stop the others; its error still reaches the console.
  const report = (err) => setTimeout(() => { throw err; }, 0);

  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args == null ? {} : args });
    } catch (err) {
      return Promise.reject(text(err));
    }
    let sent;
    try {
      sent = post(message);
    } catch (err) {
      return Promise.reject(text(err));
    }
    return sent.then((reply) => {
      if (typeof reply !== 'string' || reply.length === 0) throw 'invalid reply';
      if (reply.charCodeAt(0) === 114) return JSON.parse(reply.slice(1));
      throw reply.slice(1);
    }, (err) => { throw text(err); });
  }

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = null;
      this.onbytes = null;
      channels.set(this.id, this);
    }
    toJSON() { return { __channel: this.id }; }
    close() { channels.delete(this.id); }
  }

  function listen(event, cb) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = (payload) => cb(payload);
    set.add(entry);
    return () => {
      const current = listeners.get(name);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) listeners.delete(name);
    };
  }

  function deliver(batch) {
    for (const [id, msg] of batch) {
      const ch = channels.get(id);
      if (ch && typeof ch.onmessage === 'function') {
        try { ch.onmessage(msg); } catch (err) { report(err); }
      }
    }
  }

  function emitEvent(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const cb of Array.from(set)) {
      try { cb(payload); } catch (err) { report(err); }
    }
  }

  // Byte messages come through one fetch per channel that the back end keeps open: a run of
  // (u32 LE length, bytes) that grows as messages are sent. A signal for a channel without
  // one opens it; a signal while one is ending opens the next. A closed channel is still drained.
  function handOver(id, u8) {
    const ch = channels.get(id);
    if (ch && typeof ch.onbytes === 'function') {
      try { ch.onbytes(u8); } catch (err) { report(err); }
    }
  }

  async function readStream(id) {
    const response = await fetch('app://localhost/__channel/' + id, { cache: 'no-store' });
    if (!response.ok || !response.body) return;
    const reader = response.body.getReader();
    const head = new Uint8Array(4);
    let headFill = 0, frame = null, fill = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      let off = 0;
      while (off < value.length) {
        if (frame === null) {
          // A message wholly inside this chunk is handed over as a view, without a copy.
          if (headFill === 0 && value.length - off >= 4) {
            const len = (value[off] | value[off + 1] << 8 | value[off + 2] << 16 | value[off + 3] << 24) >>> 0;
            if (value.length - off - 4 >= len) {
              handOver(id, value.subarray(off + 4, off + 4 + len));
              off += 4 + len;
              continue;
            }
            head.set(value.subarray(off, off + 4));
            headFill = 4;
            off += 4;
          } else {
            const take = Math.min(4 - headFill, value.length - off);
            head.set(value.subarray(off, off + take), headFill);
            headFill += take;
            off += take;
            if (headFill < 4) break;
          }
          const len = (head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24) >>> 0;
          headFill = 0;
          frame = new Uint8Array(len);
          fill = 0;
        }
        const take = Math.min(frame.length - fill, value.length - off);
        frame.set(value.subarray(off, off + take), fill);
        fill += take;
        off += take;
        if (fill === frame.length) {
          const whole = frame;
          frame = null;
          handOver(id, whole);
        }
      }
    }
  }

  async function stream(id, state) {
    try {
      do {
        state.again = false;
        await readStream(id);
      } while (state.again);
    } catch (err) {
      report(err);
    } finally {
      streams.delete(id);
    }
  }

  function bytesWaiting(id) {
    const state = streams.get(id);
    if (state) {
      state.again = true;
      return;
    }
    const fresh = { again: false };
    streams.set(id, fresh);
    stream(id, fresh);
  }

  const api = Object.freeze({
    invoke,
    Channel,
    listen,
    shell: (op, args) => invoke('shell:' + op, args),
    __deliver: deliver,
    __bytes: bytesWaiting,
    __event: emitEvent,
  });
  Object.defineProperty(window, '__PALLWYN__', {
    value: api, writable: false, enumerable: false, configurable: false,
  });
})();
)JS";

}  // namespace

std::string_view bridge_script() { return kBridgeScript; }

}  // namespace pallwyn::shell

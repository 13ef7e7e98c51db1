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
  const sockets = new Map();
  const bytesUrl = BYTES_URL;
  const socketCalls = new Set(SOCKET_CALLS);
  let nextChannel = 1;

  const text = (err) => (err && typeof err.message === 'string' ? err.message : String(err));
  // A refused call: `kind` is what the page decides on, `message` what it shows, `position`
  // (when sent) where in the text sent the error lies. As a string it is the message alone.
  class CallError extends Error {
    constructor(kind, message, position) {
      super(message);
      this.name = 'CallError';
      this.kind = kind;
      if (typeof position === 'number') this.position = position;
    }
    toString() { return this.message; }
  }
  const refused = (body) => {
    let failure = null;
    try { failure = JSON.parse(body); } catch (err) { failure = null; }
    if (failure && typeof failure.message === 'string')
      return new CallError(typeof failure.kind === 'string' ? failure.kind : 'other', failure.message,
                           failure.position);
    return new CallError('other', body);
  };
  // A failing page handler must not stop the others; its error still reaches the console.
  const report = (err) => setTimeout(() => { throw err; }, 0);

  const decode = (reply) => {
    if (typeof reply !== 'string' || reply.length === 0) throw new CallError('other', 'invalid reply');
    if (reply.charCodeAt(0) === 114) return JSON.parse(reply.slice(1));
    throw refused(reply.slice(1));
  };

  // Calls that carry passwords and keys go over the call connection, a WebSocket to the back
  // end's loopback port: there the back end reads the bytes into memory it wipes, where a
  // script message leaves copies it cannot reach. Calls with large answers go there too: a
  // script message's answer stays in the back end as a string until WebKit collects it there.
  // The connection opens with the first such
  // call and stays open; calls made before it is open wait for it. Each answer is
  // "<id> " + the answer text.
  let calls = null;
  let nextCall = 1;
  // A connection that ends before it opens (the port busy with others' connections, a connect
  // refused) is made again a little later, a bounded number of times.
  const OPEN_TRIES = 8;
  const retryDelay = (tries) => Math.min(50 * 2 ** tries, 2000);

  function callConnection() {
    if (calls) return calls;
    calls = { ws: null, waiting: [], pending: new Map(), tries: 0 };
    connectCalls(calls);
    return calls;
  }

  function connectCalls(conn) {
    const ws = new WebSocket(bytesUrl + 'calls');
    conn.ws = ws;
    let opened = false;
    ws.onopen = () => {
      opened = true;
      conn.tries = 0;
      for (const message of conn.waiting) ws.send(message);
      conn.waiting = [];
    };
    ws.onmessage = (e) => {
      if (typeof e.data !== 'string') return;
      const space = e.data.indexOf(' ');
      const settle = conn.pending.get(Number(e.data.slice(0, space)));
      if (!settle) return;
      conn.pending.delete(Number(e.data.slice(0, space)));
      settle(e.data.slice(space + 1));
    };
    ws.onclose = () => {
      // Nothing was sent on a connection that never opened: its calls wait for the next.
      if (!opened && calls === conn && conn.tries + 1 < OPEN_TRIES) {
        setTimeout(() => { if (calls === conn) connectCalls(conn); }, retryDelay(conn.tries++));
        return;
      }
      if (calls === conn) calls = null;
      const left = Array.from(conn.pending.values());
      conn.pending.clear();
      conn.waiting = [];
      for (const settle of left) settle(null);
    };
  }

  function callOverSocket(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const conn = callConnection();
      const message = JSON.stringify({ id, cmd, args });
      conn.pending.set(id, (reply) => {
        if (reply === null) {
          reject(new CallError('other', 'call connection closed'));
          return;
        }
        try { resolve(decode(reply)); } catch (err) { reject(err); }
      });
      if (conn.ws.readyState === WebSocket.OPEN) conn.ws.send(message);
      else conn.waiting.push(message);
    }).catch((err) => {
      throw err instanceof CallError ? err : new CallError('other', text(err));
    });
  }

  function invoke(cmd, args) {
    const name = String(cmd);
    const body = args == null ? {} : args;
    if (socketCalls.has(name)) return callOverSocket(name, body);
    let message;
    try {
      message = JSON.stringify({ cmd: name, args: body });
    } catch (err) {
      return Promise.reject(new CallError('other', text(err)));
    }
    let sent;
    try {
      sent = post(message);
    } catch (err) {
      return Promise.reject(new CallError('other', text(err)));
    }
    return sent.then(decode, (err) => { throw new CallError('other', text(err)); });
  }

  class Channel {
    constructor() {
      this.id = nextChannel++;
      this.onmessage = null;
      this.onbytes = null;
      channels.set(this.id, this);
    }
    toJSON() { return { __channel: this.id }; }
    close() {
      if (!channels.delete(this.id)) return;
      dropSocket(this.id);
    }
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

  // Byte messages come over one WebSocket per channel to the back end's loopback port, one
  // WebSocket message per channel message. A signal for a channel without a connection opens
  // one; a signal while one is closing opens the next. The page's closing frame tells the back
  // end the channel is no longer listened to: a closed channel's connection is closed (one
  // still opening, as soon as it opens), and a signal for a closed channel opens one only to
  // close it.
  function handOver(id, u8) {
    const ch = channels.get(id);
    if (ch && typeof ch.onbytes === 'function') {
      try { ch.onbytes(u8); } catch (err) { report(err); }
    }
  }

  // A connection that never opened (the back end's port refusing it every time, or the web
  // view's limit of open WebSockets) leaves its channel without its messages: the channel hears
  // why. WebKitGTK 2.50 refuses a page's 200th open WebSocket ("Insufficient resources"), with
  // an error event and no close event.
  const VIEW_SOCKETS = 199;
  function openConnections() {
    let open = calls && calls.ws && calls.ws.readyState === WebSocket.OPEN ? 1 : 0;
    for (const other of sockets.values())
      if (other.ws && other.ws.readyState === WebSocket.OPEN) open += 1;
    return open;
  }

  function socketFailed(id, tries) {
    const ch = channels.get(id);
    if (!ch || typeof ch.onfailed !== 'function') return;
    const open = openConnections();
    const failure = new CallError('channel_unavailable',
                                  'channel connection did not open after ' + tries + ' tries');
    failure.open = open;
    failure.atLimit = open >= VIEW_SOCKETS;
    failure.limit = VIEW_SOCKETS;
    failure.tries = tries;
    try { ch.onfailed(failure); } catch (err) { report(err); }
  }

  function openSocket(id, generation, tries = 0, state = { again: false, dropped: false }) {
    sockets.set(id, state);
    let ws;
    try {
      ws = new WebSocket(bytesUrl + generation + '/' + id);
    } catch (err) {
      sockets.delete(id);
      report(err);
      socketFailed(id, tries + 1);
      return;
    }
    state.ws = ws;
    let opened = false, ended = false;
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => {
      opened = true;
      if (state.dropped || !channels.has(id)) ws.close(1000);
    };
    ws.onmessage = (e) => handOver(id, new Uint8Array(e.data));
    const end = () => {
      if (ended) return;
      ended = true;
      if (state.ws === ws) state.ws = null;
      // The back end hands its messages only to a connection that opened, so none were lost
      // on one that did not; it is not told again, so the page tries again. Meanwhile the
      // entry stays, and a signal only marks it.
      if (!opened && !state.dropped && tries + 1 < OPEN_TRIES) {
        setTimeout(() => {
          if (sockets.get(id) !== state) return;
          if (state.dropped) sockets.delete(id);
          else openSocket(id, generation, tries + 1, state);
        }, retryDelay(tries));
        return;
      }
      if (sockets.get(id) === state) sockets.delete(id);
      if (!opened && !state.dropped) socketFailed(id, tries + 1);
      // Bytes signalled while this one ended: a channel the page let go of still opens a
      // connection, only to close it, so the back end knows the page left.
      if (state.again) openSocket(id, generation, 0, { again: false, dropped: state.dropped });
    };
    ws.onerror = () => { if (!opened) end(); };
    ws.onclose = end;
  }

  function dropSocket(id) {
    const state = sockets.get(id);
    if (!state) return;
    state.dropped = true;
    const ws = state.ws;
    // Closed before it opened it would end without a closing frame, which the back end takes
    // for a lost connection: one still opening is closed when it opens.
    if (ws && ws.readyState === WebSocket.OPEN) ws.close(1000);
    else if (!ws) sockets.delete(id);
  }

  function bytesWaiting(id, generation) {
    const state = sockets.get(id);
    if (state) {
      state.again = true;
      return;
    }
    openSocket(id, generation, 0, { again: false, dropped: !channels.has(id) });
  }

  // The window's marker key (shell/input_order): no key of the user's, so no handler of the
  // page sees it; left unhandled, it tells the window the page has seen every key before it.
  // No key has no code: a dead key or an input method's key keeps its own.
  const isMarker = (e) => e.isTrusted && e.key === 'Unidentified' && e.code === 'Unidentified' &&
    (e.keyCode === 229 || e.keyCode === 0) && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey;
  for (const type of ['keydown', 'keypress', 'keyup'])
    window.addEventListener(type, (e) => { if (isMarker(e)) e.stopImmediatePropagation(); }, true);
  // Each button the page sees go down or up, said to the window (shell/input_order), where a
  // key typed after a click waits for it: WebKit may hand the page that key first. Said once
  // the page has handled the button (its listeners, what they sent, the focus it moved): a key
  // the window hands a desktop session itself must not overtake the click the page sends it.
  const buttonSeen = handlers.buttonSeen;
  if (buttonSeen) {
    const said = (e) => {
      if (e.isTrusted && e.pointerType === 'mouse' && (e.type !== 'pointermove' || e.button !== -1))
        setTimeout(() => buttonSeen.postMessage(0), 0);
    };
    for (const type of ['pointerdown', 'pointerup', 'pointermove'])
      window.addEventListener(type, said, true);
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

std::string bridge_script(std::string_view bytes_url,
                          const std::vector<std::string>& socket_calls) {
  std::string script(kBridgeScript);
  // JSON strings and arrays of them are JavaScript literals.
  const auto put = [&script](std::string_view key, const Json& value) {
    const auto at = script.find(key);
    script.replace(at, key.size(), value.dump());
  };
  put("BYTES_URL", Json(std::string(bytes_url)));
  put("SOCKET_CALLS", Json(socket_calls));
  return script;
}

}  // namespace pallwyn::shell

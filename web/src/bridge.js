// The page's link to the host: named commands, events both ways and URLs
// for local files.
//
// The page is opened as http://127.0.0.1:<port>/?token=<token>. On load the
// token is exchanged for an HttpOnly cookie (POST /auth) and removed from the
// address bar; everything afterwards rides on that cookie. Calls and events
// travel over one WebSocket (/ws). Uint8Array, Uint8ClampedArray and
// ArrayBuffer arguments travel as raw bytes: the call announces their sizes
// and each follows as a binary message of its own, sent as it is (never
// copied into one larger message); byte answers arrive as a Uint8Array.
//
// A failed call answers {id, err, code}: the text is for people, the code
// ("failed", "cancelled", "invalid_argument", "not_found", "denied") for code.
// `invoke` rejects with the text alone; `call` rejects with a HostError that
// carries both.

const pending = new Map();
const listeners = new Map();
let nextId = 1;
let socketPromise = null;
let authPromise = null;
// Set once the host has ended: its socket closed and a new one was refused.
// A host never comes back on the same address, so calls fail at once from
// then on and the page says so (onHostGone).
let hostGone = false;
const goneListeners = new Set();
export const HOST_GONE = 'host-gone';

export function isHostGone() {
  return hostGone;
}

/** Calls `cb` once when the host has ended (at once when it already has). */
export function onHostGone(cb) {
  if (hostGone) cb();
  else goneListeners.add(cb);
  return () => goneListeners.delete(cb);
}

function markHostGone() {
  if (hostGone) return;
  hostGone = true;
  for (const cb of goneListeners) {
    try {
      cb();
    } catch (e) {
      console.error(e);
    }
  }
  goneListeners.clear();
}

// After a lost connection: one new attempt tells a host that is still there
// (the page reconnects) from one that has ended.
function checkHostAlive() {
  setTimeout(() => {
    if (socketPromise || hostGone) return;
    connect().catch(() => markHostGone());
  }, 300);
}

function authenticate() {
  if (authPromise) return authPromise;
  authPromise = (async () => {
    const url = new URL(window.location.href);
    const token = url.searchParams.get('token');
    if (!token) return;
    url.searchParams.delete('token');
    window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
    const res = await fetch('/auth', {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      credentials: 'same-origin',
    });
    if (!res.ok) throw new Error(`token refused (${res.status})`);
  })();
  return authPromise;
}

function failAll(reason) {
  for (const { reject } of pending.values()) reject(new HostError(reason));
  pending.clear();
}

function onMessage(ev) {
  if (typeof ev.data === 'string') {
    const msg = JSON.parse(ev.data);
    if ('event' in msg) {
      for (const cb of listeners.get(msg.event) ?? []) {
        try {
          cb({ event: msg.event, payload: msg.payload });
        } catch (e) {
          console.error(e);
        }
      }
      return;
    }
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if ('err' in msg) call.reject(new HostError(msg.err, msg.code));
    else call.resolve(msg.ok);
    return;
  }
  // Binary: u32 LE header length, header {"id": n}, raw answer bytes.
  const buf = ev.data;
  const headerLength = new DataView(buf).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buf, 4, headerLength)));
  const call = pending.get(header.id);
  if (!call) return;
  pending.delete(header.id);
  call.resolve(new Uint8Array(buf, 4 + headerLength));
}

function connect() {
  if (socketPromise) return socketPromise;
  socketPromise = authenticate().then(
    () =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://${window.location.host}/ws`);
        ws.binaryType = 'arraybuffer';
        ws.onopen = () => resolve(ws);
        ws.onmessage = onMessage;
        ws.onerror = () => reject(new Error('cannot connect to the host'));
        ws.onclose = () => {
          // Calls in flight are lost with the socket; the page reconnects
          // when the host is still there.
          socketPromise = null;
          failAll('connection to the host lost');
          checkHostAlive();
        };
      }),
  );
  socketPromise.catch(() => {
    socketPromise = null;
  });
  return socketPromise;
}

function isBinary(v) {
  return v instanceof Uint8Array || v instanceof Uint8ClampedArray || v instanceof ArrayBuffer;
}

// Replaces binary values by {"$blob": i} and collects them.
function extractBlobs(value, blobs) {
  if (isBinary(value)) {
    const view = value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    // A socket sends no shared memory: such bytes go as a copy.
    const shared = typeof SharedArrayBuffer !== 'undefined' && view.buffer instanceof SharedArrayBuffer;
    blobs.push(shared ? view.slice() : view);
    return { $blob: blobs.length - 1 };
  }
  if (Array.isArray(value)) return value.map((v) => extractBlobs(v, blobs));
  if (value && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = extractBlobs(v, blobs);
    return out;
  }
  return value;
}

/** A host command's failure: `message` is its text, `code` its kind. */
export class HostError extends Error {
  constructor(message, code = 'failed') {
    super(message);
    this.name = 'HostError';
    this.code = code ?? 'failed';
  }
}

// File choosers are modal for the page: while one is open (the browser
// window stays usable beside a native chooser), asking for another answers
// null, as if it was cancelled, instead of stacking a second chooser.
const CHOOSERS = new Set(['host.dialog.open', 'host.dialog.save']);
let chooserOpen = false;

/** Calls a host command; resolves with its answer, rejects with its error text. */
export async function invoke(command, args = {}) {
  try {
    return await call(command, args);
  } catch (e) {
    throw e instanceof HostError ? e.message : e;
  }
}

/** Calls a host command; resolves with its answer, rejects with a HostError. */
export async function call(command, args = {}) {
  if (hostGone) throw new HostError(HOST_GONE);
  if (!CHOOSERS.has(command)) return send(command, args);
  if (chooserOpen) return null;
  chooserOpen = true;
  try {
    return await send(command, args);
  } finally {
    chooserOpen = false;
  }
}

async function send(command, args) {
  const ws = await connect();
  const id = nextId++;
  const blobs = [];
  const plain = extractBlobs(args, blobs);
  const header = blobs.length
    ? JSON.stringify({ id, cmd: command, blobs: blobs.map((b) => b.byteLength) })
    : JSON.stringify({ id, cmd: command });
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    // One task sends the call and its attachments, so nothing comes between.
    ws.send(`${header}\n${JSON.stringify(plain)}`);
    for (const b of blobs) ws.send(b);
  });
}

/** Subscribes to a host event; `cb` gets {event, payload}. Resolves to an unsubscribe function. */
export async function listen(event, cb) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(cb);
  await connect();
  return () => listeners.get(event)?.delete(cb);
}

/** Sends an event to the host. */
export async function emit(event, payload = null) {
  const ws = await connect();
  ws.send(`${JSON.stringify({ emit: event })}\n${JSON.stringify(payload ?? null)}`);
}

/** A URL the page can load (img, video, fetch) for a local file; supports Range requests. */
export function convertFileSrc(path) {
  return `${window.location.origin}/local?path=${encodeURIComponent(path)}`;
}

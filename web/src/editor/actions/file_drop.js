// Files dropped from the file manager. The desktop window turns a drop into
// the host events "drag-over", "drag-leave" and "drag-drop" ({paths,
// position: {x, y}} in window coordinates). Handlers register with a
// region test; the last registered handler whose region holds the point
// gets the drop (plug-ins register theirs through the same list).
import { listen } from '../host.js';
import { createLogger } from '../../log.js';

const log = createLogger('Editor');

const handlers = [];
let active = null;

export function register(handler) {
  if (!handlers.includes(handler)) handlers.push(handler);
}

export function unregister(handler) {
  const i = handlers.indexOf(handler);
  if (i >= 0) handlers.splice(i, 1);
  if (active === handler) active = null;
}

export function isPointInElement(el, x, y) {
  if (!el?.getBoundingClientRect) return false;
  const r = el.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

export function setElementOutline(el, type) {
  if (!el?.classList) return;
  el.classList.toggle('drop-target', type === 'enter');
}

function handlerAt(x, y) {
  for (let i = handlers.length - 1; i >= 0; i--) {
    try {
      if (handlers[i].isPointInRegion(x, y)) return handlers[i];
    } catch (e) {
      log.error('drop handler:', e);
    }
  }
  return null;
}

function leave() {
  if (active) {
    try {
      active.onDragLeave?.();
    } catch (e) {
      log.error('drop handler:', e);
    }
  }
  active = null;
}

export function dispatch(event, payload) {
  const { x = 0, y = 0 } = payload?.position ?? {};
  if (event === 'drag-over') {
    const h = handlerAt(x, y);
    if (h !== active) leave();
    active = h;
    h?.onDragOver?.(x, y);
  } else if (event === 'drag-leave') {
    leave();
  } else if (event === 'drag-drop') {
    const h = handlerAt(x, y);
    leave();
    const paths = (payload?.paths ?? []).filter((p) => typeof p === 'string' && p);
    if (h && paths.length) h.onDrop(paths, x, y);
  }
}

let started = false;
export function startFileDrop() {
  if (started) return;
  started = true;
  for (const ev of ['drag-over', 'drag-leave', 'drag-drop']) listen(ev, ({ payload }) => dispatch(ev, payload));
}

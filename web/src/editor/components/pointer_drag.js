// A drag that follows one pointer on the element it started on: `move(e)`
// for every move, `end()` once when the pointer is released or lost.
export function followPointer(e, move, end) {
  const el = e.currentTarget;
  el.setPointerCapture?.(e.pointerId);
  const up = () => {
    el.removeEventListener('pointermove', move);
    el.removeEventListener('pointerup', up);
    el.removeEventListener('pointercancel', up);
    end();
  };
  el.addEventListener('pointermove', move);
  el.addEventListener('pointerup', up);
  el.addEventListener('pointercancel', up);
}

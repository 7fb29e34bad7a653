// Transient messages, in-page dialogs and the context menu.
import { reactive } from 'vue';

export const ui = reactive({ toasts: [], dialogs: [], menu: null, busy: 0 });

let toastId = 0;
export function showMessage(message, type = 'info', ms = 3500) {
  const id = ++toastId;
  ui.toasts.push({ id, message: String(message), type });
  setTimeout(() => {
    const i = ui.toasts.findIndex((x) => x.id === id);
    if (i >= 0) ui.toasts.splice(i, 1);
  }, ms);
}

/**
 * Shows a dialog in the page; resolves true for OK, false for cancel.
 * config: {title, content|message, okText?, cancelText?, showCancel?, input?: {value, placeholder}}.
 * With `input`, OK resolves to the entered text.
 */
export function showDialog(config = {}) {
  return new Promise((resolve) => {
    ui.dialogs.push({ id: ++toastId, config, resolve });
  });
}

export function closeDialog(dialog, answer) {
  const i = ui.dialogs.indexOf(dialog);
  if (i >= 0) ui.dialogs.splice(i, 1);
  dialog.resolve(answer);
}

export function openMenu(x, y, items) {
  ui.menu = { x, y, items };
}

export function closeMenu() {
  ui.menu = null;
}

// Transient messages, in-page dialogs and the context menu.
import { reactive } from 'vue';

// `menu`: the context menu; `menuBar`: the id of the menu bar's open menu.
export const ui = reactive({ toasts: [], dialogs: [], menu: null, menuBar: null, busy: 0 });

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

/**
 * What Escape closes: the context menu, else the menu bar's open menu, else
 * the dialog on top (as Cancel; a dialog with only OK as OK). Answers
 * whether something was closed.
 */
export function closeTopOverlay() {
  if (ui.menu) {
    closeMenu();
    return true;
  }
  if (ui.menuBar) {
    ui.menuBar = null;
    return true;
  }
  const top = ui.dialogs.at(-1);
  if (!top) return false;
  closeDialog(top, top.config.showCancel === false);
  return true;
}

// The editor's one keymap: which key does what. The keyboard handler reads
// it to act and Help → Keyboard shortcuts lists it, so the two never differ.
// Each row: the action, its label (a locale key) and the keys that run it.

const ctrl = (key, extra = {}) => ({ key, ctrl: true, ...extra });

export const KEYMAP = [
  { action: 'play', label: 'key_play', keys: [{ key: ' ' }] },
  { action: 'shuttleBack', label: 'key_shuttle_back', keys: [{ key: 'j' }] },
  { action: 'stop', label: 'key_stop', keys: [{ key: 'k' }] },
  { action: 'shuttleForward', label: 'key_shuttle_forward', keys: [{ key: 'l' }] },
  { action: 'start', label: 'key_start', keys: [{ key: 'Home' }] },
  { action: 'end', label: 'key_end', keys: [{ key: 'End' }] },
  { action: 'back', label: 'key_back', keys: [{ key: 'ArrowLeft' }] },
  { action: 'forward', label: 'key_forward', keys: [{ key: 'ArrowRight' }] },
  { action: 'back10', label: 'key_back10', keys: [{ key: 'ArrowLeft', shift: true }] },
  { action: 'forward10', label: 'key_forward10', keys: [{ key: 'ArrowRight', shift: true }] },
  { action: 'split', label: 'key_split', keys: [{ key: 's' }] },
  { action: 'delete', label: 'key_delete', keys: [{ key: 'Delete' }, { key: 'Backspace' }] },
  { action: 'rippleDelete', label: 'key_ripple_delete', keys: [{ key: 'Delete', shift: true }, { key: 'Backspace', shift: true }] },
  { action: 'copy', label: 'key_copy', keys: [ctrl('c')] },
  { action: 'cut', label: 'key_cut', keys: [ctrl('x')] },
  { action: 'paste', label: 'key_paste', keys: [ctrl('v')] },
  { action: 'duplicate', label: 'key_duplicate', keys: [ctrl('d')] },
  { action: 'selectTrack', label: 'key_select_track', keys: [ctrl('a')] },
  { action: 'marker', label: 'key_marker', keys: [{ key: 'm' }] },
  { action: 'zoomIn', label: 'key_zoom_in', keys: [{ key: '+' }, { key: '=' }] },
  { action: 'zoomOut', label: 'key_zoom_out', keys: [{ key: '-' }, { key: '_' }] },
  { action: 'undo', label: 'key_undo', keys: [ctrl('z')] },
  { action: 'redo', label: 'key_redo', keys: [ctrl('z', { shift: true }), ctrl('y')] },
  { action: 'open', label: 'key_open', keys: [ctrl('o')] },
  { action: 'save', label: 'key_save', keys: [ctrl('s')] },
  { action: 'saveAs', label: 'key_save_as', keys: [ctrl('s', { shift: true })] },
  { action: 'import', label: 'key_import', keys: [ctrl('i')] },
  { action: 'export', label: 'key_export', keys: [ctrl('e')] },
  { action: 'markIn', label: 'key_mark_in', keys: [{ key: 'i' }] },
  { action: 'markOut', label: 'key_mark_out', keys: [{ key: 'o' }] },
];

// Keys whose character depends on Shift (+, _): Shift is not part of them.
const SHIFTED = new Set(['+', '_']);

function matches(k, e) {
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key !== k.key) return false;
  if (Boolean(e.ctrlKey || e.metaKey) !== Boolean(k.ctrl)) return false;
  if (e.altKey) return false;
  return SHIFTED.has(k.key) || Boolean(e.shiftKey) === Boolean(k.shift);
}

/** The action for a key event ({key, ctrlKey, metaKey, shiftKey, altKey}), or null. */
export function shortcutFor(e) {
  for (const row of KEYMAP) if (row.keys.some((k) => matches(k, e))) return row.action;
  return null;
}

const KEY_NAMES = { ArrowLeft: '←', ArrowRight: '→' };
// Keys written as words follow the interface language (locale keys).
const KEY_WORDS = { ' ': ['keycap_space', 'Space'], Delete: ['keycap_delete', 'Delete'], Backspace: ['keycap_backspace', 'Backspace'], Home: ['keycap_home', 'Home'], End: ['keycap_end', 'End'] };

/** How a key is written in the shortcuts list: "Ctrl+Shift+S", "Space", "←"; words through `t` when given. */
export function keyText(k, t) {
  const word = KEY_WORDS[k.key];
  const name = word ? (t ? t(word[0]) : word[1]) : KEY_NAMES[k.key] ?? (k.key.length === 1 ? k.key.toUpperCase() : k.key);
  return [k.ctrl && 'Ctrl', k.shift && 'Shift', name].filter(Boolean).join('+');
}

/** The shortcuts list: [{label, keys: "Ctrl+Z / …"}] in keymap order, labels through `t`. */
export function shortcutRows(t) {
  return KEYMAP.map((row) => ({ action: row.action, label: t(row.label), keys: row.keys.map((k) => keyText(k, t)).join(' / ') }));
}

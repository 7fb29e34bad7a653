import assert from 'node:assert/strict';
import { test } from 'node:test';
import { KEYMAP, keyText, shortcutFor, shortcutRows } from '../src/editor/keymap.js';

const press = (key, mods = {}) => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });

test('key events to actions', () => {
  for (const [event, action] of [
    [press(' '), 'play'],
    [press('ArrowLeft'), 'back'],
    [press('ArrowRight', { shiftKey: true }), 'forward10'],
    [press('S'), 'split'],
    [press('s', { ctrlKey: true }), 'save'],
    [press('S', { ctrlKey: true, shiftKey: true }), 'saveAs'],
    [press('z', { metaKey: true }), 'undo'],
    [press('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [press('y', { ctrlKey: true }), 'redo'],
    [press('+', { shiftKey: true }), 'zoomIn'],
    [press('='), 'zoomIn'],
    [press('_', { shiftKey: true }), 'zoomOut'],
    [press('Backspace'), 'delete'],
    [press('s', { altKey: true }), null],
    [press('x', { ctrlKey: true }), 'cut'],
    [press('c', { ctrlKey: true }), 'copy'],
    [press('V', { ctrlKey: true }), 'paste'],
    [press('d', { ctrlKey: true }), 'duplicate'],
    [press('a', { ctrlKey: true }), 'selectTrack'],
    [press('Delete', { shiftKey: true }), 'rippleDelete'],
    [press('Delete'), 'delete'],
    [press('j'), 'shuttleBack'],
    [press('K'), 'stop'],
    [press('l'), 'shuttleForward'],
    [press('Home'), 'start'],
    [press('End'), 'end'],
    [press('m'), 'marker'],
    [press('m', { ctrlKey: true }), null],
    [press('i'), 'markIn'],
    [press('o'), 'markOut'],
    [press('e', { ctrlKey: true }), 'export'],
    [press('q'), null],
    [press('ArrowLeft', { ctrlKey: true }), null],
  ]) {
    assert.equal(shortcutFor(event), action, JSON.stringify(event));
  }
});

test('the shortcuts list names every key of every action, in keymap order', () => {
  const rows = shortcutRows((k) => `<${k}>`);
  assert.deepEqual(rows.map((r) => r.action), KEYMAP.map((r) => r.action));
  assert.equal(new Set(rows.map((r) => r.action)).size, rows.length, 'one row per action');
  const redo = rows.find((r) => r.action === 'redo');
  assert.equal(redo.label, '<key_redo>');
  assert.equal(redo.keys, 'Ctrl+Shift+Z / Ctrl+Y');
  for (const [k, text] of [
    [{ key: ' ' }, 'Space'],
    [{ key: 'ArrowLeft', shift: true }, 'Shift+←'],
    [{ key: 's', ctrl: true, shift: true }, 'Ctrl+Shift+S'],
    [{ key: 'Delete' }, 'Delete'],
  ]) {
    assert.equal(keyText(k), text);
  }
  // Keys written as words are looked up in the interface language.
  assert.equal(rows.find((r) => r.action === 'delete').keys, '<keycap_delete> / <keycap_backspace>');
  assert.equal(rows.find((r) => r.action === 'play').keys, '<keycap_space>');
  // Every key written in the list runs its own row's action.
  for (const row of KEYMAP) {
    for (const k of row.keys) {
      assert.equal(shortcutFor(press(k.key, { ctrlKey: !!k.ctrl, shiftKey: !!k.shift })), row.action, keyText(k));
    }
  }
});

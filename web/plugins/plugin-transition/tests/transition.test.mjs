import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  errorLinesOf, newTransitionId, previewScene, safeBaseName, sessionFrom, SHADER_TEMPLATE, timeText, transitionItem,
  CLIP_CAPTION,
} from '../transition.js';
import { baseNameFor } from '../save.js';

test('the template: 22 lines, comment block, wipe body, ends with a line break', () => {
  const lines = SHADER_TEMPLATE.split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, 22);
  assert.equal(lines[0], '// ' + '='.repeat(56));
  assert.equal(lines[6], lines[0]);
  for (const line of lines.slice(0, 7)) assert.ok(line.startsWith('// '), line);
  assert.equal(lines[7], '');
  assert.equal(lines[8], '@fragment');
  assert.equal(lines[9], 'fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {');
  assert.match(SHADER_TEMPLATE, /in\.local_uv\.x < transition\.progress/);
});

test('new identifiers from the local time', () => {
  assert.equal(newTransitionId(new Date(2026, 5, 13, 0, 0, 59)), 'TR_260613_000059');
  assert.equal(newTransitionId(new Date(2031, 11, 1, 23, 5, 7)), 'TR_311201_230507');
});

test('file base names: forbidden characters replaced, names of folders refused', () => {
  const cases = [
    ['TR_260613_000059', 'TR_260613_000059'],
    ['a\\b/c:d*e?f"g<h>i|j', 'a_b_c_d_e_f_g_h_i_j'],
    ['../etc', '.._etc'],
    ['..\\..', '.._..'],
  ];
  for (const [id, want] of cases) assert.equal(safeBaseName(id), want, id);
  for (const bad of ['', ' ', '.', '..', undefined, 'a\nb']) assert.throws(() => safeBaseName(bad), /无效的文件名/, String(bad));
  // An edited item keeps its own file; a file name that is not an item's falls back to the id.
  assert.equal(baseNameFor({ id: 'X' }, '/u/UserData/Transition/mine.json'), 'mine');
  assert.equal(baseNameFor({ id: 'X' }, 'C:\\u\\Transition\\mine.json'), 'mine');
  assert.equal(baseNameFor({ id: 'X/Y' }, ''), 'X_Y');
  assert.throws(() => baseNameFor({ id: 'X' }, '/u/Transition/...json'), /无效的文件名/);
});

test('error lines: every user-line marker once, in order; other markers and 0 ignored', () => {
  const text = 'Shader 编译错误\n[公共头第3行] x\n[用户第12行] a\n[用户第 4 行] b\n[用户第12行] c\n[用户第0行] d\n[行号未知] e';
  assert.deepEqual(errorLinesOf(text), [12, 4]);
  assert.deepEqual(errorLinesOf('Shader 编译错误'), []);
  assert.deepEqual(errorLinesOf(undefined), []);
});

test('time text and the clip caption follow the 2 s preview', () => {
  const cases = [[0, '0.00s'], [0.5, '1.00s'], [1, '2.00s'], [0.625, '1.25s'], [0.2895, '0.57s'], [1.5, '2.00s'], [-1, '0.00s']];
  for (const [p, want] of cases) assert.equal(timeText(p), want, String(p));
  assert.equal(CLIP_CAPTION, '预览时长: 2.0s');
});

test('the preview scene draws A to B through slot 99', () => {
  const scene = previewScene(0.25, 3);
  assert.deepEqual(Object.keys(scene), ['layers', 'filters', 'current_time']);
  const [layer] = scene.layers;
  assert.deepEqual(layer.matrix, [640, 0, 0, 0, 0, 360, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  assert.equal(layer.transition_id, '99');
  assert.equal(layer.transition_progress, 0.25);
  assert.equal(layer.uuid, 'sandbox_image_a');
  assert.equal(layer.secondary_uuid, 'sandbox_image_b');
});

test('saved items keep their field order; a name with a slash is kept as typed', () => {
  const item = transitionItem(
    { id: 'TR_1', name: 'a/b', author: 'Admin', type: 'custom', version: '1.0.0', key: 'TR_1' },
    'TR_1.webp', 'src\n', new Date(2026, 0, 2, 3, 4, 5));
  assert.deepEqual(Object.keys(item),
    ['id', 'name', 'author', 'type', 'version', 'key', 'image_src', 'shader_src', 'shader_type', 'creationDate']);
  assert.equal(item.name, 'a/b');
  assert.equal(item.shader_type, 'script');
  assert.equal(item.creationDate, '2026-01-02 03:04:05');
});

test('opening: script items are edited, others start a new item', () => {
  const now = new Date(2026, 5, 13, 0, 0, 59);
  const item = { id: 'T9', key: 'K9', name: 'N', author: 'Me', type: 'mine', version: '2', shader_type: 'script', shader_src: 'x' };
  const cases = [
    [null, false, 'TR_260613_000059', null],
    [{ item }, true, 'T9', 'x'],
    [{ transitionItem: { ...item, file: '/d/T9.json' } }, true, 'T9', 'x'],
    [{ item: { ...item, shader_src: '' } }, true, 'T9', SHADER_TEMPLATE],
    [{ item: { ...item, shader_type: 'builtin' } }, false, 'TR_260613_000059', null],
  ];
  for (const [data, editing, id, source] of cases) {
    const s = sessionFrom(data, now);
    assert.equal(s.editing, editing);
    assert.equal(s.form.id, id);
    assert.equal(s.source, source);
  }
  const edited = sessionFrom({ transitionItem: { ...item, file: '/d/T9.json' } }, now);
  assert.deepEqual(edited.form, { id: 'T9', key: 'K9', name: 'N', author: 'Me', type: 'mine', version: '2' });
  assert.equal(edited.file, '/d/T9.json');
  assert.deepEqual(sessionFrom(null, now).form, { id: 'TR_260613_000059', key: 'TR_260613_000059', name: 'TR_260613_000059', author: 'Admin', type: 'custom', version: '1.0.0' });
});

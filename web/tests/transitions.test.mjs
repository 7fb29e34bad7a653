// The transition library's rules (saved items, preview names, id clashes)
// and how the GPU preview turns a frame with a transition into a scene.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { BUILTINS, builtinEntries, previewFileName, userEntry } from '../src/editor/transitions/items.js';
import { sceneOf } from '../src/renderer/index.js';
import { placement } from '../src/renderer/frame.js';

const FOLDER = '/data/UserData/Transition';
const toURL = (p) => `/local?path=${encodeURIComponent(p)}`;

test('a preview is only ever a plain file name inside the Transition folder', () => {
  const cases = [
    ['TR_260613_000059.webp', 'TR_260613_000059.webp'],
    ['TR_1.webm', 'TR_1.webm'],
    ['../../etc/passwd', 'passwd'],
    ['/etc/passwd', 'passwd'],
    ['C:\\Users\\me\\AppData\\TR_2.webp', 'TR_2.webp'],
    ['..\\..\\secret.webp', 'secret.webp'],
    ['a/..', null],
    ['sub/.', null],
    ['', null],
    ['x\0.webp', null],
    [42, null],
    [undefined, null],
  ];
  for (const [src, want] of cases) assert.equal(previewFileName(src), want, JSON.stringify(src));
});

test('saved items: fields read as text, previews inside the folder, errors listed', () => {
  const taken = new Map(builtinEntries(BUILTINS).map((b) => [b.id, 'builtin']));
  const item = { id: 'TR_1', name: '<img src=x onerror=alert(1)>', author: 'Admin', type: 'custom', version: '1.0.0', key: 'TR_1', image_src: '../../etc/passwd', shader_src: '@fragment fn fs_main() {}', shader_type: 'script', creationDate: 'x' };
  const ok = userEntry(`${FOLDER}/TR_1.json`, JSON.stringify(item), FOLDER, taken, toURL);
  assert.equal(ok.status, 'pending');
  assert.equal(ok.name, item.name);
  assert.deepEqual(ok.preview, { kind: 'image', url: toURL(`${FOLDER}/passwd`) });

  const again = userEntry(`${FOLDER}/TR_1 copy.json`, JSON.stringify(item), FOLDER, taken, toURL);
  assert.equal(again.status, 'error');
  assert.match(again.error, /^转场 ID 重复: TR_1（已由 TR_1\.json 使用）$/);

  const builtin = userEntry(`${FOLDER}/zero.json`, JSON.stringify({ ...item, id: '0' }), FOLDER, taken, toURL);
  assert.equal(builtin.error, '转场 ID 与内置转场相同: 0');

  const broken = [
    ['{not json', /^不是有效的转场文件: /],
    ['[1,2]', /内容不是对象/],
    [JSON.stringify({ ...item, id: 'TR_9', shader_src: '' }), /缺少着色器代码/],
    [JSON.stringify({ ...item, id: undefined }), /缺少 id/],
  ];
  for (const [text, error] of broken) {
    const e = userEntry(`${FOLDER}/bad.json`, text, FOLDER, taken, toURL);
    assert.equal(e.status, 'error', text);
    assert.match(e.error, error, text);
    assert.equal(e.name || e.fileName, e.name, 'a broken item is still listed by a name');
  }
  const webm = userEntry(`${FOLDER}/TR_5.json`, JSON.stringify({ ...item, id: 'TR_5', image_src: 'TR_5.webm' }), FOLDER, taken, toURL);
  assert.equal(webm.preview.kind, 'video');
});

test('built-ins are listed in id order with their shipped previews', () => {
  const list = builtinEntries([...BUILTINS].reverse().concat({ id: 'TR_1', key: 'TR_1', name: 'mine', desc: '', is_private: true }));
  assert.deepEqual(list.map((b) => [b.id, b.preview.url]), [
    ['0', 'resource/images/transitions/T000-crossfade.webp'],
    ['1', 'resource/images/transitions/T001-blinds.webp'],
    ['2', 'resource/images/transitions/T002-grid.webp'],
    ['3', 'resource/images/transitions/T003-fade.webp'],
  ]);
});

test('preview scene: a transition pair becomes one layer over the frame; unknown ids fall back to the crossfade', () => {
  const a = { kind: 'video', opacity: 1 };
  const sub = { kind: 'subtitle', text: 'hi', opacity: 1 };
  const frame = (id) => ({ width: 200, height: 100, time: 2, layers: [a, { kind: 'image', opacity: 0.25, transition: { id, progress: 0.25 } }, sub] });
  const ids = new Map();
  const textures = (l) => ids.get(l) ?? null;
  // A is a square picture fitted into the frame (x 50..150) and faded to 0.5; B fills it.
  const places = (l) => (l === a ? placement(100, 100, 200, 100, { transform: { opacity: 0.5 } }) : placement(200, 100, 200, 100, null));
  const f = frame('TR_1');
  ids.set(f.layers[0], 'A');
  ids.set(f.layers[1], 'B');
  ids.set(f.layers[2], 'S');
  const scene = sceneOf(f, textures, new Set(['0', 'TR_1']), places);
  assert.equal(scene.layers.length, 3, 'background, the transition, the subtitle');
  const tr = scene.layers[1];
  assert.deepEqual([tr.uuid, tr.secondary_uuid, tr.transition_id, tr.transition_progress], ['A', 'B', 'TR_1', 0.25]);
  assert.deepEqual(tr.matrix, [200, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  // Picture A sits at x 50..150: frame u 0.25 maps to its left edge, 0.75 to its right.
  const u = (m, x) => m[0] * x + m[12];
  assert.deepEqual([u(tr.inv_matrix_a, 0.25), u(tr.inv_matrix_a, 0.75)], [0, 1]);
  assert.deepEqual(tr.inv_matrix_b.map((v) => v + 0), [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  assert.deepEqual([tr.opacity_a, tr.opacity_b], [0.5, undefined], 'each picture keeps its own opacity');
  assert.equal(scene.layers[2].uuid, 'S');

  const g = frame('gone');
  ids.set(g.layers[0], 'A');
  ids.set(g.layers[1], 'B');
  assert.equal(sceneOf(g, textures, new Set(['0']), places).layers[1].transition_id, '0');
});

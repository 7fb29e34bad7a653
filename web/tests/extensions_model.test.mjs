// The extension screen's pure pieces: catalogue reading, clone folder names,
// forms from declared inputs and what they send, gateway answers, progress
// records and media paths in results.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  collectInputs,
  defaultValues,
  executeOutcome,
  formFields,
  installedRows,
  mediaPaths,
  parseCatalogue,
  progressOf,
  repoFolderName,
} from '../src/editor/extensions/model.js';

test('clone folder names from repository addresses', () => {
  const cases = [
    ['https://github.com/someone/fancy-nodes.git', 'fancy-nodes'],
    ['https://github.com/someone/fancy-nodes/', 'fancy-nodes'],
    ['git@github.com:someone/nodes.git', 'nodes'],
    ['http://127.0.0.1:8080/git/example-image.git?x=1#top', 'example-image'],
    ['  https://host/a/B.GIT  ', 'B'],
    ['https://host/', 'host'],
    ['https://host/a/..', null],
    ['https://host/a/-upload-pack', null],
    ['', null],
    ['.git', null],
    ['/home/me/my nodes', 'my nodes'],
    ['file:///home/me/my%20nodes/', 'my nodes'],
    ['file:///srv/repos/nodes.git', 'nodes'],
    ['file:///srv/bad%zz', null],
  ];
  for (const [url, want] of cases) assert.equal(repoFolderName(url), want, url);
});

test('catalogue: array or {extensions}, entries without a repository dropped, duplicates once', () => {
  const entries = parseCatalogue({
    extensions: [
      { name: 'A', description: 'first', repository: 'https://h/x/a.git' },
      { name: 'no repo' },
      'not an object',
      { id: 'custom', repository: 'https://h/x/other.git', version: 2 },
      { name: 'A again', repository: 'https://h/y/a' },
      { id: '../models', repository: 'https://h/x/climb.git' },
      { id: 'a/b', repository: 'https://h/x/nested.git' },
      { id: '-x', repository: 'https://h/x/option.git' },
    ],
  });
  assert.deepEqual(
    entries.map((e) => [e.id, e.name, e.version]),
    [
      ['a', 'A', ''],
      ['custom', 'custom', '2'],
    ],
  );
  assert.equal(parseCatalogue([{ repo: 'https://h/z.git' }])[0].id, 'z');
  for (const bad of [null, 42, 'text', { plugins: 'x' }, {}]) {
    assert.throws(() => parseCatalogue(bad), (e) => e.code === 'not_catalogue', JSON.stringify(bad));
  }
});

test('form fields from declared inputs', () => {
  const fields = formFields({
    required: {
      image: ['IMAGE_PATH', { tooltip: 'tip' }],
      mode: [['a', 'b'], { default: 'b' }],
      count: ['INT', { default: 50, min: 1, max: 10 }],
      text: 'STRING',
    },
    optional: { ratio: ['FLOAT', { min: 0.5 }], flag: ['BOOLEAN', { default: true }], other: ['LATENT'], note: ['STRING', { multiline: true, default: 'x' }] },
  });
  const brief = fields.map((f) => [f.name, f.kind, f.required, f.default]);
  assert.deepEqual(brief, [
    ['image', 'path', true, ''],
    ['mode', 'choice', true, 'b'],
    ['count', 'number', true, 10],
    ['text', 'text', true, ''],
    ['ratio', 'number', false, 0.5],
    ['flag', 'boolean', false, true],
    ['other', 'text', false, ''],
    ['note', 'text', false, 'x'],
  ]);
  assert.equal(fields[0].media, 'image');
  assert.equal(fields[2].integer, true);
  assert.equal(fields[2].step, 1);
  assert.equal(fields[7].multiline, true);
  // A flat object of specs, and nothing usable.
  assert.deepEqual(formFields({ mode: 'STRING' }).map((f) => [f.name, f.required]), [['mode', true]]);
  assert.deepEqual(formFields(null), []);
  assert.deepEqual(formFields(['STRING']), []);
});

test('collected inputs: limits, whole numbers, choices, required paths, optional blanks left out', () => {
  const fields = formFields({
    required: { n: ['INT', { min: 1, max: 8 }], x: ['FLOAT', { max: 1 }], pick: [['a', 'b']], file: 'FILE_PATH', s: 'STRING' },
    optional: { opt: 'INT', flag: 'BOOLEAN', path: 'VIDEO_PATH' },
  });
  const ok = collectInputs(fields, { ...defaultValues(fields), n: '3', x: 0.5, file: ' /a b.mp4 ', opt: '' });
  assert.deepEqual(ok.errors, {});
  assert.deepEqual(ok.inputs, { n: 3, x: 0.5, pick: 'a', file: '/a b.mp4', s: '', flag: false });
  const cases = [
    [{ n: 9 }, 'n', 'ext_error_max'],
    [{ n: 0 }, 'n', 'ext_error_min'],
    [{ n: 2.5 }, 'n', 'ext_error_integer'],
    [{ n: '' }, 'n', 'ext_error_number'],
    [{ x: 'abc' }, 'x', 'ext_error_number'],
    [{ pick: 'c' }, 'pick', 'ext_error_choice'],
    [{ file: '  ' }, 'file', 'ext_error_required'],
    [{ opt: 'z' }, 'opt', 'ext_error_number'],
  ];
  for (const [change, name, key] of cases) {
    const { errors } = collectInputs(fields, { ...defaultValues(fields), file: '/f', ...change });
    assert.equal(errors[name]?.key, key, JSON.stringify(change));
    assert.equal(Object.keys(errors).length, 1, JSON.stringify(errors));
  }
});

test('gateway answers to /execute', () => {
  assert.deepEqual(executeOutcome({ status: 'success', data: { success: 1, result: { a: 1 }, message: '' } }), { state: 'done', result: { a: 1 }, message: '', traceback: '' });
  assert.equal(executeOutcome({ status: 'success', data: { success: 0, message: 'Task cancelled by user' } }).state, 'cancelled');
  assert.deepEqual(executeOutcome({ status: 'success', data: { success: 0, message: 'boom', traceback: 'Traceback…' } }), { state: 'failed', message: 'boom', traceback: 'Traceback…' });
  assert.equal(executeOutcome({ status: 'success', data: { success: 0, message: 'Plugin x not found' } }).state, 'failed');
  assert.equal(executeOutcome('odd').state, 'failed');
});

test('progress records of the running extension only', () => {
  const record = (plugin_path, value) => ({ event: 'python-progress', data: { message: 'm', value, plugin_path } });
  assert.deepEqual(progressOf(record('/u/fennlow_nodes/slow', 40), 'slow'), { message: 'm', value: 40 });
  assert.deepEqual(progressOf(record('C:\\u\\fennlow_nodes\\slow\\', 140), 'slow'), { message: 'm', value: 100 });
  assert.deepEqual(progressOf(record('/u/fennlow_nodes/slow', null), 'slow'), { message: 'm', value: null });
  assert.equal(progressOf(record('/u/fennlow_nodes/other', 1), 'slow'), null);
  assert.equal(progressOf({ event: 'something-else', data: {} }, 'slow'), null);
  assert.equal(progressOf(null, 'slow'), null);
});

test('media paths named by a result', () => {
  assert.deepEqual(mediaPaths('/c/out.PNG'), ['/c/out.PNG']);
  assert.deepEqual(mediaPaths({ image: '/c/a.png', summary: 'x.png', list: ['/c/b.wav', '/c/a.png'], deep: { more: { p: '/c/z.mp4' } } }), ['/c/a.png', '/c/b.wav']);
  assert.deepEqual(mediaPaths('C:\\out\\v.mp4'), ['C:\\out\\v.mp4']);
  assert.deepEqual(mediaPaths({ doc: '/c/readme.txt', n: 3 }), []);
});

test('installed rows: sorted by name, load errors current and past', () => {
  const rows = installedRows({
    plugins: {
      b: { id: 'b', name: 'Beta', version: '1.0.0', category: 'Image', sub_category: 'Other', path: 'fennlow_nodes/b', error: null, is_git: true },
      a: { id: 'a', name: 'a', author: 'Error', category: 'Error', sub_category: 'Error', error: 'Traceback: x', path: 'fennlow_nodes/a' },
    },
    errors: { a: 'Traceback: x', b: 'Traceback: old' },
  });
  assert.deepEqual(rows.map((r) => [r.id, r.category, r.error, r.pastError, r.isGit]), [
    ['a', '', 'Traceback: x', '', false],
    ['b', 'Image', '', 'Traceback: old', true],
  ]);
  assert.deepEqual(installedRows(null), []);
});

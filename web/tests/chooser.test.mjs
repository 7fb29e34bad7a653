import assert from 'node:assert/strict';
import { test } from 'node:test';
import { joinPath, saveName, splitPath, startCandidates, validName, visibleEntries } from '../src/editor/chooser/paths.js';

test('joining and splitting paths, also at the root and with a trailing slash', () => {
  for (const [dir, name, joined] of [
    ['/a/b', 'c d.mp4', '/a/b/c d.mp4'],
    ['/', 'c', '/c'],
    ['/a/', 'c', '/a/c'],
  ]) {
    assert.equal(joinPath(dir, name), joined);
  }
  for (const [path, parts] of [
    ['/a/b/c.mp4', { dir: '/a/b', name: 'c.mp4' }],
    ['/c', { dir: '/', name: 'c' }],
    ['/a/b/', { dir: '/a', name: 'b' }],
    ['film.fennlow', { dir: '', name: 'film.fennlow' }],
  ]) {
    assert.deepEqual(splitPath(path), parts, path);
  }
});

test('where a dialog starts: the folder itself, its parent with the suggested name, or home', () => {
  for (const [defaultPath, kind, candidates] of [
    ['/w/film.fennlow', 'save', [{ dir: '/w', name: 'film.fennlow' }, { dir: '', name: 'film.fennlow' }]],
    ['/w', 'open', [{ dir: '/w', name: '' }, { dir: '/', name: '' }, { dir: '', name: '' }]],
    ['/w/media', 'folder', [{ dir: '/w/media', name: '' }, { dir: '/w', name: '' }, { dir: '', name: '' }]],
    [undefined, 'open', [{ dir: '', name: '' }]],
    ['clip.srt', 'save', [{ dir: '', name: 'clip.srt' }]],
  ]) {
    assert.deepEqual(startCandidates(defaultPath, kind), candidates, `${defaultPath} ${kind}`);
  }
});

test('what the list shows per kind, filter and hidden entries', () => {
  const entries = [
    { name: '.cache', dir: true },
    { name: 'media', dir: true },
    { name: '.hidden.mp4', dir: false },
    { name: 'a.MP4', dir: false },
    { name: 'b.fennlow', dir: false },
    { name: 'noext', dir: false },
  ];
  const names = (opts) => visibleEntries(entries, opts).map((e) => e.name);
  const video = { name: 'Video', extensions: ['mp4', 'webm'] };
  assert.deepEqual(names({ kind: 'open' }), ['media', 'a.MP4', 'b.fennlow', 'noext']);
  assert.deepEqual(names({ kind: 'open', filter: video }), ['media', 'a.MP4']);
  assert.deepEqual(names({ kind: 'open', filter: { name: 'All', extensions: ['*'] } }), ['media', 'a.MP4', 'b.fennlow', 'noext']);
  assert.deepEqual(names({ kind: 'folder', filter: video }), ['media']);
  assert.deepEqual(names({ kind: 'open', filter: video, showHidden: true }), ['.cache', 'media', '.hidden.mp4', 'a.MP4']);
});

test('save names take the filter extension once; typed names are names, not paths', () => {
  const project = { name: 'Project', extensions: ['fennlow'] };
  for (const [typed, filter, out] of [
    ['film', project, 'film.fennlow'],
    ['film.FENNLOW', project, 'film.FENNLOW'],
    ['film.v2', project, 'film.v2.fennlow'],
    ['  film  ', null, 'film'],
    ['clip', { name: 'Any', extensions: ['*'] }, 'clip'],
  ]) {
    assert.equal(saveName(typed, filter), out, typed);
  }
  for (const [name, ok] of [['a b.mp4', true], ['', false], ['a/b', false], ['..', false], ['.', false], ['x\0y', false]]) {
    assert.equal(validName(name), ok, JSON.stringify(name));
  }
});

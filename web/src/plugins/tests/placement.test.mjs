import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { clipMenuCaption, clipType, describe, displayName, iconUrl, listedItem, panelTitle, pluginsAt } from '../placement.js';

const catalogue = JSON.parse(fs.readFileSync(new URL('../../../plugins/plugins.json', import.meta.url)));
const manifest = (pkg) => JSON.parse(fs.readFileSync(new URL(`../../../plugins/${pkg}/index.json`, import.meta.url)));

// Registry items as the loader leaves them: the merged plug-in object over
// the manifest, name kept internal and title from the manifest.
function item(entry, state = 'ready') {
  const { name, ...rest } = manifest(entry.package);
  return { entry, state, plugin: { ...rest, name: entry.package.replace('-', ' '), title: name } };
}
const items = catalogue.map((e) => item(e));
const ids = (list) => list.map((i) => i.entry.package);

test('the shipped catalogue and manifests agree', () => {
  assert.deepEqual(ids(items), ['plugin-transition', 'plugin-whisper', 'plugin-rmbg', 'plugin-gif']);
  for (const e of catalogue) {
    const m = manifest(e.package);
    assert.deepEqual(Object.keys(e), ['name', 'package', 'version', 'description', 'type', 'displayPositions', 'entry', 'icon']);
    assert.equal(m.id, e.package);
    for (const k of ['name', 'version', 'description', 'type', 'displayPositions']) assert.deepEqual(m[k], e[k], `${e.package}.${k}`);
    assert.equal(e.entry, `./assets/plugins/${e.package}/index.js`);
    assert.equal(e.icon, `./assets/plugins/${e.package}/icons/icon.jpg`);
  }
});

test('which plug-ins are offered where', () => {
  const cases = [
    ['tools', null, ['plugin-transition', 'plugin-rmbg', 'plugin-gif']],
    ['property', 'video', ['plugin-transition', 'plugin-whisper', 'plugin-gif']],
    ['property', 'image', ['plugin-rmbg']],
    ['property', 'audio', ['plugin-whisper']],
    ['clip_menu', 'image', ['plugin-rmbg']],
    ['clip_menu', 'text', []],
    ['property', null, []],
  ];
  for (const [position, type, want] of cases) assert.deepEqual(ids(pluginsAt(items, position, type)), want, `${position}/${type}`);

  // Failed plug-ins are left out; one whose manifest did not merge falls back to its catalogue entry.
  const mixed = [item(catalogue[0], 'failed'), { entry: catalogue[3], state: 'ready', plugin: { id: 'plugin-gif', name: 'plugin gif', title: 'GIF 创作编辑器' } }];
  assert.deepEqual(ids(pluginsAt(mixed, 'tools')), ['plugin-gif']);
  assert.deepEqual(ids(pluginsAt(mixed, 'property', 'video')), ['plugin-gif']);
  assert.equal(displayName(mixed[1], 'en'), 'GIF 创作编辑器');
});

test('captions and titles in both languages', () => {
  const byId = Object.fromEntries(items.map((i) => [i.entry.package, i]));
  const cases = [
    // The plug-in's own localized name wins over the panel caption.
    ['plugin-whisper', '音频转字幕', 'Audio to Subtitles', '音频转字幕', 'Audio to Subtitles'],
    ['plugin-gif', '导出GIF动画', 'Export GIF', '导出GIF动画', 'Export GIF'],
    ['plugin-rmbg', '移除替换背景 ', 'Remove & replace background', '智能抠图', 'Remove Background'],
    ['plugin-transition', '转场编辑器', 'transition editor', '转场编辑器', 'transition editor'],
  ];
  for (const [id, zh, en, panelZh, panelEn] of cases) {
    assert.equal(clipMenuCaption(byId[id], 'zh'), zh);
    assert.equal(clipMenuCaption(byId[id], 'en'), en);
    assert.equal(panelTitle(byId[id], 'zh'), panelZh);
    assert.equal(panelTitle(byId[id], 'en'), panelEn);
  }
  assert.equal(displayName(byId['plugin-gif'], 'en'), 'GIF Generator');
});

test('icon URLs and clip types', () => {
  assert.equal(iconUrl(items[3]), './assets/plugins/plugin-gif/icons/icon.jpg');
  assert.equal(iconUrl({ entry: catalogue[1], plugin: { icon: { app: '/icons/a.jpg' } } }), './assets/plugins/plugin-whisper/icons/a.jpg');
  assert.equal(iconUrl({ entry: catalogue[1], plugin: {} }), catalogue[1].icon);

  const media = { m1: { type: 'image' } };
  const get = (uuid) => media[uuid];
  assert.equal(clipType({ media: { media_uuid: 'm1' } }, get), 'image');
  assert.equal(clipType({ type: 'audio', media: { media_uuid: 'm1' } }, get), 'audio');
  assert.equal(clipType({ media: { media_uuid: 'gone' } }, get), null);
  assert.equal(clipType({ media: { media_uuid: 'm1' } }, () => { throw new Error('x'); }), null);
  assert.equal(clipType(null, get), null);
});

test('before its code loads, a plug-in is shown from the manifest the catalogue carries, as it is after', () => {
  // The catalogue as the build serves it: each entry with its manifest.
  const listed = catalogue.map((e) => listedItem({ ...e, manifest: manifest(e.package) }));
  assert.ok(listed.every((i) => i.state === 'listed' && i.plugin === null && !('manifest' in i.entry)));
  for (const [position, type] of [['tools', null], ['property', 'video'], ['property', 'audio'], ['clip_menu', 'image']]) {
    assert.deepEqual(ids(pluginsAt(listed, position, type)), ids(pluginsAt(items, position, type)), `${position}/${type}`);
  }
  for (const [i, loaded] of items.entries()) {
    for (const locale of ['zh', 'en']) {
      const shown = (item) => [displayName(item, locale), describe(item, locale), clipMenuCaption(item, locale), panelTitle(item, locale), iconUrl(item)];
      assert.deepEqual(shown(listed[i]), shown(loaded), `${loaded.entry.package}/${locale}`);
    }
  }
  assert.equal(describe(listed[3], 'en'), 'Turns video frames or images into high-quality GIF animations');

  // Loading and failed states; an entry without a manifest (or an incomplete
  // one) falls back to its catalogue fields.
  const states = ['listed', 'loading', 'ready', 'failed'].map((state, n) => ({ ...listedItem({ ...catalogue[n], manifest: manifest(catalogue[n].package) }), state }));
  assert.deepEqual(ids(pluginsAt(states, 'tools')), ['plugin-transition', 'plugin-rmbg']);
  const bare = listedItem(catalogue[2]);
  const broken = listedItem({ ...catalogue[2], manifest: { id: 'plugin-rmbg' } });
  for (const item of [bare, broken]) {
    assert.equal(item.manifest, null);
    assert.equal(displayName(item, 'en'), '智能抠图');
    assert.deepEqual(ids(pluginsAt([item], 'property', 'image')), ['plugin-rmbg']);
  }
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs';
import * as fmt from '../src/editor/project/format.js';

const doc = {
  version: 1,
  fps: 30,
  workDir: '/work',
  media: [{ uuid: 'm1', label: 'clip.webm', type: 'video', duration: 2, width: 320, height: 240, file: { raw: '/m/clip.webm', assetURL: 'http://127.0.0.1:1/local?path=x' }, thumb: '/c/t.jpg', missing: false }],
  tracks: [{ uuid: 'V1', kind: 'video', name: '' }, { uuid: 'S1', kind: 'subtitle', name: '' }],
  clips: [
    { uuid: 'c1', trackUuid: 'V1', start: 0, duration: 2, inPoint: 0, media: { media_uuid: 'm1' }, transform: { x: 10, y: -4, scale: 0.5, rotation: 15, opacity: 0.75 }, crop: { left: 0.1, top: 0, right: 0, bottom: 0.2 }, fit: 'fill', speed: 2 },
    { uuid: 's1', trackUuid: 'S1', start: 0.5, duration: 1, inPoint: 0, text: '你好' },
  ],
  transitions: [],
};

test('a saved project reads back as the same document, with URLs rebuilt for this launch', () => {
  const text = fmt.serializeProject(doc);
  assert.ok(!text.includes('assetURL'), 'URLs name a port and are not stored');
  const back = fmt.parseProject(text, (p) => `url:${p}`);
  assert.equal(back.media[0].file.assetURL, 'url:/m/clip.webm');
  assert.equal(fmt.serializeProject(back), text);
});

test('damaged or foreign files are refused with a reason', () => {
  const good = JSON.parse(fmt.serializeProject(doc));
  const cases = [
    ['{', /not a project file/],
    ['[]', /not a project file/],
    [JSON.stringify({ ...good, format: 'other' }), /not a project file/],
    [JSON.stringify({ ...good, version: 99 }), /newer version/],
    [JSON.stringify({ ...good, clips: {} }), /clips is not a list/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], trackUuid: 'nope' }] }), /track that does not exist/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], media: { media_uuid: 'x' } }] }), /media that does not exist/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], duration: 0 }] }), /clip entry is damaged/],
    [JSON.stringify({ ...good, media: [{ uuid: 'm1' }] }), /media entry is damaged/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], transform: { scale: '2' } }] }), /damaged picture setting/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], crop: 0.1 }] }), /damaged picture setting/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], fit: 'zoom' }] }), /damaged picture setting/],
    [JSON.stringify({ ...good, clips: [{ ...good.clips[0], speed: 0 }] }), /damaged picture setting/],
    [JSON.stringify({ ...good, transitions: [{ fromClip: 'c1', toClip: 'zz', duration: 1 }] }), /transition entry/],
  ];
  for (const [text, re] of cases) assert.throws(() => fmt.parseProject(text), (e) => e instanceof fmt.ProjectError && re.test(e.message), text);
});

test('paths, recent list and relinking by file name', () => {
  assert.equal(fmt.autosavePathFor('/a/My film.fennlow'), '/a/My film.fennlow.autosave');
  assert.equal(fmt.baseName('C:\\x\\y/clip.mp4'), 'clip.mp4');
  assert.equal(fmt.dirName('/a/b/c.txt'), '/a/b');
  assert.equal(fmt.dirName('/c.txt'), '/');
  assert.deepEqual(fmt.pushRecent(['/b', '/a', '/c'], '/a', 2), ['/a', '/b']);
  const missing = [{ uuid: 'm1', file: { raw: '/old/clip.webm' } }, { uuid: 'm2', file: { raw: '/old/gone.png' } }];
  assert.deepEqual(fmt.relinkByName(missing, ['/new/other.png', '/new/clip.webm']), [{ uuid: 'm1', raw: '/new/clip.webm' }]);
});

test('both locale tables carry the same keys', () => {
  const zh = JSON.parse(fs.readFileSync(new URL('../src/locales/zh.json', import.meta.url)));
  const en = JSON.parse(fs.readFileSync(new URL('../src/locales/en.json', import.meta.url)));
  assert.deepEqual(Object.keys(zh).sort(), Object.keys(en).sort());
  assert.equal(zh.clip_menu_RMBG, '移除替换背景 ');
  assert.equal(en.clip_menu_ASR, 'Audio to Subtitles');
});

test('version 1 projects get the canvas of the first picture on the timeline; version 2 keeps its own and the marks', () => {
  const v1 = {
    format: 'fennlow-project',
    version: 1,
    fps: 25,
    media: [
      { uuid: 'a', type: 'audio', file: { raw: '/a.wav' } },
      { uuid: 'late', type: 'video', width: 1920, height: 1080, file: { raw: '/late.mp4' } },
      { uuid: 'img', type: 'image', width: 800, height: 600, file: { raw: '/i.png' } },
    ],
    tracks: [{ uuid: 'V1', kind: 'video' }],
    clips: [
      { uuid: 'c2', trackUuid: 'V1', start: 5, duration: 1, media: { media_uuid: 'late' } },
      { uuid: 'c1', trackUuid: 'V1', start: 0, duration: 1, media: { media_uuid: 'img' } },
    ],
  };
  const cases = [
    ['first picture by time', v1, [800, 600]],
    ['no clip: first picture in the bin', { ...v1, clips: [] }, [1920, 1080]],
    ['nothing with a size', { ...v1, media: [], clips: [] }, [1280, 720]],
    ['version 2 canvas', { ...v1, version: 2, width: 640, height: 360 }, [640, 360]],
  ];
  for (const [what, data, size] of cases) {
    const back = fmt.parseProject(JSON.stringify(data));
    assert.deepEqual([back.width, back.height], size, what);
    assert.equal(JSON.parse(fmt.serializeProject(back)).version, 3, what);
  }
  const marked = fmt.parseProject(JSON.stringify({ ...v1, version: 2, markIn: 1.5, markOut: 'x' }));
  assert.equal(marked.markIn, 1.5);
  assert.equal(marked.markOut, null);
  assert.deepEqual(fmt.markedRange(marked, 6), [1.5, 6]);
  assert.deepEqual(fmt.markedRange({ markIn: null, markOut: 2 }, 6), [0, 2]);
  assert.equal(fmt.markedRange({ markIn: 4, markOut: 2 }, 6), null);
  assert.equal(fmt.markedRange({ markIn: null, markOut: null }, 6), null);
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as plan from '../src/editor/export/plan.js';

const doc = {
  fps: 30,
  width: 1440,
  height: 1080,
  markIn: null,
  markOut: null,
  media: [
    { uuid: 'm1', label: 'a.mp4', type: 'video', width: 1920, height: 1080, duration: 10, file: { raw: '/m/a.mp4', assetURL: 'http://x' }, thumb: 't' },
    { uuid: 'm2', label: 'gone.mp4', type: 'video', file: { raw: '/m/gone.mp4' }, missing: true },
  ],
  tracks: [{ uuid: 'V1', kind: 'video', name: 'x' }],
  clips: [
    { uuid: 'c1', trackUuid: 'V1', start: 0, duration: 4, inPoint: 1, media: { media_uuid: 'm1' } },
    { uuid: 'c2', trackUuid: 'V1', start: 4, duration: 4, inPoint: 0, media: { media_uuid: 'm1' } },
  ],
  transitions: [{ uuid: 'x1', trackUuid: 'V1', fromClip: 'c1', toClip: 'c2', duration: 1, transitionId: 'TR_1' }],
};

test('sizes keep the canvas aspect in even pixels; names carry the format', () => {
  const cases = [
    [[1440, 1080], 'canvas', [1440, 1080]],
    [[1440, 1080], 720, [960, 720]],
    [[1920, 1080], 2160, [3840, 2160]],
    [[1080, 1920], 480, [270, 480]],
    [[1001, 777], 480, [618, 480]],
  ];
  for (const [canvas, preset, size] of cases) assert.deepEqual(plan.sizeFor(canvas, preset), size, `${canvas} ${preset}`);
  assert.equal(plan.outputName('/p/My film.fennlow', 'webm'), 'My film.webm');
  assert.equal(plan.outputName(null, 'mkv'), 'export.mkv');
  assert.equal(plan.withExtension('/o/film', 'mp4'), '/o/film.mp4');
  assert.equal(plan.withExtension('/o/film.MP4', 'mp4'), '/o/film.MP4');
});

test('the host gets paths, the canvas and the marked range; saved transitions are named as crossfades first', () => {
  const snap = plan.snapshotOf(doc);
  assert.equal(JSON.stringify(snap).includes('assetURL'), false);
  assert.deepEqual([snap.width, snap.height, snap.transitions[0].transitionId], [1440, 1080, 'TR_1']);
  // Picture settings and speed go with a clip that has them, and only then.
  const placed = plan.snapshotOf({ ...doc, clips: [{ ...doc.clips[0], transform: { x: 3 }, crop: { left: 0.1 }, fit: 'fill', speed: 2 }] }).clips[0];
  assert.deepEqual([placed.transform, placed.crop, placed.fit, placed.speed], [{ x: 3 }, { left: 0.1 }, 'fill', 2]);
  assert.equal('transform' in snap.clips[0] || 'speed' in snap.clips[0], false);
  // Sound settings reach the export as they are; absent ones stay absent.
  const sounding = plan.snapshotOf({ ...doc, tracks: [{ ...doc.tracks[0], solo: true, volumeDb: -3 }, { uuid: 'A1', kind: 'audio' }], clips: doc.clips.map((c, i) => (i ? c : { ...c, volumeDb: 2, fadeIn: 0.5, fadeOut: 1, muted: true })) });
  assert.deepEqual([sounding.tracks[0].solo, sounding.tracks[0].volumeDb, 'solo' in sounding.tracks[1]], [true, -3, false]);
  assert.deepEqual([sounding.clips[0].volumeDb, sounding.clips[0].fadeIn, sounding.clips[0].fadeOut, sounding.clips[0].muted, 'fadeIn' in sounding.clips[1]], [2, 0.5, 1, true, false]);
  const choices = { ...plan.defaultChoices(doc), size: 720, fps: 25, quality: 'custom', bitrateKbps: '2500' };
  assert.equal(choices.range, 'all');
  assert.deepEqual(plan.optionsOf(doc, choices, '/o/f.mp4'), {
    format: 'mp4', output: '/o/f.mp4', width: 960, height: 720, fps: 25, quality: 'custom', bitrateKbps: 2500,
    subtitles: 'none', audio: true, rangeStart: 0, rangeEnd: 8,
  });
  const marked = { ...doc, markIn: 5, markOut: null };
  assert.equal(plan.defaultChoices(marked).range, 'marked');
  assert.deepEqual(plan.rangeOf(marked, 'marked'), [5, 8]);
  // The transition spans 3.5-4.5: inside the whole range, outside 5-8.
  assert.deepEqual(plan.crossfadedTransitions(doc, [0, 8], new Map([['TR_1', 'Swirl']])), [{ uuid: 'x1', name: 'Swirl' }]);
  assert.deepEqual(plan.crossfadedTransitions(doc, [5, 8]), []);
  assert.deepEqual(plan.crossfadedTransitions({ ...doc, transitions: [{ ...doc.transitions[0], transitionId: '2' }] }, [0, 8]), []);
  // Only missing media that clips use hold the export back.
  assert.deepEqual(plan.missingMedia(doc), []);
  assert.deepEqual(plan.missingMedia({ ...doc, clips: [...doc.clips, { ...doc.clips[0], uuid: 'c3', media: { media_uuid: 'm2' } }] }).map((m) => m.uuid), ['m2']);
  assert.deepEqual([plan.etaText(75), plan.etaText(3725), plan.etaText(null)], ['01:15', '1:02:05', '—']);
});

test('animations: long side within the canvas, whole rates, no sound, subtitles burned or none', () => {
  const cases = [
    [[1920, 1080], 480, [480, 270]],
    [[1080, 1920], 320, [180, 320]],
    [[320, 180], 640, [320, 180]],
    [[1440, 1080], 'canvas', [1440, 1080]],
  ];
  for (const [canvas, side, size] of cases) assert.deepEqual(plan.sizeForLongSide(canvas, side), size, `${canvas} ${side}`);
  assert.deepEqual([plan.isAnimation('gif'), plan.isAnimation('webp'), plan.isAnimation('mp4')], [true, true, false]);
  const choices = { ...plan.defaultChoices(doc), format: 'gif', animationSide: 640, animationFps: 12, plays: 1, subtitles: 'soft', quality: 'custom', range: 'all' };
  assert.deepEqual(plan.optionsOf(doc, choices, '/o/f.gif'), {
    format: 'gif', output: '/o/f.gif', width: 640, height: 480, fps: 12, plays: 1, quality: 'standard',
    subtitles: 'none', audio: false, rangeStart: 0, rangeEnd: 8,
  });
  assert.equal(plan.optionsOf(doc, { ...choices, format: 'webp', subtitles: 'burn' }, '/o/f.webp').subtitles, 'burn');
  assert.equal(plan.outputName('/p/Clip.fennlow', 'webp'), 'Clip.webp');
});

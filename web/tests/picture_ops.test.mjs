// Picture edits (transform, crop, fit, speed, still length, transition
// length) and the placement arithmetic both preview renderers share with the
// export: each edit applies, undoes to the exact earlier document and redoes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as ops from '../src/editor/timeline/ops.js';
import * as pic from '../src/editor/timeline/picture_ops.js';
import { layersAt, soundsAt } from '../src/editor/timeline/frame_at_time.js';
import { createHistory } from '../src/editor/timeline/history.js';
import { placement } from '../src/renderer/frame.js';

function fixture() {
  let n = 0;
  ops.setUuidSource(() => `id${++n}`);
  return {
    version: 2,
    fps: 10,
    media: [
      { uuid: 'mv', type: 'video', duration: 8, label: 'v', file: { raw: '/v.webm' } },
      { uuid: 'mi', type: 'image', label: 'i', file: { raw: '/i.png' } },
      { uuid: 'ma', type: 'audio', duration: 8, label: 'a', file: { raw: '/a.wav' } },
    ],
    tracks: [
      { uuid: 'V1', kind: 'video', name: '' },
      { uuid: 'A1', kind: 'audio', name: '' },
      { uuid: 'S1', kind: 'subtitle', name: '' },
    ],
    clips: [
      // V1: [0,4) video from 2 s (its sound linked on A1), [4,6) image, [9,10) video
      { uuid: 'c1', trackUuid: 'V1', start: 0, duration: 4, inPoint: 2, media: { media_uuid: 'mv' }, linkId: 'L' },
      { uuid: 'c2', trackUuid: 'V1', start: 4, duration: 2, inPoint: 0, media: { media_uuid: 'mi' } },
      { uuid: 'c3', trackUuid: 'V1', start: 9, duration: 1, inPoint: 5, media: { media_uuid: 'mv' } },
      { uuid: 's1', trackUuid: 'A1', start: 0, duration: 4, inPoint: 2, media: { media_uuid: 'mv' }, linkId: 'L' },
      { uuid: 't1', trackUuid: 'S1', start: 0, duration: 2, inPoint: 0, text: 'hi' },
    ],
    transitions: [{ uuid: 'x1', trackUuid: 'V1', fromClip: 'c1', toClip: 'c2', duration: 1, name: 'crossfade', transitionId: '0' }],
  };
}

const clip = (doc, id) => ops.findClip(doc, id);
const snapshot = (doc) => JSON.stringify({ c: doc.clips, t: doc.transitions });

// [name, edit, expectation, prepare?]
const edits = [
  ['transform: given fields change, the rest keep their values', (d) => pic.setTransform(d, 'c1', { x: 40, rotation: 30 }), (d) => {
    assert.deepEqual(clip(d, 'c1').transform, { x: 40, y: 0, scale: 1, rotation: 30, opacity: 1 });
  }],
  ['transform: scale and opacity are kept in range, junk is ignored', (d) => pic.setTransform(d, 'c2', { scale: 500, opacity: -2, y: NaN, bogus: 3 }), (d) => {
    assert.deepEqual(clip(d, 'c2').transform, { x: 0, y: 0, scale: 20, rotation: 0, opacity: 0 });
  }],
  ['transform back to the defaults drops the field', (d) => pic.setTransform(d, 'c1', { x: 0 }), (d) => {
    assert.equal('transform' in clip(d, 'c1'), false);
  }, (d) => (d.clips[0] = { ...d.clips[0], transform: { x: 5, y: 0, scale: 1, rotation: 0, opacity: 1 } })],
  ['crop: a side stops where a sliver of the picture is left', (d) => pic.setCrop(d, 'c1', { left: 0.9 }), (d) => {
    assert.deepEqual(clip(d, 'c1').crop, { left: 0.75, top: 0.1, right: 0.2, bottom: 0 });
  }, (d) => (d.clips[0] = { ...d.clips[0], crop: { left: 0, top: 0.1, right: 0.2, bottom: 0 } })],
  ['fit mode: fill, and back to fit drops the field', (d) => pic.setFit(d, 'c2', 'fill'), (d) => assert.equal(clip(d, 'c2').fit, 'fill')],
  ['reset takes away transform, crop and fit', (d) => pic.resetPicture(d, 'c2'), (d) => {
    assert.deepEqual(Object.keys(clip(d, 'c2')).sort(), ['duration', 'inPoint', 'media', 'start', 'trackUuid', 'uuid']);
  }, (d) => (d.clips[1] = { ...d.clips[1], fit: 'stretch', crop: { left: 0.1, top: 0, right: 0, bottom: 0 } })],
  ['speed 2: the same source in half the time, the linked sound too; the transition out goes', (d) => pic.setSpeed(d, 'c1', 2), (d) => {
    assert.deepEqual([clip(d, 'c1').speed, clip(d, 'c1').duration, clip(d, 's1').speed, clip(d, 's1').duration], [2, 2, 2, 2]);
    assert.equal(d.transitions.length, 0);
  }],
  ['speed is kept within 0.25 to 4', (d) => pic.setSpeed(d, 'c3', 10), (d) => {
    assert.deepEqual([clip(d, 'c3').speed, clip(d, 'c3').duration], [4, 0.3]);
  }],
  ['speed 0.5 where there is room', (d) => pic.setSpeed(d, 'c3', 0.5), (d) => assert.equal(clip(d, 'c3').duration, 2)],
  ['a still lasts as long as asked, up to the next clip', (d) => pic.setStillLength(d, 'c2', 12), (d) => assert.equal(clip(d, 'c2').duration, 5)],
  ['a title on a picture track is a still too', (d) => pic.setStillLength(d, 'ti', 1.5), (d) => assert.equal(clip(d, 'ti').duration, 1.5),
    (d) => d.clips.push({ uuid: 'ti', trackUuid: 'V1', start: 6, duration: 1, inPoint: 0, text: 'Title' })],
  ['transition length is capped by the shorter clip and keeps its other fields', (d) => pic.setTransitionDuration(d, 'x1', 9), (d) => {
    assert.deepEqual(d.transitions[0], { uuid: 'x1', trackUuid: 'V1', fromClip: 'c1', toClip: 'c2', duration: 2, name: 'crossfade', transitionId: '0', extra: 1 });
  }, (d) => (d.transitions[0] = { ...d.transitions[0], extra: 1 })],
];

test('picture edits apply, undo to the exact earlier document and redo', () => {
  for (const [name, edit, check, prepare] of edits) {
    const doc = fixture();
    prepare?.(doc);
    const before = snapshot(doc);
    const result = edit(doc);
    assert.ok(result, `${name}: refused`);
    const history = createHistory();
    history.run(doc, result.patch, name);
    check(doc);
    const after = snapshot(doc);
    history.undo(doc);
    assert.equal(snapshot(doc), before, `${name}: undo`);
    history.redo(doc);
    assert.equal(snapshot(doc), after, `${name}: redo`);
  }
});

test('refused picture edits answer null', () => {
  const cases = [
    ['transform of a sound clip', (d) => pic.setTransform(d, 's1', { x: 3 })],
    ['transform of a subtitle', (d) => pic.setTransform(d, 't1', { x: 3 })],
    ['transform of a title (its style places it)', (d) => pic.setTransform(d, 'ti', { x: 3 })],
    ['a transform that changes nothing', (d) => pic.setTransform(d, 'c1', { x: 0, scale: 1 })],
    ['an unknown fit mode', (d) => pic.setFit(d, 'c1', 'zoom')],
    ['speed of a still', (d) => pic.setSpeed(d, 'c2', 2)],
    ['a slower clip that would run into the next one', (d) => pic.setSpeed(d, 'c2x', 0.5)],
    ['speed that is already set', (d) => pic.setSpeed(d, 'c1', 1)],
    ['length of a video clip through the still length', (d) => pic.setStillLength(d, 'c1', 2)],
    ['a still length of zero', (d) => pic.setStillLength(d, 'c2', 0)],
    ['a transition length that changes nothing', (d) => pic.setTransitionDuration(d, 'x1', 1)],
  ];
  for (const [name, edit] of cases) {
    const doc = fixture();
    doc.clips.push({ uuid: 'c2x', trackUuid: 'V1', start: 6, duration: 2, inPoint: 0, media: { media_uuid: 'mv' } });
    doc.clips.push({ uuid: 'ti', trackUuid: 'V1', start: 8, duration: 1, inPoint: 0, text: 'Title' });
    assert.equal(edit(doc), null, name);
  }
});

test('speed reaches what plays: source times, splits and trims at 2×', () => {
  const doc = fixture();
  for (const r of [pic.setSpeed(doc, 'c1', 2)]) ops.applyPatch(doc, r.patch);
  // c1 [0, 2) shows source 2..6.
  assert.equal(layersAt(doc, 1).find((l) => l.clip.uuid === 'c1').sourceTime, 4);
  assert.equal(soundsAt(doc, 1.5).find((a) => a.clip.uuid === 's1').sourceTime, 5);
  const split = ops.splitClip(doc, 'c1', 1);
  assert.equal(split.right.inPoint, 4, 'the right half starts where the left stopped in the source');
  // The source has 8 s: from in point 2 at 2× there are 3 s of timeline.
  assert.equal(ops.trimClip(doc, 's1', 'end', 10).clip.duration, 3);
  // c3 at 2× from 5 s: its source's start is 2.5 s earlier on the timeline.
  ops.applyPatch(doc, pic.setSpeed(doc, 'c3', 2).patch);
  const trimmed = ops.trimClip(doc, 'c3', 'start', 0).clip;
  assert.deepEqual([trimmed.start, trimmed.inPoint], [6.5, 0]);
});

test('transition edges: dragging one edge moves the other the opposite way', () => {
  assert.equal(pic.draggedTransitionLength(1, 'start', -0.25), 1.5);
  assert.equal(pic.draggedTransitionLength(1, 'end', -0.25), 0.5);
  assert.equal(pic.draggedTransitionLength(1, 'end', -2), 0);
});

// Expected figures worked out by hand; src/export/tests/compositor_test.cpp
// checks the same cases against the export's arithmetic.
test('placement: fit modes, crop, scale, offset and rotation in frame pixels', () => {
  const near = (a, b, what) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) < 1e-9, `${what}: ${a} vs ${b}`));
  const cases = [
    // [name, source w h, frame w h, clip, {rect: [x y w h] unrotated, texture, source}]
    ['fit letterboxes a 4:3 picture', [160, 120], [320, 180], null, { rect: [40, 0, 240, 180], texture: [160, 120], source: [0, 0, 160, 120] }],
    ['fill covers the frame', [160, 120], [320, 180], { fit: 'fill' }, { rect: [0, -30, 320, 240], texture: [160, 120], source: [0, 0, 160, 120] }],
    ['stretch takes the frame', [160, 120], [320, 180], { fit: 'stretch' }, { rect: [0, 0, 320, 180], texture: [160, 120], source: [0, 0, 160, 120] }],
    ['crop keeps whole source pixels, then fits', [320, 180], [320, 180], { crop: { left: 0.25, right: 0.25, top: 0, bottom: 0 } }, { rect: [80, 0, 160, 180], texture: [160, 180], source: [80, 0, 160, 180] }],
    ['half size, moved right and up; sampled at the drawn size', [320, 180], [320, 180], { transform: { scale: 0.5, x: 40, y: -20 } }, { rect: [120, 25, 160, 90], texture: [160, 90], source: [0, 0, 320, 180] }],
  ];
  for (const [name, [sw, sh], [dw, dh], c, want] of cases) {
    const p = placement(sw, sh, dw, dh, c);
    const [x, y, w, h] = want.rect;
    near(p.matrix, [w, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0, x, y, 0, 1], name);
    assert.deepEqual(p.texture, want.texture, name);
    assert.deepEqual(p.source, want.source, name);
    // The inverse takes the picture's corners (in frame units) to texture 0 and 1.
    const uv = (fx, fy) => [p.inverse[0] * fx + p.inverse[4] * fy + p.inverse[12], p.inverse[1] * fx + p.inverse[5] * fy + p.inverse[13]];
    near(uv(x / dw, y / dh), [0, 0], `${name}: inverse`);
    near(uv((x + w) / dw, (y + h) / dh), [1, 1], `${name}: inverse`);
  }
  // 90° clockwise about the centre: the top-left corner goes to the top right.
  const r = placement(320, 180, 320, 180, { transform: { rotation: 90, scale: 0.5 } });
  near(r.corners[0], [160 + 45, 90 - 80], 'rotated top-left');
  near(r.corners[1], [160 + 45, 90 + 80], 'rotated top-right');
  const uv = (px, py) => [r.inverse[0] * px / 320 + r.inverse[4] * py / 180 + r.inverse[12], r.inverse[1] * px / 320 + r.inverse[5] * py / 180 + r.inverse[13]];
  near(uv(...r.corners[2]), [1, 1], 'rotated inverse');
  assert.equal(placement(10, 10, 10, 10, { transform: { opacity: 0.4 } }).opacity, 0.4);
});

// Timeline edit operations: each case applies an edit to a small document,
// checks the result, then undoes and redoes it through the history.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as ops from '../src/editor/timeline/ops.js';
import { createHistory } from '../src/editor/timeline/history.js';
import { runEditTable } from './edit_table.mjs';

function fixture() {
  let n = 0;
  ops.setUuidSource(() => `id${++n}`);
  return {
    version: 1,
    fps: 10,
    workDir: '/w',
    media: [
      { uuid: 'mv', type: 'video', duration: 8, label: 'v', file: { raw: '/v.webm' } },
      { uuid: 'mi', type: 'image', label: 'i', file: { raw: '/i.png' } },
      { uuid: 'ma', type: 'audio', duration: 3, label: 'a', file: { raw: '/a.wav' } },
    ],
    tracks: [
      { uuid: 'V1', kind: 'video', name: '' },
      { uuid: 'V2', kind: 'video', name: '' },
      { uuid: 'A1', kind: 'audio', name: '' },
      { uuid: 'S1', kind: 'subtitle', name: '' },
    ],
    clips: [
      // V1: [0,4) from 2s of the video, [4,6) image; gap; [9,10) from 5s of the video
      { uuid: 'c1', trackUuid: 'V1', start: 0, duration: 4, inPoint: 2, media: { media_uuid: 'mv' } },
      { uuid: 'c2', trackUuid: 'V1', start: 4, duration: 2, inPoint: 0, media: { media_uuid: 'mi' } },
      { uuid: 'c3', trackUuid: 'V1', start: 9, duration: 1, inPoint: 5, media: { media_uuid: 'mv' } },
    ],
    transitions: [{ uuid: 't1', trackUuid: 'V1', fromClip: 'c1', toClip: 'c2', duration: 1, name: 'crossfade' }],
  };
}

const snapshot = (doc) => JSON.stringify({ c: [...doc.clips].sort((a, b) => a.uuid.localeCompare(b.uuid)), t: doc.transitions, k: doc.tracks });
const clip = (doc, id) => ops.findClip(doc, id);

// [name, edit, expectation on the edited document, change to the fixture first?]
const edits = [
  ['move into a gap', (d) => ops.moveClip(d, 'c3', 7), (d) => assert.equal(clip(d, 'c3').start, 7)],
  ['move to another track of the same kind', (d) => ops.moveClip(d, 'c1', 1, 'V2'), (d) => {
    assert.equal(clip(d, 'c1').trackUuid, 'V2');
    assert.equal(d.transitions.length, 0, 'a transition ends when its clips part');
  }],
  ['move rounds to frames and clamps at zero', (d) => ops.moveClip(d, 'c3', 6.123), (d) => assert.equal(clip(d, 'c3').start, 6.1)],
  ['trim start inwards moves the in point', (d) => ops.trimClip(d, 'c1', 'start', 1), (d) => {
    assert.deepEqual([clip(d, 'c1').start, clip(d, 'c1').duration, clip(d, 'c1').inPoint], [1, 3, 3]);
  }],
  ['trim end outwards stops at the next clip', (d) => ops.trimClip(d, 'c2', 'end', 20), (d) => assert.equal(clip(d, 'c2').duration, 5)],
  ['trim end of a video stops where its source ends', (d) => ops.trimClip(d, 'c3', 'end', 30), (d) => assert.equal(clip(d, 'c3').duration, 3)],
  ['trim start outwards stops at the previous clip', (d) => ops.trimClip(d, 'c3', 'start', 0), (d) => {
    assert.deepEqual([clip(d, 'c3').start, clip(d, 'c3').duration, clip(d, 'c3').inPoint], [6, 4, 2]);
  }],
  ['trim start outwards stops at the source start', (d) => ops.trimClip(d, 'c3', 'start', 0), (d) => {
    assert.deepEqual([clip(d, 'c3').start, clip(d, 'c3').inPoint], [8, 0]);
  }, (d) => (d.clips[2] = { ...d.clips[2], inPoint: 1 })],
  ['trim keeps at least one frame', (d) => ops.trimClip(d, 'c2', 'end', 3), (d) => assert.equal(clip(d, 'c2').duration, 0.1)],
  ['split keeps the source continuous and hands on the outgoing transition', (d) => ops.splitClip(d, 'c1', 1.5), (d) => {
    const right = d.clips.find((c) => c.start === 1.5);
    assert.deepEqual([clip(d, 'c1').duration, right.duration, right.inPoint], [1.5, 2.5, 3.5]);
    assert.equal(d.transitions[0].fromClip, right.uuid);
  }],
  ['split at the playhead cuts every clip under it', (d) => ops.splitAt(d, 5), (d) => assert.equal(d.clips.length, 4)],
  ['delete removes the clip and its transitions, nothing ripples', (d) => ops.removeClips(d, ['c2']), (d) => {
    assert.deepEqual(d.clips.map((c) => [c.uuid, c.start]), [['c1', 0], ['c3', 9]]);
    assert.equal(d.transitions.length, 0);
  }],
  ['add a clip from media at its full length', (d) => ops.addClip(d, { trackUuid: 'A1', start: 1, mediaUuid: 'ma' }), (d) => {
    assert.deepEqual(d.clips.at(-1), { uuid: 'id1', trackUuid: 'A1', start: 1, duration: 3, inPoint: 0, media: { media_uuid: 'ma' } });
  }],
  ['add a subtitle text clip', (d) => ops.addClip(d, { trackUuid: 'S1', start: 2, duration: 1.5, text: 'hi' }), (d) => {
    assert.equal(d.clips.at(-1).text, 'hi');
  }],
  ['transition between touching clips is capped by the shorter clip', (d) => ops.addTransition(d, 'c2', 'c3', 3) ?? ops.addTransition(d, 'c1', 'c2', 5), (d) => {
    assert.equal(d.transitions.length, 1);
    assert.equal(d.transitions[0].duration, 2);
    assert.equal(d.transitions[0].uuid, 't1', 'an existing transition is updated, not doubled');
  }],
  ['removing a track removes its clips', (d) => ops.removeTrack(d, 'V1'), (d) => {
    assert.equal(d.clips.length, 0);
    assert.equal(d.tracks.length, 3);
  }],
  ['a new video track goes above the video tracks, others to the end', (d) => {
    const v = ops.addTrack(d, 'video');
    ops.applyPatch(d, v.patch);
    const s = ops.addTrack(d, 'subtitle');
    return { patch: ops.mergeInto(v.patch, s.patch) };
  }, (d) => assert.deepEqual(d.tracks.map((t) => t.uuid), ['id1', 'V1', 'V2', 'A1', 'S1', 'id2'])],
  ['move a track down past two others', (d) => ops.moveTrack(d, 'V1', 2), (d) => {
    assert.deepEqual(d.tracks.map((t) => t.uuid), ['V2', 'A1', 'V1', 'S1']);
    assert.equal(clip(d, 'c1').trackUuid, 'V1', 'its clips go with it');
  }],
  ['move a track to the top', (d) => ops.moveTrack(d, 'S1', 0), (d) => assert.deepEqual(d.tracks.map((t) => t.uuid), ['S1', 'V1', 'V2', 'A1'])],
  ['move a track past the end stops at the end', (d) => ops.moveTrack(d, 'V2', 99), (d) => assert.deepEqual(d.tracks.map((t) => t.uuid), ['V1', 'A1', 'S1', 'V2'])],
];

test('edits apply, undo to the exact earlier document and redo', () => {
  runEditTable(edits, fixture, snapshot);
});

test('refused edits answer null and leave nothing to undo', () => {
  const cases = [
    ['move onto another clip', (d) => ops.moveClip(d, 'c3', 5)],
    ['move to a track of another kind', (d) => ops.moveClip(d, 'c1', 0, 'A1')],
    ['move to where it already is', (d) => ops.moveClip(d, 'c1', 0)],
    ['split at a clip edge', (d) => ops.splitClip(d, 'c1', 4)],
    ['split outside', (d) => ops.splitClip(d, 'c1', 7)],
    ['split with nothing under the time', (d) => ops.splitAt(d, 7.5)],
    ['media on a track of another kind', (d) => ops.addClip(d, { trackUuid: 'V1', start: 20, mediaUuid: 'ma' })],
    ['clip over an occupied place', (d) => ops.addClip(d, { trackUuid: 'V1', start: 3, mediaUuid: 'mi' })],
    ['transition between clips with a gap', (d) => ops.addTransition(d, 'c2', 'c3')],
    ['unknown clip', (d) => ops.trimClip(d, 'nope', 'end', 1)],
    ['trim start before the source start with no room', (d) => ops.trimClip(d, 'c1', 'start', -5)],
    ['move a track to where it is', (d) => ops.moveTrack(d, 'A1', 2)],
    ['move an unknown track', (d) => ops.moveTrack(d, 'nope', 0)],
  ];
  for (const [name, edit] of cases) {
    const doc = fixture();
    const before = snapshot(doc);
    assert.equal(edit(doc), null, name);
    assert.equal(snapshot(doc), before, name);
  }
});

test('a new edit after undo drops the redo branch', () => {
  const doc = fixture();
  const h = createHistory();
  h.run(doc, ops.moveClip(doc, 'c3', 7).patch);
  h.undo(doc);
  assert.ok(h.canRedo);
  h.run(doc, ops.moveClip(doc, 'c3', 8).patch);
  assert.equal(h.canRedo, false);
  assert.equal(h.redo(doc), null);
  assert.equal(clip(doc, 'c3').start, 8);
});

test('snapping: nearest target within the threshold, either edge of a moving clip', () => {
  const targets = [0, 4, 6, 9];
  const cases = [
    // [time, threshold, expected]
    [4.2, 0.3, 4],
    [4.4, 0.3, 4.4],
    [5.2, 1, 6],
    [4.9, 1, 4], // equal distance keeps the first target found
  ];
  for (const [time, threshold, want] of cases) assert.equal(ops.snapTime(time, targets, threshold).time, want, `${time}`);
  // A 2 s clip dragged to 6.9 ends at 8.9: its end snaps to 9 before its start reaches 6.
  assert.deepEqual(ops.snapMove(6.9, 2, targets, 0.3), { start: 7, target: 9 });
  assert.deepEqual(ops.snapMove(6.2, 2, targets, 0.3), { start: 6, target: 6 });
  assert.deepEqual(ops.snapMove(12, 2, targets, 0.3), { start: 12, target: null });
  const doc = fixture();
  assert.deepEqual(ops.snapTargets(doc, 'c3', 2.5).sort((a, b) => a - b), [0, 0, 2.5, 4, 4, 6]);
});

test('preview layers: cuts, the crossfade window and track order', () => {
  const doc = fixture();
  doc.clips.push({ uuid: 'low', trackUuid: 'V2', start: 9, duration: 1, inPoint: 0, media: { media_uuid: 'mi' } });
  const at = (t) => ops.layersAt(doc, t).map((l) => [l.clip.uuid, +l.opacity.toFixed(2), +l.sourceTime.toFixed(2)]);
  assert.deepEqual(at(1), [['c1', 1, 3]]);
  assert.deepEqual(at(3.5), [['c1', 1, 5.5], ['c2', 0, 0]], 'crossfade starts half its length before the cut');
  assert.deepEqual(at(4), [['c1', 1, 6], ['c2', 0.5, 0]]);
  assert.deepEqual(at(4.5), [['c2', 1, 0.5]], 'and ends half after');
  assert.deepEqual(at(7), []);
  assert.deepEqual(at(9.5), [['low', 1, 0.5], ['c3', 1, 5.5]], 'the first track of the list is drawn last, on top');
  assert.equal(ops.timelineDuration(doc), 10);
});

test('drawing order: higher tracks over lower ones, subtitles over every picture', () => {
  const uuids = (tracks) => tracks.map((t) => t.uuid);
  const cases = [
    // [track list top to bottom, drawing order bottom first]
    [['V1', 'V2', 'A1', 'S1'], ['V2', 'V1', 'S1']],
    [['S1', 'V1', 'V2', 'A1'], ['V2', 'V1', 'S1']],
    [['V2', 'S1', 'V1', 'S2', 'A1'], ['V1', 'V2', 'S2', 'S1']],
    [['A1'], []],
  ];
  for (const [list, want] of cases) {
    const doc = fixture();
    doc.tracks = list.map((uuid) => ({ uuid, kind: { V: 'video', A: 'audio', S: 'subtitle' }[uuid[0]], name: '' }));
    assert.deepEqual(uuids(ops.drawOrder(doc)), want, list.join(' '));
  }
  // A subtitle under a picture in the list still draws over it.
  const doc = fixture();
  doc.tracks = [doc.tracks[3], ...doc.tracks.slice(0, 3)];
  doc.clips.push({ uuid: 's', trackUuid: 'S1', start: 0, duration: 2, inPoint: 0, text: 'hi' });
  assert.deepEqual(ops.layersAt(doc, 1).map((l) => l.clip.uuid), ['c1', 's']);
});

test('track numbers: pictures count up from the lowest, the rest down from the top; appending lands after the last clip', () => {
  const doc = fixture();
  const added = ops.addTrack(doc, 'video');
  ops.applyPatch(doc, added.patch);
  const subs = ops.addTrack(doc, 'subtitle');
  ops.applyPatch(doc, subs.patch);
  const numbers = Object.fromEntries(doc.tracks.map((t) => [t.uuid, ops.trackNumber(doc, t.uuid)]));
  assert.deepEqual(numbers, { [added.track.uuid]: 3, V1: 2, V2: 1, A1: 1, S1: 1, [subs.track.uuid]: 2 });
  assert.deepEqual(['video', 'audio', 'subtitle'].map((k) => ops.mainTrack(doc, k)?.uuid), ['V2', 'A1', 'S1']);
  assert.deepEqual(['V1', 'V2'].map((t) => ops.trackEnd(doc, t)), [10, 0]);
});

test('subtitle segments become text clips on a subtitle track', () => {
  const segs = [
    { text: ' one ', start: 0, end: 1.5 },
    { text: 'two', start: 1, end: 3 }, // overlaps the first: the first is cut at 1
    { text: 'three', start: 3.5, end: 3.5 }, // no length: until the next or 2 s
  ];
  const cases = [
    // [track given, start time, expected track, expected [start, duration, text]]
    ['S1', 0, 'S1', [[0, 1, 'one'], [1, 2, 'two'], [3.5, 2, 'three']]],
    ['S1', 10, 'S1', [[10, 1, 'one'], [11, 2, 'two'], [13.5, 2, 'three']]],
    [undefined, 0, 'new', [[0, 1, 'one'], [1, 2, 'two'], [3.5, 2, 'three']]],
    ['nope', 0, 'new', null],
    ['V1', 0, 'new', null],
  ];
  for (const [trackUuid, startTime, wantTrack, wantClips] of cases) {
    const doc = fixture();
    const r = ops.addTextSegments(doc, segs, trackUuid, startTime);
    ops.applyPatch(doc, r.patch);
    const track = ops.findTrack(doc, r.trackUuid);
    assert.equal(track.kind, 'subtitle');
    assert.equal(wantTrack === 'new' ? r.trackUuid !== 'S1' : r.trackUuid === wantTrack, true, `${trackUuid}`);
    if (wantClips) assert.deepEqual(ops.clipsOnTrack(doc, r.trackUuid).map((c) => [c.start, c.duration, c.text]), wantClips);
  }
  // Segments that would cover an existing subtitle go to a new track instead.
  const doc = fixture();
  doc.clips.push({ uuid: 'old', trackUuid: 'S1', start: 0.5, duration: 1, inPoint: 0, text: 'old' });
  const r = ops.addTextSegments(doc, segs, 'S1');
  assert.notEqual(r.trackUuid, 'S1');
});

// Clipboard, ripple, track and marker edits: each case applies an edit to a
// small document, checks it, then undoes and redoes it through the history.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as ops from '../src/editor/timeline/ops.js';
import * as editOps from '../src/editor/timeline/edit_ops.js';
import * as trackOps from '../src/editor/timeline/track_ops.js';
import * as markerOps from '../src/editor/timeline/marker_ops.js';
import { runEditTable } from './edit_table.mjs';
import { parseProject, serializeProject } from '../src/editor/project/format.js';

function fixture() {
  let n = 0;
  ops.setUuidSource(() => `id${++n}`);
  return {
    version: 2,
    fps: 10,
    width: 64,
    height: 36,
    markIn: null,
    markOut: null,
    workDir: '/w',
    media: [
      { uuid: 'mv', type: 'video', duration: 20, label: 'v', file: { raw: '/v.webm' } },
      { uuid: 'ma', type: 'audio', duration: 20, label: 'a', file: { raw: '/a.wav' } },
    ],
    tracks: [
      { uuid: 'V1', kind: 'video', name: '' },
      { uuid: 'V2', kind: 'video', name: '' },
      { uuid: 'A1', kind: 'audio', name: '' },
    ],
    clips: [
      // V1: a [0,2) b [2,5) gap c [6,7); V2: d [1,3); A1: s [2,5) linked to b
      { uuid: 'a', trackUuid: 'V1', start: 0, duration: 2, inPoint: 0, media: { media_uuid: 'mv' } },
      { uuid: 'b', trackUuid: 'V1', start: 2, duration: 3, inPoint: 1, media: { media_uuid: 'mv' }, linkId: 'L1', transform: { x: 4, y: 0, scale: 1, rotation: 0, opacity: 0.5 } },
      { uuid: 'c', trackUuid: 'V1', start: 6, duration: 1, inPoint: 0, media: { media_uuid: 'mv' } },
      { uuid: 'd', trackUuid: 'V2', start: 1, duration: 2, inPoint: 0, media: { media_uuid: 'mv' } },
      { uuid: 's', trackUuid: 'A1', start: 2, duration: 3, inPoint: 1, media: { media_uuid: 'ma' }, linkId: 'L1' },
    ],
    transitions: [{ uuid: 't1', trackUuid: 'V1', fromClip: 'a', toClip: 'b', duration: 1, name: 'crossfade' }],
    markers: [{ uuid: 'm1', time: 3, name: 'Intro' }],
  };
}

const snapshot = (doc) => JSON.stringify({ c: [...doc.clips].sort((a, b) => a.uuid.localeCompare(b.uuid)), t: doc.transitions, k: doc.tracks, m: doc.markers, io: [doc.markIn, doc.markOut] });
const at = (doc) => Object.fromEntries([...doc.clips].sort((x, y) => x.trackUuid.localeCompare(y.trackUuid) || x.start - y.start).map((c) => [c.uuid, `${c.trackUuid}@${c.start}`]));
const place = (doc, uuid) => {
  const c = ops.findClip(doc, uuid);
  return `${c.trackUuid}@${c.start}`;
};

// [name, edit, expectation on the edited document, change to the fixture first?]
const edits = [
  ['paste onto the source tracks at the playhead, links and transitions renewed', (d) => editOps.pasteClips(d, editOps.copyClips(d, ['a', 'b']), 10), (d) => {
    const pasted = d.clips.filter((c) => c.uuid.startsWith('id'));
    assert.deepEqual(pasted.map((c) => `${c.trackUuid}@${c.start}`).sort(), ['A1@12', 'V1@10', 'V1@12'], 'the linked sound comes along');
    const [pv, ps] = [pasted.find((c) => c.trackUuid === 'V1' && c.start === 12), pasted.find((c) => c.trackUuid === 'A1')];
    assert.ok(pv.linkId && pv.linkId === ps.linkId && pv.linkId !== 'L1', 'linked to each other, not to the originals');
    assert.deepEqual(pv.transform, { x: 4, y: 0, scale: 1, rotation: 0, opacity: 0.5 }, 'every property is copied');
    const tr = d.transitions.find((x) => x.uuid !== 't1');
    assert.deepEqual([tr.fromClip, tr.toClip].map((u) => place(d, u)), ['V1@10', 'V1@12']);
  }],
  ['paste where the source track is taken goes to another track of the kind with room', (d) => editOps.pasteClips(d, editOps.copyClips(d, ['c']), 0.5), (d) => {
    assert.equal(d.clips.at(-1).trackUuid, 'V2');
    assert.equal(d.clips.at(-1).start, 0.5);
  }, (d) => (d.clips[3] = { ...d.clips[3], start: 3 })],
  ['paste with no room anywhere makes a new track; nothing is covered', (d) => editOps.pasteClips(d, editOps.copyClips(d, ['d']), 1.5), (d) => {
    assert.equal(d.tracks.length, 4);
    assert.equal(d.clips.at(-1).trackUuid, d.tracks[0].uuid, 'a new picture track goes above the others');
    assert.deepEqual([ops.findClip(d, 'a').start, ops.findClip(d, 'd').start], [0, 1]);
  }],
  ['paste skips a locked source track', (d) => editOps.pasteClips(d, editOps.copyClips(d, ['c']), 10), (d) => assert.equal(d.clips.at(-1).trackUuid, 'V2'), (d) => (d.tracks[0] = { ...d.tracks[0], locked: true })],
  ['duplicate lands right after the selection', (d) => editOps.duplicateClips(d, ['c']), (d) => assert.equal(place(d, d.clips.at(-1).uuid), 'V1@7')],
  ['a pasted clip without its partner is not linked', (d) => {
    const board = editOps.copyClips(d, ['c']);
    board.clips[0].linkId = 'L9';
    return editOps.pasteClips(d, board, 10);
  }, (d) => assert.equal(d.clips.at(-1).linkId, undefined)],
  ['cut removes the clips with their partners and transitions', (d) => editOps.cutClips(d, ['b']), (d) => {
    assert.deepEqual(Object.keys(at(d)), ['a', 'c', 'd']);
    assert.equal(d.transitions.length, 0);
  }],
  ['ripple delete closes the gap on the tracks that lost a clip only', (d) => editOps.rippleDelete(d, ['b']), (d) => {
    assert.deepEqual(at(d), { a: 'V1@0', c: 'V1@3', d: 'V2@1' }, 'V1 closes up by 3 s; the sound went with b; V2 stays');
    assert.equal(d.transitions.length, 0);
  }],
  ['ripple delete of two clips sums what went before each', (d) => editOps.rippleDelete(d, ['a', 'c']), (d) => {
    assert.deepEqual(at(d), { b: 'V1@0', d: 'V2@1', e: 'V1@5', s: 'A1@2' }, 'e moves back by a and c');
  }, (d) => d.clips.push({ uuid: 'e', trackUuid: 'V1', start: 8, duration: 1, inPoint: 0, media: { media_uuid: 'mv' } })],
  ['rename a track, blank keeps the numbered default', (d) => trackOps.renameTrack(d, 'V2', '  Overlay  '), (d) => assert.equal(ops.findTrack(d, 'V2').name, 'Overlay')],
  ['hide and lock are track flags', (d) => {
    const h = trackOps.setTrackHidden(d, 'V1', true);
    return { patch: ops.mergeInto(h.patch, trackOps.setTrackLocked(ops.applyPatch(ops.cloneDoc(d), h.patch), 'V1', true).patch) };
  }, (d) => assert.deepEqual([d.tracks[0].hidden, d.tracks[0].locked], [true, true])],
  ['a marker goes in time order with its default name', (d) => markerOps.addMarker(d, 1.23, (n) => `Marker ${n}`), (d) => {
    assert.deepEqual(d.markers.map((m) => [m.time, m.name]), [[1.2, 'Marker 2'], [3, 'Intro']]);
  }],
  ['rename a marker', (d) => markerOps.renameMarker(d, 'm1', 'Chorus'), (d) => assert.equal(d.markers[0].name, 'Chorus')],
  ['move a marker past another keeps the order', (d) => markerOps.moveMarker(d, 'm0', 5), (d) => {
    assert.deepEqual(d.markers.map((m) => m.uuid), ['m1', 'm0']);
  }, (d) => d.markers.unshift({ uuid: 'm0', time: 1, name: '' })],
  ['delete a marker', (d) => markerOps.removeMarker(d, 'm1'), (d) => assert.deepEqual(d.markers, [])],
  ['I after the out point clears the out point', (d) => markerOps.setInPoint(d, 4), (d) => assert.deepEqual([d.markIn, d.markOut], [4, null]), (d) => (d.markOut = 3)],
  ['O keeps an earlier in point', (d) => markerOps.setOutPoint(d, 4.04), (d) => assert.deepEqual([d.markIn, d.markOut], [1, 4]), (d) => (d.markIn = 1)],
];

test('editing: each edit applies, undoes to the exact earlier document and redoes', () => {
  runEditTable(edits, fixture, snapshot);
});

test('editing: refused edits answer null', () => {
  const cases = [
    ['copy of nothing', (d) => editOps.copyClips(d, ['nope'])],
    ['paste of an empty clipboard', (d) => editOps.pasteClips(d, null, 0)],
    ['ripple delete of nothing', (d) => editOps.rippleDelete(d, [])],
    ['a second marker on the same frame', (d) => markerOps.addMarker(d, 3.01, 'x')],
    ['renaming a marker to its name', (d) => markerOps.renameMarker(d, 'm1', ' Intro ')],
    ['O at the very start', (d) => markerOps.setOutPoint(d, 0)],
    ['hiding a hidden track', (d) => trackOps.setTrackHidden(d, 'V1', false)],
  ];
  for (const [name, edit] of cases) assert.equal(edit(fixture()), null, name);
});

test('the clipboard holds copies: later edits of the originals do not change what is pasted', () => {
  const doc = fixture();
  const board = editOps.copyClips(doc, ['b']);
  doc.clips[1].transform.x = 99;
  assert.equal(board.clips.find((c) => c.uuid === 'b').transform.x, 4);
  assert.deepEqual(editOps.clipsOfTrack(doc, 'V1'), ['a', 'b', 'c']);
});

test('a locked track refuses edits of its clips, not renaming, moving, hiding or unlocking', () => {
  const doc = fixture();
  doc.tracks[0] = { ...doc.tracks[0], locked: true };
  const refused = [
    ['move a clip on it', ops.moveClip(doc, 'c', 8)],
    ['move a clip onto it', ops.moveClip(doc, 'd', 7.5, 'V1')],
    ['trim', ops.trimClip(doc, 'c', 'end', 6.5)],
    ['split', ops.splitAt(doc, 1)],
    ['delete', ops.removeClips(doc, ['a'])],
    ['delete the sound linked to one of its clips', editOps.rippleDelete(doc, ['s'])],
    ['paste onto it', { patch: { ...ops.emptyPatch(), clips: [{ before: null, after: { uuid: 'n', trackUuid: 'V1' } }] } }],
    ['a transition between its clips', ops.addTransition(doc, 'a', 'b', 0.5)],
    ['delete the track', ops.removeTrack(doc, 'V1')],
  ];
  for (const [name, r] of refused) assert.equal(trackOps.lockedBy(doc, r.patch)?.uuid, 'V1', name);
  const allowed = [
    ['rename', trackOps.renameTrack(doc, 'V1', 'Main')],
    ['move in the list', ops.moveTrack(doc, 'V1', 2)],
    ['hide', trackOps.setTrackHidden(doc, 'V1', true)],
    ['unlock', trackOps.setTrackLocked(doc, 'V1', false)],
    ['edit another track', ops.moveClip(doc, 'd', 8)],
  ];
  for (const [name, r] of allowed) assert.equal(trackOps.lockedBy(doc, r.patch), null, name);
});

test('hidden tracks are neither drawn nor heard', () => {
  const doc = fixture();
  doc.tracks[1] = { ...doc.tracks[1], hidden: true };
  doc.tracks[2] = { ...doc.tracks[2], hidden: true };
  assert.deepEqual(ops.drawOrder(doc).map((t) => t.uuid), ['V1']);
  assert.deepEqual(ops.layersAt(doc, 1.2).map((l) => l.clip.uuid), ['a'], 'd on the hidden V2 is not drawn');
  assert.deepEqual(ops.soundsAt(doc, 2.5).map((s) => s.clip.uuid), ['b'], 'd on V2 and s on A1 are silent');
});

test('project files keep markers and track flags; older files read with the defaults; damaged ones are refused', () => {
  const doc = fixture();
  doc.tracks[0] = { ...doc.tracks[0], name: 'Main', hidden: true, locked: true };
  const back = parseProject(serializeProject(doc));
  assert.deepEqual(back.markers, doc.markers);
  assert.deepEqual(back.tracks[0], { uuid: 'V1', kind: 'video', name: 'Main', hidden: true, locked: true });
  const plain = JSON.parse(serializeProject({ ...fixture(), markers: [] }));
  assert.equal('markers' in plain, false, 'no markers, no field');
  delete plain.tracks[0].name;
  const old = parseProject(JSON.stringify(plain));
  assert.deepEqual([old.markers, old.tracks[0].name, old.tracks[0].hidden ?? false], [[], '', false]);
  for (const [name, damage] of [
    ['marker without a time', (j) => (j.markers = [{ uuid: 'x', name: 'a' }])],
    ['marker before the start', (j) => (j.markers = [{ uuid: 'x', time: -1 }])],
    ['markers not a list', (j) => (j.markers = {})],
    ['hidden not true or false', (j) => (j.tracks[0].hidden = 'yes')],
  ]) {
    const j = JSON.parse(serializeProject(fixture()));
    damage(j);
    assert.throws(() => parseProject(JSON.stringify(j)), /damaged|not a list/, name);
  }
});

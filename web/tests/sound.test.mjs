// Sound: the edits (settings, detaching, links carried through moves, trims,
// splits and deletes) and the mix the preview plays, from small documents.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as ops from '../src/editor/timeline/ops.js';
import * as sound from '../src/editor/timeline/sound_ops.js';
import { dbToGain, pieceGain, soundPieces, soundsAt } from '../src/editor/timeline/sound_mix.js';
import { createHistory } from '../src/editor/timeline/history.js';
import { parseProject, serializeProject } from '../src/editor/project/format.js';

function fixture() {
  let n = 0;
  ops.setUuidSource(() => `id${++n}`);
  return {
    version: 2,
    fps: 10,
    width: 64,
    height: 36,
    workDir: '',
    media: [
      { uuid: 'mv', type: 'video', duration: 8, hasAudio: true, label: 'v', file: { raw: '/v.mp4' } },
      { uuid: 'mq', type: 'video', duration: 8, hasAudio: false, label: 'q', file: { raw: '/q.mp4' } },
      { uuid: 'mi', type: 'image', label: 'i', file: { raw: '/i.png' } },
      { uuid: 'ma', type: 'audio', duration: 3, label: 'a', file: { raw: '/a.wav' } },
    ],
    tracks: [
      { uuid: 'V1', kind: 'video', name: '' },
      { uuid: 'A1', kind: 'audio', name: '' },
      { uuid: 'S1', kind: 'subtitle', name: '' },
    ],
    clips: [
      // V1: [0,4) video with sound from 2 s; [4,6) image. A1: [1,3) audio.
      { uuid: 'v1', trackUuid: 'V1', start: 0, duration: 4, inPoint: 2, media: { media_uuid: 'mv' } },
      { uuid: 'i1', trackUuid: 'V1', start: 4, duration: 2, inPoint: 0, media: { media_uuid: 'mi' } },
      { uuid: 'a1', trackUuid: 'A1', start: 1, duration: 2, inPoint: 0, media: { media_uuid: 'ma' } },
      { uuid: 't1', trackUuid: 'S1', start: 0, duration: 1, inPoint: 0, text: 'hi' },
    ],
    transitions: [],
  };
}

const clip = (doc, id) => ops.findClip(doc, id);
const snapshot = (doc) => JSON.stringify({ c: [...doc.clips].sort((a, b) => a.uuid.localeCompare(b.uuid)), k: doc.tracks });

// Every edit goes through the history: it must undo to the fixture and redo to the result.
function runEdit(doc, result) {
  assert.ok(result, 'edit refused');
  const before = snapshot(doc);
  const h = createHistory();
  h.run(doc, result.patch, 'x');
  const after = snapshot(doc);
  h.undo(doc);
  assert.equal(snapshot(doc), before, 'undo restores the document');
  h.redo(doc);
  assert.equal(snapshot(doc), after, 'redo gives the edit again');
  return doc;
}

test('sound settings of clips and tracks are clamped, kept sparse and undoable', () => {
  const cases = [
    ['volume in 0.1 dB steps', (d) => sound.setClipSound(d, 'v1', { volumeDb: -6.04 }), (d) => assert.equal(clip(d, 'v1').volumeDb, -6)],
    ['volume clamped to +12 dB', (d) => sound.setClipSound(d, 'a1', { volumeDb: 40 }), (d) => assert.equal(clip(d, 'a1').volumeDb, 12)],
    ['volume clamped to -60 dB', (d) => sound.setClipSound(d, 'a1', { volumeDb: -1000 }), (d) => assert.equal(clip(d, 'a1').volumeDb, -60)],
    ['back to 0 dB leaves the field out', (d) => sound.setClipSound({ ...d, clips: d.clips.map((c) => (c.uuid === 'a1' ? { ...c, volumeDb: -3 } : c)) }, 'a1', { volumeDb: 0 }), null, (r) => assert.equal('volumeDb' in r.clip, false)],
    ['fades set both ends', (d) => sound.setClipSound(d, 'v1', { fadeIn: 0.5, fadeOut: 1 }), (d) => assert.deepEqual([clip(d, 'v1').fadeIn, clip(d, 'v1').fadeOut], [0.5, 1])],
    ['a fade is shortened to leave the other one', (d) => sound.setClipSound(d, 'a1', { fadeIn: 1.5, fadeOut: 5 }), (d) => assert.deepEqual([clip(d, 'a1').fadeIn, clip(d, 'a1').fadeOut], [1.5, 0.5])],
    ['a negative fade is none', (d) => sound.setClipSound(d, 'v1', { fadeIn: -2, muted: true }), (d) => assert.deepEqual(['fadeIn' in clip(d, 'v1'), clip(d, 'v1').muted], [false, true])],
    ['track mute, solo and volume', (d) => sound.setTrackSound(d, 'A1', { muted: true, solo: true, volumeDb: -3 }), (d) => assert.deepEqual(ops.findTrack(d, 'A1'), { uuid: 'A1', kind: 'audio', name: '', muted: true, solo: true, volumeDb: -3 })],
  ];
  for (const [name, make, check, checkResult] of cases) {
    const doc = fixture();
    const r = make(doc);
    assert.ok(r, name);
    if (checkResult) checkResult(r);
    else check(runEdit(doc, r));
  }
  const refused = [
    ['an image has no sound', (d) => sound.setClipSound(d, 'i1', { volumeDb: -3 })],
    ['a video without sound', (d) => sound.setClipSound({ ...d, clips: [...d.clips, { uuid: 'q1', trackUuid: 'V1', start: 7, duration: 1, inPoint: 0, media: { media_uuid: 'mq' } }] }, 'q1', { muted: true })],
    ['a subtitle', (d) => sound.setClipSound(d, 't1', { muted: true })],
    ['nothing changes', (d) => sound.setClipSound(d, 'v1', { volumeDb: 0, fadeIn: 0, muted: false })],
    ['not a number', (d) => sound.setClipSound(d, 'v1', { volumeDb: 'loud' })],
    ['a subtitle track has no sound', (d) => sound.setTrackSound(d, 'S1', { muted: true })],
  ];
  for (const [name, make] of refused) assert.equal(make(fixture()), null, name);
});

test('detaching puts the sound on an audio track, linked; links carry moves, trims, splits and deletes', () => {
  // On a free audio track the sound clip goes there, and takes the clip's sound settings.
  const free = fixture();
  free.clips = free.clips.filter((c) => c.uuid !== 'a1');
  free.clips[0] = { ...free.clips[0], volumeDb: -4, fadeIn: 1 };
  const f = sound.detachSound(free, 'v1');
  assert.equal(f.clip.trackUuid, 'A1');
  assert.deepEqual([f.clip.volumeDb, f.clip.fadeIn], [-4, 1]);
  assert.equal(f.patch.clips[0].after.volumeDb, undefined);

  // Detach: A1 is taken over [1,3), so the sound goes to a new audio track.
  const doc = fixture();
  const d = sound.detachSound(doc, 'v1');
  runEdit(doc, d);
  const s = d.clip;
  const v = clip(doc, 'v1');
  assert.equal(ops.findTrack(doc, s.trackUuid).kind, 'audio');
  assert.notEqual(s.trackUuid, 'A1');
  assert.deepEqual([s.start, s.duration, s.inPoint, s.media.media_uuid], [0, 4, 2, 'mv']);
  assert.ok(v.muted && v.linkId && v.linkId === s.linkId);
  assert.equal(sound.detachSound(doc, 'v1'), null, 'detached once');
  assert.deepEqual(soundPieces(doc).map((p) => p.clip.uuid).sort(), [s.uuid, 'a1'].sort(), 'the video clip is silent, its sound clip plays');

  const linked = [
    ['move carries the linked clip', (x) => sound.moveLinked(x, 'v1', 10), (x) => assert.deepEqual([clip(x, 'v1').start, clip(x, s.uuid).start], [10, 10])],
    ['moving the sound clip carries the picture', (x) => sound.moveLinked(x, s.uuid, 7), (x) => assert.equal(clip(x, 'v1').start, 7)],
    ['trim end moves both ends', (x) => sound.trimLinked(x, 'v1', 'end', 3), (x) => assert.deepEqual([clip(x, 'v1').duration, clip(x, s.uuid).duration], [3, 3])],
    ['trim start moves both in points', (x) => sound.trimLinked(x, s.uuid, 'start', 1), (x) => assert.deepEqual([clip(x, 'v1').inPoint, clip(x, s.uuid).inPoint, clip(x, 'v1').start], [3, 3, 1])],
    ['split gives each half pair its own link', (x) => sound.splitLinked(x, 2, ['v1']), (x) => {
      const halves = x.clips.filter((c) => c.linkId).map((c) => [c.start, c.linkId]);
      assert.equal(halves.length, 4);
      const left = halves.filter(([t]) => t === 0).map(([, l]) => l);
      const right = halves.filter(([t]) => t === 2).map(([, l]) => l);
      assert.equal(new Set(left).size, 1);
      assert.equal(new Set(right).size, 1);
      assert.notEqual(left[0], right[0]);
    }],
    ['delete takes both', (x) => sound.removeLinked(x, [s.uuid]), (x) => assert.deepEqual(x.clips.map((c) => c.uuid).sort(), ['a1', 'i1', 't1'])],
    ['unlink drops the link from both', (x) => sound.unlinkSound(x, 'v1'), (x) => {
      assert.equal(clip(x, 'v1').linkId, undefined);
      assert.equal(clip(x, s.uuid).linkId, undefined);
      assert.equal(clip(x, 'v1').muted, true, 'the picture stays silent');
      assert.ok(sound.moveLinked(x, 'v1', 10).patch.clips.length === 1, 'and moves alone');
    }],
  ];
  for (const [name, make, check] of linked) {
    const x = structuredClone(doc);
    const r = make(x);
    assert.ok(r, name);
    check(runEdit(x, r));
  }

  // The linked clip's limits bound the edit: the image after v1 stops a
  // longer trim of the sound clip; a clip in the sound's way refuses a move.
  const x = structuredClone(doc);
  x.clips.push({ uuid: 'a2', trackUuid: s.trackUuid, start: 12, duration: 1, inPoint: 0, media: { media_uuid: 'ma' } });
  assert.equal(sound.trimLinked(x, s.uuid, 'end', 6), null, 'v1 cannot grow into the image');
  assert.equal(sound.moveLinked(x, 'v1', 10), null, 'the sound would overlap a2');

  // Unlinking a video clip that still carries its sound detaches it, unlinked.
  const y = fixture();
  const u = sound.unlinkSound(y, 'v1');
  runEdit(y, u);
  assert.equal(clip(y, 'v1').muted, true);
  assert.equal(u.clip.linkId, undefined);
  assert.equal(sound.unlinkSound(y, 'i1'), null);
});

test('the mix: gain from clip and track volume, fades and transitions; mute and solo', () => {
  const doc = fixture();
  doc.clips[0] = { ...doc.clips[0], volumeDb: -6, fadeIn: 1 };
  doc.clips[2] = { ...doc.clips[2], fadeOut: 0.5 };
  doc.tracks[1] = { ...doc.tracks[1], volumeDb: 6 };
  const at = (d, t) => Object.fromEntries(soundsAt(d, t).map((s) => [s.clip.uuid, [Number(s.sourceTime.toFixed(6)), Number(s.gain.toFixed(6))]]));
  const half = dbToGain(-6);
  const cases = [
    [0, { v1: [2, 0] }],
    [0.5, { v1: [2.5, Number((half * 0.5).toFixed(6))] }],
    [1, { v1: [3, Number(half.toFixed(6))], a1: [0, Number(dbToGain(6).toFixed(6))] }],
    [2.75, { v1: [4.75, Number(half.toFixed(6))], a1: [1.75, Number((dbToGain(6) * 0.5).toFixed(6))] }],
    [3, { v1: [5, Number(half.toFixed(6))] }],
    [4.5, {}],
  ];
  for (const [t, expect] of cases) assert.deepEqual(at(doc, t), expect, `t=${t}`);

  // Mute and solo decide which tracks sound.
  const only = (d) => soundPieces(d).map((p) => p.clip.uuid).sort().join(',');
  assert.equal(only(doc), 'a1,v1');
  assert.equal(only({ ...doc, tracks: doc.tracks.map((t) => (t.uuid === 'A1' ? { ...t, muted: true } : t)) }), 'v1');
  assert.equal(only({ ...doc, tracks: doc.tracks.map((t) => (t.uuid === 'A1' ? { ...t, solo: true } : t)) }), 'a1');
  assert.equal(only({ ...doc, tracks: doc.tracks.map((t) => (t.uuid === 'A1' ? { ...t, solo: true, muted: true } : t)) }), '', 'a muted solo track is silent too');
  assert.equal(only({ ...doc, clips: doc.clips.map((c) => (c.uuid === 'v1' ? { ...c, muted: true } : c)) }), 'a1');

  // A transition: the outgoing sound runs on to the transition's end fading
  // out, the incoming one fades in from its beginning; the source's start
  // shortens the incoming ramp.
  const tr = fixture();
  tr.media.push({ uuid: 'mw', type: 'video', duration: 8, label: 'w', file: { raw: '/w.mp4' } });
  tr.clips[1] = { uuid: 'w1', trackUuid: 'V1', start: 4, duration: 2, inPoint: 0.25, media: { media_uuid: 'mw' } };
  tr.clips.splice(2, 1);
  tr.transitions.push({ uuid: 'x', trackUuid: 'V1', fromClip: 'v1', toClip: 'w1', duration: 1 });
  const [out, into] = soundPieces(tr);
  assert.deepEqual([out.from, out.to, out.sourceStart], [0, 4.5, 2]);
  assert.deepEqual([into.from, into.to, into.sourceStart], [3.75, 6, 0]);
  for (const [t, a, b] of [[3.5, 1, 0], [4, 0.5, 0.25 / 0.75], [4.25, 0.25, 0.5 / 0.75], [4.5, 0, 1]]) {
    assert.ok(Math.abs(pieceGain(out, t) - a) < 1e-9, `out t=${t}`);
    assert.ok(Math.abs(pieceGain(into, t) - b) < 1e-9, `in t=${t}`);
  }
});

test('project files keep the sound fields and drop damaged ones', () => {
  const doc = fixture();
  doc.clips[0] = { ...doc.clips[0], volumeDb: -3.5, fadeIn: 0.5, fadeOut: 1, muted: true, linkId: 'L' };
  doc.tracks[1] = { ...doc.tracks[1], muted: true, solo: true, volumeDb: 2 };
  const back = parseProject(serializeProject(doc));
  assert.deepEqual(back.clips[0], doc.clips[0]);
  assert.deepEqual(back.tracks[1], doc.tracks[1]);

  const text = JSON.parse(serializeProject(doc));
  Object.assign(text.clips[0], { volumeDb: 'x', fadeIn: -1, fadeOut: null, muted: 'yes', linkId: 5 });
  Object.assign(text.tracks[1], { volumeDb: Infinity, solo: 1 });
  const damaged = parseProject(JSON.stringify(text));
  for (const key of ['volumeDb', 'fadeIn', 'fadeOut', 'muted', 'linkId']) assert.equal(key in damaged.clips[0], false, key);
  assert.equal('solo' in damaged.tracks[1], false);
  assert.equal(damaged.tracks[1].muted, true);
});

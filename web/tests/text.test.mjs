// Text on the picture: the style record (cleaning, resolving, layout),
// subtitle files read and written, and the text edits with undo.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as ops from '../src/editor/timeline/ops.js';
import * as textOps from '../src/editor/timeline/text_ops.js';
import { createHistory } from '../src/editor/timeline/history.js';
import { formatSubtitles, parseSubtitles, SubtitleFileError, trackCues } from '../src/editor/timeline/subtitle_files.js';
import { cleanTextStyle, cssFont, resolveTextStyle, textLayout } from '../src/renderer/text_style.js';
import { parseProject, serializeProject } from '../src/editor/project/format.js';

function fixture() {
  let n = 0;
  ops.setUuidSource(() => `id${++n}`);
  return {
    version: 2,
    fps: 10,
    width: 1000,
    height: 500,
    workDir: '',
    media: [{ uuid: 'mv', type: 'video', duration: 8, label: 'v', file: { raw: '/v.webm' } }],
    tracks: [
      { uuid: 'V1', kind: 'video', name: '' },
      { uuid: 'A1', kind: 'audio', name: '' },
      { uuid: 'S1', kind: 'subtitle', name: '', style: { color: '#ffff00' } },
      { uuid: 'S2', kind: 'subtitle', name: '' },
    ],
    clips: [
      { uuid: 'c1', trackUuid: 'V1', start: 0, duration: 4, inPoint: 0, media: { media_uuid: 'mv' } },
      { uuid: 's1', trackUuid: 'S1', start: 1, duration: 1, inPoint: 0, text: 'hello', style: { size: 40 } },
      { uuid: 's2', trackUuid: 'S1', start: 5, duration: 1, inPoint: 0, text: 'later' },
    ],
    transitions: [],
  };
}

// Applies an edit through the history, checks it, then undo restores the
// document exactly and redo gives the edit again.
function roundTrip(doc, result, check) {
  assert.ok(result, 'the edit was refused');
  const before = JSON.stringify(doc);
  const history = createHistory();
  const edited = ops.cloneDoc(doc);
  history.run(edited, result.patch);
  check(edited);
  const after = JSON.stringify(edited);
  history.undo(edited);
  assert.equal(JSON.stringify(edited), before);
  history.redo(edited);
  assert.equal(JSON.stringify(edited), after);
}

test('a stored style keeps its valid fields and drops the rest', () => {
  const cases = [
    [{ size: 30, color: '#ABCDEF', align: 'right' }, { size: 30, color: '#abcdef', align: 'right' }],
    [{ size: -1, color: 'red', align: 'middle', position: 'top', outline: 0 }, { position: 'top', outline: 0 }],
    [{ font: 'Bad"; }', x: 2, y: -1, bold: 'yes', box: true }, { x: 1, y: 0, box: true }],
    [{ nonsense: 1 }, null],
    ['not an object', null],
    [[1, 2], null],
  ];
  for (const [input, want] of cases) assert.deepEqual(cleanTextStyle(input), want, JSON.stringify(input));
});

test('a clip style overrides its track style field by field, over the defaults', () => {
  const s = resolveTextStyle({ color: '#ff0000', size: 20, position: 'top' }, { size: 50, color: 'junk' });
  assert.equal(s.color, '#ff0000');
  assert.equal(s.size, 50);
  assert.equal(s.position, 'top');
  assert.equal(s.align, 'center');
  assert.equal(resolveTextStyle(undefined, undefined).outlineColor, '#000000d9');
  // The chosen family comes first; CJK faces follow for Chinese text.
  assert.match(cssFont({ ...s, font: 'DejaVu Serif', bold: false }, 30), /^30px "DejaVu Serif", system-ui, "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif$/);
});

test('text layout: where the lines go for each position and alignment', () => {
  const measure = (line) => line.length * 10;
  const w = 1000;
  const h = 500;
  const cases = [
    // [style, lines, x, last line bottom, box]
    [{}, 'one', 500, 460, null],
    [{ position: 'top', size: 20 }, 'a\nb', 500, 40 + 44, null],
    [{ position: 'custom', x: 0.25, y: 0.5, size: 20, align: 'left' }, 'a\nb', 250, 250 + 22, null],
    [{ align: 'right', size: 20, box: true }, 'abcd', 950, 460, [950 - 40 - 6, 460 - 20 - 6, 40 + 12, 20 + 12]],
    [{ align: 'left', size: 20, box: true }, 'ab\nabcd', 50, 460, [50 - 6, 460 - 44 - 6, 40 + 12, 44 + 12]],
  ];
  for (const [style, text, x, bottom, box] of cases) {
    const l = textLayout(text, style, w, h, measure);
    assert.equal(l.x, x, JSON.stringify(style));
    assert.ok(Math.abs(l.bottoms.at(-1) - bottom) < 1e-9, `${JSON.stringify(style)}: ${l.bottoms}`);
    assert.deepEqual(l.box, box, JSON.stringify(style));
  }
  // Defaults: 5.5 % of the height, outline an eighth of it (at least 2).
  const l = textLayout('x', {}, w, h, measure);
  assert.equal(l.size, 28);
  assert.equal(l.outline, 3.5);
  assert.equal(textLayout('x', { size: 8 }, w, h, measure).outline, 2);
});

test('subtitle files: SRT and WebVTT read as cues', () => {
  const srt = '\uFEFF1\r\n00:00:01,500 --> 00:00:03,000\r\n你好\r\n\r\n<i>world</i>\r\n\r\n2\r\n00:01:00,000 --> 00:01:02,25\r\n{\\an8}second\r\n';
  assert.deepEqual(parseSubtitles(srt), [
    { start: 1.5, end: 3, text: '你好\nworld' },
    { start: 60, end: 62.25, text: 'second' },
  ]);
  const vtt = 'WEBVTT - a title\nKind: captions\nLanguage: zh\n\nNOTE a comment\nspanning lines\n\nSTYLE\n::cue { color: red }\n\nintro\n00:01.000 --> 00:02.000 align:start line:0\n<v Ann>Tom &amp; Jerry &lt;3</v>\n\n01:00:00.000 --> 01:00:01.000\nlast';
  assert.deepEqual(parseSubtitles(vtt), [
    { start: 1, end: 2, text: 'Tom & Jerry <3' },
    { start: 3600, end: 3601, text: 'last' },
  ]);
});

test('subtitle files: damaged input is refused with the line named', () => {
  const cases = [
    ['', /no subtitles/],
    ['WEBVTT\n\nNOTE only\n', /no subtitles/],
    ['1\n00:00:01,000 -> 00:00:02,000\nx\n', /line 1: a cue has no/],
    ['1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:0x,000 --> 00:00:04,000\nbad\n', /line 6: cannot read the times/],
    ['00:00:05,000 --> 00:00:04,000\nbackwards\n', /line 1: the cue ends before it starts/],
    ['just some text\nwith lines\nand more\n', /line 1: a cue has no/],
    ['1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:03,000 -> 00:00:04,000\nbad arrow\n', /line 5: a cue has no/],
  ];
  for (const [text, want] of cases) {
    assert.throws(() => parseSubtitles(text), (e) => e instanceof SubtitleFileError && want.test(e.message), JSON.stringify(text));
  }
});

test('a subtitle track written as SRT and WebVTT in timeline time reads back the same', () => {
  const doc = fixture();
  doc.clips.push({ uuid: 's3', trackUuid: 'S1', start: 3661.5, duration: 0.5, inPoint: 0, text: 'a\n\nb <tag> & c' });
  const cues = trackCues(doc, 'S1');
  const srt = formatSubtitles(cues, 'srt');
  assert.equal(srt, '1\n00:00:01,000 --> 00:00:02,000\nhello\n\n2\n00:00:05,000 --> 00:00:06,000\nlater\n\n3\n01:01:01,500 --> 01:01:02,000\na\nb <tag> & c\n');
  const vtt = formatSubtitles(cues, 'vtt');
  assert.match(vtt, /^WEBVTT\n\n00:00:01\.000 --> 00:00:02\.000\nhello\n/);
  assert.match(vtt, /a\nb &lt;tag&gt; &amp; c\n$/);
  // WebVTT escapes its markup, so the text comes back as it was.
  assert.deepEqual(parseSubtitles(vtt).map((c) => c.text), ['hello', 'later', 'a\nb <tag> & c']);
  assert.deepEqual(parseSubtitles(srt).map((c) => [c.start, c.end]), [[1, 2], [5, 6], [3661.5, 3662]]);
});

test('style edits on tracks and clips, undoable; bad values and wrong targets refused', () => {
  const doc = fixture();
  roundTrip(doc, textOps.setTrackStyle(doc, 'S1', { size: 30, color: null }), (d) => {
    assert.deepEqual(ops.findTrack(d, 'S1').style, { size: 30 });
    assert.equal(d.tracks[2].uuid, 'S1');
  });
  roundTrip(doc, textOps.setClipStyle(doc, 's1', { size: null }), (d) => assert.equal(ops.findClip(d, 's1').style, undefined));
  roundTrip(doc, textOps.setClipStyle(doc, 's2', { position: 'custom', x: 0.2, y: 0.3 }), (d) => {
    assert.deepEqual(ops.findClip(d, 's2').style, { position: 'custom', x: 0.2, y: 0.3 });
  });
  const refused = [
    textOps.setTrackStyle(doc, 'A1', { size: 30 }),
    textOps.setTrackStyle(doc, 'S1', { color: '#ffff00' }), // no change
    textOps.setTrackStyle(doc, 'S1', { size: -3 }),
    textOps.setTrackStyle(doc, 'nope', { size: 30 }),
    textOps.setClipStyle(doc, 'c1', { size: 30 }), // a video clip has no text
    textOps.setClipStyle(doc, 's1', { align: 'middle' }),
  ];
  refused.forEach((r, i) => assert.equal(r, null, `case ${i}`));
});

test('title clips go on picture tracks only, where there is room, and draw at their track', () => {
  const doc = fixture();
  roundTrip(doc, textOps.addTitleClip(doc, { trackUuid: 'V1', start: 4.04, text: 'Title' }), (d) => {
    const c = d.clips.at(-1);
    assert.deepEqual([c.trackUuid, c.start, c.duration, c.text], ['V1', 4, 3, 'Title']);
    assert.deepEqual(c.style, { position: 'custom', x: 0.5, y: 0.5, size: 45 });
    const layers = ops.layersAt(d, 5);
    // The title is the picture track's layer, below the subtitles.
    assert.deepEqual(layers.map((l) => l.kind), ['title', 'subtitle']);
    assert.equal(layers[0].style.size, 45);
    assert.equal(layers[1].style.color, '#ffff00');
  });
  assert.equal(textOps.addTitleClip(doc, { trackUuid: 'V1', start: 2, text: 'x' }), null, 'overlaps c1');
  assert.equal(textOps.addTitleClip(doc, { trackUuid: 'S1', start: 10, text: 'x' }), null, 'not a picture track');
});

test('imported cues fill the chosen track and spill onto new tracks below it, none lost', () => {
  const doc = fixture();
  const cues = [
    { start: 0, end: 0.96, text: 'fits before s1' },
    { start: 1.5, end: 2.5, text: 'overlaps s1' },
    { start: 1.8, end: 3, text: 'overlaps both' },
    { start: 7, end: 7, text: 'no length' },
  ];
  roundTrip(doc, textOps.importCues(doc, cues, 'S1'), (d) => {
    const on = (track) => d.clips.filter((c) => c.trackUuid === track).map((c) => [c.text, c.start, c.duration]);
    assert.deepEqual(d.tracks.map((t) => t.uuid), ['V1', 'A1', 'S1', 'id2', 'id4', 'S2']);
    assert.deepEqual(on('S1').slice(2), [['fits before s1', 0, 1], ['no length', 7, 0.1]]);
    assert.deepEqual(on('id2'), [['overlaps s1', 1.5, 1]]);
    assert.deepEqual(on('id4'), [['overlaps both', 1.8, 1.2]]);
  });
  // Without a subtitle track to go on, a new one at the end takes them.
  const r = textOps.importCues(doc, cues.slice(0, 2), 'V1');
  roundTrip(doc, r, (d) => {
    assert.equal(d.tracks.at(-1).kind, 'subtitle');
    assert.deepEqual(r.trackUuids, [d.tracks.at(-1).uuid]);
  });
  assert.equal(textOps.importCues(doc, [], 'S1'), null);
});

test('project files keep text styles, clean damaged ones, and read files without them', () => {
  const doc = fixture();
  doc.tracks[2].style = { color: '#ffff00', size: 'big' };
  doc.clips[1].style = { bogus: true };
  doc.clips.push({ uuid: 't1', trackUuid: 'V1', start: 5, duration: 1, inPoint: 0, text: 'Title', style: { position: 'custom', x: 0.1 } });
  const back = parseProject(serializeProject(doc));
  assert.deepEqual(ops.findTrack(back, 'S1').style, { color: '#ffff00' });
  assert.equal('style' in ops.findClip(back, 's1'), false);
  assert.deepEqual(ops.findClip(back, 't1').style, { position: 'custom', x: 0.1 });
  assert.equal('style' in ops.findTrack(back, 'S2'), false);
});

// Timeline export in Debian's Chromium (WebGPU on SwiftShader; the preview
// presents by read-back) against the real host: three reference projects
// built here are exported through the export panel in the lossless format
// and every sampled frame is compared with what the preview's renderer
// draws at that time; the sound has exactly duration × 48000 samples; a
// saved (WGSL) transition is named before the export as a crossfade; the
// finished panel offers Open and Show in folder; the marked range comes out
// as an animated GIF and WebP whose frames are the preview's; the 2D canvas
// preview of the desktop window (no WebGPU) draws transitions as the export does.
//
// Text: styled Chinese and Latin subtitles and a title clip are compared
// the same way; subtitle files go in (a damaged one changes nothing) and
// out of a subtitle track through the Properties panel.
//
//   node export.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-export-e2e-'));
const dataHome = path.join(tmp, 'data');
const appData = path.join(dataHome, 'com.fennlow.video');
const transitionDir = path.join(appData, 'UserData', 'Transition');
const workDir = path.join(tmp, 'work');
const mediaDir = path.join(tmp, 'media');
const outDir = path.join(tmp, 'out');
for (const d of [transitionDir, workDir, mediaDir, outDir, path.join(appData, 'stores')]) fs.mkdirSync(d, { recursive: true });
fs.writeFileSync(path.join(appData, 'stores', 'editor.json'), JSON.stringify({ workDir, locale: 'en' }));
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();
const ffmpeg = (args, input) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args], { maxBuffer: 1 << 28, input });

const W = 320;
const H = 180;
const FPS = 30;
const media = (name) => path.join(mediaDir, name);
// Smooth pictures (PNG decodes the same everywhere) and a video kept in
// 4:4:4 so no chroma upsampling stands between the two decoders.
ffmpeg(['-f', 'lavfi', '-i', `color=black:s=${W}x${H}`, '-frames:v', '1', '-vf', "format=rgb24,geq=r='X*255/W':g='Y*255/H':b='96'", media('grad.png')]);
ffmpeg(['-f', 'lavfi', '-i', `color=black:s=${W}x${H}`, '-frames:v', '1', '-vf', "format=rgb24,geq=r='230':g='160-Y/2':b='X/3'", media('warm.png')]);
ffmpeg(['-f', 'lavfi', '-i', 'color=black:s=160x120', '-frames:v', '1', '-vf', "format=rgb24,geq=r='40+X':g='200':b='40+Y'", media('small.png')]);
ffmpeg(['-f', 'lavfi', '-i', `color=black:s=${W}x${H}:r=${FPS}:d=3`, '-vf', "format=yuv444p,geq=lum='60+N*3+X/8':cb='128+Y/4':cr='110'", '-c:v', 'libvpx-vp9', '-lossless', '1', '-pix_fmt', 'yuv444p', media('count.webm')]);
ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000', '-t', '2', '-ac', '2', media('tone1.wav')]);
ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=660:sample_rate=48000', '-t', '2', '-ac', '2', media('tone2.wav')]);

// A saved transition: the preview runs its shader, the export crossfades.
const SAVED = {
  id: 'TR_260101_090000', name: 'Top first', author: 'Admin', type: 'custom', version: '1.0.0', key: 'TR_260101_090000',
  image_src: 'TR_260101_090000.webp', shader_type: 'script', creationDate: '2026/1/1 09:00:00',
  shader_src: '@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n    if (in.local_uv.y < transition.progress) {\n        return sample_b(in.local_uv);\n    }\n    return sample_a(in.local_uv);\n}\n',
};
fs.writeFileSync(path.join(transitionDir, `${SAVED.id}.json`), JSON.stringify(SAVED, null, 2));

const m = (uuid, file, type, extra = {}) => ({ uuid, label: path.basename(file), type, file: { raw: media(file) }, ...extra });
const MEDIA = [
  m('grad', 'grad.png', 'image', { width: W, height: H }),
  m('warm', 'warm.png', 'image', { width: W, height: H }),
  m('small', 'small.png', 'image', { width: 160, height: 120 }),
  m('count', 'count.webm', 'video', { width: W, height: H, duration: 3, hasAudio: false }),
  m('tone1', 'tone1.wav', 'audio', { duration: 2 }),
  m('tone2', 'tone2.wav', 'audio', { duration: 2 }),
];
const clip = (uuid, trackUuid, mediaUuid, start, duration, inPoint = 0) => ({ uuid, trackUuid, start, duration, inPoint, media: { media_uuid: mediaUuid } });
function project(name, tracks, clips, transitions = []) {
  const file = path.join(workDir, `${name}.fennlow`);
  fs.writeFileSync(file, JSON.stringify({ format: 'fennlow-project', version: 2, fps: FPS, width: W, height: H, markIn: null, markOut: null, workDir, media: MEDIA, tracks, clips, transitions }, null, 2));
  return file;
}
const PROJECTS = {
  // Cuts only: video, image, video again from another place.
  cuts: {
    file: project('cuts', [{ uuid: 'V1', kind: 'video', name: '' }], [
      clip('a', 'V1', 'count', 0, 1, 0.5), clip('b', 'V1', 'grad', 1, 1), clip('c', 'V1', 'count', 2, 1, 0),
    ]),
    times: [0, 5, 14, 29, 30, 31, 45, 59, 60, 61, 75, 89],
  },
  // Two built-in transitions, a saved one, styled subtitles above the
  // pictures (the track's style, one clip's own fields over it), and a
  // title on a picture track above the transitions and below the subtitles.
  transitions: {
    file: project('transitions', [
      { uuid: 'S1', kind: 'subtitle', name: '', style: { font: 'DejaVu Serif', size: 15, color: '#80ffff', outline: 1.5, outlineColor: '#202060' } },
      { uuid: 'V0', kind: 'video', name: '' },
      { uuid: 'V1', kind: 'video', name: '' },
    ], [
      clip('a', 'V1', 'grad', 0, 2), clip('b', 'V1', 'warm', 2, 2), clip('c', 'V1', 'grad', 4, 2), clip('d', 'V1', 'warm', 6, 2),
      { uuid: 's', trackUuid: 'S1', start: 0.5, duration: 2, inPoint: 0, text: 'Hello export 你好\n第二行 second line' },
      { uuid: 's2', trackUuid: 'S1', start: 4.5, duration: 1, inPoint: 0, text: 'Top right 右上', style: { position: 'top', align: 'right', box: true, boxColor: '#000000b0', outline: 0 } },
      { uuid: 'ti', trackUuid: 'V0', start: 1, duration: 3.2, inPoint: 0, text: 'Title 标题', style: { position: 'custom', x: 0.08, y: 0.35, align: 'left', size: 30, bold: false, color: '#ffcc00', box: true } },
    ], [
      { uuid: 'x1', trackUuid: 'V1', fromClip: 'a', toClip: 'b', duration: 1, transitionId: '0' },
      { uuid: 'x2', trackUuid: 'V1', fromClip: 'b', toClip: 'c', duration: 1, transitionId: '3' },
      { uuid: 'x3', trackUuid: 'V1', fromClip: 'c', toClip: 'd', duration: 1, transitionId: SAVED.id },
    ]),
    // Mid-transition at 2.0 s and 4.0 s, and around both; the saved one (5.5-6.5 s) is not compared.
    // The title shows from 30 to 125, the top-right subtitle from 135 to 164.
    times: [0, 20, 30, 45, 52, 60, 68, 75, 100, 120, 128, 140, 150, 210, 239],
    subtitles: 'burn',
    crossfaded: ['Top first'],
  },
  // A smaller 4:3 picture over a full one (pillarboxed, scaled up), two sounds overlapping.
  mixed: {
    file: project('mixed', [{ uuid: 'V2', kind: 'video', name: '' }, { uuid: 'V1', kind: 'video', name: '' }, { uuid: 'A1', kind: 'audio', name: '' }, { uuid: 'A2', kind: 'audio', name: '' }], [
      clip('bg', 'V1', 'grad', 0, 3), clip('fg', 'V2', 'small', 1, 1), clip('t1', 'A1', 'tone1', 0, 2), clip('t2', 'A2', 'tone2', 1, 2),
    ]),
    times: [0, 15, 29, 30, 40, 50, 59, 60, 75, 89],
  },
  // Picture settings: a turned, scaled, faded picture moved off centre that
  // crossfades into a faded one filling the canvas, then a cropped,
  // stretched one; below them a cropped video at 2x over the background;
  // sound at 2x.
  picture: {
    file: project('picture', [{ uuid: 'V3', kind: 'video', name: '' }, { uuid: 'V2', kind: 'video', name: '' }, { uuid: 'V1', kind: 'video', name: '' }, { uuid: 'A1', kind: 'audio', name: '' }], [
      clip('bg', 'V1', 'grad', 0, 3),
      { ...clip('vid', 'V2', 'count', 0, 1.5), speed: 2, crop: { left: 0.25, top: 0, right: 0, bottom: 0 } },
      { ...clip('turned', 'V3', 'warm', 0, 1), transform: { x: 40, y: -20, scale: 0.5, rotation: 30, opacity: 0.6 } },
      { ...clip('filled', 'V3', 'small', 1, 1), fit: 'fill', transform: { opacity: 0.8 } },
      { ...clip('cropped', 'V3', 'grad', 2, 1), fit: 'stretch', crop: { left: 0, top: 0.2, right: 0, bottom: 0.1 } },
      { ...clip('fast', 'A1', 'tone1', 0, 1), speed: 2 },
    ], [
      { uuid: 'x1', trackUuid: 'V3', fromClip: 'turned', toClip: 'filled', duration: 0.5, transitionId: '0' },
    ]),
    times: [0, 10, 20, 25, 30, 35, 40, 44, 50, 65, 80, 89],
    // Along a turned picture's edges a pixel whose centre lies on the edge
    // may be drawn by one side and not the other.
    edgePixels: 40,
  },
};

const context = await launchChromium(path.join(tmp, 'profile'), ['--enable-unsafe-webgpu']);
try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' }, children);
  // A fresh page per project: the software GPU process is kept small.
  const pageErrors = [];
  let page = null;
  async function openPage({ withoutGpu = false } = {}) {
    await page?.close();
    page = await context.newPage();
    // As in the desktop window: no WebGPU, the preview draws with the 2D canvas.
    if (withoutGpu) await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'gpu', { get: () => undefined }));
    await page.setViewportSize({ width: 1400, height: 860 });
    page.on('pageerror', (e) => pageErrors.push(e));
    page.on('crash', () => console.log('page crashed'));
    if (process.env.FENNLOW_E2E_VERBOSE) page.on('console', (m) => console.log(`[page] ${m.text()}`));
    await page.goto(host.url);
    await page.waitForFunction(() => window.fennlowEditor !== undefined && window.fennlowPreview !== undefined);
  }
  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);

  // The preview's frame at `time`, once it stops changing.
  async function previewAt(time) {
    await page.evaluate((t) => (window.fennlowEditor.playback.time = t), time);
    let last = null;
    let same = 0;
    return waitFor(`preview at ${time}`, async () => {
      const px = await page.evaluate(async () => {
        await window.fennlowPreview.settled?.();
        const busy = [...document.querySelectorAll('.preview-pool video')].some((v) => v.seeking || v.readyState < 2);
        if (busy) return null;
        const c = document.querySelector('.preview-canvas');
        return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
      });
      if (!px) return null;
      same = last && px.length === last.length && px.every((v, i) => v === last[i]) ? same + 1 : 0;
      last = px;
      return same >= 2 ? px : null;
    }, 20000);
  }

  async function openProject(reference, options) {
    await openPage(options);
    // The person picks the project in the open dialog: its media may then be served to the preview.
    await call('e2e.dialog.answer', { dialog: 'open', value: reference.file });
    await call('host.dialog.open', {});
    await page.evaluate((f) => window.fennlowEditor.openProjectPath(f, { skipConfirm: true }), reference.file);
    await page.waitForFunction(() => window.fennlowEditor.project.doc.clips.length > 0);
  }

  async function exportThroughPanel(name, reference) {
    await openProject(reference);
    await page.keyboard.press('Control+E');
    const panel = page.locator('[data-panel="export"]');
    await panel.waitFor();
    await panel.locator('[data-field="format"]').selectOption('mkv');
    await panel.locator('[data-field="subtitles"]').selectOption(reference.subtitles ?? 'none');
    if (reference.crossfaded) {
      // Named once the library has read the saved items.
      const note = panel.locator('[data-note="crossfade"]');
      await waitFor('crossfade note naming the saved transition', async () => {
        if ((await note.count()) !== 1) return false;
        const text = await note.innerText();
        return reference.crossfaded.every((n) => text.includes(n));
      }, 30000);
    }
    const target = path.join(outDir, `${name}.mkv`);
    await call('e2e.dialog.answer', { dialog: 'save', value: target });
    await panel.locator('[data-action="start-export"]').click();
    await panel.locator('[data-state="done"]').waitFor({ timeout: 180000 }).catch(async (e) => {
      const state = async (s) => panel.locator(`[data-state="${s}"]`).innerText({ timeout: 1000 }).catch(() => '');
      throw new Error(`${e.message}: ${await state('error')} ${await state('progress')}`);
    });
    return target;
  }

  function framesOf(file) {
    const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 28 });
    const size = W * H * 4;
    return { count: raw.length / size, at: (n) => raw.subarray(n * size, (n + 1) * size) };
  }

  const exported = {};
  for (const [name, reference] of Object.entries(PROJECTS).filter(([n]) => !process.env.FENNLOW_E2E_ONLY || n === process.env.FENNLOW_E2E_ONLY)) {
    await step(`${name}: the lossless export is the preview's picture at every sampled time`, async () => {
      const file = await exportThroughPanel(name, reference);
      exported[name] = file;
      const frames = framesOf(file);
      const duration = Math.max(...JSON.parse(fs.readFileSync(reference.file, 'utf8')).clips.map((c) => c.start + c.duration));
      assert.equal(frames.count, Math.round(duration * FPS));
      const worst = [];
      for (const n of reference.times) {
        const want = await previewAt(n / FPS);
        const got = frames.at(n);
        let max = 0;
        let where = 0;
        let over = 0;
        for (let i = 0; i < got.length; i += 4) {
          let px = 0;
          for (let k = 0; k < 4; k++) {
            const d = Math.abs(got[i + k] - want[i + k]);
            px = Math.max(px, d);
            if (d > max && (!reference.edgePixels || d <= 2)) [max, where] = [d, i + k];
          }
          if (px > 2) over++;
        }
        if (max > 2 || over > (reference.edgePixels ?? 0)) {
          // Both pictures beside each other, for a person to look at.
          const png = (name, px) => ffmpeg(['-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${W}x${H}`, '-i', '-', path.join(shots, name)], px);
          png(`${name}-${n}-export.png`, Buffer.from(got));
          png(`${name}-${n}-preview.png`, Buffer.from(want));
        }
        worst.push(`${n}:${max}@${(where >> 2) % W},${Math.floor((where >> 2) / W)}${over ? `+${over}px` : ''}`);
        assert.ok(max <= 2, `frame ${n}: channel differs by ${max} at (${(where >> 2) % W}, ${Math.floor((where >> 2) / W)}): export ${got[where]} preview ${want[where]}`);
        assert.ok(over <= (reference.edgePixels ?? 0), `frame ${n}: ${over} pixels differ by more than 2`);
      }
      console.log(`  ${name} max diff per sampled frame: ${worst.join(' ')}`);
      const samples = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-count_packets', '-show_entries', 'stream=sample_rate,channels', '-of', 'csv=p=0', file]).toString().trim();
      assert.equal(samples, '48000,2');
      const pcm = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-'], { maxBuffer: 1 << 28 });
      assert.equal(pcm.length / 4, duration * 48000);
    });
  }

  await step('the finished panel offers Open and Show in folder; the marked range exports only that part', async () => {
    const panel = page.locator('[data-panel="export"]');
    assert.equal(await panel.locator('[data-action="open-result"]').count(), 1);
    assert.equal(await panel.locator('[data-action="show-result"]').count(), 1);
    assert.match(await panel.locator('[data-state="progress"]').innerText(), /^100\.0%/);
    await page.screenshot({ path: path.join(shots, 'export-panel.png') });
    await panel.locator('[data-action="close-export"]').click();
    // I at 1 s and O at 2 s mark the range shown on the ruler.
    await page.evaluate(() => (window.fennlowEditor.playback.time = 1));
    await page.locator('.timeline-panel, [data-panel="timeline"]').first().click({ position: { x: 5, y: 5 } }).catch(() => {});
    await page.keyboard.press('i');
    await page.evaluate(() => (window.fennlowEditor.playback.time = 2));
    await page.keyboard.press('o');
    await page.locator('.ruler-marks').waitFor();
    const doc = await page.evaluate(() => ({ markIn: window.fennlowEditor.project.doc.markIn, markOut: window.fennlowEditor.project.doc.markOut }));
    assert.deepEqual(doc, { markIn: 1, markOut: 2 });
    await page.keyboard.press('Control+E');
    await panel.waitFor();
    await panel.locator('[data-field="format"]').selectOption('mp4');
    assert.equal(await panel.locator('input[value="marked"]').isChecked(), true);
    const target = path.join(outDir, 'range.mp4');
    await call('e2e.dialog.answer', { dialog: 'save', value: target });
    await panel.locator('[data-action="start-export"]').click();
    await panel.locator('[data-state="done"]').waitFor({ timeout: 60000 });
    const probe = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries', 'stream=codec_name,nb_read_frames', '-of', 'csv=p=0', target]).toString();
    assert.match(probe, /h264,30/);
    assert.match(probe, /aac/);
  });

  // Frames of an animation file decoded by the browser (ImageDecoder), RGBA.
  async function animationFrames(file, type) {
    return page.evaluate(async ([b64, t]) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dec = new ImageDecoder({ data, type: t });
      await dec.tracks.ready;
      const track = dec.tracks.selectedTrack;
      const frames = [];
      const canvas = document.createElement('canvas');
      for (let i = 0; i < track.frameCount; i++) {
        const { image } = await dec.decode({ frameIndex: i });
        canvas.width = image.displayWidth;
        canvas.height = image.displayHeight;
        const ctx = canvas.getContext('2d', { willReadFrequently: true });
        ctx.drawImage(image, 0, 0);
        frames.push({ duration: image.duration / 1000, width: canvas.width, height: canvas.height, px: Array.from(ctx.getImageData(0, 0, canvas.width, canvas.height).data) });
        image.close();
      }
      return { repetitionCount: track.repetitionCount, frames };
    }, [fs.readFileSync(file).toString('base64'), type]);
  }

  await step('the marked range as an animated GIF and WebP through the panel: signed, sized, timed, the preview\'s pictures', async () => {
    const panel = page.locator('[data-panel="export"]');
    await panel.locator('[data-action="close-export"]').click();
    const cases = [
      { format: 'gif', type: 'image/gif', head: (b) => b.subarray(0, 6).toString() === 'GIF89a', plays: '0', repetition: Infinity },
      { format: 'webp', type: 'image/webp', head: (b) => b.subarray(0, 4).toString() + b.subarray(8, 12).toString() === 'RIFFWEBP', plays: '1', repetition: 0 },
    ];
    for (const c of cases) {
      await page.keyboard.press('Control+E');
      await panel.waitFor();
      await panel.locator('[data-field="format"]').selectOption(c.format);
      assert.equal(await panel.locator('[data-field="audio"]').count(), 0);
      assert.deepEqual(await panel.locator('[data-field="subtitles"] option').evaluateAll((os) => os.map((o) => o.value)), ['none', 'burn']);
      await panel.locator('[data-field="animation-side"]').selectOption('canvas');
      await panel.locator('[data-field="animation-fps"]').selectOption('10');
      await panel.locator('[data-field="plays"]').selectOption(c.plays);
      await panel.locator('[data-field="quality"]').selectOption('high');
      if (c.format === 'gif') await page.screenshot({ path: path.join(shots, 'export-panel-animation.png') });
      const target = path.join(outDir, `range.${c.format}`);
      await call('e2e.dialog.answer', { dialog: 'save', value: target });
      await panel.locator('[data-action="start-export"]').click();
      await panel.locator('[data-state="done"]').waitFor({ timeout: 60000 });
      assert.ok(c.head(fs.readFileSync(target)), `${c.format} signature`);
      const anim = await animationFrames(target, c.type);
      assert.equal(anim.repetitionCount, c.repetition, `${c.format} plays`);
      // 1 s at 10 fps (WebP merges repeated frames into longer ones).
      const total = anim.frames.reduce((s, f) => s + f.duration, 0);
      assert.ok(Math.abs(total - 1000) <= 10, `${c.format} lasts ${total} ms`);
      if (c.format === 'gif') assert.equal(anim.frames.length, 10);
      assert.deepEqual([anim.frames[0].width, anim.frames[0].height], [W, H]);
      // The frame showing at 1.5 s against the preview there: palette and lossy coding allow small differences.
      let at = 0;
      const frame = anim.frames.find((f) => (at += f.duration) > 500);
      const want = await previewAt(1.5);
      let sum = 0;
      let far = 0;
      for (let i = 0; i < want.length; i++) {
        if (i % 4 === 3) continue;
        const d = Math.abs(frame.px[i] - want[i]);
        sum += d;
        if (d > 24) far++;
      }
      const mean = sum / (want.length * 0.75);
      console.log(`  ${c.format}: mean channel difference from the preview ${mean.toFixed(2)}, ${far} channels off by more than 24`);
      // A different time, size or blend is off by tens of levels nearly everywhere.
      // (Lossy WebP keeps colour at half resolution: coloured text edges stray further.)
      assert.ok(mean <= 6 && far <= want.length * 0.03, `${c.format}: mean ${mean}, ${far} far`);
      await panel.locator('[data-action="close-export"]').click();
    }
  });

  await step('picture: handles on the preview move, scale and turn the selected clip as one edit each; Properties shows and takes the numbers; a transition edge drags its length', async () => {
    await page.locator('[data-action="close-export"]').click().catch(() => {});
    await page.evaluate(() => (window.fennlowEditor.playback.time = 0.3));
    await page.locator('.clip[data-clip="turned"]').click();
    const handles = page.locator('[data-testid="preview-handles"]');
    await handles.waitFor();
    const tf = () => page.evaluate(() => window.fennlowEditor.project.doc.clips.find((c) => c.uuid === 'turned').transform);
    const props = page.locator('[data-section="picture"]');
    assert.equal(await props.locator('[data-picture="rotation"]').inputValue(), '30');
    assert.equal(await props.locator('[data-picture="scale"]').inputValue(), '50');
    // Drag the box 40 screen pixels right: x grows by 40 × (frame width / shown width).
    const canvasBox = await page.locator('.preview-canvas').boundingBox();
    const k = W / canvasBox.width;
    const body = await handles.locator('[data-handle="move"]').boundingBox();
    const cx = body.x + body.width / 2;
    const cy = body.y + body.height / 2;
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 20, cy, { steps: 3 });
    await page.mouse.move(cx + 40, cy, { steps: 3 });
    await page.mouse.up();
    const moved = await tf();
    assert.ok(Math.abs(moved.x - (40 + 40 * k)) <= 1, `x after the drag: ${moved.x}`);
    assert.equal(moved.y, -20);
    assert.equal(await props.locator('[data-picture="x"]').inputValue(), String(moved.x));
    // One undo takes the whole drag back.
    await page.evaluate(() => window.fennlowEditor.undo());
    assert.equal((await tf()).x, 40);
    const centre = await page.evaluate(() => {
      const c = document.querySelector('.preview-canvas').getBoundingClientRect();
      return [c.left + (c.width * (160 + 40)) / 320, c.top + (c.height * (90 - 20)) / 180];
    });
    // The round handle turned a quarter about the centre, Shift snapping to 15°.
    const knob = await handles.locator('[data-handle="rotate"]').boundingBox();
    const [kx, ky] = [knob.x + knob.width / 2, knob.y + knob.height / 2];
    const [vx, vy] = [kx - centre[0], ky - centre[1]];
    await page.mouse.move(kx, ky);
    await page.keyboard.down('Shift');
    await page.mouse.down();
    await page.mouse.move(centre[0] - vy, centre[1] + vx, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    assert.equal((await tf()).rotation, 120);
    // A corner dragged outwards to twice its distance from the centre doubles the scale.
    const corner = await handles.locator('[data-handle="scale-2"]').boundingBox();
    const [ax, ay] = [corner.x + corner.width / 2, corner.y + corner.height / 2];
    await page.mouse.move(ax, ay);
    await page.mouse.down();
    await page.mouse.move(centre[0] + (ax - centre[0]) * 2, centre[1] + (ay - centre[1]) * 2, { steps: 4 });
    await page.mouse.up();
    const scaled = await tf();
    assert.ok(Math.abs(scaled.scale - 1) < 0.03, `scale after the corner drag: ${scaled.scale}`);
    // Numbers typed into Properties.
    await props.locator('[data-picture="opacity"]').fill('25');
    await props.locator('[data-picture="opacity"]').press('Enter');
    await props.locator('[data-picture="opacity"]').blur();
    assert.equal((await tf()).opacity, 0.25);
    await props.locator('[data-picture="fit"]').selectOption('stretch');
    assert.equal(await page.evaluate(() => window.fennlowEditor.project.doc.clips.find((c) => c.uuid === 'turned').fit), 'stretch');
    assert.match(await props.locator('[data-picture="length"]').inputValue(), /^1$/);
    await page.evaluate(() => window.fennlowEditor.nextTick());
    await page.waitForTimeout(300);
    await page.locator('.editor, body').first().screenshot({ path: path.join(shots, 'picture-handles.png') });
    // The video clip's speed and what it says about its sound.
    await page.locator('.clip[data-clip="vid"]').click();
    assert.equal(await props.locator('[data-picture="speed"]').inputValue(), '2');
    assert.match(await props.locator('[data-note="speed"]').innerText(), /pitch/);
    // The transition's right edge dragged 0.25 s outwards: 0.5 s becomes 1 s.
    const zoom = await page.evaluate(() => window.fennlowEditor.view.zoom);
    const edge = await page.locator('[data-transition="x1"] [data-edge="end"]').boundingBox();
    await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(edge.x + edge.width / 2 + 0.25 * zoom, edge.y + edge.height / 2, { steps: 4 });
    await page.mouse.up();
    const length = await page.evaluate(() => window.fennlowEditor.project.doc.transitions.find((x) => x.uuid === 'x1').duration);
    assert.ok(Math.abs(length - 1) < 0.07, `transition length ${length}`);
    assert.equal(await page.locator('[data-prop="transition-duration"]').inputValue(), String(length));
  });

  await step('without WebGPU the 2D preview draws the transitions as the export does, in linear light', async () => {
    if (!exported.transitions) return;
    await openProject(PROJECTS.transitions, { withoutGpu: true });
    assert.equal(await page.evaluate(() => window.fennlowPreview.kind), 'canvas2d');
    const frames = framesOf(exported.transitions);
    // Inside the crossfade (1.5-2.5 s) and the dip to black (3.5-4.5 s).
    const worst = [];
    for (const n of [52, 60, 68, 112, 120, 128]) {
      const want = await previewAt(n / FPS);
      const got = frames.at(n);
      // The pictures to a level or two; text edges (subtitles and the title, burned in from
      // 8-bit straight-alpha images) a little more. An sRGB mix is off by tens of levels across the frame.
      let max = 0;
      let over = 0;
      for (let i = 0; i < got.length; i++) {
        const d = Math.abs(got[i] - want[i]);
        max = Math.max(max, d);
        if (d > 2) over++;
      }
      worst.push(`${n}:${max}/${over}`);
      assert.ok(max <= 8 && over <= got.length * 0.001, `frame ${n}: the 2D preview differs from the export by up to ${max}, ${over} channels by more than 2`);
    }
    console.log(`  2D preview max diff per sampled frame: ${worst.join(' ')}`);
  });

  await step('text: styled subtitles and a title in the preview; subtitle files in (a damaged one changes nothing) and out', async () => {
    await openPage();
    const reference = PROJECTS.transitions;
    await call('e2e.dialog.answer', { dialog: 'open', value: reference.file });
    await call('host.dialog.open', {});
    await page.evaluate((f) => window.fennlowEditor.openProjectPath(f, { skipConfirm: true }), reference.file);
    await page.waitForFunction(() => window.fennlowEditor.project.doc.clips.length > 0);
    await previewAt(1.5);
    await page.screenshot({ path: path.join(shots, 'text-title-and-subtitle.png') });
    await previewAt(5.0);
    await page.locator('.clip[data-clip="s2"]').click();
    const section = page.locator('[data-section="text"]');
    await section.waitFor();
    assert.equal(await section.locator('[data-style="position"]').inputValue(), 'top');
    assert.equal(await section.locator('[data-style="size"]').inputValue(), '15');
    await page.screenshot({ path: path.join(shots, 'text-subtitle-style.png') });

    const clipsOf = () => page.evaluate(() => window.fennlowEditor.project.doc.clips.map((c) => `${c.trackUuid}:${c.start}:${c.text ?? ''}`).sort());
    const before = await clipsOf();
    const bad = path.join(mediaDir, 'damaged.srt');
    fs.writeFileSync(bad, '1\n00:00:01,000 --> 00:00:02,000\nfine\n\n2\n00:00:03,000 --> 00:00:0x,000\nbroken\n');
    await call('e2e.dialog.answer', { dialog: 'open', value: bad });
    await section.locator('[data-action="subtitle-import"]').click();
    await page.locator('.toast-error', { hasText: 'damaged.srt' }).waitFor();
    assert.match(await page.locator('.toast-error').last().innerText(), /line 6: cannot read the times/);
    assert.deepEqual(await clipsOf(), before);

    // Cues that overlap what the track holds go on a new track under it.
    const good = path.join(mediaDir, 'more.vtt');
    fs.writeFileSync(good, 'WEBVTT\n\n00:00:06.000 --> 00:00:07.000\nfree 空\n\n00:00:01.000 --> 00:00:02.000\n<i>over</i> &amp; above\n');
    await call('e2e.dialog.answer', { dialog: 'open', value: good });
    await section.locator('[data-action="subtitle-import"]').click();
    await page.locator('.toast-success', { hasText: 'more.vtt' }).waitFor();
    const tracks = await page.evaluate(() => window.fennlowEditor.project.doc.tracks.map((t) => t.uuid));
    assert.equal(tracks.length, 4);
    assert.deepEqual(tracks.slice(0, 1), ['S1']);
    const after = await clipsOf();
    assert.ok(after.includes('S1:6:free 空'), after.join(' | '));
    assert.ok(after.includes(`${tracks[1]}:1:over & above`), after.join(' | '));

    const out = path.join(outDir, 'track.srt');
    await call('e2e.dialog.answer', { dialog: 'save', value: out });
    await section.locator('[data-action="subtitle-export-srt"]').click();
    await page.locator('.toast-success', { hasText: 'track.srt' }).waitFor();
    assert.equal(fs.readFileSync(out, 'utf8'), '1\n00:00:00,500 --> 00:00:02,500\nHello export 你好\n第二行 second line\n\n2\n00:00:04,500 --> 00:00:05,500\nTop right 右上\n\n3\n00:00:06,000 --> 00:00:07,000\nfree 空\n');
  });

  await step('no uncaught page errors', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });
} finally {
  await context.close().catch(() => {});
  for (const c of children) c.kill('SIGTERM');
  if (!process.env.FENNLOW_E2E_KEEP) fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(finish());

// Editor benchmark (not a test): a generated project of 1,000 clips on six
// tracks in Debian's Chromium against the e2e host. Prints
//   - open time (read, parse, check media, first frame of the timeline),
//   - main-thread work per frame while dragging a clip and while scrolling
//     (the pointer or scroll handler, Vue's update and the layout it causes),
//   - the editor's initial JavaScript, gzip,
// beside the same measurements on a 10-clip project (baseline) and the
// targets (open <= 300 ms in every run, p95 <= 16.7 ms, initial JS <= 350 KB
// gzip). The third project is the 1,000 clips again with every clip, track
// and marker property the editor keeps set (picture, sound, named, hidden
// and locked tracks, markers), so new fields are measured too.
//
//   node bench/editor/timeline_bench.mjs build/tests/e2e/fennlow_e2e_host build/web/dist
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchChromium, startHost } from '../../tests/e2e/harness.mjs';

const [hostExe, distDir] = process.argv.slice(2);
if (!hostExe) {
  console.error('usage: timeline_bench.mjs <fennlow_e2e_host> [web dist dir]');
  process.exit(2);
}
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-editor-bench-'));
const children = [];
const env = { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), LANG: 'en_US.UTF-8' };
fs.mkdirSync(path.join(tmp, 'data', 'com.fennlow.video', 'stores'), { recursive: true });
fs.writeFileSync(path.join(tmp, 'data', 'com.fennlow.video', 'stores', 'editor.json'), JSON.stringify({ workDir: tmp }));

const video = path.join(tmp, 'v.webm');
const audio = path.join(tmp, 'a.wav');
const image = path.join(tmp, 'i.png');
const ff = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
ff(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30', '-t', '20', '-c:v', 'libvpx', '-b:v', '200k', video]);
ff(['-f', 'lavfi', '-i', 'sine', '-t', '20', audio]);
ff(['-f', 'lavfi', '-i', 'testsrc=size=320x240', '-frames:v', '1', image]);

/** A project of `count` clips spread over six tracks (four video, two audio), 2-6 s each with small gaps. */
function makeProject(count, { properties = false } = {}) {
  const media = [
    { uuid: 'mv', label: 'v.webm', type: 'video', duration: 20, width: 320, height: 240, file: { raw: video } },
    { uuid: 'ma', label: 'a.wav', type: 'audio', duration: 20, file: { raw: audio } },
    { uuid: 'mi', label: 'i.png', type: 'image', width: 320, height: 240, file: { raw: image } },
  ];
  const tracks = ['video', 'video', 'video', 'video', 'audio', 'audio'].map((kind, i) => ({ uuid: `T${i}`, kind, name: '' }));
  const clips = [];
  const ends = tracks.map(() => 0);
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let i = 0; i < count; i++) {
    const t = i % 6;
    const duration = Math.round((2 + rnd() * 4) * 30) / 30;
    const start = Math.round((ends[t] + rnd() * 0.5) * 30) / 30;
    ends[t] = start + duration;
    const m = tracks[t].kind === 'audio' ? 'ma' : i % 3 === 0 ? 'mi' : 'mv';
    const clip = { uuid: `c${i}`, trackUuid: `T${t}`, start, duration, inPoint: m === 'mv' ? Math.round(rnd() * 10 * 30) / 30 : 0, media: { media_uuid: m } };
    if (properties) {
      Object.assign(clip, { volumeDb: -3, fadeIn: 0.5, fadeOut: 0.5, muted: i % 7 === 0, speed: 1 });
      if (tracks[t].kind === 'video') {
        Object.assign(clip, { transform: { x: 10, y: -5, scale: 0.8, rotation: 5, opacity: 0.9 }, crop: { left: 0.05, top: 0, right: 0.05, bottom: 0 }, fit: 'fill' });
      }
      if (t === 0 || t === 4) clip.linkId = `L${Math.floor(i / 6)}`;
    }
    clips.push(clip);
  }
  const doc = { format: 'fennlow-project', version: 1, fps: 30, workDir: tmp, media, tracks, clips, transitions: [] };
  if (properties) {
    tracks.forEach((track, i) => Object.assign(track, { name: `Track ${i}`, hidden: i === 2, locked: i === 3, muted: false, solo: false, volumeDb: -1 }));
    const end = Math.max(...ends);
    doc.markers = Array.from({ length: 50 }, (_, i) => ({ uuid: `mk${i}`, time: Math.round(((end * i) / 50) * 30) / 30, name: `Marker ${i + 1}` }));
  }
  return doc;
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[s.length >> 1];
}

function p95(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.95))];
}

async function openOnce(page, projectPath) {
  await page.reload();
  await page.waitForFunction(() => window.fennlowEditor?.settings.loaded);
  await page.waitForTimeout(500);
  return page.evaluate(async (p) => {
    const E = window.fennlowEditor;
    const t0 = performance.now();
    await E.openProjectPath(p, { skipConfirm: true });
    await E.nextTick();
    document.querySelector('.timeline-content').getBoundingClientRect();
    await new Promise((r) => requestAnimationFrame(() => r()));
    return { ms: performance.now() - t0, rendered: document.querySelectorAll('.clip').length };
  }, projectPath);
}

async function measure(page, projectPath) {
  // Open three times (each on a fresh page); the median counts.
  const opens = [];
  for (let i = 0; i < 3; i++) opens.push(await openOnce(page, projectPath));
  const open = median(opens.map((o) => o.ms));
  const rendered = opens.at(-1).rendered;
  await page.waitForTimeout(300);

  // One frame's work: the handler, Vue's update and the layout it forces.
  const frames = await page.evaluate(async () => {
    const E = window.fennlowEditor;
    const scroller = document.querySelector('.timeline-scroller');
    const raf = () => new Promise((r) => requestAnimationFrame(() => r()));
    const settle = async () => {
      await E.nextTick();
      void document.querySelector('.timeline-content').offsetHeight;
    };
    // Dragging the first visible video clip sideways.
    const el = document.querySelector('.track-row[data-kind="video"] .clip');
    const box = el.getBoundingClientRect();
    const x0 = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const opts = (x) => ({ clientX: x, clientY: y, pointerId: 1, bubbles: true, button: 0, buttons: 1, pointerType: 'mouse' });
    el.dispatchEvent(new PointerEvent('pointerdown', opts(x0)));
    const drag = [];
    for (let i = 1; i <= 120; i++) {
      const t0 = performance.now();
      scroller.dispatchEvent(new PointerEvent('pointermove', opts(x0 + i * 3)));
      await settle();
      drag.push(performance.now() - t0);
      await raf();
    }
    scroller.dispatchEvent(new PointerEvent('pointerup', opts(x0 + 360)));
    await settle();
    E.undo();
    // Scrolling the timeline from start to end.
    const scroll = [];
    const max = scroller.scrollWidth - scroller.clientWidth;
    for (let i = 1; i <= 120; i++) {
      const t0 = performance.now();
      scroller.scrollLeft = (max * i) / 120;
      scroller.dispatchEvent(new Event('scroll'));
      await settle();
      scroll.push(performance.now() - t0);
      await raf();
    }
    scroller.scrollLeft = 0;
    return { drag, scroll, clips: E.project.doc.clips.length };
  });
  return { open, openMax: Math.max(...opens.map((o) => o.ms)), rendered, ...frames };
}

function initialJsGzip(dir) {
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) return null;
  const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script[^>]*src="\/?([^"]+\.js)"/g), ...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="\/?([^"]+\.js)"/g)].map((m) => m[1]);
  // Modules the import map names (the shared Vue runtime) load up front too.
  const map = html.match(/<script type="importmap">([\s\S]*?)<\/script>/);
  if (map) for (const target of Object.values(JSON.parse(map[1]).imports ?? {})) scripts.push(target.replace(/^\.?\//, ''));
  let raw = 0;
  let gz = 0;
  for (const s of new Set(scripts)) {
    const data = fs.readFileSync(path.join(dir, s));
    raw += data.length;
    gz += zlib.gzipSync(data, { level: 9 }).length;
  }
  return { files: scripts.length, raw, gz };
}

const context = await launchChromium(path.join(tmp, 'profile'));
try {
  const host = await startHost(hostExe, [], env, children);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor !== undefined);
  const results = {};
  for (const [name, count, properties] of [['baseline (10 clips)', 10, false], ['1,000 clips / 6 tracks', 1000, false], ['1,000 + all properties', 1000, true]]) {
    const file = path.join(tmp, `p${count}${properties ? 'p' : ''}.fennlow`);
    fs.writeFileSync(file, JSON.stringify(makeProject(count, { properties })));
    results[name] = await measure(page, file);
  }
  const row = (label, f) => console.log(`${label.padEnd(34)}${Object.values(results).map((r) => f(r).padStart(24)).join('')}`);
  console.log(`${''.padEnd(34)}${Object.keys(results).map((k) => k.padStart(24)).join('')}`);
  row('clips in project / on the page', (r) => `${r.clips} / ${r.rendered}`);
  row('open, median of 3 (ms)', (r) => r.open.toFixed(1));
  row('open, slowest of 3 (ms)', (r) => r.openMax.toFixed(1));
  console.log('');
  row('drag: p95 frame work (ms)', (r) => p95(r.drag).toFixed(2));
  row('drag: median (ms)', (r) => median(r.drag).toFixed(2));
  row('scroll: p95 frame work (ms)', (r) => p95(r.scroll).toFixed(2));
  row('scroll: median (ms)', (r) => median(r.scroll).toFixed(2));
  for (const name of ['1,000 clips / 6 tracks', '1,000 + all properties']) {
    const big = results[name];
    console.log(`\n${name} vs targets: open ${big.open.toFixed(1)} ms (slowest ${big.openMax.toFixed(1)}) / 300 ms (${(big.openMax / 300).toFixed(2)}x), drag p95 ${p95(big.drag).toFixed(2)} / 16.7 ms (${(p95(big.drag) / 16.7).toFixed(2)}x), scroll p95 ${p95(big.scroll).toFixed(2)} / 16.7 ms (${(p95(big.scroll) / 16.7).toFixed(2)}x)`);
  }
  const js = initialJsGzip(distDir);
  if (js) console.log(`initial JavaScript: ${js.files} file(s), ${(js.raw / 1024).toFixed(1)} KB, ${(js.gz / 1024).toFixed(1)} KB gzip / 350 KB target (${(js.gz / 1024 / 350).toFixed(2)}x)`);
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

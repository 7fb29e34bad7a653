// GIF maker edit-mode benchmark (not a test): an edit-mode export of a local
// file clicked in Debian's Chromium against the e2e host (the host decodes
// the range in order, scales each picture to the output size, lays the
// page's watermark layer over it and encodes with the session's settings)
// for 10 s of video at 15 fps and 512 px (150 frames), on a 1280x720 and a
// 1920x1080 clip. Baseline, run in turn with it: the FFmpeg command line
// doing the same job from the same file in one run (decode, fps, scale, a
// drawtext watermark, split/palettegen/paletteuse at quality 30: 81 colours,
// no dithering). Target: ours >= 0.5x the command line's speed. Printed
// beside them for reference: the command line encoding the same frames
// decoded beforehand into a raw RGBA file (no decoding in its time), and
// with --seek the page's own route (seek, draw, read, send each frame), which
// a video with no local path still takes.
//
//   node bench/plugin-gif/edit_export_bench.mjs build/tests/e2e/fennlow_e2e_host [rounds] [--seek]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, startHost, waitFor } from '../../tests/e2e/harness.mjs';

const argv = process.argv.slice(2);
const withSeek = argv.includes('--seek');
const [hostExe, roundsArg] = argv.filter((a) => a !== '--seek');
if (!hostExe) {
  console.error('usage: edit_export_bench.mjs <fennlow_e2e_host> [rounds]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? 3);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-gif-bench-'));
const workDir = path.join(tmp, 'work');
const stores = path.join(tmp, 'data', 'com.fennlow.video', 'stores');
fs.mkdirSync(workDir, { recursive: true });
fs.mkdirSync(stores, { recursive: true });
fs.writeFileSync(path.join(stores, 'editor.json'), JSON.stringify({ workDir }));

const W = 512;
const H = 288;
const FPS = 15;
const SECONDS = 10;
const FRAMES = FPS * SECONDS;

// 12-second clips of Debian's scikit-image photos, one a second.
const PHOTOS = '/usr/lib/python3/dist-packages/skimage/data';
const photos = ['astronaut.png', 'coffee.png', 'chelsea.png', 'rocket.jpg', 'motorcycle_left.png', 'hubble_deep_field.jpg'];
const ff = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
function makeClip(w, h) {
  const clip = path.join(tmp, `photos${h}.mp4`);
  const list = [...photos, ...photos];
  const inputs = list.flatMap((p) => ['-loop', '1', '-framerate', '30', '-t', '1', '-i', path.join(PHOTOS, p)]);
  const scaled = list.map((_, i) => `[${i}:v]scale=${w}:${h}:force_original_aspect_ratio=decrease,pad=${w}:${h}:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p[v${i}]`);
  ff([...inputs, '-filter_complex', `${scaled.join(';')};${list.map((_, i) => `[v${i}]`).join('')}concat=n=${list.length}:v=1:a=0[out]`, '-map', '[out]', '-c:v', 'libx264', '-preset', 'veryfast', '-r', '30', clip]);
  // The reference's input: the same frames, decoded once.
  const raw = path.join(tmp, `frames${h}.rgba`);
  ff(['-i', clip, '-t', String(SECONDS), '-vf', `fps=${FPS},scale=${W}:${H}`, '-pix_fmt', 'rgba', '-f', 'rawvideo', raw]);
  return { name: `${w}x${h}`, clip, raw };
}
const clips = [makeClip(1280, 720), makeClip(1920, 1080)];

const PALETTE = 'split[a][b];[a]palettegen=max_colors=81:reserve_transparent=1[p];[b][p]paletteuse=dither=none';
const timed = (args) => {
  const t0 = performance.now();
  ff(args);
  return (performance.now() - t0) / 1000;
};
/** The whole job on the command line from the file, with the panel's default watermark. */
const cliFromFile = (c) =>
  timed(['-ss', '0', '-t', String(SECONDS), '-i', c.clip, '-lavfi',
    `fps=${FPS},scale=${W}:${H},drawtext=font=sans:text=GIF:fontsize=24:fontcolor=white:x=20:y=h-20-ascent:shadowcolor=black@0.5:shadowx=0:shadowy=0,${PALETTE}`,
    '-frames:v', String(FRAMES), path.join(tmp, 'cli.gif')]);
/** Encoding only, from frames decoded beforehand. */
const cliFromRaw = (c) =>
  timed(['-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${W}x${H}`, '-r', String(FPS), '-i', c.raw, '-lavfi', PALETTE, path.join(tmp, 'raw.gif')]);

const children = [];
const context = await launchChromium(path.join(tmp, 'profile'));
try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), LANG: 'en_US.UTF-8' }, children);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowPlugins?.items.find((i) => i.entry.package === 'plugin-gif')?.state === 'ready', null, { timeout: 20000 });
  // Time spent inside each kind of host call, measured in the page.
  await page.evaluate(() => {
    const bridge = window.fennlow;
    window.__spent = {};
    window.fennlow = {
      ...bridge,
      async invoke(cmd, args) {
        const t0 = performance.now();
        try {
          return await bridge.invoke(cmd, args);
        } finally {
          window.__spent[cmd] = (window.__spent[cmd] ?? 0) + performance.now() - t0;
        }
      },
    };
  });
  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  await page.locator('.plugin-tools .plugin-tool[data-plugin="plugin-gif"]').click();
  const panel = page.locator('.plugin-popup[data-plugin="plugin-gif"] .gif-panel');
  await panel.locator('[data-field="limit"]').selectOption('10');
  async function load(c, inPage) {
    const total = panel.locator('.gif-range-total');
    const before = (await total.count()) ? await total.innerText() : null;
    if (inPage) await panel.locator('.gif-file-input').setInputFiles(c.clip);
    else {
      await call('e2e.dialog.answer', { dialog: 'open', value: c.clip });
      const change = panel.locator('.gif-change');
      if (await change.count()) await change.click();
      else await panel.locator('.gif-drop').click();
    }
    await waitFor('the clip', async () => Number(await panel.locator('.gif-range').getAttribute('data-end')) === SECONDS, 15000);
    // Another video is in once its size is: the options follow it.
    if (before !== null) await page.waitForTimeout(500);
    await panel.locator('.gif-mode[data-mode="edit"]').click();
    await panel.locator('[data-field="fps"]').selectOption(String(FPS));
    await panel.locator('[data-field="long-side"]').fill(String(W));
    await panel.locator('[data-field="long-side"]').blur();
  }

  async function ours() {
    await page.evaluate(() => (window.__spent = {}));
    const t0 = performance.now();
    await panel.locator('.gif-generate').click();
    await panel.locator('.gif-result').waitFor({ timeout: 600000 });
    const seconds = (performance.now() - t0) / 1000;
    const spent = await page.evaluate(() => window.__spent);
    await panel.locator('.gif-result-close').click();
    return { seconds, spent };
  }
  const load1 = () => os.loadavg()[0].toFixed(1);
  const median = (v) => v[Math.floor(v.length / 2)];

  const summary = [];
  for (const c of clips) {
    await load(c, false);
    const rows = [];
    for (let i = 0; i < rounds; i++) {
      let a;
      let b;
      if (i % 2 === 0) {
        a = await ours();
        b = cliFromFile(c);
      } else {
        b = cliFromFile(c);
        a = await ours();
      }
      const r = cliFromRaw(c);
      rows.push({ a, b, r });
      console.log(
        `${c.name} round ${i + 1}: ours ${(FRAMES / a.seconds).toFixed(1)} fps (${a.seconds.toFixed(2)} s) | ` +
          `ffmpeg CLI from the file ${(FRAMES / b).toFixed(1)} fps (${b.toFixed(2)} s) | ratio ${(b / a.seconds).toFixed(2)}x | ` +
          `reference: CLI encoding pre-decoded frames ${r.toFixed(2)} s, ratio ${(r / a.seconds).toFixed(2)}x | load ${load1()}`,
      );
    }
    const ratios = rows.map(({ a, b }) => b / a.seconds).sort((x, y) => x - y);
    const rawRatios = rows.map(({ a, r }) => r / a.seconds).sort((x, y) => x - y);
    summary.push(
      `${c.name}: ${FRAMES} frames ${W}x${H} at ${FPS} fps: ours / CLI from the file min ${ratios[0].toFixed(2)}x, median ${median(ratios).toFixed(2)}x ` +
        `(target >= 0.5x: ${ratios[0] >= 0.5 ? 'met' : 'NOT met'}); against encoding pre-decoded frames min ${rawRatios[0].toFixed(2)}x, median ${median(rawRatios).toFixed(2)}x`,
    );
    if (withSeek) {
      await load(c, true);
      const a = await ours();
      const send = (a.spent.add_frame_to_session ?? 0) / 1000;
      const b = cliFromFile(c);
      summary.push(
        `${c.name}, the page's seek-per-frame route (no local path): ${(FRAMES / a.seconds).toFixed(1)} fps (${a.seconds.toFixed(2)} s, send+ack ${send.toFixed(2)} s), ` +
          `ratio ${(b / a.seconds).toFixed(2)}x the CLI from the file | load ${load1()}`,
      );
    }
  }
  for (const line of summary) console.log(line);
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

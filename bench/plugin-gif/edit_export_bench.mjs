// GIF maker edit-mode benchmark (not a test): the whole path of an edit-mode
// export in Debian's Chromium against the e2e host - seek the video, draw the
// frame at the output size with the watermark, read its pixels, send them
// over the transport, encode in the host's session - for 10 s of video at
// 15 fps and 512x288 (150 frames). Baseline, run in turn with it: the same
// 150 frames decoded once into a raw RGBA file, then encoded by the FFmpeg
// command line with the session's encoder settings (quality 30: 81 colours,
// no dithering). Prints frames per second of both and their ratio
// (target: ours >= 0.5x the command line), and the transport's time for one
// frame's bytes as a reference.
//
//   node bench/plugin-gif/edit_export_bench.mjs build/tests/e2e/fennlow_e2e_host [rounds]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, startHost, waitFor } from '../../tests/e2e/harness.mjs';

const [hostExe, roundsArg] = process.argv.slice(2);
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

// A 12-second 1280x720 clip of Debian's scikit-image photos, one a second.
const PHOTOS = '/usr/lib/python3/dist-packages/skimage/data';
const photos = ['astronaut.png', 'coffee.png', 'chelsea.png', 'rocket.jpg', 'motorcycle_left.png', 'hubble_deep_field.jpg'];
const ff = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
const clip = path.join(tmp, 'photos.mp4');
{
  const list = [...photos, ...photos];
  const inputs = list.flatMap((p) => ['-loop', '1', '-framerate', '30', '-t', '1', '-i', path.join(PHOTOS, p)]);
  const scaled = list.map((_, i) => `[${i}:v]scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p[v${i}]`);
  ff([...inputs, '-filter_complex', `${scaled.join(';')};${list.map((_, i) => `[v${i}]`).join('')}concat=n=${list.length}:v=1:a=0[out]`, '-map', '[out]', '-c:v', 'libx264', '-preset', 'veryfast', '-r', '30', clip]);
}
// The baseline's input: the same frames, decoded once.
const raw = path.join(tmp, 'frames.rgba');
ff(['-i', clip, '-t', String(SECONDS), '-vf', `fps=${FPS},scale=${W}:${H}`, '-pix_fmt', 'rgba', '-f', 'rawvideo', raw]);

function baseline() {
  const out = path.join(tmp, 'cli.gif');
  const t0 = performance.now();
  ff(['-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${W}x${H}`, '-r', String(FPS), '-i', raw,
    '-lavfi', 'split[a][b];[a]palettegen=max_colors=81:reserve_transparent=1[p];[b][p]paletteuse=dither=none', out]);
  return (performance.now() - t0) / 1000;
}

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
  await call('e2e.dialog.answer', { dialog: 'open', value: clip });
  await panel.locator('.gif-drop').click();
  await waitFor('the clip', async () => Number(await panel.locator('.gif-range').getAttribute('data-end')) === SECONDS, 15000);
  await panel.locator('.gif-mode[data-mode="edit"]').click();
  await panel.locator('[data-field="fps"]').selectOption(String(FPS));
  await panel.locator('[data-field="long-side"]').fill(String(W));
  await panel.locator('[data-field="long-side"]').blur();

  async function ours() {
    await page.evaluate(() => (window.__spent = {}));
    const t0 = performance.now();
    await panel.locator('.gif-generate').click();
    await panel.locator('.gif-result').waitFor({ timeout: 300000 });
    const seconds = (performance.now() - t0) / 1000;
    const spent = await page.evaluate(() => window.__spent);
    await panel.locator('.gif-result-close').click();
    return { seconds, spent };
  }

  const rows = [];
  for (let i = 0; i < rounds; i++) {
    const a = await ours();
    const b = baseline();
    rows.push({ a, b });
    const send = (a.spent.add_frame_to_session ?? 0) / 1000;
    const fin = (a.spent.finish_gif_session ?? 0) / 1000;
    console.log(
      `round ${i + 1}: ours ${(FRAMES / a.seconds).toFixed(1)} fps (${a.seconds.toFixed(2)} s: send+ack ${send.toFixed(2)} s, finish ${fin.toFixed(2)} s, ` +
        `page work not overlapped by a send ${Math.max(0, a.seconds - send - fin).toFixed(2)} s) | ffmpeg CLI from raw ${(FRAMES / b).toFixed(1)} fps (${b.toFixed(2)} s) | ratio ${(b / a.seconds).toFixed(2)}x`,
    );
  }
  // Where the time of a send goes: the same bytes written to a file through the transport.
  const writeMs = await page.evaluate(async ([dir, bytes]) => {
    const px = new Uint8ClampedArray(bytes);
    const t0 = performance.now();
    for (let i = 0; i < 30; i++) await window.fennlow.invoke('native_write_binary', { path: dir + '/probe.bin', data: px });
    return (performance.now() - t0) / 30;
  }, [tmp, W * H * 4]);
  console.log(`reference: native_write_binary of one ${W}x${H} RGBA frame through the transport: ${writeMs.toFixed(1)} ms per call`);
  const ratios = rows.map(({ a, b }) => b / a.seconds).sort((x, y) => x - y);
  const median = ratios[Math.floor(ratios.length / 2)];
  console.log(`${FRAMES} frames ${W}x${H} at ${FPS} fps: ratio ours/CLI min ${ratios[0].toFixed(2)}x, median ${median.toFixed(2)}x (target >= 0.5x)`);
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

// Page -> host benchmark (not a test): bytes sent from the editor's page in
// Debian's Chromium through the bridge to native_write_binary of a running
// `fennlow --serve`, beside the floor measured in the same run from the same
// page: a plain WebSocket of the page sending the same bytes to a bare
// server (bench_ws_sink) and waiting for its "ok". 1, 4 and 8 MiB, the paths
// in turn, the order rotating each round; ratios round by round, min /
// median. Target: the bridge >= 0.8x the bare server.
//
// Then the same with the page's main thread kept busy (back-to-back 20 ms
// tasks, as a page drawing frames does), for a GIF maker frame (512x288
// RGBA, 590 KB) and 4 MiB: the bridge, the bare socket on the main thread
// and the bare socket owned by a Worker that is handed the bytes.
//
//   node bench/ipc/page_bench.mjs build/stage/fennlow build/bench/ipc/bench_ws_sink [rounds]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, startHost } from '../../tests/e2e/harness.mjs';

const [hostExe, sinkExe, roundsArg] = process.argv.slice(2);
if (!hostExe || !sinkExe) {
  console.error('usage: page_bench.mjs <fennlow> <bench_ws_sink> [rounds]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? 10);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-page-bench-'));
const children = [];

const sink = spawn(sinkExe, [], { stdio: ['pipe', 'pipe', 'inherit'] });
children.push(sink);
const sinkPorts = await new Promise((resolve, reject) => {
  let out = '';
  sink.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/tcp (\d+) ws (\d+)/);
    if (m) resolve({ ws: Number(m[2]) });
  });
  sink.on('exit', () => reject(new Error('bench_ws_sink ended')));
});

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mbs = (bytes, ms) => bytes / 1e6 / (ms / 1000);

const context = await launchChromium(path.join(tmp, 'profile'));
try {
  const host = await startHost(hostExe, ['--serve'], { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data') }, children);
  const page = await context.newPage();
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlow !== undefined);
  await page.evaluate(() => window.fennlow.invoke('native_exists', { path: '/' }));

  // The page's tools: a bare socket on the main thread and one in a Worker.
  await page.evaluate(async (port) => {
    const url = `ws://127.0.0.1:${port}/`;
    const open = () =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(url);
        ws.binaryType = 'arraybuffer';
        ws.onopen = () => resolve(ws);
        ws.onerror = () => reject(new Error('bare socket'));
      });
    const bare = await open();
    window.__bare = (bytes) =>
      new Promise((resolve) => {
        bare.onmessage = () => resolve();
        bare.send(bytes);
      });
    const worker = new Worker(
      URL.createObjectURL(
        new Blob(
          [
            `const ws = new WebSocket(${JSON.stringify(url)});
             const ready = new Promise((r) => (ws.onopen = r));
             onmessage = async (e) => { await ready; ws.onmessage = () => postMessage(1); ws.send(e.data); };`,
          ],
          { type: 'text/javascript' },
        ),
      ),
    );
    window.__worker = (bytes) =>
      new Promise((resolve) => {
        worker.onmessage = () => resolve();
        worker.postMessage(bytes);
      });
    // Keeps the main thread busy in 20 ms tasks until stopped.
    window.__busy = (on) => {
      window.__busyOn = on;
      if (!on) return;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const end = performance.now() + 20;
        while (performance.now() < end) {
          /* drawing a frame */
        }
        if (window.__busyOn) channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
    };
  }, sinkPorts.ws);

  const time = (kind, size, busy, file) =>
    page.evaluate(
      async ({ kind, size, busy, file }) => {
        if (!window.__bytes || window.__bytes.length !== size) {
          window.__bytes = new Uint8Array(size);
          for (let i = 0; i < size; i += 4096) window.__bytes[i] = i & 255;
        }
        const bytes = window.__bytes;
        if (busy) window.__busy(true);
        await new Promise((r) => setTimeout(r, 0));
        const t0 = performance.now();
        if (kind === 'bare') await window.__bare(bytes);
        else if (kind === 'worker') await window.__worker(bytes);
        else await window.fennlow.invoke('native_write_binary', { path: file, data: bytes, scratch: kind === 'scratch' });
        const ms = performance.now() - t0;
        window.__busy(false);
        return ms;
      },
      { kind, size, busy, file },
    );

  const run = async (title, sizes, kinds, busy) => {
    console.log(`\n${title}`);
    console.log(`${'path'.padEnd(46)} ${'MB/s'.padStart(9)} ${'(best)'.padStart(9)} ${'vs bare min/med'.padStart(17)}`);
    for (const size of sizes) {
      const file = path.join(tmp, 'out.bin');
      const ms = Object.fromEntries(kinds.map(([k]) => [k, []]));
      for (const [k] of kinds) await time(k, size, busy, file); // warm-up
      for (let r = 0; r < rounds; r++) {
        for (let i = 0; i < kinds.length; i++) {
          const [k] = kinds[(r + i) % kinds.length];
          ms[k].push(await time(k, size, busy, file));
        }
      }
      console.log(`-- ${(size / 1048576).toFixed(2)} MiB`);
      for (const [k, label] of kinds) {
        const ratios = ms[k].map((t, i) => ms.bare[i] / t);
        const vs = k === 'bare' ? '-' : `${Math.min(...ratios).toFixed(2)}x / ${median(ratios).toFixed(2)}x`;
        console.log(`${label.padEnd(46)} ${mbs(size, median(ms[k])).toFixed(1).padStart(9)} ${mbs(size, Math.min(...ms[k])).toFixed(1).padStart(9)} ${vs.padStart(17)}`);
      }
    }
  };

  console.log(`${rounds} rounds per size; MB/s of payload bytes from the median call (best call in brackets); load average ${os.loadavg()[0].toFixed(1)}`);
  await run(
    'idle main thread (target: bridge >= 0.8x the bare server)',
    [1 << 20, 4 << 20, 8 << 20],
    [
      ['bare', 'floor: page WebSocket to a bare server'],
      ['scratch', 'bridge -> native_write_binary, scratch'],
      ['durable', 'bridge -> native_write_binary, durable'],
    ],
    false,
  );
  await run(
    'busy main thread (20 ms tasks back to back)',
    [512 * 288 * 4, 4 << 20],
    [
      ['bare', 'floor: page WebSocket to a bare server'],
      ['worker', 'the same socket owned by a Worker'],
      ['scratch', 'bridge -> native_write_binary, scratch'],
    ],
    true,
  );
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

// Start-up benchmark (not a test): `fennlow --serve` from start to its
// address line, and to the first page answered, beside a bare static server
// (`python3 -m http.server`) started and asked the same way in the same run.
// The two start in turn (A B A B ...) so a change in the machine's load hits
// both alike; ratios are taken round by round.
//
//   node bench/startup/startup_bench.mjs build/stage/fennlow [rounds]
//
// Each round of ours starts with fresh data folders (HOME, XDG_*), as a
// first start would.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [exe, roundsArg] = process.argv.slice(2);
if (!exe) {
  console.error('usage: startup_bench.mjs <fennlow> [rounds]');
  process.exit(2);
}
const rounds = Number(roundsArg ?? 10);
const PYTHON = '/usr/bin/python3';
const TARGET_MS = 300;

/** Starts `cmd`, answers {url, lineMs, pageMs} once `pattern` shows on its output and its page answered. */
function timeStart(cmd, args, env, pattern, toUrl) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const ms = () => Number(process.hrtime.bigint() - t0) / 1e6;
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let lineMs = 0;
    const timer = setTimeout(() => finish(new Error(`${cmd}: no address within 30 s:\n${out}`)), 30000);
    function finish(error, value) {
      clearTimeout(timer);
      child.kill('SIGKILL');
      child.once('close', () => (error ? reject(error) : resolve(value)));
    }
    const onData = (d) => {
      if (lineMs) return;
      out += d;
      const m = out.match(pattern);
      if (!m) return;
      lineMs = ms();
      const url = toUrl(m);
      http
        .get(url, (res) => {
          res.resume();
          res.on('end', () => finish(res.statusCode === 200 ? null : new Error(`${url}: HTTP ${res.statusCode}`), { lineMs, pageMs: ms() }));
        })
        .on('error', (e) => finish(e));
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('error', (e) => finish(e));
  });
}

function freshEnv() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-start-bench-'));
  return {
    home,
    env: {
      PATH: process.env.PATH,
      LANG: 'en_US.UTF-8',
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: path.join(home, 'run'),
      // The update check goes nowhere.
      FENNLOW_UPDATE_URL: 'http://127.0.0.1:9/update/update.json',
    },
  };
}

const ours = () => {
  const { home, env } = freshEnv();
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  return timeStart(exe, ['--serve'], env, /FENNLOW_URL=(\S+)/, (m) => m[1]).finally(() => fs.rmSync(home, { recursive: true, force: true }));
};
const bare = () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-start-bench-static-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>x</title>');
  return timeStart(PYTHON, ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir], { PATH: process.env.PATH }, /port (\d+)/, (m) => `http://127.0.0.1:${m[1]}/`).finally(() =>
    fs.rmSync(dir, { recursive: true, force: true }),
  );
};

const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
const min = (v) => Math.min(...v);

// One untimed round each: the files are in the page cache after it.
await ours();
await bare();
const a = [];
const b = [];
for (let i = 0; i < rounds; i++) {
  a.push(await ours());
  b.push(await bare());
}
const fmt = (v) => `${median(v).toFixed(1)} (min ${min(v).toFixed(1)})`;
const row = (label, x, y, r) => console.log(`${label.padEnd(32)}${x.padStart(24)}${y.padStart(28)}${r.padStart(22)}`);
console.log(`${rounds} rounds, load average ${os.loadavg()[0].toFixed(2)}`);
row('', 'fennlow --serve', 'python3 -m http.server', 'ratio median (min)');
for (const [label, key] of [['start -> address printed (ms)', 'lineMs'], ['start -> first page answered (ms)', 'pageMs']]) {
  const x = a.map((r) => r[key]);
  const y = b.map((r) => r[key]);
  const ratios = x.map((v, i) => v / y[i]);
  row(label, fmt(x), fmt(y), `${median(ratios).toFixed(2)}x (${min(ratios).toFixed(2)}x)`);
}
const line = a.map((r) => r.lineMs);
const ratio = median(line.map((v, i) => v / b[i].lineMs));
console.log(`\ntarget: address printed ${median(line).toFixed(1)} ms / ${TARGET_MS} ms (${(median(line) / TARGET_MS).toFixed(2)}x), ${ratio.toFixed(2)}x a bare static server / 2x`);

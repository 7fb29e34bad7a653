// Page-load benchmark (not a test): what opening the editor costs on the
// wire, in Debian's Chromium against the e2e host. Every request the page
// makes is counted from the browser's own network log (the DevTools
// protocol), with the bytes it took on the wire (headers and the body as
// sent, compressed or not), for
//   - the first load (empty browser cache),
//   - re-opening the page in the same browser (cache kept),
//   - opening each plug-in for the first time,
// beside a baseline measured in the same run: the same first load by a
// browser that accepts no compression (every byte as stored), and the
// targets (first load <= 450 KiB, re-open <= 50 KiB).
//
//   node bench/editor/page_load_bench.mjs build/tests/e2e/fennlow_e2e_host [--list]
//
// --list prints every request of the first load and the re-open.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, startHost } from '../../tests/e2e/harness.mjs';

const args = process.argv.slice(2);
const list = args.includes('--list');
const [hostExe] = args.filter((a) => !a.startsWith('--'));
if (!hostExe) {
  console.error('usage: page_load_bench.mjs <fennlow_e2e_host> [--list]');
  process.exit(2);
}
const KiB = 1024;
const TARGET_FIRST = 450 * KiB;
const TARGET_REOPEN = 50 * KiB;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-load-bench-'));
const children = [];
const env = { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), LANG: 'en_US.UTF-8' };
fs.mkdirSync(path.join(tmp, 'data', 'com.fennlow.video', 'stores'), { recursive: true });
fs.writeFileSync(path.join(tmp, 'data', 'com.fennlow.video', 'stores', 'editor.json'), JSON.stringify({ workDir: tmp }));

/**
 * Records the HTTP requests of `page` from the moment it is called:
 * {url, status, bytes (on the wire), cached (answered from the browser's
 * cache without a request), encoding}. `done()` answers the list.
 */
async function record(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  // Memory-cached answers would hide requests; the disk cache still counts.
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: false });
  const byId = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (!/^https?:/.test(e.request.url)) return;
    byId.set(e.requestId, { url: e.request.url, status: 0, bytes: 0, cached: false, encoding: '', done: false });
  });
  cdp.on('Network.responseReceived', (e) => {
    const r = byId.get(e.requestId);
    if (!r) return;
    r.status = e.response.status;
    r.cached = Boolean(e.response.fromDiskCache || e.response.fromPrefetchCache || e.response.fromServiceWorker);
    const h = Object.fromEntries(Object.entries(e.response.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
    r.encoding = h['content-encoding'] ?? '';
  });
  cdp.on('Network.requestServedFromCache', (e) => {
    const r = byId.get(e.requestId);
    if (r) r.cached = true;
  });
  cdp.on('Network.loadingFinished', (e) => {
    const r = byId.get(e.requestId);
    if (!r) return;
    r.bytes = r.cached ? 0 : e.encodedDataLength;
    r.done = true;
  });
  cdp.on('Network.loadingFailed', (e) => {
    const r = byId.get(e.requestId);
    if (r) r.done = true;
  });
  return {
    count: () => byId.size,
    async done() {
      await cdp.detach().catch(() => {});
      return [...byId.values()];
    },
  };
}

// Waits until the page has made no request for `quietMs`.
async function settle(rec, quietMs = 1500, maxMs = 30000) {
  const end = Date.now() + maxMs;
  let last = rec.count();
  let since = Date.now();
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, 100));
    if (rec.count() !== last) {
      last = rec.count();
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return;
    }
  }
}

async function openEditor(context, url) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1600, height: 900 });
  const rec = await record(page);
  await page.goto(url);
  await page.waitForFunction(() => window.fennlowEditor?.settings.loaded && window.fennlowPlugins?.items.length > 0, null, { timeout: 30000 });
  await settle(rec);
  return { page, rec };
}

function totals(requests) {
  const sent = requests.filter((r) => !r.cached);
  return {
    requests: requests.length,
    onWire: sent.length,
    notModified: sent.filter((r) => r.status === 304).length,
    cached: requests.length - sent.length,
    bytes: sent.reduce((a, r) => a + r.bytes, 0),
  };
}

function printList(title, requests) {
  console.log(`\n${title}`);
  for (const r of requests) {
    const p = new URL(r.url);
    const name = p.pathname + (p.pathname === '/' ? p.search.replace(/token=[^&]+/, 'token=…') : '');
    const how = r.cached ? 'cache' : `${r.status}${r.encoding ? ' ' + r.encoding : ''}`;
    console.log(`  ${(r.bytes / KiB).toFixed(1).padStart(8)} KiB  ${how.padEnd(10)} ${name}`);
  }
}

/** First load, re-open and each plug-in's first opening, in a fresh browser. */
async function measure(profile, { identity = false } = {}) {
  const context = await launchChromium(path.join(tmp, profile));
  try {
    if (identity) await context.setExtraHTTPHeaders({ 'Accept-Encoding': 'identity' });
    const host = await startHost(hostExe, [], env, children);
    const first = await openEditor(context, host.url);
    const firstRequests = await first.rec.done();

    // Each plug-in opened once, in the first page: what its code costs.
    const plugins = {};
    for (const id of await first.page.evaluate(() => window.fennlowPlugins.items.map((i) => i.entry.package))) {
      const rec = await record(first.page);
      await first.page.evaluate((p) => window.fennlowPlugins.load(p), id);
      await settle(rec, 800);
      plugins[id] = totals(await rec.done());
    }
    await first.page.close();

    const again = await openEditor(context, host.url);
    const reopenRequests = await again.rec.done();
    await again.page.close();
    return { first: totals(firstRequests), reopen: totals(reopenRequests), plugins, firstRequests, reopenRequests };
  } finally {
    await context.close();
    for (const c of children.splice(0)) c.kill('SIGTERM');
  }
}

try {
  const ours = await measure('profile-a');
  const plain = await measure('profile-b', { identity: true });
  if (list) {
    printList('first load, every request:', ours.firstRequests);
    printList('re-open, every request:', ours.reopenRequests);
  }
  const kib = (b) => `${(b / KiB).toFixed(1)} KiB`;
  const row = (label, a, b) => console.log(`${label.padEnd(40)}${String(a).padStart(22)}${String(b).padStart(26)}`);
  console.log('');
  row('', 'compressed (ours)', 'no compression (baseline)');
  row('first load: requests', ours.first.requests, plain.first.requests);
  row('first load: bytes on the wire', kib(ours.first.bytes), kib(plain.first.bytes));
  row('re-open: requests (304 / from cache)', `${ours.reopen.requests} (${ours.reopen.notModified} / ${ours.reopen.cached})`, `${plain.reopen.requests} (${plain.reopen.notModified} / ${plain.reopen.cached})`);
  row('re-open: bytes on the wire', kib(ours.reopen.bytes), kib(plain.reopen.bytes));
  for (const id of Object.keys(ours.plugins)) {
    row(`first open of ${id}`, `${ours.plugins[id].requests} req, ${kib(ours.plugins[id].bytes)}`, `${plain.plugins[id]?.requests ?? '-'} req, ${kib(plain.plugins[id]?.bytes ?? 0)}`);
  }
  console.log(
    `\ntargets: first load ${kib(ours.first.bytes)} / 450 KiB (${(ours.first.bytes / TARGET_FIRST).toFixed(2)}x), ` +
      `re-open ${kib(ours.reopen.bytes)} / 50 KiB (${(ours.reopen.bytes / TARGET_REOPEN).toFixed(2)}x); ` +
      `compression saves ${(100 * (1 - ours.first.bytes / plain.first.bytes)).toFixed(0)}% of the first load`,
  );
} finally {
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

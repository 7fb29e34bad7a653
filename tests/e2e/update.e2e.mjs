// The update screen in Debian's Chromium against the real host and a release
// server on 127.0.0.1 whose manifests are signed with the tests' release key
// (the key test builds trust): check, download progress, cancel, and the
// refusal of a manifest changed after signing. Nothing is installed.
//
//   node update.e2e.mjs <e2e host executable>
// FENNLOW_E2E_SHOTS=<dir> keeps the screen's screenshot there (docs/).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-update-e2e-'));
const children = [];
const { step, finish } = createSteps();

const site = path.join(tmp, 'site');
const workDir = path.join(tmp, 'work');
fs.mkdirSync(path.join(site, 'update'), { recursive: true });
fs.mkdirSync(workDir);

const pkg = crypto.randomBytes(3 * 1024 * 1024);
const routes = (r) => fs.writeFileSync(path.join(site, 'routes.json'), JSON.stringify(r));

const server = spawn('/usr/bin/python3', [path.join(repoRoot, 'tests/update/release_server.py'), site], { stdio: ['ignore', 'pipe', 'inherit'] });
children.push(server);
const port = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/PORT=(\d+)/);
    if (m) resolve(Number(m[1]));
  });
  server.on('exit', (code) => reject(new Error(`release server exited ${code}`)));
});
const base = `http://127.0.0.1:${port}`;
const env = {
  HOME: tmp,
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CACHE_HOME: path.join(tmp, 'cache'),
  LANG: 'en_US.UTF-8',
  FENNLOW_UPDATE_URL: `${base}/update/update.json`,
};

// The next release of the running version, its package slowed so that the
// download can be watched and cancelled.
let manifest;
const manifestPath = path.join(site, 'update', 'update.json');
const notes = 'Export runs twice as fast.\n<b>Not bold</b>: notes are text.';
function publishNext(current) {
  const [major, minor, patch] = current.split('.').map(Number);
  const next = `${major}.${minor}.${patch + 1}`;
  const pkgName = `fennlow_${next}_amd64.deb`;
  fs.writeFileSync(path.join(site, pkgName), pkg);
  routes({ [`/${pkgName}`]: { rate: 400000 } });
  manifest = {
    version: next,
    date: '2026-12-14',
    notes,
    minimum_version: '0.1.0',
    platforms: { 'linux-x86_64-deb': { url: `${base}/${pkgName}`, size: pkg.length, sha256: crypto.createHash('sha256').update(pkg).digest('hex') } },
  };
  fs.writeFileSync(manifestPath, JSON.stringify(manifest, null, 2));
  execFileSync('minisign', ['-S', '-s', path.join(repoRoot, 'tests/update/release-test.key'), '-m', manifestPath, '-t', 'fennlow release'], { stdio: 'pipe' });
  return next;
}

const context = await launchChromium(path.join(tmp, 'profile'));
let page;
const pageErrors = [];
const screen = () => page.locator('[data-screen="update"]');
const phase = () => screen().getAttribute('data-phase');
const field = (name) => page.locator(`[data-screen="update"] [data-field="${name}"]`).textContent();

try {
  const host = await startHost(hostExe, [], env, children);
  page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor !== undefined);
  await page.evaluate((dir) => window.fennlow.invoke('e2e.dialog.answer', { dialog: 'open', value: dir }), workDir);
  await page.locator('[data-action="choose-workdir"]').click();
  await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
  const current = (await page.evaluate(() => window.fennlow.invoke('host.update.info'))).current;
  assert.match(current, /^\d+\.\d+\.\d+$/);
  const next = publishNext(current);

  await step('Help → About shows the version the build set', async () => {
    await page.locator('[data-menu="help"]').click();
    await page.locator('[data-item="about"]').click();
    await waitFor('about dialog', () => page.locator('.dialog-content').isVisible());
    assert.match(await page.locator('.dialog-content').textContent(), new RegExp(`Version ${current.replace(/\./g, '\\.')}`));
    await page.locator('[data-answer="ok"]').click();
  });

  await step('Check for updates shows both versions, the notes as text, the size and the installer', async () => {
    await page.locator('[data-menu="help"]').click();
    await page.locator('[data-item="check-updates"]').click();
    await waitFor('offer', async () => (await phase()) === 'available', 15000);
    assert.equal(await field('current'), current);
    assert.match(await field('new'), new RegExp(`^${next.replace(/\./g, '\\.')} \\(2026-12-14\\)`));
    assert.equal(await field('notes'), notes);
    assert.equal(await page.locator('[data-field="notes"] b').count(), 0);
    assert.equal(await field('size'), '3.00 MB');
    // The tests run as root: apt-get installs directly.
    assert.match(await field('installer'), /apt-get/);
    await page.screenshot({ path: path.join(process.env.FENNLOW_E2E_SHOTS ?? tmp, 'update-screen.png') });
  });

  await step('a download reports progress and cancel stops it, leaving nothing behind', async () => {
    await page.locator('[data-action="download"]').click();
    await waitFor('progress', async () => Number(await page.locator('[role="progressbar"]').getAttribute('aria-valuenow').catch(() => 0)) > 0, 10000);
    assert.match(await field('status'), /Downloading… .* of 3\.00 MB \(\d+%\)/);
    await page.locator('[data-action="cancel"]').click();
    await waitFor('cancelled', async () => (await phase()) === 'cancelled', 5000);
    assert.equal(await field('status'), 'Download cancelled. Nothing was installed.');
    const partial = path.join(tmp, 'cache', 'com.fennlow.video', 'updates', 'partial');
    assert.deepEqual(fs.existsSync(partial) ? fs.readdirSync(partial) : [], []);
  });

  await step('a manifest changed after signing is refused with the host text', async () => {
    fs.writeFileSync(manifestPath, JSON.stringify({ ...manifest, notes: 'Changed in transit' }, null, 2));
    await page.locator('[data-action="check"]').click();
    await waitFor('refused', async () => (await phase()) === 'refused', 15000);
    assert.equal(await field('status'), 'The update was refused. Nothing was installed.');
    assert.match(await field('error'), /签名无效/);
    assert.equal(await page.locator('[data-action="download"]').count(), 0);
  });

  await step('the page made no script errors', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });
} finally {
  await context.close().catch(() => {});
  for (const c of children) c.kill('SIGKILL');
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(finish());

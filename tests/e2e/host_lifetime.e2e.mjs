// The program's life in a plain browser against real `fennlow --serve`
// hosts: two instances sharing one home keep to their own autosaves, a page
// whose host has ended says so and refuses to save, children (FFmpeg) end
// with their host also when it is killed, and the in-page file chooser
// drives the work directory, Import, Save and Open.
//
//   node host_lifetime.e2e.mjs <fennlow executable> [screenshot folder]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [exe, shots] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-life-'));
const env = { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), XDG_RUNTIME_DIR: path.join(tmp, 'run'), LANG: 'en_US.UTF-8' };
fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
const children = [];
const { step, finish } = createSteps();
const workDir = path.join(tmp, 'work');
const mediaDir = path.join(tmp, 'media files');
fs.mkdirSync(workDir);
fs.mkdirSync(mediaDir);
const clip = path.join(mediaDir, 'clip.webm');
execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30', '-t', '2', '-c:v', 'libvpx', '-b:v', '300k', clip]);
fs.writeFileSync(path.join(mediaDir, 'notes.txt'), 'not media');

const serve = () => startHost(exe, ['--serve'], env, children);
const context = await launchChromium(path.join(tmp, 'profile'));

async function openEditor(host) {
  const page = await context.newPage();
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor?.settings.loaded);
  return page;
}
const call = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
const addTrack = (page) => page.evaluate(() => window.fennlowEditor.edit(window.fennlowEditor.ops.addTrack(window.fennlowEditor.project.doc, 'subtitle')));
const trackCount = (page) => page.evaluate(() => window.fennlowEditor.project.doc.tracks.length);

// Running children of `pid` by their command name.
function childrenOf(pid, name) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [, comm, rest] = stat.match(/^\d+ \((.*)\) (.*)$/s);
      const [state, ppid] = rest.split(' ');
      if (Number(ppid) === pid && comm === name && state !== 'Z') out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/s.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

try {
  const untitled = path.join(workDir, 'autosave', 'untitled.fennlow.autosave');
  let a;
  let pageA;
  let b;
  let pageB;

  await step('a second instance with the same home neither offers nor deletes the running one\'s autosave', async () => {
    a = await serve();
    pageA = await openEditor(a);
    await call(pageA, 'host.store.set', { store: 'editor.json', key: 'workDir', value: workDir });
    await call(pageA, 'host.store.set', { store: 'editor.json', key: 'autosaveSeconds', value: 1 });
    await pageA.reload();
    await pageA.waitForFunction(() => window.fennlowEditor?.settings.loaded);
    await addTrack(pageA);
    await waitFor('A autosaves', () => fs.existsSync(untitled), 5000);
    const savedByA = fs.readFileSync(untitled, 'utf8');

    b = await serve();
    pageB = await openEditor(b);
    await pageB.waitForTimeout(1500);
    assert.equal(await pageB.locator('.dialog', { hasText: 'Recover' }).count(), 0, 'B offered A\'s autosave');
    assert.ok(fs.existsSync(untitled), 'B deleted A\'s autosave');
    // B's own edits go to a file of its own.
    await addTrack(pageB);
    await addTrack(pageB);
    await waitFor('B autosaves', () => fs.readdirSync(path.join(workDir, 'autosave')).length === 2, 5000);
    assert.equal(fs.readFileSync(untitled, 'utf8'), savedByA, 'B wrote over A\'s autosave');
  });

  await step('a page whose host was killed shows it and refuses to save', async () => {
    a.child.kill('SIGKILL');
    await pageA.locator('.host-gone').waitFor({ timeout: 10000 });
    assert.match(await pageA.locator('.host-gone').textContent(), /Fennlow has ended/);
    await pageA.keyboard.press('Control+s');
    await pageA.locator('.toast', { hasText: 'Cannot save: Fennlow has ended.' }).waitFor({ timeout: 5000 });
    if (shots) await pageA.screenshot({ path: path.join(shots, 'host-gone-banner.png') });
    await pageA.close();
  });

  await step('after its owner died, the next instance offers that autosave back (not the live one\'s)', async () => {
    const c = await serve();
    const pageC = await openEditor(c);
    await pageC.locator('.dialog', { hasText: 'Recover' }).waitFor({ timeout: 10000 });
    await pageC.locator('.dialog [data-answer="ok"]').click();
    await waitFor('recovered', async () => (await trackCount(pageC)) === 3, 5000);
    await pageC.waitForTimeout(500);
    assert.equal(await pageC.locator('.dialog', { hasText: 'Recover' }).count(), 0, 'the live instance\'s autosave was offered too');
    assert.equal(fs.readdirSync(path.join(workDir, 'autosave')).length, 2);
    await pageC.close();
    c.child.kill('SIGTERM');
    await pageB.close();
    b.child.kill('SIGTERM');
  });

  for (const signal of ['SIGKILL', 'SIGTERM']) {
    await step(`FFmpeg running for the page ends with its host (${signal})`, async () => {
      const host = await serve();
      const page = await context.newPage();
      await page.goto(host.url);
      await page.waitForFunction(() => window.fennlow !== undefined);
      page.evaluate(() => window.fennlow.invoke('run_ffmpeg_command', { args: ['-v', 'error', '-re', '-f', 'lavfi', '-i', 'testsrc=rate=30', '-t', '120', '-f', 'null', '-'] })).catch(() => {});
      const [ffmpeg] = await waitFor('an FFmpeg child', () => {
        const found = childrenOf(host.child.pid, 'ffmpeg');
        return found.length ? found : null;
      }, 10000);
      host.child.kill(signal);
      await waitFor('FFmpeg to end with its host', () => !alive(ffmpeg), 5000);
      await page.close();
    });
  }

  await step('without a desktop the page\'s own chooser picks the work directory, imports, saves and opens', async () => {
    fs.rmSync(path.join(env.XDG_DATA_HOME, 'com.fennlow.video', 'stores'), { recursive: true, force: true });
    const host = await serve();
    const page = await openEditor(host);
    const chooser = page.locator('.chooser');
    const goTo = async (folder) => {
      await chooser.locator('.chooser-path-input').fill(folder);
      await chooser.locator('.chooser-path-input').press('Enter');
      await waitFor(`listing of ${folder}`, async () => (await chooser.locator('.chooser-path-input').inputValue()) === folder, 5000);
    };

    // Work directory: a folder chooser.
    await page.locator('[data-action="choose-workdir"]').click();
    await page.locator('.chooser[data-chooser="folder"]').waitFor({ timeout: 5000 });
    await goTo(workDir);
    await chooser.locator('[data-answer="ok"]').click();
    await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 5000);
    assert.equal(await page.evaluate(() => window.fennlowEditor.settings.workDir), workDir);

    // Import: files filtered to media; a relative typed path is refused.
    await page.locator('[data-action="import"]').click();
    await page.locator('.chooser[data-chooser="open"]').waitFor({ timeout: 5000 });
    await chooser.locator('.chooser-path-input').fill('media files');
    await chooser.locator('.chooser-path-input').press('Enter');
    await chooser.locator('.chooser-error').waitFor({ timeout: 5000 });
    await goTo(mediaDir);
    assert.deepEqual(await chooser.locator('.chooser-entry .chooser-name').allTextContents(), ['clip.webm']);
    if (shots) await page.screenshot({ path: path.join(shots, 'serve-file-chooser.png') });
    await chooser.locator('[data-name="clip.webm"]').dblclick();
    await waitFor('imported', async () => (await page.locator('.bin-item').count()) === 1, 15000);

    // Save: the name gets the project extension.
    await page.keyboard.press('Control+s');
    await page.locator('.chooser[data-chooser="save"]').waitFor({ timeout: 5000 });
    assert.equal(await chooser.locator('.chooser-path-input').inputValue(), workDir);
    await chooser.locator('.chooser-name-input').fill('film');
    await chooser.locator('[data-answer="ok"]').click();
    const film = path.join(workDir, 'film.fennlow');
    await waitFor('saved', () => fs.existsSync(film), 5000);
    assert.match(fs.readFileSync(film, 'utf8'), /clip\.webm/);

    // Open it again after starting over.
    await page.evaluate(() => window.fennlowEditor.replaceDocument({ ...window.fennlowEditor.project.doc, media: [], clips: [] }, null));
    await page.keyboard.press('Control+o');
    await page.locator('.chooser[data-chooser="open"]').waitFor({ timeout: 5000 });
    await chooser.locator('[data-name="film.fennlow"]').dblclick();
    await waitFor('opened', () => page.evaluate(() => window.fennlowEditor.project.path), 5000);
    assert.equal(await page.evaluate(() => window.fennlowEditor.project.path), film);
    assert.equal(await page.evaluate(() => window.fennlowEditor.project.doc.media.length), 1);

    // Cancel answers "nothing chosen".
    await page.locator('[data-action="import"]').click();
    await page.locator('.chooser').waitFor({ timeout: 5000 });
    await chooser.locator('[data-answer="cancel"]').click();
    await waitFor('closed', async () => (await page.locator('.chooser').count()) === 0, 5000);
    await page.close();
    host.child.kill('SIGTERM');
  });
} finally {
  await context.close();
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  const code = finish();
  fs.rmSync(tmp, { recursive: true, force: true });
  process.exit(code);
}

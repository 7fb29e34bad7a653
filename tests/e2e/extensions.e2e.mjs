// The extension screen in Debian's Chromium against the real host, the real
// gateway and the real private environment, all offline: the example
// extensions of extensions/ served as bare git repositories over HTTP on
// 127.0.0.1 (git http-backend), a catalogue and a package index with a wheel
// built here, on the same local server.
//
//   node extensions.e2e.mjs <e2e host executable> <stage dir> <python test data dir>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe, stageDir, pyData] = process.argv.slice(2);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-ext-'));
const children = [];
const { step, finish } = createSteps();

const workDir = path.join(tmp, 'work');
const served = path.join(tmp, 'served');
const gitRoot = path.join(tmp, 'git');
const sources = path.join(tmp, 'src');
for (const d of [workDir, served, gitRoot, sources]) fs.mkdirSync(d);
const photo = path.join(tmp, 'astronaut.png');
fs.copyFileSync('/usr/lib/python3/dist-packages/skimage/data/astronaut.png', photo);

const git = (cwd, ...args) => execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.invalid', '-c', 'init.defaultBranch=main', ...args], { cwd, stdio: 'pipe' });

// The examples as their authors would publish them; the image example also
// asks for a small package that only the local index has.
function publish(name, extraRequirement) {
  const src = path.join(sources, name);
  fs.cpSync(path.join(repoRoot, 'extensions', name), src, { recursive: true });
  if (extraRequirement) fs.appendFileSync(path.join(src, 'requirements.txt'), `${extraRequirement}\n`);
  git(src, 'init', '-q');
  git(src, 'add', '-A');
  git(src, 'commit', '-q', '-m', 'First version');
  git(tmp, 'clone', '-q', '--bare', src, path.join(gitRoot, `${name}.git`));
  return src;
}
publish('example-image', 'fennlow-example-helper==1.0');
const progressSrc = publish('example-progress');
execFileSync('/usr/bin/python3', [path.join(pyData, 'make_wheels.py'), path.join(served, 'simple'), 'fennlow-example-helper==1.0']);

// The local server: files of `served` (catalogue, package index) and git.
const server = spawn('/usr/bin/python3', [path.join(pyData, 'stand_in_server.py'), '--root', served, '--git-root', gitRoot], { stdio: ['ignore', 'pipe', 'inherit'] });
children.push(server);
const port = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/PORT (\d+)/);
    if (m) resolve(Number(m[1]));
  });
  server.on('exit', (code) => reject(new Error(`stand-in server exited ${code}`)));
});
const base = `http://127.0.0.1:${port}`;
const repoUrl = (name) => `${base}/git/${name}.git`;
const htmlProbe = '<img src=x onerror="window.__injected = 1"><b>bold</b>';
fs.writeFileSync(
  path.join(served, 'catalogue.json'),
  JSON.stringify({
    extensions: [
      { name: 'Example: image effect', description: 'Pillow effects', repository: repoUrl('example-image') },
      { name: 'Example: slow countdown', description: 'Progress and cancel', repository: repoUrl('example-progress') },
      { id: 'html-probe', name: '<i>Probe</i>', description: htmlProbe, repository: `${base}/git/none.git` },
    ],
  }),
);
fs.writeFileSync(path.join(served, 'garbage.json'), '<html>this is not json');

const env = {
  HOME: tmp,
  XDG_DATA_HOME: path.join(tmp, 'data'),
  LANG: 'en_US.UTF-8',
  FENNLOW_E2E_PYTHON_RESOURCES: stageDir,
  FENNLOW_PIP_INDEX_URL: `${base}/simple/`,
  PIP_CACHE_DIR: path.join(tmp, 'pip-cache'),
};

const context = await launchChromium(path.join(tmp, 'profile'));
let page;
const pageErrors = [];
const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
const state = (fn) => page.evaluate(`JSON.parse(JSON.stringify((${fn})(window.fennlowEditor.extensions)))`);
const history = () => state('(x) => x.consoleHistory');
const nodesDir = path.join(workDir, 'python', 'fennlow_nodes');

async function nextConsole(count, ms = 90000) {
  await waitFor(`console step ${count}`, async () => (await history()).length >= count, ms);
  return (await history())[count - 1];
}

async function fetchCatalogue(url) {
  await page.locator('[data-input="catalogue-url"]').fill(url);
  await page.locator('[data-action="fetch-catalogue"]').click();
  await waitFor('catalogue answered', () => state('(x) => !x.catalogue.loading'), 15000);
}

async function selectExtension(id) {
  await page.locator(`[data-ext="${id}"]`).click();
  await page.locator(`[data-node="${id}"] [data-action="run"]`).waitFor({ timeout: 10000 });
}

async function runAndWait(ms = 30000) {
  await page.locator('[data-action="run"]').click();
  await waitFor('run started', () => state('(x) => x.run.state !== "idle"'), 5000);
  await waitFor('run ended', () => state('(x) => x.run.state !== "running"'), ms);
  return state('(x) => x.run');
}

try {
  const host = await startHost(hostExe, [], env, children);
  page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor !== undefined);
  await call('e2e.dialog.answer', { dialog: 'open', value: workDir });
  await page.locator('[data-action="choose-workdir"]').click();
  await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);

  await step('the screen opens from the View menu and provisions the environment', async () => {
    await page.locator('[data-menu="view"]').click();
    await page.locator('[data-item="extensions"]').click();
    const env = page.locator('[data-status="env"]');
    await waitFor('not provisioned', async () => (await env.getAttribute('data-state')) === 'missing', 10000);
    assert.equal(await env.locator('[data-status-text]').textContent(), 'Not provisioned');
    await page.locator('[data-action="provision"]').click();
    await waitFor('ready', async () => (await env.getAttribute('data-state')) === 'ready', 120000);
    assert.ok(fs.existsSync(path.join(workDir, 'python', 'python_env', 'env_ready.txt')));
    // Listing the extensions starts the gateway.
    await waitFor('gateway ready', async () => (await page.locator('[data-status="gateway"]').getAttribute('data-state')) === 'ready', 30000);
  });

  await step('a catalogue answering 404 or garbage shows the host text; the address is kept', async () => {
    await fetchCatalogue(`${base}/status/404`);
    assert.equal(await page.locator('[data-catalogue-error]').textContent(), 'Request failed: HTTP 404');
    await fetchCatalogue(`${base}/garbage.json`);
    assert.match(await page.locator('[data-catalogue-error]').textContent(), /^Cannot parse the JSON: /);
    await fetchCatalogue(`${base}/catalogue.json`);
    assert.equal(await page.locator('[data-catalogue-error]').count(), 0);
    assert.equal(await page.locator('[data-section="catalogue"] [data-entry]').count(), 3);
    assert.equal(await page.locator('[data-section="catalogue"] [data-installed]').count(), 0);
    assert.equal(await call('host.store.get', { store: 'editor.json', key: 'extensionCatalogueUrl' }), `${base}/catalogue.json`);
  });

  await step('catalogue text from outside is shown as text, never as markup', async () => {
    const entry = page.locator('[data-entry="html-probe"]');
    assert.equal(await entry.locator('.ext-desc').textContent(), htmlProbe);
    assert.equal(await entry.locator('strong').textContent(), '<i>Probe</i>');
    assert.equal(await entry.locator('img, b, i').count(), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });

  await step('install from the catalogue: clone streamed to the console, then its dependencies from the local index', async () => {
    await page.locator('[data-entry="example-image"] [data-action="install"]').click();
    await page.locator('.ext-console').waitFor({ timeout: 10000 });
    const clone = await nextConsole(1);
    assert.ok(clone.ok, clone.result);
    assert.equal(clone.lines[0], '--- Git 扩展插件拉取工具 ---');
    assert.ok(clone.lines.some((l) => l.startsWith('Cloning into')), clone.lines.join('\n'));
    assert.ok(clone.lines.includes('--- 拉取成功！ ---'));
    assert.equal(clone.result, 'Finished: exit status 0');
    assert.ok(fs.existsSync(path.join(nodesDir, 'example-image', 'main.py')));
    // Offered its dependencies; pip's lines show while it still runs.
    await page.locator('.dialog [data-answer="ok"]').click();
    await waitFor('live lines', async () => {
      const panel = page.locator('.ext-console[data-state="running"]');
      return (await panel.count()) === 1 && (await panel.locator('[data-console-lines]').textContent()).includes('Installing: example-image');
    }, 15000);
    const deps = await nextConsole(2);
    assert.ok(deps.ok, `${deps.result}\n${deps.lines.join('\n')}`);
    assert.ok(deps.lines.some((l) => l.includes('Successfully installed fennlow-example-helper-1.0')), deps.lines.join('\n'));
    execFileSync(path.join(workDir, 'python', 'python_env', 'bin', 'python3'), ['-c', 'import fennlow_example_helper']);
    await page.locator('[data-ext="example-image"]').waitFor({ timeout: 30000 });
    assert.equal(await page.locator('[data-entry="example-image"] [data-installed]').count(), 1);
    // The packages its installation added are listed with it.
    await page.locator('[data-ext="example-image"]').click();
    await waitFor('added packages shown', async () =>
      ((await page.locator('[data-packages]').textContent().catch(() => '')) ?? '').includes('fennlow-example-helper 1.0'), 10000);
    if (process.env.FENNLOW_SCREENSHOT_PACKAGES) await page.screenshot({ path: process.env.FENNLOW_SCREENSHOT_PACKAGES });
    // The dependency console keeps its result on screen until it is closed.
    await page.locator('[data-action="console-close"]').click();
  });

  await step('install from a repository address; the catalogue marks it installed', async () => {
    await page.locator('[data-input="repository-url"]').fill(repoUrl('example-progress'));
    await page.locator('[data-action="install-url"]').click();
    const clone = await nextConsole(3);
    assert.ok(clone.ok, clone.result);
    await page.locator('.dialog [data-answer="cancel"]').click();
    await page.locator('[data-ext="example-progress"]').waitFor({ timeout: 30000 });
    assert.equal(await page.locator('[data-entry="example-progress"] [data-installed]').count(), 1);
    assert.equal((await history()).length, 3, 'no dependency step when declined');
  });

  await step('a failed clone keeps the console open with the host text', async () => {
    await page.locator('[data-input="repository-url"]').fill(`${base}/git/missing-repo.git`);
    await page.locator('[data-action="install-url"]').click();
    const failed = await nextConsole(4);
    assert.equal(failed.ok, false);
    assert.equal(failed.result, 'Git 克隆执行失败，请在弹出的控制台中查看具体错误');
    await new Promise((r) => setTimeout(r, 3500));
    assert.equal(await page.locator('.ext-console[data-state="failed"]').count(), 1);
    assert.equal(await page.locator('[data-console-result]').textContent(), 'git clone failed: see the console for details');
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    await page.locator('[data-action="console-copy"]').click();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.ok(copied.includes('missing-repo') && copied.endsWith('Git 克隆执行失败，请在弹出的控制台中查看具体错误'), copied);
    await page.locator('[data-action="console-close"]').click();
    assert.equal(await page.locator('.ext-console').count(), 0);
  });

  let resultPath;
  await step('run the image node on a photo chosen with the native dialog; limits checked first; result to the media bin', async () => {
    await selectExtension('example-image');
    const fields = await state('(x) => x.details.fields.map((f) => [f.name, f.kind])');
    assert.deepEqual(fields, [['image', 'path'], ['effect', 'choice'], ['strength', 'number'], ['mirror', 'boolean'], ['suffix', 'text']]);
    await call('e2e.dialog.answer', { dialog: 'open', value: photo });
    await page.locator('[data-field="image"] [data-action="choose-file"]').click();
    await waitFor('the chosen photo in the field', async () => (await page.locator('[data-field="image"] input').inputValue()) === photo);
    await page.locator('[data-field="strength"] input').fill('12');
    await page.locator('[data-action="run"]').click();
    assert.equal(await page.locator('[data-field="strength"] .ext-field-error').textContent(), 'At most 8');
    assert.equal(await state('(x) => x.run.state'), 'idle');
    await page.locator('[data-field="strength"] input').fill('4');
    await page.locator('[data-field="effect"] select').selectOption('grayscale');
    await page.locator('[data-field="mirror"] input').check();
    const run = await runAndWait();
    assert.equal(run.state, 'done', JSON.stringify(run));
    assert.equal(run.result.summary, 'grayscale 512x512');
    resultPath = run.result.image;
    assert.deepEqual(run.media, [resultPath]);
    const day = fs.readdirSync(path.join(workDir, 'cache'))[0];
    assert.equal(path.dirname(resultPath), path.join(workDir, 'cache', day, 'image'));
    const png = fs.readFileSync(resultPath);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [512, 512]);
    assert.ok((await page.locator('[data-result-text]').textContent()).includes(resultPath));
    await page.locator('[data-action="add-to-bin"]').click();
    await waitFor('in the bin', () => page.evaluate((p) => window.fennlowEditor.project.doc.media.some((m) => m.file.raw === p), resultPath), 15000);
  });

  await step('a node input taken from the media selected in the bin', async () => {
    await page.locator('[data-action="close-extensions"]').click();
    await page.locator('.bin-item').filter({ hasText: path.basename(resultPath) }).click();
    await page.locator('[data-menu="view"]').click();
    await page.locator('[data-item="extensions"]').click();
    await page.locator('[data-field="image"] [data-action="use-selected"]').click();
    await waitFor('the selected media in the field', async () => (await page.locator('[data-field="image"] input').inputValue()) === resultPath);
    await page.locator('[data-field="effect"] select').selectOption('posterize');
    const run = await runAndWait();
    assert.equal(run.state, 'done', JSON.stringify(run));
    assert.equal(run.result.summary, 'posterize 512x512');
  });

  await step('an extension that fails to load shows its traceback after Refresh', async () => {
    const broken = path.join(nodesDir, 'broken-one');
    fs.mkdirSync(broken);
    fs.writeFileSync(path.join(broken, 'main.py'), 'import missing_module_for_the_test\n');
    await page.locator('[data-action="refresh"]').click();
    await page.locator('[data-ext="broken-one"]').waitFor({ timeout: 30000 });
    assert.equal(await page.locator('[data-ext="broken-one"] .ext-error').textContent(), 'Failed to load');
    await page.locator('[data-ext="broken-one"]').click();
    assert.match(await page.locator('[data-load-error]').textContent(), /ModuleNotFoundError: No module named 'missing_module_for_the_test'/);
    fs.rmSync(broken, { recursive: true });
    await selectExtension('example-image');
  });

  await step('a failing node shows its error and traceback', async () => {
    await page.locator('[data-field="image"] input').fill(path.join(tmp, 'no-such-photo.png'));
    const run = await runAndWait();
    assert.equal(run.state, 'failed');
    assert.match(await page.locator('[data-run-message]').textContent(), /No such file or directory/);
    const trace = await page.locator('[data-run-traceback]').textContent();
    assert.match(trace, /^Traceback/);
    assert.match(trace, /FileNotFoundError/);
    assert.match(trace, /main\.py/);
  });

  await step('the slow node reports progress, is cancelled mid-way, and the gateway keeps serving', async () => {
    const portBefore = await state('(x) => x.gateway.port');
    await selectExtension('example-progress');
    await page.locator('[data-field="steps"] input').fill('400');
    await page.locator('[data-field="delay"] input').fill('0.05');
    await page.locator('[data-action="run"]').click();
    await waitFor('progress', () => state('(x) => x.run.progress > 0 && x.run.progress < 50'), 20000);
    const msg = await page.locator('[data-progress-message]').textContent();
    assert.match(msg, /^Step \d+\/400$/);
    assert.equal(await page.locator('[role="progressbar"]').count(), 1);
    await page.locator('[data-action="cancel-run"]').click();
    await waitFor('cancelled', () => state('(x) => x.run.state !== "running"'), 10000);
    const run = await state('(x) => x.run');
    assert.equal(run.state, 'cancelled');
    assert.equal(run.error, 'Task cancelled by user');
    assert.ok(run.progress < 100);
    await page.locator('[data-field="steps"] input').fill('3');
    const again = await runAndWait();
    assert.equal(again.state, 'done');
    assert.match(again.resultText, /^3 steps in /);
    assert.equal(await state('(x) => x.gateway.port'), portBefore);
  });

  await step('update after a new commit in the served repository; the list shows the new version', async () => {
    const index = path.join(progressSrc, 'index.json');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('"1.0.0"', '"1.1.0"'));
    git(progressSrc, 'commit', '-q', '-am', 'Version 1.1.0');
    git(progressSrc, 'push', '-q', path.join(gitRoot, 'example-progress.git'), 'main');
    const before = (await history()).length;
    await page.locator('[data-action="update"]').click();
    await page.locator('.ext-console').waitFor({ timeout: 10000 });
    const update = await nextConsole(before + 1);
    // Hold the console open, as a user reading it would, for the screenshot.
    await page.locator('.ext-console-body').click();
    assert.ok(update.ok, update.result);
    assert.equal(update.lines[0], '--- Python 扩展插件 Git 更新工具 ---');
    await waitFor('new version', async () => (await page.locator('[data-ext="example-progress"] [data-version]').textContent()) === '1.1.0', 30000);
    if (process.env.FENNLOW_SCREENSHOT) await page.screenshot({ path: process.env.FENNLOW_SCREENSHOT });
    await page.locator('[data-action="console-close"]').click();
  });

  await step('a gateway that ends is shown as closed; Restart brings it back', async () => {
    // The gateway of this test's user root, found by its command line.
    const userRoot = path.join(workDir, 'python');
    const pid = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).find((d) => {
      try {
        return fs.readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0').join(' ').includes(`--user_root ${userRoot} `);
      } catch {
        return false;
      }
    });
    assert.ok(pid, 'gateway process');
    process.kill(Number(pid), 'SIGKILL');
    const gateway = page.locator('[data-status="gateway"]');
    await waitFor('closed', async () => (await gateway.locator('[data-status-text]').textContent()) === 'Closed: the process ended', 10000);
    assert.equal(await gateway.getAttribute('data-state'), 'closed');
    await page.locator('[data-action="restart-gateway"]').click();
    await waitFor('ready again', async () => (await page.locator('[data-status="gateway"]').getAttribute('data-state')) === 'ready', 20000);
    assert.match(await page.locator('[data-status="gateway"] [data-status-text]').textContent(), /^Ready on port \d+$/);
  });

  await step('uninstall asks first; declining keeps the folder, confirming removes it', async () => {
    const folder = path.join(nodesDir, 'example-progress');
    await page.locator('[data-action="uninstall"]').click();
    await page.locator('.dialog [data-answer="cancel"]').click();
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(fs.existsSync(folder));
    await page.locator('[data-action="uninstall"]').click();
    await page.locator('.dialog [data-answer="ok"]').click();
    await waitFor('gone from the list', async () => (await page.locator('[data-ext="example-progress"]').count()) === 0, 30000);
    assert.equal(fs.existsSync(folder), false);
    assert.equal(await page.locator('[data-ext="example-image"]').count(), 1);
    assert.equal(await page.locator('[data-entry="example-progress"] [data-action="install"]').count(), 1);
  });

  await step('another work directory is another environment: the screen follows the change', async () => {
    const other = path.join(tmp, 'work2');
    fs.mkdirSync(other);
    await call('e2e.dialog.answer', { dialog: 'open', value: other });
    await page.locator('[data-menu="project"]').click();
    await page.locator('[data-item="workdir"]').click();
    const env = page.locator('[data-status="env"]');
    await waitFor('not provisioned', async () => (await env.getAttribute('data-state')) === 'missing', 10000);
    assert.equal(await page.locator('[data-section="installed"] [data-ext]').count(), 0);
    assert.equal(await page.locator('[data-section="details"] [data-node]').count(), 0);
  });

  await step('no errors in the page', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });

  await step('a failed unpack shows its text and offers to try again', async () => {
    const emptyResources = path.join(tmp, 'no-resources');
    const work3 = path.join(tmp, 'work3');
    fs.mkdirSync(emptyResources);
    fs.mkdirSync(work3);
    const host2 = await startHost(hostExe, [], { ...env, XDG_DATA_HOME: path.join(tmp, 'data2'), FENNLOW_E2E_PYTHON_RESOURCES: emptyResources }, children);
    const page2 = await context.newPage();
    page2.on('pageerror', (e) => pageErrors.push(e));
    await page2.goto(host2.url);
    await page2.waitForFunction(() => window.fennlowEditor !== undefined);
    await page2.evaluate((dir) => window.fennlow.invoke('e2e.dialog.answer', { dialog: 'open', value: dir }), work3);
    await page2.locator('[data-action="choose-workdir"]').click();
    await waitFor('work dir', () => page2.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
    await page2.locator('[data-menu="view"]').click();
    await page2.locator('[data-item="extensions"]').click();
    await page2.locator('[data-action="provision"]').click();
    const envRow = page2.locator('[data-status="env"]');
    await waitFor('failed', async () => (await envRow.getAttribute('data-state')) === 'failed', 20000);
    assert.match(await envRow.locator('[data-status-text]').textContent(), /^Failed: The Python environment archive was not found \(looked at: .*python_env\.zip\)$/);
    assert.equal(await page2.locator('[data-action="provision"]').count(), 1);
    assert.equal(await page2.locator('[data-action="restart-gateway"]').isDisabled(), true);
    await page2.close();
  });

  await step('no errors in the second page', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  await new Promise((r) => setTimeout(r, 300));
  fs.rmSync(tmp, { recursive: true, force: true });
}

process.exit(finish());

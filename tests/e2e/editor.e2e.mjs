// The editor in Debian's Chromium against the real host (the e2e host: real
// start-up, native dialogs answered from queues). One run walks what a
// person does: first run and work directory, importing by dialog and by
// drop, timeline edits with undo/redo, playing, saving and opening, and
// recovering the autosave after the host was killed.
//
//   node editor.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-editor-'));
const children = [];
const env = { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), LANG: 'en_US.UTF-8' };
const { step, finish } = createSteps();

// Media made with the real ffmpeg: a 3 s clip with a moving test picture
// and a tone, a second clip, an image from Debian's scikit-image photos.
const mediaDir = path.join(tmp, 'media');
const workDir = path.join(tmp, 'work');
fs.mkdirSync(mediaDir);
fs.mkdirSync(workDir);
const clip = path.join(mediaDir, 'clip one.webm');
const clip2 = path.join(mediaDir, 'second.webm');
const image = path.join(mediaDir, 'astronaut.png');
const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
// The tone swells and fades twice a second, so its waveform has a shape.
ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30', '-f', 'lavfi', '-i', "aevalsrc=exprs='0.8*sin(2*PI*440*t)*(0.55+0.45*sin(2*PI*2*t))':s=48000", '-t', '3', '-c:v', 'libvpx', '-b:v', '400k', '-c:a', 'libopus', clip]);
ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', '2', '-c:v', 'libvpx', '-b:v', '300k', clip2]);
fs.copyFileSync('/usr/lib/python3/dist-packages/skimage/data/astronaut.png', image);

const context = await launchChromium(path.join(tmp, 'profile'));
let host;
let page;
const pageErrors = [];

async function open(h) {
  page = await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(h.url);
  await page.waitForFunction(() => window.fennlowEditor !== undefined);
}

const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
const answer = (dialog, value) => call('e2e.dialog.answer', { dialog, value });
const requests = () => call('e2e.dialog.requests');
const doc = () => page.evaluate(() => JSON.parse(JSON.stringify(window.fennlowEditor.project.doc)));
const serialized = () => page.evaluate(() => window.fennlowEditor.serializeProject(window.fennlowEditor.project.doc));
const clips = async () => (await doc()).clips.sort((a, b) => a.trackUuid.localeCompare(b.trackUuid) || a.start - b.start);
const zoom = () => page.evaluate(() => window.fennlowEditor.view.zoom);

async function laneBox(kind, index = 0) {
  const lane = page.locator(`.track-row[data-kind="${kind}"] .lane`).nth(index);
  return lane.boundingBox();
}

// Drags with the mouse in small steps (the timeline's pointer handling).
async function mouseDrag(from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
  await page.mouse.up();
}

async function canvasSignature() {
  return page.evaluate(() => {
    const c = document.querySelector('.preview-canvas');
    const small = document.createElement('canvas');
    small.width = 32;
    small.height = 18;
    small.getContext('2d').drawImage(c, 0, 0, 32, 18);
    return Array.from(small.getContext('2d').getImageData(0, 0, 32, 18).data).join(',');
  });
}

try {
  host = await startHost(hostExe, [], env, children);
  const projectPath = path.join(workDir, 'film.fennlow');

  await step('first run asks for the work directory with the folder dialog and hands it to the host', async () => {
    await open(host);
    await page.locator('.workdir-bar').waitFor({ timeout: 10000 });
    assert.equal((await requests()).length, 0, 'the folder dialog waits for the user');
    await answer('open', workDir);
    await page.locator('[data-action="choose-workdir"]').click();
    await waitFor('work dir in the settings', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
    const asked = await requests();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].dialog, 'open');
    assert.equal(asked[0].args.directory, true);
    assert.equal(await call('host.store.get', { store: 'editor.json', key: 'workDir' }), workDir);
    await waitFor('set_work_dir in the host output', () => host.output().includes(`[set_work_dir] 设置全局工作目录为: ${workDir}`));
    assert.equal(await page.locator('.workdir-bar').count(), 0);
  });

  await step('import a clip and an image with the open dialog: probed, thumbnails from the dated cache', async () => {
    await answer('open', [clip, image]);
    await page.locator('[data-action="import"]').click();
    await waitFor('two bin items', async () => (await page.locator('.bin-item').count()) === 2, 15000);
    const media = (await doc()).media;
    assert.deepEqual(media.map((m) => [m.label, m.type]), [['clip one.webm', 'video'], ['astronaut.png', 'image']]);
    assert.ok(Math.abs(media[0].duration - 3) < 0.1, `duration ${media[0].duration}`);
    assert.deepEqual([media[0].width, media[0].height, media[1].width], [320, 240, 512]);
    await waitFor('thumbnails', async () => (await page.locator('.bin-item .bin-thumb img').count()) === 2, 15000);
    const day = fs.readdirSync(path.join(workDir, 'cache'))[0];
    assert.match(day, /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(fs.readdirSync(path.join(workDir, 'cache', day, 'images')).filter((f) => f.endsWith('.thumb.jpg')).length, 2);
    const req = (await requests()).at(-1);
    assert.equal(req.args.multiple, true);
  });

  await step('files dropped from the file manager: over outlines the bin, drop imports, leave clears', async () => {
    const bin = await page.locator('.media-bin').boundingBox();
    const position = { x: Math.round(bin.x + bin.width / 2), y: Math.round(bin.y + bin.height / 2) };
    await call('e2e.emit', { event: 'drag-over', payload: { paths: [], position } });
    await waitFor('outline', async () => page.locator('.media-bin.drop-target').count());
    await call('e2e.emit', { event: 'drag-leave', payload: { paths: [], position } });
    await waitFor('outline gone', async () => (await page.locator('.media-bin.drop-target').count()) === 0);
    // A drop elsewhere (the preview) is not an import.
    const preview = await page.locator('.preview-panel').boundingBox();
    await call('e2e.emit', { event: 'drag-drop', payload: { paths: [clip2], position: { x: Math.round(preview.x + 20), y: Math.round(preview.y + 20) } } });
    await call('e2e.emit', { event: 'drag-drop', payload: { paths: [clip2, image], position } });
    await waitFor('three bin items', async () => (await page.locator('.bin-item').count()) === 3, 15000);
    assert.deepEqual((await doc()).media.map((m) => m.label), ['clip one.webm', 'astronaut.png', 'second.webm'], 'a known file is not added twice');
  });

  let first;
  await step('drag a clip from the bin onto the video track', async () => {
    const lane = await laneBox('video');
    await page.locator('.bin-item[data-type="video"]').first().dragTo(page.locator('.track-row[data-kind="video"] .lane').first(), {
      targetPosition: { x: 2, y: lane.height / 2 },
    });
    await waitFor('a clip', async () => (await clips()).length === 1);
    [first] = await clips();
    assert.ok(first.start < 0.2, `start ${first.start}`);
    assert.ok(Math.abs(first.duration - 3) < 0.1);
    assert.equal(first.media.media_uuid, (await doc()).media[0].uuid);
    // The audio track is untouched: the clip's sound plays from its video.
    assert.equal(await page.locator('.clip').count(), 1);
    // The clip shows the bin's thumbnail.
    await waitFor('thumbnail on the clip', async () => /url\(/.test(await page.locator('.clip .clip-thumbs').getAttribute('style')));
  });

  await step('trim the end, undo and redo', async () => {
    const z = await zoom();
    const handle = await page.locator(`.clip[data-clip="${first.uuid}"] .trim-handle.end`).boundingBox();
    const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    await mouseDrag(from, { x: from.x - z * 1, y: from.y });
    const trimmed = (await clips())[0];
    assert.ok(Math.abs(trimmed.duration - 2) < 0.1, `duration ${trimmed.duration}`);
    await page.keyboard.press('Control+z');
    assert.equal((await clips())[0].duration, first.duration);
    await page.keyboard.press('Control+Shift+z');
    assert.equal((await clips())[0].duration, trimmed.duration);
    first = trimmed;
  });

  await step('split at the playhead with S, undo and redo', async () => {
    const z = await zoom();
    const ruler = await page.locator('.ruler').boundingBox();
    const lane = await laneBox('video');
    await page.mouse.click(lane.x + z * 1, ruler.y + ruler.height / 2);
    const time = await page.evaluate(() => window.fennlowEditor.playback.time);
    assert.ok(Math.abs(time - 1) < 0.05, `playhead ${time}`);
    await page.keyboard.press('s');
    let parts = await clips();
    assert.equal(parts.length, 2);
    assert.ok(Math.abs(parts[0].start + parts[0].duration - parts[1].start) < 1e-9, 'halves touch');
    assert.ok(Math.abs(parts[1].inPoint - parts[0].duration) < 1e-9, 'the right half continues the source');
    await page.keyboard.press('Control+z');
    assert.equal((await clips()).length, 1);
    await page.keyboard.press('Control+Shift+z');
    parts = await clips();
    assert.equal(parts.length, 2);
  });

  await step('move a clip: it snaps to the neighbouring edge; undo and redo', async () => {
    // The image goes to the video track, away from the other clips.
    const lane = await laneBox('video');
    const z = await zoom();
    await page.locator('.bin-item[data-type="image"]').dragTo(page.locator('.track-row[data-kind="video"] .lane').first(), {
      targetPosition: { x: z * 5, y: lane.height / 2 },
    });
    await waitFor('the image clip', async () => (await clips()).length === 3);
    const img = (await clips()).find((c) => c.start >= 4);
    const end = Math.max(...(await clips()).filter((c) => c.uuid !== img.uuid).map((c) => c.start + c.duration));
    // Drag it so its start lands 5 pixels after the last clip's end.
    const box = await page.locator(`.clip[data-clip="${img.uuid}"]`).boundingBox();
    const from = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const dx = (end - img.start) * z + 5;
    await mouseDrag(from, { x: from.x + dx, y: from.y });
    const moved = (await clips()).find((c) => c.uuid === img.uuid);
    assert.ok(Math.abs(moved.start - end) < 1e-9, `start ${moved.start}, neighbour ends at ${end}`);
    await page.keyboard.press('Control+z');
    assert.equal((await clips()).find((c) => c.uuid === img.uuid).start, img.start);
    await page.keyboard.press('Control+Shift+z');
    assert.ok(Math.abs((await clips()).find((c) => c.uuid === img.uuid).start - end) < 1e-9);
  });

  await step('play: the time advances and the picture changes', async () => {
    await page.keyboard.press('Home');
    await page.evaluate(() => (window.fennlowEditor.playback.time = 0.1));
    await page.waitForTimeout(500);
    const before = await canvasSignature();
    const t0 = await page.locator('[data-testid="time"]').textContent();
    await page.keyboard.press('Space');
    await page.waitForTimeout(1300);
    const playing = await page.evaluate(() => window.fennlowEditor.playback.playing);
    await page.keyboard.press('Space');
    const time = await page.evaluate(() => window.fennlowEditor.playback.time);
    assert.ok(playing, 'was playing');
    assert.ok(time > 0.8, `time ${time}`);
    assert.notEqual(await page.locator('[data-testid="time"]').textContent(), t0);
    await waitFor('a different frame', async () => (await canvasSignature()) !== before, 5000);
    assert.equal(await page.locator('.preview-canvas').getAttribute('data-renderer'), 'canvas2d');
  });

  await step('sound: waveform, volume line and fade handles on the clip, Properties, track mute and solo, detached and linked sound, the preview mix', async () => {
    const z = await zoom();
    const left = (await clips()).find((c) => c.start === 0);
    const overlay = page.locator(`.clip[data-clip="${left.uuid}"] [data-sound-overlay]`);
    // The peaks of the clip's tone come from the host's peak file.
    await waitFor('a waveform on the video clip', async () => (await overlay.locator('path.wave').count()) === 1, 20000);
    // The volume line dragged down by a quarter of the band; the fade-in handle half a second in.
    const band = await overlay.boundingBox();
    const line = await overlay.locator('[data-volume-line]').boundingBox();
    const grab = { x: line.x + line.width / 2, y: line.y + line.height / 2 };
    await mouseDrag(grab, { x: grab.x, y: grab.y + (band.height - 2) / 4 });
    const db = (await clips()).find((c) => c.uuid === left.uuid).volumeDb;
    assert.ok(Math.abs(db + 15) < 0.6, `volume ${db} dB after a quarter of 60 dB`);
    const fade = await overlay.locator('[data-fade="in"]').boundingBox();
    const from = { x: fade.x + fade.width / 2, y: fade.y + fade.height / 2 };
    await mouseDrag(from, { x: from.x + z * 0.5, y: from.y });
    const fadeIn = (await clips()).find((c) => c.uuid === left.uuid).fadeIn;
    assert.ok(fadeIn > 0.3 && fadeIn < 0.7, `fade in ${fadeIn}`);
    // Properties: the clip's sound section sets the fade out.
    await page.locator(`.clip[data-clip="${left.uuid}"]`).click({ position: { x: 20, y: 8 } });
    const fadeOut = page.locator('[data-section="sound"] [data-prop="fadeOut"]');
    await fadeOut.fill('0.25');
    await fadeOut.press('Enter');
    await waitFor('fade out set', async () => (await clips()).find((c) => c.uuid === left.uuid).fadeOut === 0.25);
    const set = (await clips()).find((c) => c.uuid === left.uuid);
    await page.locator('.property-panel').screenshot({ path: path.join(process.env.FENNLOW_E2E_SHOTS ?? tmp, 'properties-sound.png') });

    // The preview mix at 0.25 s, paused: the clip's gain and the fade-in's
    // ramp, in the gain node itself; then the track muted, the (empty) audio
    // track solo: silence; both undone.
    await page.evaluate(() => (window.fennlowEditor.playback.time = 0.25));
    const expected = 10 ** (set.volumeDb / 20) * (0.25 / set.fadeIn);
    const level = () => page.evaluate((id) => [window.fennlowSound.levels()[id], window.fennlowSound.nodes()[id]], left.uuid);
    await waitFor('the mix at 0.25 s', async () => (await level()).every((g) => Math.abs(g - expected) < 1e-3), 5000);
    const videoHeader = page.locator('.track-row[data-kind="video"] [data-action="track-mute"]');
    await videoHeader.click();
    assert.equal((await doc()).tracks.find((t) => t.kind === 'video').muted, true);
    await waitFor('a muted track is silent', async () => (await level()).every((g) => g === 0), 5000);
    await videoHeader.click();
    await page.locator('.track-row[data-kind="audio"] [data-action="track-solo"]').click();
    await waitFor('another track solo: silent', async () => (await level()).every((g) => g === 0), 5000);
    await page.locator('.track-row[data-kind="audio"] [data-action="track-solo"]').click();
    await waitFor('audible again', async () => (await level()).every((g) => Math.abs(g - expected) < 1e-3), 5000);

    // Detached from the context menu: a linked clip on the audio track takes
    // the sound and its settings, the video clip is silent.
    await page.locator(`.clip[data-clip="${left.uuid}"]`).click({ button: 'right', position: { x: 20, y: 8 } });
    await page.locator('.context-menu .menu-item', { hasText: 'Detach sound' }).click();
    const audioTrack = (await doc()).tracks.find((t) => t.kind === 'audio').uuid;
    await waitFor('a sound clip', async () => (await clips()).some((c) => c.trackUuid === audioTrack));
    const soundClip = (await clips()).find((c) => c.trackUuid === audioTrack);
    const video = (await clips()).find((c) => c.uuid === left.uuid);
    assert.ok(video.muted && video.linkId && video.linkId === soundClip.linkId);
    assert.deepEqual([soundClip.start, soundClip.duration, soundClip.inPoint, soundClip.volumeDb, soundClip.fadeIn, soundClip.fadeOut], [0, left.duration, left.inPoint, set.volumeDb, set.fadeIn, 0.25]);
    await waitFor('the sound clip plays in its place', async () => {
      const levels = await page.evaluate(() => window.fennlowSound.levels());
      return Math.abs(levels[soundClip.uuid] - expected) < 1e-3 && levels[left.uuid] === 0;
    }, 5000);
    await waitFor('a waveform on the sound clip', async () => (await page.locator(`.clip[data-clip="${soundClip.uuid}"] path.wave`).count()) === 1, 10000);
    await page.evaluate(() => {
      window.fennlowEditor.playback.time = 1.5;
      window.fennlowEditor.view.zoom = 260;
    });
    await page.waitForTimeout(300);
    await page.locator('.timeline-panel').screenshot({ path: path.join(process.env.FENNLOW_E2E_SHOTS ?? tmp, 'timeline-sound.png') });
    await page.evaluate((zz) => (window.fennlowEditor.view.zoom = zz), z);
    // Linked: deleting the sound deletes its picture; undone. Then the detach is undone too.
    await page.locator(`.clip[data-clip="${soundClip.uuid}"]`).click({ position: { x: 20, y: 8 } });
    await page.keyboard.press('Delete');
    assert.equal((await clips()).length, 2);
    await page.keyboard.press('Control+z');
    assert.equal((await clips()).length, 4);
    await page.keyboard.press('Control+z');
    assert.equal((await clips()).length, 3);
    assert.equal((await clips()).find((c) => c.uuid === left.uuid).muted, undefined);
  });

  await step('keyboard: arrows step one frame, +/- zoom', async () => {
    const t0 = await page.evaluate(() => window.fennlowEditor.playback.time);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    const t1 = await page.evaluate(() => window.fennlowEditor.playback.time);
    assert.ok(Math.abs(t1 - (Math.round(t0 * 30) + 1) / 30) < 1e-9, `${t0} -> ${t1}`);
    const z0 = await zoom();
    await page.keyboard.press('+');
    assert.ok((await zoom()) > z0);
    await page.keyboard.press('-');
    assert.ok(Math.abs((await zoom()) - z0) < 1e-9);
  });

  await step('menus and dialogs: Escape closes them, another title switches menus, Ctrl+Y redoes, a second Import stacks no chooser', async () => {
    const openMenu = () => page.locator('.menubar .menu.open .menu-title').getAttribute('data-menu').catch(() => null);
    await page.locator('.menu-title[data-menu="project"]').click();
    assert.equal(await openMenu(), 'project');
    await page.locator('.menu-title[data-menu="view"]').hover();
    await waitFor('the view menu', async () => (await openMenu()) === 'view');
    await page.keyboard.press('Escape');
    await waitFor('menu closed', async () => (await page.locator('.menubar .menu.open').count()) === 0);
    // The clip's context menu, then a dialog: Escape closes each.
    await page.locator('.clip.clip-video').first().click({ button: 'right' });
    await page.locator('.context-menu').waitFor();
    await page.keyboard.press('Escape');
    await waitFor('context menu closed', async () => (await page.locator('.context-menu').count()) === 0);
    await page.locator('.menu-title[data-menu="help"]').click();
    await page.locator('.menu-item[data-item="shortcuts"]').click();
    await page.locator('.dialog').waitFor();
    await page.mouse.click(5, 400); // the focus away from the dialog
    await page.keyboard.press('Escape');
    await waitFor('dialog closed', async () => (await page.locator('.dialog').count()) === 0);
    // Ctrl+Y redoes what Ctrl+Z undid.
    const before = await serialized();
    await page.keyboard.press('Control+z');
    assert.notEqual(await serialized(), before);
    await page.keyboard.press('Control+y');
    assert.equal(await serialized(), before);
    // Two imports at once (a second Ctrl+I while the chooser is open): one chooser.
    const asked = (await requests()).length;
    await answer('open', null);
    await page.evaluate(() => {
      for (let i = 0; i < 2; i++) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'i', ctrlKey: true, bubbles: true }));
    });
    await page.waitForTimeout(500);
    assert.equal((await requests()).length, asked + 1);
  });

  await step('save, reload the page, open the project: the same document', async () => {
    await answer('save', projectPath);
    await page.keyboard.press('Control+s');
    await waitFor('project file', () => fs.existsSync(projectPath));
    const saved = fs.readFileSync(projectPath, 'utf8');
    assert.equal(saved, await serialized());
    assert.ok(!(await page.evaluate(() => window.fennlowEditor.project.dirty)));
    const asked = (await requests()).length;
    await page.reload();
    await page.waitForFunction(() => window.fennlowEditor?.settings.loaded);
    await waitFor('start-up done', () => host.output().split('[set_work_dir]').length > 1);
    await page.waitForTimeout(300);
    assert.equal((await requests()).length, asked, 'no folder dialog on later starts');
    assert.equal((await clips()).length, 0, 'a fresh page starts empty');
    await answer('open', projectPath);
    await page.keyboard.press('Control+o');
    await waitFor('project opened', async () => (await clips()).length === 3, 10000);
    assert.equal(await serialized(), saved);
    const recent = await call('host.store.get', { store: 'editor.json', key: 'recentProjects' });
    assert.deepEqual(recent, [projectPath]);
  });

  await step('autosave, host killed mid-edit, recovery offered at the next start', async () => {
    await call('host.store.set', { store: 'editor.json', key: 'autosaveSeconds', value: 1 });
    await page.reload();
    await page.waitForFunction(() => window.fennlowEditor?.settings.loaded);
    await page.waitForTimeout(300);
    await answer('open', projectPath);
    await page.keyboard.press('Control+o');
    await waitFor('project opened', async () => (await clips()).length === 3, 10000);
    // Edit: delete the image clip.
    const img = (await clips()).find((c) => c.start >= 1.9 && c.duration === 5);
    await page.locator(`.clip[data-clip="${img.uuid}"]`).click();
    await page.keyboard.press('Delete');
    assert.equal((await clips()).length, 2);
    const edited = await serialized();
    const autosave = `${projectPath}.autosave`;
    await waitFor('autosave file', () => fs.existsSync(autosave) && fs.readFileSync(autosave, 'utf8') === edited, 5000);
    host.child.kill('SIGKILL');
    await page.close();
    host = await startHost(hostExe, [], env, children);
    await open(host);
    await page.locator('.dialog', { hasText: 'Recover' }).waitFor({ timeout: 10000 });
    await page.locator('.dialog [data-answer="ok"]').click();
    await waitFor('recovered', async () => (await clips()).length === 2, 10000);
    assert.equal(await serialized(), edited);
    assert.equal(await page.evaluate(() => window.fennlowEditor.project.path), projectPath);
    assert.ok(await page.evaluate(() => window.fennlowEditor.project.dirty), 'recovered edits are unsaved');
    assert.ok(fs.readFileSync(projectPath, 'utf8') !== edited, 'the project file itself is untouched');
    // Saving takes the edits into the project and ends the autosave.
    await page.keyboard.press('Control+s');
    await waitFor('autosave removed', () => !fs.existsSync(autosave));
    assert.equal(fs.readFileSync(projectPath, 'utf8'), edited);
  });

  await step('media that moved is shown as missing and relinked from a folder', async () => {
    const moved = path.join(tmp, 'moved');
    fs.mkdirSync(moved);
    fs.renameSync(clip, path.join(moved, path.basename(clip)));
    await page.reload();
    await page.waitForFunction(() => window.fennlowEditor?.settings.loaded);
    await page.waitForTimeout(300);
    await answer('open', projectPath);
    await page.keyboard.press('Control+o');
    await page.locator('.dialog', { hasText: 'missing' }).waitFor({ timeout: 10000 });
    assert.equal(await page.locator('.bin-item.missing').count(), 1);
    await answer('open', moved);
    await page.locator('.dialog [data-answer="ok"]').click();
    await waitFor('relinked', async () => (await page.locator('.bin-item.missing').count()) === 0, 10000);
    const media = (await doc()).media.find((m) => m.label === 'clip one.webm');
    assert.equal(media.file.raw, path.join(moved, 'clip one.webm'));
    assert.ok(await page.evaluate(() => window.fennlowEditor.project.dirty));
  });

  await step('language: English from the system, Chinese on request, remembered', async () => {
    assert.equal(await page.locator('[data-menu="project"]').textContent(), 'Project');
    await page.locator('[data-menu="view"]').click();
    await page.locator('[data-item="language"]').hover();
    await page.locator('[data-item="zh"]').click();
    assert.equal(await page.locator('[data-menu="project"]').textContent(), '项目');
    assert.equal(await call('host.store.get', { store: 'editor.json', key: 'locale' }), 'zh');
    await page.screenshot({ path: path.join(tmp, 'editor-zh.png') });
  });

  await step('no errors in the page', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });

  if (process.env.FENNLOW_SCREENSHOT) {
    await page.locator('[data-menu="view"]').click();
    await page.locator('[data-item="language"]').hover();
    await page.locator('[data-item="en"]').click();
    await page.screenshot({ path: process.env.FENNLOW_SCREENSHOT });
  }
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

process.exit(finish());

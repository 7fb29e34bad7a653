// The page's renderer queue over a stand-in that refuses overlapping work
// the way WgpuRenderer does: nothing is refused through the queue, and a
// target's waiting scene is replaced by the newest one.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { QueuedRenderer } from '../src/renderer/queued_renderer.js';

function standIn() {
  const log = [];
  let busy = false;
  const tick = () => new Promise((r) => setTimeout(r, 2));
  const exclusive = (name, result) => async (...args) => {
    if (busy) throw new Error(`${name} refused: busy`);
    busy = true;
    log.push(`${name}:${args.join(',')}`);
    await tick();
    busy = false;
    return typeof result === 'function' ? result(...args) : result;
  };
  return {
    log,
    registerCanvas: (id) => {
      if (busy) throw new Error('registerCanvas refused: busy');
      log.push(`registerCanvas:${id}`);
    },
    compileCustomShader: exclusive('compile', 'compiled'),
    registerTransition: exclusive('register'),
    renderSceneTo: exclusive('render', (scene, target) => ({ scene, target })),
    updateClipTexture: (id) => log.push(`upload:${id}`),
  };
}

test('compiles, registrations and canvases overlapping in time run one after another', async () => {
  const r = standIn();
  const q = new QueuedRenderer(r);
  const answers = await Promise.all([
    q.compileCustomShader('a'),
    q.registerTransition('7', 'k', 'n', 'd', 'src'),
    q.registerCanvas('sandbox'),
    q.compileCustomShader('b'),
  ]);
  assert.deepEqual(answers, ['compiled', undefined, undefined, 'compiled']);
  assert.deepEqual(r.log, ['compile:a', 'register:7,k,n,d,src', 'registerCanvas:sandbox', 'compile:b']);
});

test('a waiting scene is replaced by the newest one for its target; other targets keep theirs', async () => {
  const r = standIn();
  const q = new QueuedRenderer(r);
  const calls = [
    ['s1', 'preview'],
    ['s2', 'preview'],
    ['t1', 'sandbox'],
    ['s3', 'preview'],
    ['t2', 'sandbox'],
  ].map(([scene, target]) => q.renderSceneTo(scene, target));
  const answers = await Promise.all(calls);
  // Sent together, before any could start: one frame per target, the newest.
  assert.deepEqual(r.log, ['render:s3,preview', 'render:t2,sandbox']);
  assert.deepEqual(answers.map((a) => a.scene), ['s3', 's3', 't2', 's3', 't2']);
  // Sent while a frame is being drawn: that frame, then only the newest.
  r.log.length = 0;
  const drawing = q.renderSceneTo('a', 'preview');
  await new Promise((resolve) => setImmediate(resolve));
  const later = [q.renderSceneTo('b', 'preview'), q.renderSceneTo('c', 'preview')];
  assert.deepEqual([(await drawing).scene, ...(await Promise.all(later)).map((a) => a.scene)], ['a', 'c', 'c']);
  assert.deepEqual(r.log, ['render:a,preview', 'render:c,preview']);
  // A scene sent after the frame was drawn is drawn again.
  assert.equal((await q.renderSceneTo('s4', 'preview')).scene, 's4');
});

test('a failure answers its own caller and the queue goes on', async () => {
  const r = standIn();
  r.compileCustomShader = async () => {
    throw new Error('Shader 编译错误');
  };
  const q = new QueuedRenderer(r);
  const failed = q.compileCustomShader('bad').then(() => 'ok', (e) => e.message);
  const next = q.registerTransition('1', 'k', 'n', 'd', 's');
  q.updateClipTexture('A');
  assert.equal(await failed, 'Shader 编译错误');
  await next;
  assert.deepEqual(r.log, ['upload:A', 'register:1,k,n,d,s']);
});

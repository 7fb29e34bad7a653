// Renderer benchmark page: a 1280 × 720 scene of four layers plus a
// transition layer and a blur, against a bare WebGPU pass that only clears
// and blits the same size of target on the same device; and the time the
// web assembly core needs to plan one frame.
import { WgpuRenderer } from '/renderer/wgpu_renderer.js';

const W = 1280;
const H = 720;
const params = new URLSearchParams(location.search);
const FRAMES = Number(params.get('frames') ?? 60);
const ROUNDS = Number(params.get('rounds') ?? 3);

const box = (x, y, w, h) => [w, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0, x, y, 0, 1];
const SCENE = JSON.stringify({
  current_time: 3.2,
  layers: [
    { uuid: 'L0', matrix: box(0, 0, W, H), opacity: 1 },
    { uuid: 'L1', matrix: box(640, 40, 600, 338), opacity: 0.9 },
    { uuid: 'L2', matrix: box(60, 400, 480, 270), opacity: 1 },
    { uuid: 'L3', matrix: box(900, 500, 320, 180), opacity: 0.8 },
    { uuid: 'L1', secondary_uuid: 'L2', matrix: box(0, 0, W, H), opacity: 1,
      transition_id: '0', transition_progress: 0.4 },
  ],
  filters: [{ filter_type: 'blur', intensity: 0.3 }],
});

function picture(seed) {
  const d = new Uint8Array(W * H * 4);
  for (let i = 0, p = 0; p < W * H; p++, i += 4) {
    d[i] = (p * seed) & 255;
    d[i + 1] = (p >> 8) & 255;
    d[i + 2] = (seed * 40) & 255;
    d[i + 3] = 255;
  }
  return d;
}

// The baseline: clear an intermediate texture, blit it to the target.
function bareRenderer(device) {
  const format = 'rgba8unorm';
  const tex = (usage) => device.createTexture({ size: [W, H], format, usage });
  const intermediate = tex(GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.TEXTURE_BINDING);
  const target = tex(GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC);
  const module = device.createShaderModule({ code: `
    @group(0) @binding(0) var t: texture_2d<f32>;
    @group(0) @binding(1) var s: sampler;
    struct V { @builtin(position) p: vec4<f32>, @location(0) uv: vec2<f32> };
    @vertex fn vs(@builtin(vertex_index) i: u32) -> V {
      let xy = array(vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0))[i];
      return V(vec4(xy, 0.0, 1.0), vec2(xy.x * 0.5 + 0.5, 0.5 - xy.y * 0.5));
    }
    @fragment fn fs(v: V) -> @location(0) vec4<f32> { return textureSampleLevel(t, s, v.uv, 0.0); }` });
  const pipeline = device.createRenderPipeline({
    layout: 'auto',
    vertex: { module, entryPoint: 'vs' },
    fragment: { module, entryPoint: 'fs', targets: [{ format }] },
  });
  const group = device.createBindGroup({
    layout: pipeline.getBindGroupLayout(0),
    entries: [{ binding: 0, resource: intermediate.createView() },
              { binding: 1, resource: device.createSampler({ magFilter: 'linear', minFilter: 'linear' }) }],
  });
  const iv = intermediate.createView();
  const tv = target.createView();
  return () => {
    const enc = device.createCommandEncoder();
    enc.beginRenderPass({ colorAttachments: [{ view: iv, loadOp: 'clear', storeOp: 'store', clearValue: [0, 0, 0, 0] }] }).end();
    const pass = enc.beginRenderPass({ colorAttachments: [{ view: tv, loadOp: 'clear', storeOp: 'store', clearValue: [0, 0, 0, 0] }] });
    pass.setPipeline(pipeline);
    pass.setBindGroup(0, group);
    pass.draw(6);
    pass.end();
    device.queue.submit([enc.finish()]);
  };
}

async function fps(device, renderOne) {
  for (let i = 0; i < 3; i++) await renderOne();
  await device.queue.onSubmittedWorkDone();
  const t0 = performance.now();
  for (let i = 0; i < FRAMES; i++) await renderOne();
  await device.queue.onSubmittedWorkDone();
  return (FRAMES * 1000) / (performance.now() - t0);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function run() {
  const r = await WgpuRenderer.new(null, W, H, { presentation: 'readback' });
  for (const [i, id] of ['L0', 'L1', 'L2', 'L3'].entries()) r.updateClipTexture(id, picture(i + 3), W, H, 0);
  const device = r.device;
  const bare = bareRenderer(device);
  const full = () => r.renderScene(SCENE);
  const plan = await r.renderScene(SCENE);
  if (plan.skipped.length) throw new Error('layers skipped: ' + JSON.stringify(plan.skipped));

  const fullRuns = [];
  const bareRuns = [];
  for (let i = 0; i < ROUNDS; i++) {
    bareRuns.push(await fps(device, bare));
    fullRuns.push(await fps(device, full));
  }

  const PLANS = 3000;
  for (let i = 0; i < 200; i++) r.planScene(SCENE, W, H);
  let t0 = performance.now();
  for (let i = 0; i < PLANS; i++) r.planScene(SCENE, W, H);
  const planMs = (performance.now() - t0) / PLANS;
  t0 = performance.now();
  for (let i = 0; i < PLANS; i++) JSON.parse(SCENE);
  const parseMs = (performance.now() - t0) / PLANS;

  return {
    frames: FRAMES, rounds: ROUNDS,
    full_fps: median(fullRuns), bare_fps: median(bareRuns),
    full_runs: fullRuns, bare_runs: bareRuns,
    plan_ms: planMs, json_parse_ms: parseMs,
    adapter: (await navigator.gpu.requestAdapter())?.info?.description ?? '',
  };
}

window.benchResult = run().then(
  (res) => { document.getElementById('out').textContent = JSON.stringify(res, null, 2); return res; },
  (e) => ({ error: e?.stack ?? String(e) }));

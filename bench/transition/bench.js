// Transition editor benchmark page: what the editor does on the renderer,
// with its own template, test pictures and preview scene.
//  - compile to first frame: compileCustomShader of the template and of a
//    100-line shader, then the first 640 × 360 preview frame shown on the
//    canvas (read-back presentation, as in this headless Chromium); each
//    round adds a unique comment so no cache answers; baseline: one preview
//    frame with the slot already compiled;
//  - preview frame rate at 640 × 360 through the custom slot; baseline: the
//    same picture drawn as a plain layer (no transition) on the same target.
import { WgpuRenderer } from '/renderer/wgpu_renderer.js';
import { PREVIEW_HEIGHT as H, PREVIEW_WIDTH as W, previewScene, SHADER_TEMPLATE } from '/plugin/transition.js';
import { drawTestImage, TEST_IMAGES } from '/plugin/preview.js';

const params = new URLSearchParams(location.search);
const FRAMES = Number(params.get('frames') ?? 60);
const ROUNDS = Number(params.get('rounds') ?? 5);

// A 100-line transition: helper functions (rotation, hash, value noise,
// ripples, a soft edge) used by a noisy, rippling circular reveal.
function shader100() {
  const helpers = [];
  for (let i = 0; i < 8; i++) {
    helpers.push(
      `fn wave_${i}(uv: vec2<f32>, t: f32) -> f32 {`,
      `    let c = uv - vec2<f32>(0.5, 0.5);`,
      `    let r = length(c) * ${(6 + i).toFixed(1)};`,
      `    let a = atan2(c.y, c.x) * ${(i + 1).toFixed(1)};`,
      `    return sin(r - t * 6.2831 + a) * 0.5 + 0.5;`,
      `}`,
      '',
    );
  }
  const lines = [
    '// A noisy, rippling circular reveal from A to B.',
    '',
    'fn rotate2(v: vec2<f32>, a: f32) -> vec2<f32> {',
    '    let s = sin(a);',
    '    let c = cos(a);',
    '    return vec2<f32>(v.x * c - v.y * s, v.x * s + v.y * c);',
    '}',
    '',
    'fn hash2(v: vec2<f32>) -> f32 {',
    '    return fract(sin(dot(v, vec2<f32>(127.1, 311.7))) * 43758.5453123);',
    '}',
    '',
    'fn noise2(p: vec2<f32>) -> f32 {',
    '    let i = floor(p);',
    '    let f = fract(p);',
    '    let u = f * f * (3.0 - 2.0 * f);',
    '    let a = hash2(i);',
    '    let b = hash2(i + vec2<f32>(1.0, 0.0));',
    '    let c = hash2(i + vec2<f32>(0.0, 1.0));',
    '    let d = hash2(i + vec2<f32>(1.0, 1.0));',
    '    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);',
    '}',
    '',
    ...helpers,
    '@fragment',
    'fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {',
    '    let p = transition.progress;',
    '    let uv = in.local_uv;',
    '    var w = 0.0;',
    '    w += wave_0(uv, p) * 0.2;',
    '    w += wave_1(uv, p) * 0.15;',
    '    w += wave_2(uv, p) * 0.12;',
    '    w += wave_3(uv, p) * 0.1;',
    '    w += wave_4(uv, p) * 0.08;',
    '    w += wave_5(uv, p) * 0.06;',
    '    w += wave_6(uv, p) * 0.05;',
    '    w += wave_7(uv, p) * 0.04;',
    '    let n = noise2(rotate2(uv - 0.5, p * 3.0) * 8.0);',
    '    let d = length(uv - vec2<f32>(0.5, 0.5)) + (n - 0.5) * 0.2 + (w - 0.4) * 0.1;',
    '    let edge = smoothstep(p * 0.9 - 0.05, p * 0.9 + 0.05, d);',
    '    let offset = (n - 0.5) * 0.02 * (1.0 - p);',
    '    let color_a = sample_a(uv + vec2<f32>(offset, 0.0));',
    '    let color_b = sample_b(uv - vec2<f32>(0.0, offset));',
    '    return mix(color_b, color_a, edge);',
    '}',
  ];
  return lines.join('\n') + '\n';
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const offscreen = document.createElement('canvas');
  const renderer = await WgpuRenderer.new(offscreen, 1280, 720, { presentation: 'readback' });
  const canvas = document.createElement('canvas');
  document.body.append(canvas);
  renderer.registerCanvas('sandbox', canvas, W, H, { presentation: 'readback' });
  renderer.updateClipTexture('sandbox_image_a', drawTestImage(TEST_IMAGES.a), W, H, 0);
  renderer.updateClipTexture('sandbox_image_b', drawTestImage(TEST_IMAGES.b), W, H, 0);
  const frame = (p) => renderer.renderSceneTo(JSON.stringify(previewScene(p, p * 2)), 'sandbox');
  const long = shader100();

  // Warm up the device and the fixed passes.
  await renderer.compileCustomShader(SHADER_TEMPLATE);
  for (let i = 0; i < 5; i++) await frame(0.5);

  const compileRuns = { template: [], long: [], frame: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, src] of [['template', SHADER_TEMPLATE], ['long', long]]) {
      const t0 = performance.now();
      await renderer.compileCustomShader(`${src}// round ${r} ${name}\n`);
      await frame(0.5);
      compileRuns[name].push(performance.now() - t0);
    }
    const t0 = performance.now();
    await frame(0.5);
    compileRuns.frame.push(performance.now() - t0);
  }

  const fps = async (scene) => {
    const t0 = performance.now();
    for (let i = 0; i < FRAMES; i++) await renderer.renderSceneTo(JSON.stringify(scene(i / FRAMES)), 'sandbox');
    return FRAMES / ((performance.now() - t0) / 1000);
  };
  const plain = (p) => ({ layers: [{ uuid: 'sandbox_image_a', matrix: [W, 0, 0, 0, 0, H, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], opacity: 1 }],
                          filters: [], current_time: p });
  const fpsRuns = { template: [], long: [], plain: [] };
  for (let r = 0; r < ROUNDS; r++) {
    await renderer.compileCustomShader(SHADER_TEMPLATE);
    fpsRuns.template.push(await fps((p) => previewScene(p, p)));
    fpsRuns.plain.push(await fps(plain));
    await renderer.compileCustomShader(long);
    fpsRuns.long.push(await fps((p) => previewScene(p, p)));
  }
  const info = (await navigator.gpu.requestAdapter())?.info;
  return {
    adapter: [info?.vendor, info?.architecture].filter(Boolean).join(' '),
    rounds: ROUNDS, frames: FRAMES, longLines: long.split('\n').length - 1,
    compileRuns, fpsRuns,
    compile: Object.fromEntries(Object.entries(compileRuns).map(([k, v]) => [k, median(v)])),
    fps: Object.fromEntries(Object.entries(fpsRuns).map(([k, v]) => [k, median(v)])),
  };
}

main().then(
  (r) => {
    window.benchResult = r;
    document.getElementById('out').textContent = JSON.stringify(r, null, 2);
  },
  (e) => {
    window.benchResult = { error: String(e?.stack ?? e) };
  },
);

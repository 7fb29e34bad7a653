import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PluginConfigParser } from '../sdk/config-parser.js';

const manifest = {
  id: 'plugin-gif',
  name: '动图制作',
  version: '1.0.0',
  description: '将视频帧或图像转换为高质量 GIF 动画',
  author: 'Fennlow',
  type: 'video',
  displayPositions: ['tools', 'property', 'clip_menu'],
  entry: 'index.js',
  invokeName: 'plugin_gif',
  icon: { app: 'icons/icon.jpg', light: 'icons/icon-light.svg', dark: 'icons/icon-dark.svg' },
  i18n: { zh: 'GIF 生成器', en: 'GIF Generator' },
  capabilities: ['export-gif'],
};
const builtIn = () => ({ id: 'plugin-gif', name: 'plugin gif', title: 'GIF 创作编辑器：表情动画，游戏动画，动态贴纸', version: '1.0.0' });
const without = (field) => Object.fromEntries(Object.entries(manifest).filter(([k]) => k !== field));

// Captures console output so the exact log texts can be checked.
function logged(fn) {
  const lines = [];
  const saved = { warn: console.warn, error: console.error, log: console.log };
  console.warn = console.error = console.log = (...args) => lines.push(args.map(String).join(' '));
  try {
    return { result: fn(), lines };
  } finally {
    Object.assign(console, saved);
  }
}

test('validate: required fields are checked in order, only undefined counts as missing', () => {
  const cases = [
    [undefined, false, []],
    [null, false, []],
    [manifest, true, []],
    [{ ...manifest, version: null }, true, []],
    [{ ...manifest, type: 5, displayPositions: 'nope' }, true, []],
    [without('entry'), false, ['[PluginConfigParser] 缺失必填字段: entry']],
    [{ ...without('name'), entry: undefined }, false, ['[PluginConfigParser] 缺失必填字段: name']],
    [{}, false, ['[PluginConfigParser] 缺失必填字段: id']],
    [without('description'), true, []],
  ];
  for (const [config, ok, lines] of cases) {
    const r = logged(() => PluginConfigParser.validate(config));
    assert.equal(r.result, ok, JSON.stringify(config));
    assert.deepEqual(r.lines, lines, JSON.stringify(config));
  }
});

test('parse: text or object in, a valid config or null out', () => {
  assert.deepEqual(PluginConfigParser.parse(JSON.stringify(manifest)), manifest);
  assert.equal(PluginConfigParser.parse(manifest), manifest);
  assert.equal(logged(() => PluginConfigParser.parse(JSON.stringify(without('id')))).result, null);
  const broken = logged(() => PluginConfigParser.parse('{"id": "plugin-gif",'));
  assert.equal(broken.result, null);
  assert.equal(broken.lines.length, 1);
  assert.match(broken.lines[0], /^\[PluginConfigParser\] 解析插件配置失败: SyntaxError/);
  assert.equal(logged(() => PluginConfigParser.parse('null')).result, null);
});

test('mergeConfig: manifest over built-in identity', () => {
  const cases = [
    // [manifest, expected subset of the merged object]
    [manifest, { id: 'plugin-gif', name: 'plugin gif', title: '动图制作', version: '1.0.0', invokeName: 'plugin_gif', type: 'video' }],
    [{ ...manifest, id: 'plugin-rmbg', version: '0.0.1' }, { id: 'plugin-rmbg', version: '0.0.1' }],
    [{ ...manifest, version: null, description: undefined }, { version: '1.0.0', title: '动图制作' }],
    [JSON.stringify(manifest), { title: '动图制作', capabilities: ['export-gif'] }],
  ];
  for (const [raw, want] of cases) {
    const plugin = builtIn();
    assert.equal(PluginConfigParser.mergeConfig(plugin, raw), plugin);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(plugin[k], v, k);
  }
  // null and undefined are skipped, not copied over
  const p = builtIn();
  PluginConfigParser.mergeConfig(p, { ...manifest, description: null });
  assert.equal('description' in p, false);
});

test('mergeConfig: an unusable manifest leaves the built-in identity untouched', () => {
  for (const raw of [without('entry'), '{broken', null, undefined, '']) {
    const plugin = builtIn();
    logged(() => PluginConfigParser.mergeConfig(plugin, raw));
    assert.deepEqual(plugin, builtIn(), String(raw));
  }
});

test('getIconUrl', () => {
  const cases = [
    ['./assets/plugins/plugin-gif', 'icons/icon-dark.svg', './assets/plugins/plugin-gif/icons/icon-dark.svg'],
    ['./assets/plugins/plugin-gif/', '/icons/icon.jpg', './assets/plugins/plugin-gif/icons/icon.jpg'],
    ['./assets/plugins/plugin-gif/', 'icons/icon.jpg', './assets/plugins/plugin-gif/icons/icon.jpg'],
    ['./assets/plugins/plugin-gif', '//icons/x.svg', './assets/plugins/plugin-gif//icons/x.svg'],
    ['./base', '', ''],
    ['./base', undefined, ''],
    ['./base', 'https://example.com/a.png', 'https://example.com/a.png'],
    ['./base', 'http://x/y.svg', 'http://x/y.svg'],
    ['./base', 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
  ];
  for (const [base, icon, want] of cases) assert.equal(PluginConfigParser.getIconUrl(base, icon), want, `${base} + ${icon}`);
});

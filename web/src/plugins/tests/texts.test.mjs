// The plug-ins' English tables and the page's table of host texts: every
// Chinese text a plug-in shows has English, composed texts translate through
// their patterns, and the language follows the host's changes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { compileTextTable, hasHan } from '../sdk/text-table.js';
import { setPluginCoreAPI } from '../sdk/core-api.js';
import { createTranslator, followHostLanguage, pluginLanguage } from '../sdk/i18n.js';
import hostTable from '../../locales/host-en.js';

const pluginsDir = fileURLToPath(new URL('../../../plugins/', import.meta.url));
const PLUGINS = ['plugin-gif', 'plugin-rmbg', 'plugin-transition', 'plugin-whisper'];

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return e.name === 'tests' || e.name === 'node_modules' ? [] : sources(p);
    return /\.(vue|js)$/.test(e.name) && e.name !== 'texts.js' ? [p] : [];
  });
}

const placeholders = (s) => [...s.matchAll(/\{(\w*)\}/g)].map((m) => m[1]).sort();

test('a composed text translates through the most specific pattern, its parts in turn', () => {
  const tr = compileTextTable({
    '请求失败: {}': 'Request failed: {}',
    '请求失败: HTTP {}': 'Request failed: HTTP {}',
    '文件不存在': 'File does not exist',
    '源 {} 探测完成, 延迟: {}ms': 'Source {} answered in {}ms',
    '错误详情:': 'Error details:',
  });
  const cases = [
    ['文件不存在', 'File does not exist'],
    ['请求失败: HTTP 404', 'Request failed: HTTP 404'],
    ['请求失败: 文件不存在', 'Request failed: File does not exist'],
    ['源 hf.co 探测完成, 延迟: 42ms', 'Source hf.co answered in 42ms'],
    ['Cannot import: 文件不存在', 'Cannot import: File does not exist'],
    ['导入失败：文件不存在', '导入失败: File does not exist'], // an unknown caption stays, the known part turns
    ['进程失败\n错误详情:\nTraceback', '进程失败\nError details:\nTraceback'],
    ['完全陌生的文字', '完全陌生的文字'],
    ['plain English', 'plain English'],
  ];
  for (const [zh, want] of cases) assert.equal(tr(zh), want, zh);
});

test("every Chinese text in a plug-in's tr() calls has English without Chinese, with the same placeholders", async () => {
  for (const pkg of PLUGINS) {
    const { EN } = await import(path.join(pluginsDir, pkg, 'texts.js'));
    for (const [zh, en] of Object.entries(EN)) {
      assert.ok(!hasHan(en), `${pkg}: ${en}`);
      assert.deepEqual(placeholders(en), placeholders(zh), `${pkg}: ${zh}`);
    }
    const toEnglish = compileTextTable(EN);
    for (const file of sources(path.join(pluginsDir, pkg))) {
      const text = fs.readFileSync(file, 'utf8');
      for (const m of text.matchAll(/\btr\('((?:[^'\\]|\\.)*)'/g)) {
        const zh = m[1].replace(/\\n/g, '\n').replace(/\\'/g, "'");
        if (!hasHan(zh)) continue;
        assert.ok(zh in EN || !hasHan(toEnglish(zh)), `${path.relative(pluginsDir, file)}: no English for "${zh}"`);
      }
    }
  }
});

test("the speech worker's status texts and the GIF range line translate through patterns", async () => {
  const { EN: whisper } = await import(path.join(pluginsDir, 'plugin-whisper', 'texts.js'));
  const worker = fs.readFileSync(path.join(pluginsDir, 'plugin-whisper', 'worker', 'asr-worker.js'), 'utf8');
  const toEnglish = compileTextTable(whisper);
  const shown = [...worker.matchAll(/(?:status|message|error): (`[^`]*`|'[^']*')/g)].map((m) => m[1].slice(1, -1).replace(/\$\{[^}]+\}/g, 'x1'));
  assert.ok(shown.length >= 8, 'worker texts found');
  for (const zh of shown.filter(hasHan)) assert.ok(!hasHan(toEnglish(zh)), `worker: "${zh}" -> "${toEnglish(zh)}"`);

  const { EN: gif } = await import(path.join(pluginsDir, 'plugin-gif', 'texts.js'));
  const { totalLengthText } = await import(path.join(pluginsDir, 'plugin-gif', 'lib', 'format.js'));
  const gifEnglish = compileTextTable(gif);
  for (const limit of [0, 5]) assert.ok(!hasHan(gifEnglish(totalLengthText(3725, limit))), totalLengthText(3725, limit));
});

test('the host-text table: English without Chinese, as many "{}" on both sides', () => {
  for (const [zh, en] of Object.entries(hostTable)) {
    assert.ok(hasHan(zh), zh);
    assert.ok(!hasHan(en), en);
    assert.equal(en.split('{}').length, zh.split('{}').length, zh);
  }
});

test("a plug-in's texts follow the host's language and its changes", () => {
  const tr = createTranslator({ '取消': 'Cancel', '大小: {size}px': 'Size: {size}px' }, { Fastest: '最快' });
  let current = 'en';
  const listeners = [];
  const api = {
    language: {
      current: () => current,
      onChange: (fn) => {
        listeners.push(fn);
        return () => listeners.splice(listeners.indexOf(fn), 1);
      },
      hostText: (s) => s.replace('文件不存在', 'File does not exist'),
    },
  };
  // What install() does with the host's API.
  setPluginCoreAPI(api);
  followHostLanguage(api);
  assert.equal(pluginLanguage.value, 'en');
  assert.equal(tr('取消'), 'Cancel');
  assert.equal(tr('大小: {size}px', { size: 24 }), 'Size: 24px');
  assert.equal(tr('未知: 文件不存在'), '未知: File does not exist'); // what is left goes to the host's table
  assert.equal(tr('Fastest'), 'Fastest');
  current = 'zh';
  for (const fn of [...listeners]) fn('zh');
  assert.equal(pluginLanguage.value, 'zh');
  assert.equal(tr('取消'), '取消');
  assert.equal(tr('大小: {size}px', { size: 24 }), '大小: 24px');
  assert.equal(tr('Fastest'), '最快');
  // A second install stops following the first host.
  followHostLanguage({ language: { current: () => 'en', onChange: () => () => {} } });
  assert.equal(listeners.length, 0);
  assert.equal(pluginLanguage.value, 'en');
  followHostLanguage(null);
  setPluginCoreAPI(null);
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { joinInside, StorageAdapter } from '../storage.js';

test('joinInside keeps names inside the folder', () => {
  const ok = [
    ['/data/UserData', 'a.json', '/data/UserData/a.json'],
    ['/data/UserData/', 'sub/a.json', '/data/UserData/sub/a.json'],
    ['/data/UserData', './sub//a.json', '/data/UserData/sub/a.json'],
    ['C:\\App\\UserData', 'sub\\a.json', 'C:\\App\\UserData\\sub\\a.json'],
    ['/data/UserData', 'a..b.json', '/data/UserData/a..b.json'],
  ];
  for (const [root, name, want] of ok) assert.equal(joinInside(root, name), want);
  for (const bad of ['', '/etc/passwd', '\\x', 'C:\\x', '../x', 'sub/../../x', '.', null]) {
    assert.throws(() => joinInside('/data/UserData', bad), /^Error: 无效的文件名: /, String(bad));
  }
});

// An in-memory stand-in for the host's file commands.
function fakeHost() {
  const files = new Map();
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push([cmd, args.path]);
    switch (cmd) {
      case 'native_exists':
        return [...files.keys()].some((p) => p === args.path || p.startsWith(args.path + '/'));
      case 'native_write_binary':
        files.set(args.path, Array.from(args.data));
        return null;
      case 'native_save_text':
        files.set(args.path, args.content);
        return null;
      case 'native_remove':
        files.delete(args.path);
        return null;
      default:
        throw new Error('unexpected ' + cmd);
    }
  };
  return { files, calls, invoke };
}

test('StorageAdapter over the file commands', async () => {
  const host = fakeHost();
  const storage = new StorageAdapter(async () => '/u/UserData', host.invoke);
  const sub = storage.getSubAdapter('transitions');

  assert.equal(await sub.copyTo(new Uint8Array([1, 2, 3]), 'a.bin', false), '/u/UserData/transitions/a.bin');
  assert.deepEqual(host.files.get('/u/UserData/transitions/a.bin'), [1, 2, 3]);
  await assert.rejects(sub.copyTo([9], 'a.bin', false), /文件已存在: \/u\/UserData\/transitions\/a.bin/);
  assert.deepEqual(host.files.get('/u/UserData/transitions/a.bin'), [1, 2, 3]);
  await sub.copyTo(new Uint8Array([4]).buffer, 'a.bin', true);
  assert.deepEqual(host.files.get('/u/UserData/transitions/a.bin'), [4]);

  await sub.saveJson('item.json', { id: 'x', n: 1 }, false);
  assert.deepEqual(JSON.parse(host.files.get('/u/UserData/transitions/item.json')), { id: 'x', n: 1 });
  await assert.rejects(sub.saveJson('item.json', {}, false), /文件已存在/);

  assert.equal(await storage.exists('transitions'), true);
  assert.equal(await sub.exists('none.json'), false);
  await sub.remove('item.json');
  assert.equal(await sub.exists('item.json'), false);

  assert.equal(await sub.getFullPath('x/y.txt'), '/u/UserData/transitions/x/y.txt');
  assert.equal(await sub.getFullPath('../y.txt'), '');
  await assert.rejects(sub.remove('../../etc'), /无效的文件名/);
  assert.ok(!host.calls.some(([, p]) => p && !p.startsWith('/u/UserData/')));
});

test('StorageAdapter: no user-data folder means empty paths and rejected writes', async () => {
  const host = fakeHost();
  const storage = new StorageAdapter(async () => {
    throw new Error('no folder');
  }, host.invoke);
  assert.equal(await storage.getFullPath('a.json'), '');
  await assert.rejects(storage.saveJson('a.json', {}, true), /no folder/);
  assert.equal(host.calls.length, 0);
});

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CommonUtils } from '../sdk/common-utils.js';

test('getQueryParam', () => {
  const cases = [
    [null, 'a', null],
    ['http://x/y', 'a', null],
    ['http://x/y?a=1', null, null],
    ['http://x/y?a=1', '', null],
    ['http://x/y?a=1', 'b', null],
    ['http://x/y?a=1&b=2', 'b', '2'],
    ['http://x/y?A=1&a=2', 'a', '1'],
    ['http://x/y?FileName=clip%20one.mp4', 'filename', null], // name not in the text as given
    ['http://x/y?FileName=clip%20one.mp4&filename=b', 'filename', 'clip one.mp4'],
    ['http://x/y?ab=1&b=2', 'b', '2'],
    ['http://x/y?b', 'b', ''],
    ['http://x/y?b=1#frag', 'b', '1'],
  ];
  for (const [url, name, want] of cases) assert.equal(CommonUtils.getQueryParam(url, name), want, `${url} ${name}`);
});

test('getFileNameFromPath', () => {
  const cases = [
    [[null], null],
    [['C:\\Users\\me\\Videos\\clip.mp4'], 'clip.mp4'],
    [['C:/Users\\me/Videos\\clip.mp4'], 'clip.mp4'],
    [['\\\\server\\share/dir\\clip.mp4'], 'clip.mp4'],
    [['/home/me/clip.mp4'], 'clip.mp4'],
    [['clip.mp4'], 'clip.mp4'],
    [['https://cdn.example/get?id=3&filename=a.png'], 'a.png'],
    [['https://cdn.example/get?id=3&FILENAME=a.png&filename=b.png'], 'a.png'],
    [['https://cdn.example/dl/x.bin?FileName=a.png'], 'x.bin?FileName=a.png'],
    [['https://cdn.example/dl/filename/x.bin'], 'x.bin'],
    [['https://cdn.example/get?name=v.mp4', 'name'], 'v.mp4'],
  ];
  for (const [args, want] of cases) assert.equal(CommonUtils.getFileNameFromPath(...args), want, String(args[0]));
});

test('removeExtension', () => {
  const cases = [
    ['clip.mp4', 'clip'],
    ['archive.tar.gz', 'archive.tar'],
    ['README', 'README'],
    ['.hidden', ''],
    [null, undefined],
  ];
  for (const [name, want] of cases) assert.equal(CommonUtils.removeExtension(name), want, String(name));
});

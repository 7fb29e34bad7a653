// The update screen's pure pieces: sizes for people, download percent, and
// the installer line for each way the host installs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatBytes, installerKey, percentOf } from '../src/editor/update/model.js';

test('byte counts read as people write them', () => {
  const cases = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [3 * 1024 * 1024, '3.00 MB'],
    [48.3 * 1024 * 1024, '48.3 MB'],
    [187 * 1024 * 1024, '187 MB'],
    [1.2 * 1024 ** 3, '1.20 GB'],
    [-1, ''],
    [NaN, ''],
  ];
  for (const [n, text] of cases) assert.equal(formatBytes(n), text, String(n));
});

test('percent of a download stays within 0..100 and is 0 without a total', () => {
  const cases = [
    [0, 100, 0],
    [50, 100, 50],
    [99.9, 100, 99],
    [100, 100, 100],
    [150, 100, 100],
    [10, 0, 0],
    [10, undefined, 0],
    [undefined, 100, 0],
  ];
  for (const [r, t, p] of cases) assert.equal(percentOf(r, t), p, `${r}/${t}`);
});

test('every install method has its line; an unknown one reads as the desktop installer', () => {
  assert.equal(installerKey('apt-get'), 'update_installer_apt-get');
  assert.equal(installerKey('pkexec'), 'update_installer_pkexec');
  assert.equal(installerKey('desktop'), 'update_installer_desktop');
  assert.equal(installerKey(undefined), 'update_installer_desktop');
});

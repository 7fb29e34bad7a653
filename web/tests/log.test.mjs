// The page's tagged logger: the tag leads every line, the level picks the
// console method, and further arguments (errors, objects) pass unchanged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLogger } from '../src/log.js';

test('lines carry the tag and go to the method of their level', (t) => {
  const seen = [];
  for (const method of ['debug', 'log', 'warn', 'error']) {
    t.mock.method(console, method, (...args) => seen.push([method, ...args]));
  }
  const log = createLogger('Editor');
  const e = new Error('boom');
  log.info('ready');
  log.warn('store theme:', e);
  log.error(e);
  log.debug('frame', 3);
  assert.deepEqual(seen, [
    ['log', '[Editor] ready'],
    ['warn', '[Editor] store theme:', e],
    ['error', '[Editor]', e],
    ['debug', '[Editor] frame', 3],
  ]);
});

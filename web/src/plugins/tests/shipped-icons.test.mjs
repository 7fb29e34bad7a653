// The shipped plug-ins carry every icon their manifests and the catalogue
// name (a missing one shows as an empty square in the tools area).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const pluginsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../plugins');
const catalogue = JSON.parse(fs.readFileSync(path.join(pluginsDir, 'plugins.json'), 'utf8'));

test('every icon a shipped plug-in names is in its folder, as a picture of its kind', () => {
  assert.ok(catalogue.length >= 4);
  for (const entry of catalogue) {
    const dir = path.join(pluginsDir, entry.package);
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'index.json'), 'utf8'));
    const named = [...Object.values(manifest.icon ?? {}), entry.icon.replace(`./assets/plugins/${entry.package}/`, '')];
    for (const rel of named) {
      const file = path.join(dir, rel);
      assert.ok(fs.existsSync(file), `${entry.package}: ${rel}`);
      const bytes = fs.readFileSync(file);
      if (rel.endsWith('.svg')) assert.match(bytes.toString('utf8'), /^<svg [^>]*xmlns="http:\/\/www\.w3\.org\/2000\/svg"[\s\S]*<\/svg>\s*$/, rel);
      else if (rel.endsWith('.jpg')) assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff], rel);
    }
  }
});

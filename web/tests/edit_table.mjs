// The one runner for tables of edits: each row [name, edit, check, prepare?]
// is applied to a fresh fixture, checked, then undone back to the exact
// earlier document and redone through the history.
import assert from 'node:assert/strict';
import { createHistory } from '../src/editor/timeline/history.js';

export function runEditTable(rows, fixture, snapshot) {
  for (const [name, edit, check, prepare] of rows) {
    const doc = fixture();
    prepare?.(doc);
    const before = snapshot(doc);
    const result = edit(doc);
    assert.ok(result, `${name}: edit refused`);
    const history = createHistory();
    history.run(doc, result.patch, name);
    check(doc);
    const after = snapshot(doc);
    history.undo(doc);
    assert.equal(snapshot(doc), before, `${name}: undo`);
    history.redo(doc);
    assert.equal(snapshot(doc), after, `${name}: redo`);
  }
}

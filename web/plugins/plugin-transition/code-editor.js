// The WGSL code editor: CodeMirror 6 with the npm WGSL language mode, a dark
// theme, Tab indenting by two spaces, the editor's eight fixed completions,
// and red marks over the lines a compile error names. The marks are line
// decorations in a state field, so they move with edits.
import { basicSetup } from 'codemirror';
import { EditorView, Decoration, keymap } from '@codemirror/view';
import { EditorState, RangeSetBuilder, StateEffect, StateField } from '@codemirror/state';
import { indentUnit } from '@codemirror/language';
import { indentWithTab } from '@codemirror/commands';
import { autocompletion } from '@codemirror/autocomplete';
import { oneDark } from '@codemirror/theme-one-dark';
import { wgsl } from '@iizukak/codemirror-lang-wgsl';

export const ERROR_LINE_CLASS = 'tr-error-line';

const COMPLETIONS = [
  { label: 'sample_a', type: 'function', apply: 'sample_a(in.local_uv)', detail: '采样 A 图' },
  { label: 'sample_b', type: 'function', apply: 'sample_b(in.local_uv)', detail: '采样 B 图' },
  { label: 'transition', type: 'namespace', detail: '转场参数' },
  { label: 'progress', type: 'property', detail: '进度 [0.0, 1.0]' },
  { label: 'local_uv', type: 'property', detail: 'UV [0.0, 1.0]' },
  { label: 'vec4<f32>', type: 'type' },
  { label: 'let', type: 'keyword' },
  { label: 'return', type: 'keyword' },
];

function fixedCompletions(context) {
  const word = context.matchBefore(/\w+/);
  if (!word && !context.explicit) return null;
  return { from: word ? word.from : context.pos, options: COMPLETIONS, validFor: /^\w*$/ };
}

const setErrorLines = StateEffect.define();
const errorMark = Decoration.line({ class: ERROR_LINE_CLASS });

function marksFor(doc, lines) {
  const clamped = [...new Set(lines.map((n) => Math.min(Math.max(1, Math.trunc(n)), doc.lines)))].sort((a, b) => a - b);
  const builder = new RangeSetBuilder();
  for (const n of clamped) {
    const { from } = doc.line(n);
    builder.add(from, from, errorMark);
  }
  return builder.finish();
}

const errorLineField = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(setErrorLines)) next = marksFor(tr.state.doc, effect.value);
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const look = EditorView.theme({
  '&': { height: '100%', fontSize: '13px' },
  '.cm-scroller': { fontFamily: '"JetBrains Mono", "DejaVu Sans Mono", monospace' },
  [`.${ERROR_LINE_CLASS}`]: { backgroundColor: 'rgba(255, 60, 60, 0.28)' },
}, { dark: true });

/**
 * @param parent   element the editor goes into
 * @param doc      initial text
 * @param onChange (text) => void after every change of the text
 */
export function createCodeEditor(parent, { doc, onChange }) {
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc,
      extensions: [
        basicSetup,
        keymap.of([indentWithTab]),
        EditorState.tabSize.of(2),
        indentUnit.of('  '),
        wgsl(),
        oneDark,
        look,
        autocompletion({ override: [fixedCompletions], activateOnTyping: true }),
        errorLineField,
        EditorView.updateListener.of((update) => {
          if (update.docChanged) onChange?.(update.state.doc.toString());
        }),
      ],
    }),
  });
  return {
    view,
    getText: () => view.state.doc.toString(),
    setText(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    },
    /** Marks exactly these 1-based lines (clamped to the document). */
    setErrorLines(lines) {
      view.dispatch({ effects: setErrorLines.of([...lines]) });
    },
    focus: () => view.focus(),
    destroy: () => view.destroy(),
  };
}

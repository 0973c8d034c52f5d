// The editor's text as a string, kept from edit to edit, and the changed
// ranges it reports between two strings it handed out: in jsdom with the
// real editor component, against the component's own text.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { EditorSelection } from '@codemirror/state';
import { undo } from '@codemirror/commands';
import { freshPage, setText, type } from './lib/editor-page.mjs';
import * as editorMod from '../../src/app/editor/editor.js';
import { composeRanges } from '../../src/app/editor/text-cache.js';
import { diffRange } from '../../src/app/render/text-diff.js';

const cmOf = () => editorMod.cm;
const truth = () => cmOf().state.doc.toString();

// Whether `r` describes the change from `a` to `b`.
function describes(r, a, b) {
  return a.slice(0, r.start) === b.slice(0, r.start) && a.slice(r.endA) === b.slice(r.endB)
    && r.start <= r.endA && r.start <= r.endB && r.endA - r.endB === a.length - b.length;
}

const base = Array.from({ length: 40 }, (_, i) => `line ${i} of the text`).join('\n');
const at = (needle) => truth().indexOf(needle);

// Each step changes the editor in one of the ways a user or the page does.
const steps = [
  ['type a letter', () => { cmOf().dispatch({ selection: { anchor: at('line 20') } }); type('x'); }],
  ['type a burst', () => { type('y'); type('z'); type('\n'); }],
  ['delete backwards', () => { const p = at('line 5 '); cmOf().dispatch({ changes: { from: p, to: p + 3 } }); }],
  ['two carets at once', () => {
    const v = cmOf();
    v.dispatch({ selection: EditorSelection.create([EditorSelection.cursor(at('line 2 ')), EditorSelection.cursor(at('line 30'))]) });
    v.dispatch(v.state.replaceSelection('#'));
  }],
  ['undo in the component', () => undo(cmOf())],
  ['paste many lines', () => { cmOf().dispatch({ selection: { anchor: 3 } }); type('a\nb\nc\n'.repeat(50)); }],
  ['write the whole text', () => setText(truth().replace('line 9 ', 'LINE NINE '))],
  // A new state (same configuration) without an update of the view.
  ['replace the state', () => cmOf().setState(cmOf().state.update({ changes: { from: 0, insert: 'new state\n' } }).state)],
  ['type after the new state', () => { cmOf().dispatch({ selection: { anchor: 0 } }); type('q'); }],
  ['clear everything', () => setText('')],
  ['type into the empty text', () => type('w')],
];

describe('the editor text kept from edit to edit', () => {
  test('after every kind of edit, value equals the component text and the change between reads is right', () => {
    const { ed } = freshPage();
    setText(base);
    let prev = ed.value;
    for (const [name, step] of steps) {
      step();
      const now = ed.value;
      assert.equal(now, truth(), name);
      assert.equal(ed.value, now, `${name}: a second read`);
      const r = ed.changeBetween(prev, now);
      if (r) assert.ok(describes(r, prev, now), `${name}: ${JSON.stringify(r)}`);
      else assert.equal(name, 'replace the state', `${name}: the change is known`);
      prev = now;
    }
  });

  test('a reader that skipped several edits gets their combined change; unknown strings get none', () => {
    const { ed } = freshPage();
    setText(base);
    const first = ed.value;
    cmOf().dispatch({ selection: { anchor: at('line 30') } });
    type('A');
    const mid = ed.value;
    cmOf().dispatch({ selection: { anchor: at('line 3 ') } });
    type('B');
    cmOf().dispatch({ changes: { from: at('line 35'), to: at('line 36') } });
    const last = ed.value;
    for (const [a, b] of [[first, last], [mid, last], [first, mid]]) {
      const r = ed.changeBetween(a, b);
      assert.ok(r && describes(r, a, b), JSON.stringify(r));
    }
    assert.deepEqual(ed.changeBetween(last, last), { start: last.length, endA: last.length, endB: last.length });
    // Not strings the editor gave out, or the wrong way round.
    assert.equal(ed.changeBetween('elsewhere', last), null);
    assert.equal(ed.changeBetween(last, first), null);
  });

  test('composed ranges describe two successive changes', () => {
    const cases = [
      // [a, b, c]: two edits, far apart, overlapping, the second inside the first's insert.
      ['0123456789', '01X23456789', '01X234567Y89'],
      ['0123456789', '0123456', 'Q0123456'],
      ['0123456789', '01abcdef6789', '01abXXef6789'],
      ['0123456789', '0189', '01Z89'],
      ['', 'abc', 'ab'],
    ];
    for (const [a, b, c] of cases) {
      const r = composeRanges(diffRange(a, b), diffRange(b, c));
      assert.ok(describes(r, a, c), `${a} -> ${b} -> ${c}: ${JSON.stringify(r)}`);
    }
  });
});

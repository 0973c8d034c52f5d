// The word diff, the routing of a reply, and the edit requests an AI panel
// sends back, applied in the real editor (jsdom) as one undo step.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, freshPage, setText } from './lib/editor-page.mjs';
import { aiDiff, diffOps, diffTokens, DIFF_MAX_CELLS } from '../../src/app/ai/diff.js';
import { applyEditRequest, editTextOf, parseEditRequest, routeOf } from '../../src/app/ai/edits.js';
import * as undo from '../../src/app/editor/undo.js';
import { initEditing } from '../../src/app/editor/commands.js';

describe('the word diff', () => {
  test('tokens: white space runs, ASCII words, single CJK characters, single code points', () => {
    assert.deepEqual(diffTokens('Hi  you2,你好！😀é'), ['Hi', '  ', 'you2', ',', '你', '好', '！', '😀', 'é']);
  });

  const cases = [
    ['Hello world', 'Hello brave world', 'Hello <ins>brave</ins><ins> </ins>world'],
    ['你好', '你们好', '你<ins>们</ins>好'],
    ['a b', 'a c', 'a <del>b</del><ins>c</ins>'],
    ['', 'new', '<ins>new</ins>'],
    ['old', '', '<del>old</del>'],
    ['<b>&', '<i>&', '&lt;<del>b</del><ins>i</ins>&gt;&amp;'],
    ['same text', 'same text', 'same text'],
  ];
  for (const [a, b, want] of cases) {
    test(`${JSON.stringify(a)} → ${JSON.stringify(b)}`, () => assert.equal(aiDiff(a, b), want));
  }

  test('a long passage with one sentence changed stays whole and small', () => {
    const words = Array.from({ length: 2000 }, (_, i) => `w${i}`).join(' ');
    const changed = words.replace('w1000 w1001', 'CHANGED here');
    const ops = diffOps(words, changed);
    assert.deepEqual(ops.filter(([op]) => op !== '=').map(([op, tok]) => op + tok),
      ['-w1000', '+CHANGED', '-w1001', '+here']);
    assert.equal(ops.filter(([op]) => op !== '+').map(([, tok]) => tok).join(''), words);
    assert.equal(ops.filter(([op]) => op !== '-').map(([, tok]) => tok).join(''), changed);
  });

  test('beyond the table bound the new text shows as plain text', () => {
    const side = Math.ceil(Math.sqrt(DIFF_MAX_CELLS)) + 2;
    const a = Array.from({ length: side }, (_, i) => `a${i}`).join(',');
    const b = Array.from({ length: side }, (_, i) => `b${i}`).join('<');
    assert.equal(diffOps(a, b), null);
    assert.equal(aiDiff(a, b), b.replace(/</g, '&lt;'));
  });
});

describe('routing a reply', () => {
  test('edit, answer or not yet known', () => {
    const cases = [
      ['', 'unknown'], ['E', 'unknown'], ['EDIT', 'unknown'], ['EDIT:', 'edit'], ['EDIT:\nNew', 'edit'],
      ['ED GE', 'chat'], ['EDGE', 'chat'], [' EDIT:x', 'chat'], ['edit:x', 'chat'], ['Hello', 'chat'],
    ];
    for (const [acc, want] of cases) assert.equal(routeOf(acc), want, acc);
    assert.equal(editTextOf('EDIT:\nNew text'), 'New text');
    assert.equal(editTextOf('EDIT:New text'), 'New text');
    assert.equal(editTextOf('EDIT:\n\nTwo'), '\nTwo');
  });
});

describe('edit requests from a panel', () => {
  let ed;
  beforeEach(() => {
    mock.timers.enable({ apis: ['setTimeout'] });
    ({ ed } = freshPage());
    initEditing();
  });
  afterEach(() => endPage(mock.timers));

  const J = JSON.stringify;
  const cases = [
    { name: 'apply 5 to 9', req: J({ kind: 'apply', start: 5, end: 9, newText: 'XY' }), text: '01234XY9abc', sel: [5, 7] },
    { name: 'apply with the passage echoed', req: J({ kind: 'apply', start: 5, end: 9, newText: 'XY', passage: '5678', tabId: 1 }), text: '01234XY9abc', sel: [5, 7] },
    { name: 'insert', req: J({ kind: 'insert', pos: 3, text: '+' }), text: '012+3456789abc', sel: [3, 4] },
    { name: 'insert past the end appends', req: J({ kind: 'insert', pos: 999, text: '!' }), text: '0123456789abc!', sel: [13, 14] },
    { name: 'apply past the end acts as the end', req: J({ kind: 'apply', start: 10, end: 999, newText: 'Z' }), text: '0123456789Z', sel: [10, 11] },
    { name: 'apply with a missing new text deletes', req: J({ kind: 'apply', start: 0, end: 10 }), text: 'abc', sel: [0, 0] },
    { name: 'the passage no longer there', req: J({ kind: 'apply', start: 5, end: 9, newText: 'XY', passage: 'gone' }), text: null },
    { name: 'a tab that is gone', req: J({ kind: 'apply', start: 0, end: 1, newText: 'X', tabId: 42 }), text: null },
    { name: 'unknown kind', req: J({ kind: 'replace', start: 0, end: 1, newText: 'X' }), text: null },
    { name: 'string offsets', req: J({ kind: 'apply', start: '5', end: 9, newText: 'X' }), text: null },
    { name: 'start after end', req: J({ kind: 'apply', start: 9, end: 5, newText: 'X' }), text: null },
    { name: 'negative', req: J({ kind: 'insert', pos: -1, text: 'X' }), text: null },
    { name: 'fractional', req: J({ kind: 'insert', pos: 1.5, text: 'X' }), text: null },
    { name: 'not an object', req: J(['apply', 0, 1]), text: null },
    { name: 'not JSON', req: '{kind:apply', text: null },
    { name: 'not a string', req: { kind: 'insert', pos: 0, text: 'X' }, text: null },
  ];
  for (const c of cases) {
    test(c.name, () => {
      setText('0123456789abc');
      undo.resetUndo();
      const before = undo.undoStack.length;
      const applied = applyEditRequest(c.req);
      if (c.text === null) {
        assert.equal(applied, false);
        assert.equal(ed.value, '0123456789abc');
        assert.equal(undo.undoStack.length, before);
        return;
      }
      assert.equal(applied, true);
      assert.equal(ed.value, c.text);
      assert.deepEqual([ed.selectionStart, ed.selectionEnd], c.sel);
      assert.equal(undo.undoStack.length, before + 1, 'one undo step');
      undo.doUndo();
      assert.equal(ed.value, '0123456789abc');
    });
  }

  test('the reader keeps whole, ordered offsets only', () => {
    assert.deepEqual(parseEditRequest(JSON.stringify({ kind: 'insert', pos: 2, text: 'x', passage: 'ignored' })),
      { start: 2, end: 2, text: 'x', tabId: null, passage: null });
    assert.equal(parseEditRequest(JSON.stringify({ kind: 'apply', start: 0, end: Infinity })), null);
    assert.equal(parseEditRequest('null'), null);
  });
});

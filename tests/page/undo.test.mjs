import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, freshPage, setText, type } from './lib/editor-page.mjs';
import * as undo from '../../src/app/editor/undo.js';
import { initEditing, MD } from '../../src/app/editor/commands.js';

const { doUndo, doRedo, resetUndo, recordEdit, trimUndoBytes, UNDO_BYTE_BUDGET } = undo;
let ed;

beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  ({ ed } = freshPage());
  initEditing();
});
afterEach(() => endPage(mock.timers));

/** Types each string as its own keystroke, `gap` ms apart. */
function typeKeys(keys, gap = 50) {
  for (const k of keys) {
    type(k);
    mock.timers.tick(gap);
  }
}

describe('coalescing', () => {
  test('a burst of typing is one step and undo removes all of it', () => {
    typeKeys(['a', 'b', 'c']);
    mock.timers.tick(300);
    assert.equal(undo.undoStack.length, 1);
    doUndo();
    assert.equal(ed.value, '');
  });

  test('a pause of half a second splits the typing into two steps', () => {
    typeKeys(['a']);
    mock.timers.tick(500);
    typeKeys(['b']);
    mock.timers.tick(500);
    doUndo();
    assert.equal(ed.value, 'a');
    doUndo();
    assert.equal(ed.value, '');
  });

  test('undo while the burst is still pending undoes that burst, not the one before', () => {
    typeKeys(['a'], 0);
    mock.timers.tick(300);
    typeKeys(['b'], 0);          // timer still armed
    doUndo();
    assert.equal(ed.value, 'a');
    doUndo();
    assert.equal(ed.value, '');
    doRedo();
    doRedo();
    assert.equal(ed.value, 'ab');
  });

  test('undo restores the selection the snapshot had', () => {
    setText('hello world', 0, 0);
    resetUndo();
    ed.setSelectionRange(6, 11);
    MD.bold();
    assert.equal(ed.value, 'hello **world**');
    doUndo();
    assert.equal(ed.value, 'hello world');
    assert.deepEqual([ed.selectionStart, ed.selectionEnd], [6, 11]);
  });

  test('a formatting command right after typing keeps the typed burst as its own step', () => {
    typeKeys(['x', 'y'], 10);    // pending when bold runs
    ed.setSelectionRange(0, 2);
    MD.bold();
    assert.equal(ed.value, '**xy**');
    doUndo();
    assert.equal(ed.value, 'xy');
    doUndo();
    assert.equal(ed.value, '');
  });

  test('a new step empties the redo list', () => {
    typeKeys(['a']);
    mock.timers.tick(300);
    typeKeys(['b']);
    mock.timers.tick(300);
    doUndo();
    assert.equal(undo.redoStack.length, 1);
    typeKeys(['c']);
    mock.timers.tick(300);
    assert.equal(undo.redoStack.length, 0);
    doRedo();
    assert.equal(ed.value, 'ac');
  });

  test('undo and redo with empty lists change nothing', () => {
    setText('keep', 2, 2);
    resetUndo();
    let inputs = 0;
    ed.addEventListener('input', () => inputs++);
    doUndo();
    doRedo();
    assert.equal(ed.value, 'keep');
    assert.equal(inputs, 0);
  });

  test('after reset the first undo cannot empty the loaded text', () => {
    ed.value = 'loaded text';   // a load fires input and arms the timer
    resetUndo();
    mock.timers.tick(300);
    doUndo();
    assert.equal(ed.value, 'loaded text');
    assert.equal(undo.undoStack.length, 0);
  });
});

describe('where undo and redo put the caret', () => {
  // A text loaded as a file is: its snapshot has the selection 0..0.
  const LONG = Array.from({ length: 400 }, (_, i) => `line ${i + 1}`).join('\n');
  const at = (line) => LONG.indexOf(`line ${line}\n`);
  const cases = [
    {
      name: 'an edit far from the start of a loaded file',
      text: LONG, edit: () => { ed.setSelectionRange(at(355) + 4); typeKeys(['X', 'Y']); },
      undo: [at(355) + 4, at(355) + 4], redo: [at(355) + 6, at(355) + 6],
    },
    {
      name: 'an edit at the very start',
      text: 'abc\ndef', sel: 5, edit: () => { ed.setSelectionRange(0); typeKeys(['#', ' ']); },
      undo: [0, 0], redo: [2, 2],
    },
    {
      name: 'an edit at the very end',
      text: 'abc\ndef', edit: () => { ed.setSelectionRange(7); typeKeys(['!']); },
      undo: [7, 7], redo: [8, 8],
    },
    {
      name: 'a deletion far down: the deleted lines come back selected',
      text: LONG, edit: () => { ed.setSelectionRange(at(300), at(302)); typeKeys(['']); },
      undo: [at(300), at(302)], redo: [at(300), at(300)],
    },
    {
      name: 'a text written by a replace far from the caret',
      text: LONG, edit: () => { ed.value = LONG.replace('line 390', 'LINE 390'); },
      undo: [at(390) + 4, at(390) + 4], redo: [at(390) + 4, at(390) + 4],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      setText(c.text, c.sel ?? 0);
      resetUndo();
      c.edit();
      mock.timers.tick(300);
      const edited = ed.value;
      doUndo();
      assert.equal(ed.value, c.text);
      assert.deepEqual([ed.selectionStart, ed.selectionEnd], c.undo, 'after undo');
      doRedo();
      assert.equal(ed.value, edited);
      assert.deepEqual([ed.selectionStart, ed.selectionEnd], c.redo, 'after redo');
    });
  }

  test('the next key after undo lands where the undone edit was', () => {
    setText(LONG);
    resetUndo();
    ed.setSelectionRange(at(355));
    typeKeys(['X']);
    mock.timers.tick(300);
    doUndo();
    type('Z');
    assert.equal(ed.value.slice(at(355) - 1, at(355) + 7), '\nZline 3');
  });

  test('a stored selection inside the changed range is restored as it was', () => {
    setText('one two three\n' + LONG, 4, 7);
    resetUndo();
    MD.code();
    assert.ok(ed.value.startsWith('one `two` three'));
    doUndo();
    assert.deepEqual([ed.selectionStart, ed.selectionEnd], [4, 7]);
  });

  test('the changed range is found by common prefix and suffix', () => {
    const cases = [
      ['a\nbcXYdef', { v: 'a\nbcdef', s: 0, e: 0 }, [4, 4]],
      ['a\nbcdef', { v: 'a\nbcXYdef', s: 0, e: 0 }, [6, 6]],
      ['a\nbcdef', { v: 'a\nbcXYdef', s: 3, e: 6 }, [3, 6]],
      ['a\nbcdef\nz', { v: 'a\nbcXYdef\nz', s: 3, e: 11 }, [6, 6]],
      // Same line as the change: a command's own selection stays.
      ['## pre sel post', { v: 'pre sel post', s: 4, e: 7 }, [4, 7]],
      ['x\n## pre', { v: 'x\npre', s: 0, e: 1 }, [2, 2]],
      ['same', { v: 'same', s: 1, e: 3 }, [1, 3]],
      // An end of 0 means the caret alone at the start.
      ['ab', { v: 'abc', s: 2, e: 0 }, [2, 2]],
    ];
    for (const [from, snap, want] of cases) {
      const { s, e } = undo.restoredSelection(from, snap);
      assert.deepEqual([s, e], want, `${JSON.stringify(from)} -> ${JSON.stringify(snap)}`);
    }
  });
});

describe('limits', () => {
  test('after 501 steps the oldest state cannot be reached any more', () => {
    for (let i = 1; i <= 501; i++) {
      ed.value = 'v' + i;
      mock.timers.tick(250);
    }
    assert.equal(undo.undoStack.length, 500);
    for (let i = 0; i < 600; i++) doUndo();
    assert.equal(ed.value, 'v1');
  });

  test('a 30-million-character document keeps only one snapshot', () => {
    const big = 'x'.repeat(30_000_000);
    ed.value = big;
    mock.timers.tick(250);
    ed.value = big + 'y';
    mock.timers.tick(250);
    ed.value = big + 'yz';
    mock.timers.tick(250);
    assert.equal(undo.undoStack.length, 1);
    assert.equal(undo.undoStack[0].v, big + 'y');
  });

  const budgetCases = [
    { name: 'under budget keeps all', lens: [10, 20, 30], kept: [10, 20, 30] },
    { name: 'over budget drops oldest first', lens: [UNDO_BYTE_BUDGET / 2, UNDO_BYTE_BUDGET / 2, 5], kept: [UNDO_BYTE_BUDGET / 2, 5] },
    { name: 'exactly the budget is kept', lens: [UNDO_BYTE_BUDGET - 1, 1], kept: [UNDO_BYTE_BUDGET - 1, 1] },
    { name: 'one oversized snapshot always stays', lens: [UNDO_BYTE_BUDGET + 1], kept: [UNDO_BYTE_BUDGET + 1] },
    { name: 'oversized newest pushes out everything else', lens: [3, 4, UNDO_BYTE_BUDGET + 1], kept: [UNDO_BYTE_BUDGET + 1] },
  ];
  for (const c of budgetCases) {
    test(`trimUndoBytes: ${c.name}`, () => {
      const list = c.lens.map((n) => ({ v: 'a'.repeat(n), s: 0, e: 0 }));
      trimUndoBytes(list);
      assert.deepEqual(list.map((x) => x.v.length), c.kept);
    });
  }
});

describe('recording an edit made elsewhere', () => {
  test('is exactly one step, selects the inserted text, and the later timer adds nothing', () => {
    setText('Hello world', 0, 0);
    resetUndo();
    doRedo();
    recordEdit(6, 11, 'there');
    assert.equal(ed.value, 'Hello there');
    assert.deepEqual([ed.selectionStart, ed.selectionEnd], [6, 11]);
    mock.timers.tick(1000);
    assert.equal(undo.undoStack.length, 1);
    assert.equal(undo.redoStack.length, 0);
    doUndo();
    assert.equal(ed.value, 'Hello world');
    assert.deepEqual([ed.selectionStart, ed.selectionEnd], [6, 11]);
    doRedo();
    assert.equal(ed.value, 'Hello there');
  });

  test('a burst typed just before stays its own step', () => {
    typeKeys(['a', 'b'], 10);
    recordEdit(2, 2, '!');
    doUndo();
    assert.equal(ed.value, 'ab');
    doUndo();
    assert.equal(ed.value, '');
  });

  test('empties the redo list and clamps a range outside the text', () => {
    typeKeys(['q']);
    mock.timers.tick(300);
    doUndo();
    assert.equal(undo.redoStack.length, 1);
    setText('abc', 0, 0);
    resetUndo();
    recordEdit(1, 99, 'Z');
    assert.equal(ed.value, 'aZ');
    assert.equal(undo.redoStack.length, 0);
  });
});

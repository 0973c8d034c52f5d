import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, fakeBridge, freshPage, press, recorder, setText, type } from './lib/editor-page.mjs';
import * as undo from '../../src/app/editor/undo.js';
import { MD, COLORS, applyColor, initEditing, runMd } from '../../src/app/editor/commands.js';
import { hooks, state } from '../../src/app/shell/state.js';
import { initBridge } from '../../src/app/shell/bridge.js';
import { setCurLang } from '../../src/app/i18n/i18n.js';
import { handleMenu } from '../../src/app/window/actions.js';

let page;
let ed;
let rec;

beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  rec = recorder();
  page = freshPage({ hooks: { ...rec.hooks(['scheduleRender', 'markDirty', 'pickImage', 'saveFile', 'openSearch']), handleMenu } });
  ed = page.ed;
  initEditing();
});
afterEach(() => endPage(mock.timers));

/** Loads `text` with the selection marked by "[" and "]" (or a lone "|" for a cursor). */
function setUp(marked) {
  const s = marked.indexOf('[') >= 0 ? marked.indexOf('[') : marked.indexOf('|');
  const plain = marked.replace(/[[\]|]/g, '');
  const e = marked.indexOf(']') >= 0 ? marked.indexOf(']') - 1 : s;
  setText(plain, s, e);
  undo.resetUndo();
  rec.calls.length = 0;
}

/** The editor's text with its selection marked the same way. */
function marked() {
  const v = ed.value;
  const { selectionStart: s, selectionEnd: e } = ed;
  return s === e ? v.slice(0, s) + '|' + v.slice(s) : v.slice(0, s) + '[' + v.slice(s, e) + ']' + v.slice(e);
}

const TABLE = '| 列1 | 列2 | 列3 |\n| --- | --- | --- |\n| A | B | C |\n| D | E | F |\n';

describe('the formatting table', () => {
  const cases = [
    ['bold', 'ab|cd', 'ab**[加粗文本]**cd'],
    ['bold', 'x[ word ]y', 'x **[word]** y'],
    ['bold', 'x[   ]y', 'x   **[加粗文本]**y'],
    ['italic', '[it]', '*[it]*'],
    ['strike', '[gone]', '~~[gone]~~'],
    ['strike', '|', '~~[删除线]~~'],
    ['code', 'run [ls] now', 'run `[ls]` now'],
    ['code', '|', '`[code]`'],
    ['link', '[site]', '[[site]](https://)'],
    ['link', 'a |', 'a [[链接文字]](https://)'],
    ['h1', 'a\nb[c]d', 'a\n# b|cd'],
    ['h2', '## ti|tle', '## ## ti|tle'],
    ['h3', '|x', '### |x'],
    ['h1', '|\nnext', '# |\nnext'],
    ['quote', 'one\n[two\nthree]', 'one\n> |two\nthree'],
    ['ul', 'it|em', '- it|em'],
    ['ol', 'it|em', '1. it|em'],
    ['task', 'do| it', '- [ ] do| it'],
    ['table', 'ab|', 'ab\n|\n' + TABLE],
    ['table', '|', '|\n' + TABLE],
    ['table', 'ab\n|', 'ab\n|\n' + TABLE],
    ['formula', 'x|', 'x\n\n$$\nE| = mc^2\n$$\n'],
    ['hr', 'ab[cd]', 'ab\n|\n---\n\ncd'],
    // A block at the start of a line of text never takes that line in.
    ['table', '|cd\nef', '|\n' + TABLE + '\ncd\nef'],
    ['formula', 'x\n|cd', 'x\n\n$$\nE| = mc^2\n$$\n\ncd'],
    ['hr', '|cd', '|\n---\n\ncd'],
    ['table', 'ab|\ncd', 'ab\n|\n' + TABLE + '\ncd'],
  ];
  for (const [key, input, output] of cases) {
    test(`${key}: ${JSON.stringify(input)} -> ${JSON.stringify(output)}`, () => {
      setUp(input);
      MD[key]();
      assert.equal(marked(), output);
    });
  }

  test('each command is one undo step that restores text and selection, and renders', () => {
    for (const key of ['bold', 'h2', 'table']) {
      setUp('pre [sel] post');
      MD[key]();
      mock.timers.tick(1000);
      assert.equal(undo.undoStack.length, 1, key);
      undo.doUndo();
      assert.equal(marked(), 'pre [sel] post', key);
    }
    assert.ok(rec.calls.some(([n]) => n === 'scheduleRender'));
  });

  test('image goes to the image picker and leaves the text alone', () => {
    setUp('a|b');
    MD.image();
    assert.deepEqual(rec.calls.filter(([n]) => n === 'pickImage'), [['pickImage']]);
    assert.equal(marked(), 'a|b');
  });
});

describe('text colour', () => {
  test('a valid colour wraps the selection in a span', () => {
    for (const c of ['#abc', '#A1B2C3', '#a1b2c3d4']) {
      setUp('[red]');
      applyColor(c);
      assert.equal(marked(), `<span style="color: ${c};">[red]</span>`);
    }
  });

  test('anything but # with 3 to 8 hex digits is ignored', () => {
    for (const c of ['red', '#12', '#123456789', '#abz', 'abc', '#abc;" onclick="x', '', 42, null, undefined, {}]) {
      setUp('[keep]');
      applyColor(c);
      assert.equal(marked(), '[keep]', String(c));
      assert.equal(undo.undoStack.length, 0);
    }
  });

  test('an empty selection gets the placeholder of the current language', () => {
    for (const [lang, text] of [['zh', '彩色文字'], ['en', 'colored text'], ['mn', 'өнгөт бичвэр']]) {
      setCurLang(lang);
      setUp('|');
      applyColor('#e03131');
      assert.equal(marked(), `<span style="color: #e03131;">[${text}]</span>`);
    }
  });

  test('the palette: twelve swatches; button toggles; swatch applies and closes; outside click and bib pop-up', () => {
    const { doc } = page;
    const pop = doc.getElementById('color-pop');
    const btn = doc.getElementById('color-btn');
    const sws = [...pop.querySelectorAll('.color-sw')];
    assert.deepEqual(sws.map((b) => b.dataset.color), COLORS);
    assert.deepEqual(sws.map((b) => b.getAttribute('aria-label')), COLORS);
    assert.ok(pop.hidden);
    doc.getElementById('bib-pop').hidden = false;
    setUp('[t]');
    btn.click();
    assert.equal(pop.hidden, false);
    assert.equal(doc.getElementById('bib-pop').hidden, true);
    btn.click();
    assert.equal(pop.hidden, true);
    btn.click();
    sws[5].click();
    assert.equal(pop.hidden, true);
    assert.equal(marked(), '<span style="color: #1971c2;">[t]</span>');
    btn.click();
    pop.click();                       // inside the pop-up, not a swatch
    assert.equal(pop.hidden, false);
    doc.getElementById('preview').click();
    assert.equal(pop.hidden, true);
  });
});

test('with no tab open, formatting and colours write nothing into the hidden editor', () => {
  setUp('a|b');
  const saved = { tabs: state.tabs, activeId: state.activeId };
  state.activeId = null;
  try {
    assert.equal(runMd('bold'), false);
    applyColor('#e03131');
    assert.equal(marked(), 'a|b');
  } finally {
    Object.assign(state, saved);
  }
});

describe('editor keys', () => {
  test('Tab with any modifiers replaces the selection by two spaces', () => {
    // WebKitGTK reports Shift+Tab as an unidentified key with the Tab code.
    for (const mods of [{}, { shiftKey: true }, { ctrlKey: true }, { key: 'Unidentified', shiftKey: true }]) {
      setUp('a[bc]d');
      const ev = press(ed, { key: 'Tab', code: 'Tab', ...mods });
      assert.ok(ev.defaultPrevented);
      assert.equal(marked(), 'a  |d');
    }
  });

  const undoKeys = [
    { name: 'Ctrl+Z undoes', init: { key: 'z', code: 'KeyZ', ctrlKey: true }, want: 'undo' },
    { name: 'Cmd+Z undoes', init: { key: 'z', code: 'KeyZ', metaKey: true }, want: 'undo' },
    { name: 'Ctrl+Z on a Cyrillic layout undoes', init: { key: 'я', code: 'KeyZ', ctrlKey: true }, want: 'undo' },
    { name: 'Ctrl+Y redoes', init: { key: 'y', code: 'KeyY', ctrlKey: true }, want: 'redo' },
    { name: 'Ctrl+Shift+Z redoes', init: { key: 'Z', code: 'KeyZ', ctrlKey: true, shiftKey: true }, want: 'redo' },
    { name: 'Z without Ctrl types', init: { key: 'z', code: 'KeyZ' }, want: 'none' },
    { name: 'Ctrl+Alt+Z is not undo', init: { key: 'z', code: 'KeyZ', ctrlKey: true, altKey: true }, want: 'none' },
  ];
  for (const c of undoKeys) {
    test(c.name, () => {
      type('a');
      mock.timers.tick(300);
      type('b');
      mock.timers.tick(300);
      undo.doUndo();                    // text "a", one step each way
      const ev = press(ed, c.init);
      const want = { undo: '', redo: 'ab', none: 'a' }[c.want];
      assert.equal(ed.value, want);
      assert.equal(ev.defaultPrevented, c.want !== 'none');
    });
  }

  test("the browser's undo and redo requests (the Edit menu) reach the page undo, not the component's", () => {
    type('a');
    mock.timers.tick(300);
    type('b');
    mock.timers.tick(300);
    const request = (inputType) => {
      const ev = new page.win.InputEvent('beforeinput', { inputType, bubbles: true, cancelable: true });
      page.doc.querySelector('.cm-content').dispatchEvent(ev);
      return ev;
    };
    assert.ok(request('historyUndo').defaultPrevented);
    assert.equal(ed.value, 'a');
    request('historyRedo');
    assert.equal(ed.value, 'ab');
    assert.equal(request('insertText').defaultPrevented, false);
  });

  test('without the bridge the editor serves the command letters itself; with it, not', () => {
    setUp('[w]');
    const ev = press(ed, { key: 'b', code: 'KeyB', ctrlKey: true });
    assert.ok(ev.defaultPrevented);
    assert.equal(marked(), '**[w]**');
    press(ed, { key: 's', code: 'KeyS', ctrlKey: true });
    press(ed, { key: 'а', code: 'KeyF', ctrlKey: true });
    assert.deepEqual(rec.calls.filter(([n]) => n !== 'scheduleRender' && n !== 'markDirty'),
      [['saveFile'], ['openSearch', false]]);
    page.win.__NUBO__ = fakeBridge();
    initBridge(page.win);
    setUp('[w]');
    const ev2 = press(ed, { key: 'b', code: 'KeyB', ctrlKey: true });
    assert.equal(ev2.defaultPrevented, false);
    assert.equal(marked(), '[w]');
  });

  test('every change of the text renders, marks the tab and arms the undo timer', () => {
    type('x');
    assert.deepEqual(rec.calls, [['scheduleRender'], ['markDirty']]);
    assert.ok(undo.undoPending());
  });

  test('a key release refreshes the cursor readout', () => {
    setText('ab\ncde', 5, 5);
    ed.dispatchEvent(new page.win.KeyboardEvent('keyup', { key: 'ArrowRight' }));
    assert.equal(page.doc.getElementById('s-cursor').textContent, '行 2, 列 3');
  });
});

describe('status bar readouts', () => {
  const words = [
    ['', 0], ['hello world', 2], ['中文字', 3], ['中文abc', 3], ['snake_case x2 ++ --', 2],
    ['é café', 1], ['a\u9fa6b', 2], ['一\u4e00z9', 3],
  ];
  for (const [text, n] of words) {
    test(`word count of ${JSON.stringify(text)} is ${n}`, async () => {
      const { updateStats } = await import('../../src/app/editor/stats.js');
      setText(text);
      updateStats();
      assert.equal(page.doc.getElementById('wc').textContent, `${n} 词`);
    });
  }

  test('an unchanged word count and path are not written again; a changed count is', async () => {
    const { updateStats } = await import('../../src/app/editor/stats.js');
    setText('one two');
    updateStats();
    const [wc, sp] = ['wc', 's-path'].map((id) => page.doc.getElementById(id));
    const nodes = [wc.firstChild, sp.firstChild];
    setText('one twox');
    updateStats();
    assert.ok(nodes[0] && wc.firstChild === nodes[0] && sp.firstChild === nodes[1], 'the same text nodes');
    setText('one two x');
    updateStats();
    assert.notEqual(wc.firstChild, nodes[0]);
    assert.equal(wc.textContent, '3 词');
  });

  const cursor = [
    ['', 0, '行 1, 列 1'], ['abc', 3, '行 1, 列 4'], ['a\nb', 2, '行 2, 列 1'],
    ['a\n\n\nxy', 5, '行 4, 列 2'], ['\n', 0, '行 1, 列 1'], ['\n', 1, '行 2, 列 1'],
  ];
  for (const [text, p, want] of cursor) {
    test(`cursor at ${p} of ${JSON.stringify(text)} reads ${want}`, async () => {
      const { updateCursor } = await import('../../src/app/editor/stats.js');
      setText(text, p, p);
      updateCursor();
      assert.equal(page.doc.getElementById('s-cursor').textContent, want);
    });
  }

  test('the word count kept across edits of a long text equals a count of the whole text', async () => {
    const { updateStats, countWords } = await import('../../src/app/editor/stats.js');
    const line = (i) => (i % 3 ? `word${i} 中文 more_words ${i}` : '');
    setText(Array.from({ length: 3000 }, (_, i) => line(i)).join('\n'));
    const wc = () => Number.parseInt(page.doc.getElementById('wc').textContent, 10);
    updateStats();
    assert.equal(wc(), countWords(ed.value));
    // Joining two lines makes one word of two; splitting one makes two.
    for (const [at, del, ins] of [[2000, 1, ''], [40000, 0, '\n'], [5, 0, '字x'], [60000, 300, 'y'], [0, 0, 'z\n\n']]) {
      const v = ed.value;
      const p = Math.min(at, v.length);
      const nl = v.indexOf('\n', p);
      const from = del === 1 && nl >= 0 ? nl : p;
      setText(v.slice(0, from) + ins + v.slice(from + del));
      updateStats();
      assert.equal(wc(), countWords(ed.value), `after an edit at ${from}`);
    }
  });

  test('the readout follows every selection change: a command, undo, redo, a click moved by code', () => {
    const cur = () => page.doc.getElementById('s-cursor').textContent;
    setUp('abc\n[def]\nxyz');
    assert.equal(cur(), '行 2, 列 1');
    MD.bold();
    assert.equal(cur(), '行 2, 列 3');
    MD.h1();
    assert.equal(cur(), '行 2, 列 5');
    undo.doUndo();
    assert.equal(cur(), '行 2, 列 3');
    undo.doRedo();
    assert.equal(cur(), '行 2, 列 5');
    ed.setSelectionRange(14);
    assert.equal(cur(), '行 3, 列 1');
  });

  test('the path shows the path, else the name, else the untitled text; nothing with no tab', async () => {
    const { updateStats } = await import('../../src/app/editor/stats.js');
    const sp = page.doc.getElementById('s-path');
    for (const [tab, want] of [[{ id: 1, path: '/d/a.md', name: 'a.md' }, '/d/a.md'],
      [{ id: 1, path: '', name: 'b.md' }, 'b.md'], [{ id: 1, path: '', name: '' }, '未命名.md'], [null, '']]) {
      page.state.tabs = tab ? [tab] : [];
      updateStats();
      assert.deepEqual([sp.textContent, sp.title], [want, want]);
    }
  });
});

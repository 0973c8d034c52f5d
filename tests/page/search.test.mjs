import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshPage, setText } from './lib/editor-page.mjs';
import * as S from '../../src/app/search/search.js';
import * as editorMod from '../../src/app/editor/editor.js';
import { doUndo, resetUndo, undoStack } from '../../src/app/editor/undo.js';
import { hooks } from '../../src/app/shell/state.js';

let page;
const $ = (id) => page.doc.getElementById(id);
const count = () => $('search-count').textContent;
const sel = () => [page.ed.selectionStart, page.ed.selectionEnd];
const editorMarks = () => editorMod.cm.state.field(editorMod.searchMarkField);
const tick = () => new Promise((r) => setTimeout(r, 0));

function open(q, withReplace = false) {
  S.initSearch();
  S.openSearch(withReplace);
  $('search-input').value = q;
}
const key = (el, k, shiftKey = false) => el.dispatchEvent(new page.win.KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true, cancelable: true }));

beforeEach(() => {
  page = freshPage();
});

describe('finding and stepping', () => {
  // text, query, selection before, steps (1 / -1), expected current start and counter after each
  const rows = [
    ['aa in aaaa: two matches, at 0 and 2', 'aaaa', 'aa', [0, 0], [1, 1, 1], [[0, '1/2'], [2, '2/2'], [0, '1/2']]],
    ['Word does not find word', 'word word', 'Word', [0, 0], [1], [[null, '0/0']]],
    ['forward wraps after the last match', 'x a x a x', 'x', [9, 9], [1], [[0, '1/3']]],
    ['backward wraps before the first', 'x a x a x', 'x', [0, 0], [-1], [[8, '3/3']]],
    ['backward steps', 'x a x a x', 'x', [5, 5], [-1, -1], [[4, '2/3'], [0, '1/3']]],
    ['Enter with one match stays 1/1', 'one match here', 'match', [0, 0], [1, 1, 1], [[4, '1/1'], [4, '1/1'], [4, '1/1']]],
    ['a query longer than the text', 'ab', 'abc', [0, 0], [1], [[null, '0/0']]],
  ];
  for (const [name, text, q, [s, e], steps, want] of rows) {
    test(name, () => {
      setText(text, s, e);
      open(q);
      page.ed.setSelectionRange(s, e);
      steps.forEach((dir, i) => {
        key($('search-input'), 'Enter', dir < 0);
        const [start, c] = want[i];
        assert.equal(count(), c, `step ${i}`);
        if (start !== null) assert.deepEqual(sel(), [start, start + q.length], `step ${i}`);
      });
    });
  }

  test('"a" then "ab": the search goes on after the selected a, passing over an ab that starts there', async () => {
    setText('0123456789ab ab', 0, 0);
    page.ed.setSelectionRange(9, 9);
    open('a');
    S.doSearch(1);
    assert.deepEqual(sel(), [10, 11]);
    $('search-input').value = 'ab';
    $('search-input').dispatchEvent(new page.win.Event('input'));
    await new Promise((r) => setTimeout(r, 120));
    assert.deepEqual(sel(), [13, 15]);
    assert.equal(count(), '2/2');
  });

  test('the editor gets one mark per match, the current flagged; closing clears marks and focuses the editor', () => {
    setText('x-x-x', 0, 0);
    open('x');
    S.doSearch(1);
    assert.deepEqual(editorMarks(), [
      { start: 0, end: 1, current: true }, { start: 2, end: 3, current: false }, { start: 4, end: 5, current: false }]);
    S.closeSearch();
    assert.deepEqual(editorMarks(), []);
    assert.equal($('search-bar').hidden, true);
  });

  test('a change of the text while the bar is shown finds the matches again', async () => {
    setText('x', 0, 0);
    open('x');
    S.doSearch(1);
    assert.equal(count(), '1/1');
    page.ed.value = 'x x x';
    await tick();
    assert.equal(count(), '1/3');
    assert.equal(editorMarks().length, 3);
  });
});

describe('replacing', () => {
  test('replace one selects the replacement; the first remaining match becomes current', () => {
    setText('a1 a2 a3 a4 a5', 0, 0);
    open('a', true);
    $('replace-input').value = 'BB';
    for (let i = 0; i < 3; i++) S.doSearch(1);
    assert.deepEqual(sel(), [6, 7]);
    S.doReplace();
    assert.equal(page.ed.value, 'a1 a2 BB3 a4 a5');
    assert.deepEqual(sel(), [0, 1]);
    assert.equal(count(), '1/4');
  });

  test('replace all: x-x to yy-yy in one undo step, counter 0/0', () => {
    setText('x-x', 0, 0);
    resetUndo();
    open('x', true);
    $('replace-input').value = 'yy';
    const steps = undoStack.length;
    $('replace-all-btn').click();
    assert.equal(page.ed.value, 'yy-yy');
    assert.equal(count(), '0/0');
    assert.equal(undoStack.length, steps + 1);
    doUndo();
    assert.equal(page.ed.value, 'x-x');
  });

  test('replace all with no match writes nothing and records no step', () => {
    setText('abc', 0, 0);
    let writes = 0;
    page.ed.addEventListener('input', () => { writes++; });
    open('zz', true);
    const steps = undoStack.length;
    S.doReplaceAll();
    assert.equal(writes, 0);
    assert.equal(undoStack.length, steps);
    assert.equal(count(), '0/0');
    assert.notEqual($('toast').textContent, '全部替换 ✓');
  });

  test('a replacement that holds the query ends: a by aa', () => {
    setText('a b a', 0, 0);
    open('a', true);
    $('replace-input').value = 'aa';
    S.doReplaceAll();
    assert.equal(page.ed.value, 'aa b aa');
    assert.equal($('toast').textContent, '全部替换 ✓');
  });
});

describe('preview marks', () => {
  test('marks HTML text only, numbered across nodes, current by number', () => {
    setText('cat cat cat cat cat', 0, 0);
    $('preview').innerHTML = '<p>cat <b>cat</b> <code>cat</code></p><script>cat</script>'
      + '<svg><text>cat</text><foreignObject><div>cat</div></foreignObject></svg>'
      + '<span class="katex"><span class="katex-mathml"><math><semantics><mrow><mi>c</mi></mrow><annotation>cat</annotation></semantics></math></span><span class="katex-html">x</span></span>';
    open('cat');
    S.doSearch(1);
    S.doSearch(1);
    const marks = [...$('preview').querySelectorAll('mark.search-mark')];
    assert.equal(marks.length, 4);
    assert.deepEqual(marks.map((m) => m.parentElement.localName), ['p', 'b', 'code', 'div']);
    assert.deepEqual(marks.map((m) => m.classList.contains('current')), [false, true, false, false]);
    assert.equal($('preview').querySelector('svg text').textContent, 'cat');
    assert.equal($('preview').querySelector('annotation').children.length, 0);
    S.closeSearch();
    assert.equal($('preview').querySelectorAll('mark').length, 0);
    assert.equal($('preview').querySelector('p').childNodes.length, 4);
  });

  test('the hooks are published', () => {
    S.initSearch();
    for (const h of ['openSearch', 'closeSearch', 'highlightPreview', 'renderEditorHighlight']) assert.equal(typeof hooks[h], 'function');
  });
});

describe('stepping helpers', () => {
  test('findAll and stepIndex', () => {
    assert.deepEqual(S.findAll('aaaa', 'aa'), [0, 2]);
    assert.deepEqual(S.findAll('abc', ''), []);
    const m = [2, 5, 9];
    const rows = [[1, 0, 0, 0], [1, 5, 5, 1], [1, 5, 6, 2], [1, 10, 10, 0], [-1, 5, 5, 0], [-1, 2, 2, 2], [-1, 10, 10, 2]];
    for (const [dir, s, e, want] of rows) assert.equal(S.stepIndex(m, dir, s, e), want, `${dir} ${s}-${e}`);
  });
});

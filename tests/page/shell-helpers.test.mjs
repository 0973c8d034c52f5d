import { describe, test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { $, baseName, dirOf, cleanLabel, winLabelOf, toast, TOAST_MS, tr, showStartupFatal } from '../../src/app/shell/helpers.js';
import { skeletonPage } from './lib/skeleton-page.mjs';
import { hooks, state, activeTab } from '../../src/app/shell/state.js';
import { lineSepOf, normalizeLineSep, withLineSep, editorLibraryLoaded } from '../../src/app/editor/editor.js';

describe('path helpers', () => {
  const cases = [
    // path, baseName, dirOf
    ['/home/u/notes/a.md', 'a.md', '/home/u/notes'],
    ['C:\\Users\\u\\b.md', 'b.md', 'C:\\Users\\u'],
    ['/mixed\\dir/c.md', 'c.md', '/mixed\\dir'],
    ['/mixed/dir\\d.md', 'd.md', '/mixed/dir'],
    ['plain.md', 'plain.md', ''],
    ['/top.md', 'top.md', ''],
    ['/a/b/', '', '/a/b'],
    ['', '', ''],
  ];
  for (const [path, base, dir] of cases) {
    test(`${JSON.stringify(path)}`, () => {
      assert.equal(baseName(path), base);
      assert.equal(dirOf(path), dir);
    });
  }
});

describe('window label cleaning', () => {
  const cases = [
    ['main', 'main'],
    ['file-12', 'file-12'],
    ['ai-panel-3', 'ai-panel-3'],
    ['mermaid_7', 'mermaid_7'],
    ['a b/c.d', 'a_b_c_d'],
    ['窗口', '__'],
    ['', 'main'],
    [undefined, 'main'],
    [42, 'main'],
  ];
  for (const [label, want] of cases) {
    test(`${JSON.stringify(label)} -> ${want}`, () => {
      assert.equal(cleanLabel(label), want);
      assert.equal(winLabelOf({ invoke() {}, label }), want);
    });
  }
  test('no bridge, or a bridge whose label throws, gives "main"', () => {
    assert.equal(winLabelOf(null), 'main');
    const bad = { invoke() {}, get label() { throw new Error('gone'); } };
    assert.equal(winLabelOf(bad), 'main');
  });
});

describe('line separators', () => {
  const cases = [
    // text as read, its separator, the text written back unedited
    ['a\r\nb\r\nc', '\r\n', 'a\r\nb\r\nc'],
    ['a\nb\nc', '\n', 'a\nb\nc'],
    ['a\rb', '\r', 'a\rb'],
    ['one line', '\n', 'one line'],
    ['', '\n', ''],
    ['first\r\nthen\nmixed', '\r\n', 'first\r\nthen\r\nmixed'],
  ];
  for (const [text, sep, back] of cases) {
    test(`${JSON.stringify(text)} keeps ${JSON.stringify(sep)}`, () => {
      assert.equal(lineSepOf(text), sep);
      const held = normalizeLineSep(text);
      assert.ok(!held.includes('\r'), 'the editor holds "\\n" only');
      assert.equal(withLineSep(held, sep), back);
    });
  }
  test('a CRLF file survives read, edit and write without any lone "\\n"', () => {
    const file = '# T\r\n\r\nbody\r\n';
    const sep = lineSepOf(file);
    const edited = normalizeLineSep(file) + 'added\nlines\n';
    assert.equal(withLineSep(edited, sep), '# T\r\n\r\nbody\r\nadded\r\nlines\r\n');
    assert.equal(withLineSep(normalizeLineSep(file), sep), file);
  });
});

describe('page state', () => {
  test('activeTab follows activeId and is null without a match', () => {
    state.tabs = [{ id: 1, name: 'a' }, { id: 2, name: 'b' }];
    state.activeId = 2;
    assert.equal(activeTab().name, 'b');
    state.activeId = 9;
    assert.equal(activeTab(), null);
    state.activeId = null;
    assert.equal(activeTab(), null);
    state.tabs = [];
  });
  test('the string lookup uses the table module once it is there', () => {
    globalThis.I18N = { zh: { untitled: '未命名.md', empty: '' } };
    assert.equal(tr('untitled'), '未命名.md');
    assert.equal(tr('empty'), '');
    assert.equal(tr('nokey'), 'nokey');
    hooks.t = (k) => `<${k}>`;
    assert.equal(tr('untitled'), '<untitled>');
    delete hooks.t;
    delete globalThis.I18N;
  });
  test('the editor library check refuses a missing library', () => {
    assert.equal(editorLibraryLoaded(), true);
    assert.equal(editorLibraryLoaded({}), false);
    assert.equal(editorLibraryLoaded({ EditorView: function () {}, EditorState: {} }), false);
  });
});

describe('start-up failure box', () => {
  test('covers the page with the message and reuses an existing box', () => {
    const { document } = new JSDOM('<!DOCTYPE html><body><div id="toolbar"></div></body>').window;
    const box = showStartupFatal(document);
    assert.equal(box.id, 'startup-fatal');
    assert.match(box.innerHTML, /<b>Nubo 编辑器核心加载失败<\/b><br><br>CodeMirror \(<code>vendor\/codemirror<\/code>\) 未加载/);
    assert.match(box.textContent, /请重新下载安装包，或将此截图反馈给开发者。$/);
    assert.equal(box.style.position, 'fixed');
    assert.equal(showStartupFatal(document), box);
    assert.equal(document.querySelectorAll('#startup-fatal').length, 1);
  });
});

describe('toast', () => {
  let dom;
  beforeEach(() => {
    dom = new JSDOM('<!DOCTYPE html><body><div id="toast" class="toast"></div></body>');
    globalThis.document = dom.window.document;
    mock.timers.enable({ apis: ['setTimeout'] });
  });
  afterEach(() => {
    mock.timers.reset();
    delete globalThis.document;
  });

  test('shows at once and hides after its time', () => {
    const el = document.getElementById('toast');
    toast('已保存');
    assert.equal(el.textContent, '已保存');
    assert.ok(el.classList.contains('show'));
    mock.timers.tick(TOAST_MS - 1);
    assert.ok(el.classList.contains('show'));
    mock.timers.tick(1);
    assert.ok(!el.classList.contains('show'));
  });

  test('a second toast 500 ms later replaces the text and stays its full time', () => {
    const el = document.getElementById('toast');
    toast('first');
    mock.timers.tick(500);
    toast('second');
    assert.equal(el.textContent, 'second');
    mock.timers.tick(TOAST_MS - 1);
    assert.ok(el.classList.contains('show'), 'the first timer must not hide the second toast');
    mock.timers.tick(1);
    assert.ok(!el.classList.contains('show'));
  });
});

describe('the page\'s own elements', () => {
  // The ids a document (an unsanitised diagram, say) could take from the page.
  const IDS = ['toast', 'confirm-mask', 'confirm-msg', 'confirm-save', 'statusbar', 's-path', 'file-input', 'dropmask', 'preview'];
  const saved = {};
  beforeEach(() => { for (const k of ['window', 'document', 'localStorage', 'getComputedStyle']) saved[k] = globalThis[k]; });
  afterEach(() => { for (const [k, v] of Object.entries(saved)) globalThis[k] = v; });

  test('are the ones kept at start-up, whatever a rendered document holds', () => {
    skeletonPage();
    const own = Object.fromEntries(IDS.map((id) => [id, document.getElementById(id)]));
    const pv = own.preview;
    pv.innerHTML = IDS.map((id) => `<div id="${id}">fake</div>`).join('') + '<span id="later">in the document</span>';
    for (const id of IDS) assert.equal($(id), own[id], id);
    toast('hello');
    assert.equal(own.toast.textContent, 'hello');
    // An element the page makes later is found; one only in the document is not.
    assert.equal($('later'), null);
    const later = document.createElement('div');
    later.id = 'later';
    document.body.append(later);
    assert.equal($('later'), later);
    // The page's own element replaced by the page: the new one, not the document's.
    own.toast.remove();
    assert.equal($('toast'), null);
    const again = document.createElement('div');
    again.id = 'toast';
    document.body.prepend(again);
    assert.equal($('toast'), again);
  });
});

import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, fakeBridge, freshPage, press, recorder, setText } from './lib/editor-page.mjs';
import { handleMenu, initActions, shortcutMenuId, MENU_IDS } from '../../src/app/window/actions.js';
import { initEditing } from '../../src/app/editor/commands.js';
import { hooks } from '../../src/app/shell/state.js';

const ACTION_HOOKS = ['newFile', 'openFile', 'menuOpenFolder', 'closeFile', 'saveFile', 'saveAs',
  'convertToMd', 'convertToHtml', 'openHelp', 'openSearch', 'loadBib',
  'unloadBib', 'openCiteExample', 'openMermaidExample', 'openWikiExample', 'openNuboExample',
  'toggleWorkspace', 'closeWorkspace', 'pickImage', 'handleDropPaths',
  'switchTab', 'installCloseGuard', 'initMermaid', 'scheduleRender'];

let page;
let ed;
let rec;
let T;

function start({ bridge = true, label = 'main', tabs } = {}) {
  rec = recorder();
  T = bridge ? fakeBridge(label) : null;
  const given = rec.hooks(ACTION_HOOKS);
  given.installCloseGuard = () => { T?.order.push('(close guard)'); };
  page = freshPage({ ...(tabs ? { tabs } : {}), hooks: given, bridge: T });
  ed = page.ed;
  initEditing();
  initActions();
}
// The calls the dispatch made, without the side effects of editing.
const actionCalls = () => rec.calls.filter(([n]) => n !== 'scheduleRender' && n !== 'markDirty');

beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
afterEach(() => endPage(mock.timers));

describe('menu dispatch', () => {
  const table = [
    ['new', ['newFile']], ['open', ['openFile']], ['open-folder', ['menuOpenFolder']],
    ['close-file', ['closeFile']], ['save', ['saveFile']], ['save-as', ['saveAs']],
    ['convert-md', ['convertToMd']], ['convert-html', ['convertToHtml']], ['help', ['openHelp']],
    ['find', ['openSearch', false]], ['replace', ['openSearch', true]],
    ['load-bib', ['loadBib']], ['clear-bib', ['unloadBib']],
    ['cite-example', ['openCiteExample']], ['mermaid-example', ['openMermaidExample']],
    ['wiki-example', ['openWikiExample']], ['nubo-example', ['openNuboExample']],
    ['toggle-sidebar', ['toggleWorkspace']],
    ['close-workspace', ['closeWorkspace']], ['image', ['pickImage']],
  ];
  for (const [id, call] of table) {
    test(`"${id}" runs ${call[0]}`, () => {
      start();
      handleMenu(id);
      assert.deepEqual(actionCalls(), [call]);
    });
  }

  test('the view ids switch theme, scroll sync and view mode', () => {
    start();
    const root = page.doc.documentElement;
    const dark = root.classList.contains('dark');
    handleMenu('toggle-theme');
    assert.equal(root.classList.contains('dark'), !dark);
    handleMenu('sync-scroll');
    assert.equal(page.state.syncScroll, false);
    for (const mode of ['editor', 'preview', 'split']) {
      handleMenu('view-' + mode);
      assert.equal(page.state.curViewMode, mode);
      assert.ok(page.doc.getElementById('main').classList.contains('view-' + mode));
    }
  });

  test('"lang-" ids switch the language and tell the native side; unknown codes give Chinese', async () => {
    start();
    for (const [id, lang] of [['lang-en', 'en'], ['lang-ar', 'ar'], ['lang-xx', 'zh'], ['lang-', 'zh']]) {
      handleMenu(id);
      await Promise.resolve();
      assert.equal(page.doc.documentElement.lang, lang, id);
      assert.equal(localStorage.getItem('md-lang'), lang);
      assert.deepEqual(T.calls.at(-1), ['invoke', 'change_language', { lang }]);
    }
  });

  const formats = [
    ['bold', '**x**'], ['italic', '*x*'], ['code', '`x`'], ['link', '[x](https://)'],
    ['h1', '# x'], ['h2', '## x'], ['h3', '### x'], ['quote', '> x'], ['ul', '- x'], ['ol', '1. x'],
    ['task', '- [ ] x'], ['formula', '\n$$\nE = mc^2\n$$\n\nx'], ['table', '\n| 列1 | 列2 | 列3 |'], ['hr', '\n---\n\nx'],
  ];
  for (const [id, want] of formats) {
    test(`"${id}" runs the formatting command`, () => {
      start();
      setText('x', 0, 1);
      handleMenu(id);
      assert.ok(ed.value.startsWith(want), ed.value);
    });
  }

  test('every menu id of the native menu is known to the dispatch', () => {
    const native = ['new', 'open', 'open-folder', 'load-bib', 'clear-bib', 'close-file', 'save', 'save-as',
      'convert-md', 'convert-html', 'close', 'find', 'replace', 'bold', 'italic', 'code', 'link', 'h1', 'h2',
      'h3', 'quote', 'ul', 'ol', 'task', 'formula', 'image', 'table', 'hr', 'toggle-theme', 'sync-scroll',
      'toggle-sidebar', 'view-split', 'view-editor', 'view-preview', 'close-workspace', 'help',
      'nubo-example', 'cite-example', 'mermaid-example', 'wiki-example'];
    assert.deepEqual([...MENU_IDS].sort(), [...native].sort());
  });

  test('"close" asks the window to close through the close request, never destroy', () => {
    start();
    handleMenu('close');
    assert.deepEqual(T.calls, [['close']]);
  });

  test('unknown, empty and non-string ids do nothing', () => {
    start();
    setText('x', 0, 1);
    for (const id of ['', 'nope', 'ai-settings', 'undo', 'strike', 'constructor', '__proto__', 'toString',
      'BOLD', ' bold', 42, null, undefined, {}, ['new'], true]) {
      assert.doesNotThrow(() => handleMenu(id), String(id));
    }
    assert.deepEqual(actionCalls(), []);
    assert.deepEqual(T.calls, []);
    assert.equal(ed.value, 'x');
  });
});

describe('shortcuts', () => {
  const k = (key, code, mods = {}) => ({ key, code, ctrlKey: true, ...mods });
  const table = [
    ['Ctrl+N', k('n', 'KeyN'), 'new'], ['Ctrl+O', k('o', 'KeyO'), 'open'],
    ['Ctrl+W', k('w', 'KeyW'), 'close-file'], ['Ctrl+S', k('s', 'KeyS'), 'save'],
    ['Ctrl+B', k('b', 'KeyB'), 'bold'], ['Ctrl+I', k('i', 'KeyI'), 'italic'],
    ['Ctrl+E', k('e', 'KeyE'), 'code'], ['Ctrl+K', k('k', 'KeyK'), 'link'],
    ['Ctrl+F', k('f', 'KeyF'), 'find'], ['Ctrl+H', k('h', 'KeyH'), 'replace'],
    ['Cmd+S', { key: 's', code: 'KeyS', metaKey: true }, 'save'],
    ['Ctrl+S with Caps Lock', k('S', 'KeyS'), 'save'],
    ['Ctrl+Shift+S', k('S', 'KeyS', { shiftKey: true }), 'save-as'],
    ['Ctrl+Shift+W', k('W', 'KeyW', { shiftKey: true }), 'close'],
    ['Ctrl+Shift+B is the sidebar accelerator, not bold', k('B', 'KeyB', { shiftKey: true }), null],
    ['Ctrl+Shift+N', k('N', 'KeyN', { shiftKey: true }), null],
    ['Ctrl+S on a Russian layout', k('ы', 'KeyS'), 'save'],
    ['Ctrl+B on an Arabic layout', k('لا', 'KeyB'), 'bold'],
    ['Ctrl+F on a Hindi layout', k('ि', 'KeyF'), 'find'],
    ['Ctrl+O on a Korean layout', k('ㅐ', 'KeyO'), 'open'],
    ['Ctrl+Shift+S on a Mongolian layout', k('Ө', 'KeyS', { shiftKey: true }), 'save-as'],
    ['the character wins over the key (Dvorak: S on the O key)', k('s', 'KeyO'), 'save'],
    ['Ctrl+Z is no menu shortcut', k('z', 'KeyZ'), null],
    ['Ctrl+1', k('1', 'Digit1'), null],
    ['Ctrl+Alt+S', k('s', 'KeyS', { altKey: true }), null],
    ['S alone', { key: 's', code: 'KeyS' }, null],
    ['Shift+S alone', { key: 'S', code: 'KeyS', shiftKey: true }, null],
  ];
  for (const [name, init, id] of table) {
    test(`${name} -> ${id ?? 'nothing'}`, () => {
      start();
      assert.equal(shortcutMenuId(init), id);
      const ev = press(page.doc.body, init);
      assert.equal(ev.defaultPrevented, id !== null);
    });
  }

  test('a shortcut runs its action once, in the editor too', () => {
    start();
    setText('w', 0, 1);
    press(ed, k('b', 'KeyB'));
    assert.equal(ed.value, '**w**');
    press(page.doc.body, k('s', 'KeyS'));
    press(page.doc.body, k('S', 'KeyS', { shiftKey: true }));
    press(page.doc.body, k('W', 'KeyW', { shiftKey: true }));
    assert.deepEqual(actionCalls(), [['saveFile'], ['saveAs']]);
    assert.deepEqual(T.calls, [['close']]);
  });

  test('without the bridge the window-wide shortcuts are off', () => {
    start({ bridge: false });
    const ev = press(page.doc.body, k('s', 'KeyS'));
    assert.equal(ev.defaultPrevented, false);
    assert.deepEqual(actionCalls(), []);
  });

  test('Ctrl+Shift+B toggles the sidebar only without the bridge', () => {
    start({ bridge: false });
    press(page.doc.body, k('B', 'KeyB', { shiftKey: true }));
    assert.deepEqual(actionCalls(), [['toggleWorkspace']]);
    start({ bridge: true });
    press(page.doc.body, k('B', 'KeyB', { shiftKey: true }));
    assert.deepEqual(actionCalls(), []);
  });
});

describe('zoom keys', () => {
  const keys = [
    ['Equal', 'in'], ['NumpadAdd', 'in'], ['Minus', 'out'], ['NumpadSubtract', 'out'],
    ['Digit0', 'reset'], ['Numpad0', 'reset'],
  ];
  const ids = {
    editor: { in: 'ez-in', out: 'ez-out', reset: 'ez-lvl' },
    preview: { in: 'pz-in', out: 'pz-out', reset: 'pz-lvl' },
    viewer: { in: 'mv-in', out: 'mv-out', reset: 'mv-reset' },
  };
  /** Ids of the elements clicked from now on. */
  function clicks() {
    const ids = [];
    page.doc.addEventListener('click', (ev) => ids.push(ev.target.id), true);
    return ids;
  }

  for (const where of ['editor', 'preview', 'viewer']) {
    test(`the keys press the ${where}'s controls`, () => {
      start({ bridge: where !== 'editor' });
      const doc = page.doc;
      if (where === 'preview') doc.getElementById('preview').dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true }));
      if (where === 'viewer') {
        // The viewer's own controls, as the viewer puts them in.
        const viewer = doc.getElementById('mermaid-viewer');
        for (const id of ['mv-in', 'mv-out', 'mv-reset']) viewer.append(Object.assign(doc.createElement('button'), { id }));
        viewer.hidden = false;
      }
      const clicked = clicks();
      for (const [code, step] of keys) {
        // Shift does not change the physical key: Ctrl+Shift+"=" (that is "+") zooms in too.
        const ev = press(doc.body, { key: code === 'Equal' ? '+' : '?', code, ctrlKey: true, shiftKey: code === 'Equal' });
        assert.ok(ev.defaultPrevented);
        assert.equal(clicked.pop(), ids[where][step], code);
      }
    });
  }

  test('a press in the editor after one in the preview retargets the editor; other keys are left alone', () => {
    start();
    const doc = page.doc;
    doc.getElementById('preview').dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true }));
    ed.dispatchEvent(new page.win.MouseEvent('mousedown', { bubbles: true }));
    const clicked = clicks();
    press(doc.body, { key: '=', code: 'Equal', ctrlKey: true });
    assert.deepEqual(clicked, ['ez-in']);
    for (const init of [{ key: '=', code: 'Equal' }, { key: '9', code: 'Digit9', ctrlKey: true }]) {
      assert.equal(press(doc.body, init).defaultPrevented, false);
    }
    assert.deepEqual(clicked, ['ez-in']);
  });

});

describe('toolbar and Escape', () => {
  test('the file buttons run their actions; Save saves the active tab, given no argument', () => {
    start();
    const calls = [];
    Object.assign(hooks, { saveFile: (...args) => calls.push(args) });
    for (const act of ['new', 'open', 'close-file', 'save', 'save-as', 'ai-rewrite']) {
      page.doc.querySelector(`[data-act="${act}"]`).click();
    }
    assert.deepEqual(calls, [[]]);
    assert.deepEqual(actionCalls().map(([n]) => n), ['newFile', 'openFile', 'closeFile', 'saveAs']);
  });

  test('undo and redo buttons reach the page undo; data-md buttons their command, strike included', () => {
    start();
    setText('w', 0, 1);
    page.doc.querySelector('[data-md="strike"]').click();
    assert.equal(ed.value, '~~w~~');
    page.doc.getElementById('undo-btn').click();
    assert.equal(ed.value, 'w');
    page.doc.getElementById('redo-btn').click();
    assert.equal(ed.value, '~~w~~');
  });

  test('Escape closes the bibliography pop-up, the palette and the citation picker', () => {
    start();
    const ids = ['bib-pop', 'color-pop', 'cite-jump-mask'];
    for (const id of ids) page.doc.getElementById(id).hidden = false;
    press(page.doc.body, { key: 'a' });
    assert.ok(ids.every((id) => !page.doc.getElementById(id).hidden));
    press(ed, { key: 'Escape' });
    assert.ok(ids.every((id) => page.doc.getElementById(id).hidden));
  });
});

describe('native events', () => {
  test('listeners go in order, the close guard before "lang-changed"; none in viewer or AI panel guard slots', () => {
    start();
    assert.deepEqual(T.order, ['menu-action', 'file-drop', 'focus-file', '(close guard)', 'lang-changed']);
    for (const label of ['mermaid-1', 'ai-panel-2']) {
      start({ label });
      assert.deepEqual(T.order, ['menu-action', 'file-drop', 'focus-file', 'lang-changed']);
    }
  });

  test('without the bridge no listener is installed', () => {
    start({ bridge: false });
    assert.deepEqual(actionCalls(), []);
  });

  test('"menu-action" runs string ids and ignores other payloads', () => {
    start();
    for (const p of [42, null, undefined, { id: 'new' }, ['new'], 'nope']) T.emit('menu-action', p);
    assert.deepEqual(actionCalls(), []);
    T.emit('menu-action', 'new');
    assert.deepEqual(actionCalls(), [['newFile']]);
  });

  test('"file-drop" passes a non-empty list of paths and ignores everything else', () => {
    start();
    for (const p of ['/a.md', 7, null, {}, [], [1, null]]) T.emit('file-drop', p);
    assert.deepEqual(actionCalls(), []);
    T.emit('file-drop', ['/a.md', 3, '/b.png']);
    assert.deepEqual(actionCalls(), [['handleDropPaths', ['/a.md', '/b.png']]]);
  });

  test('"focus-file" activates the tab with exactly that path, or nothing', () => {
    start({ tabs: [{ id: 1, name: 'draft', path: '' }, { id: 2, name: 'a', path: '/d/a.md' }, { id: 3, name: 'b', path: '/d/b.md' }] });
    for (const p of ['/d/A.md', '/d/a.md/', 'a.md', '', 5, null, ['/d/a.md']]) T.emit('focus-file', p);
    assert.deepEqual(actionCalls(), []);
    T.emit('focus-file', '/d/b.md');
    assert.deepEqual(actionCalls(), [['switchTab', 3]]);
  });

  test('"lang-changed" applies and stores the language, falls back to Chinese, never asks the native side again', async () => {
    start();
    T.emit('lang-changed', 'ar');
    assert.deepEqual([page.doc.documentElement.lang, page.doc.documentElement.dir], ['ar', 'rtl']);
    assert.equal(localStorage.getItem('md-lang'), 'ar');
    assert.equal(page.doc.querySelector('[data-act="save"]').textContent, 'حفظ');
    assert.deepEqual(actionCalls(), [['initMermaid']]);
    assert.equal(rec.calls.at(-1)[0], 'scheduleRender');
    T.emit('lang-changed', 'xx');
    assert.equal(page.doc.documentElement.lang, 'zh');
    rec.calls.length = 0;
    T.emit('lang-changed', 3);
    T.emit('lang-changed', null);
    assert.deepEqual(rec.calls, []);
    assert.equal(page.doc.documentElement.lang, 'zh');
    globalThis.localStorage = { getItem: () => null, setItem: () => { throw new Error('quota'); } };
    T.emit('lang-changed', 'en');
    assert.equal(page.doc.documentElement.lang, 'en');
    await Promise.resolve();
    assert.ok(!T.calls.some(([, cmd]) => cmd === 'change_language'));
  });

});

import { test, describe, mock } from 'node:test';
import assert from 'node:assert/strict';
import { freshPage, fakeNative, settle, until } from './lib/tabs-page.mjs';

const rec = (ts, names, extra = {}) => JSON.stringify({
  ts,
  tabs: names.map((name, i) => ({ id: i + 1, name, path: '', dir: '', content: `text of ${name}`, type: 'md', dirty: false, scrollTop: 0, selStart: 0, selEnd: 0, bibText: '', sample: null, imgDir: null, imgSub: null })),
  activeId: 1,
  ...extra,
});

async function storedIdb(p, key) {
  return p.session.idbGet(key);
}

describe('which stored copy is restored', () => {
  // idb / ls: the stored texts (undefined: absent); want: the restored tab's
  // name, or what a start without a usable session shows; lost: the toast.
  const cases = [
    { name: 'IndexedDB newer', idb: rec(2000, ['idb.md']), ls: rec(1000, ['ls.md']), want: 'idb.md', lost: false },
    { name: 'local storage 2 s newer', idb: rec(1000, ['idb.md']), ls: rec(3000, ['ls.md']), want: 'ls.md', lost: false },
    { name: 'equal times: IndexedDB', idb: rec(1000, ['idb.md']), ls: rec(1000, ['ls.md']), want: 'idb.md', lost: false },
    { name: 'IndexedDB corrupt', idb: '{"ts": 9999, "tabs": [', ls: rec(1000, ['ls.md']), want: 'ls.md', lost: false },
    { name: 'local storage corrupt', idb: rec(1000, ['idb.md']), ls: 'not json', want: 'idb.md', lost: false },
    { name: 'a readable copy without a time beats a corrupt one', idb: 'garbage', ls: JSON.stringify({ tabs: [{ id: 1, name: 'ls.md' }] }), want: 'ls.md', lost: false },
    { name: 'only IndexedDB', idb: rec(1000, ['idb.md']), ls: undefined, want: 'idb.md', lost: false },
    { name: 'only local storage', idb: undefined, ls: rec(1000, ['ls.md']), want: 'ls.md', lost: false },
    { name: 'both corrupt', idb: '{', ls: '[1,2', want: 'welcome', lost: true },
    { name: 'a foreign record', idb: undefined, ls: JSON.stringify({ ts: 5, windows: [] }), want: 'welcome', lost: true },
    { name: 'tabs that are not records', idb: undefined, ls: JSON.stringify({ ts: 5, tabs: [1, 'x'] }), want: 'welcome', lost: true },
    { name: 'neither', idb: undefined, ls: undefined, want: 'welcome', lost: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const p = await freshPage({ storage: c.ls === undefined ? {} : { 'md-session': c.ls } });
      if (c.idb !== undefined) await p.session.idbSet('session', c.idb);
      const result = await p.session.restoreSession();
      if (c.want === 'welcome') {
        assert.equal(result, 'welcome');
        assert.deepEqual(p.state.tabs[0].sample, { kind: 'nubo', ver: 2 });
      } else {
        assert.equal(result, 'session');
        assert.equal(p.state.tabs[0].name, c.want);
      }
      assert.equal(p.toastText(), c.lost ? '上次会话损坏，已恢复备份' : '');
    });
  }

  test('a copy that cannot be read is kept before the first write replaces it', async () => {
    const p = await freshPage({ storage: { 'md-session': '{"ts": 1, "tabs": [{"name": "trunc' } });
    await p.session.restoreSession();
    p.session.writeDraftNow();
    await settle();
    assert.equal(await storedIdb(p, 'session-unreadable-ls'), '{"ts": 1, "tabs": [{"name": "trunc');
    assert.equal(JSON.parse(p.win.localStorage.getItem('md-session')).tabs.length, 1);
  });
});

describe('restoring tabs', () => {
  test('missing, zero, repeated and foreign ids get fresh ones; the active id keeps its first holder', async () => {
    const p = await freshPage();
    const list = [{ id: 3, name: 'a' }, { id: 3, name: 'b' }, { id: 0, name: 'c' }, { name: 'd' }, { id: 'x', name: 'e' }, { id: 5, name: 'f' }, { id: 2.5, name: 'g' }];
    const { tabs, activeId, nextId } = p.session.tabsFromSession(list, 3);
    assert.deepEqual(tabs.map((x) => [x.name, x.id]), [['a', 3], ['b', 6], ['c', 7], ['d', 8], ['e', 9], ['f', 5], ['g', 10]]);
    assert.equal(new Set(tabs.map((x) => x.id)).size, tabs.length);
    assert.equal(activeId, 3);
    assert.equal(nextId, 11);
  });

  // stored: the record's tabs and activeId; want: what the window shows.
  const cases = [
    { name: 'a stored active id that matches no tab gives the first tab', tabs: [{ id: 4, name: 'a.md' }, { id: 7, name: 'b.md' }], activeId: 9, active: 'a.md' },
    { name: 'the stored active tab', tabs: [{ id: 4, name: 'a.md' }, { id: 7, name: 'b.md' }], activeId: 7, active: 'b.md' },
    { name: 'an empty list keeps the empty state', tabs: [], activeId: null, active: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const p = await freshPage({ storage: { 'md-session': JSON.stringify({ ts: 1, tabs: c.tabs, activeId: c.activeId }), 'md-draft': 'old draft' } });
      await p.startup.init();
      if (c.active) {
        assert.equal(p.tabs.tabById(p.state.activeId).name, c.active);
        assert.deepEqual(p.bar().map(([n]) => n), c.tabs.map((x) => x.name));
      } else {
        assert.equal(p.state.tabs.length, 0);
        assert.equal(p.doc.getElementById('main').classList.contains('no-tabs'), true);
      }
      assert.equal(p.state.nextId > Math.max(0, ...c.tabs.map((x) => x.id)), true);
    });
  }

  test('dirty, text, type, caret and the rest come back as stored', async () => {
    const stored = { id: 2, name: 'n.html', path: '', content: 'unsaved work', dirty: true, selStart: 3, selEnd: 7, scrollTop: 40, bibText: '@a{x}', imgDir: '/c/main/2', imgSub: '/c/main/2' };
    const p = await freshPage({ storage: { 'md-session': JSON.stringify({ ts: 1, tabs: [stored], activeId: 2 }) } });
    await p.startup.init();
    const tab = p.state.tabs[0];
    assert.deepEqual([tab.dirty, tab.content, tab.type, tab.bibText, tab.imgDir], [true, 'unsaved work', 'html', '@a{x}', '/c/main/2']);
    assert.equal(p.ed.value, 'unsaved work');
    assert.deepEqual([p.ed.selectionStart, p.ed.selectionEnd], [3, 7]);
    assert.deepEqual(p.bar(), [['n.html', true, true]]);
  });

  test('an old sample that is unchanged takes the current template; a changed one keeps its text', async () => {
    const p = await freshPage({
      storage: {
        'md-session': JSON.stringify({ ts: 1, tabs: [
          { id: 1, name: 's.md', content: 'old sample', sample: { kind: 'cite', ver: 1 } },
          { id: 2, name: 't.md', content: 'edited sample', dirty: true, sample: { kind: 'cite', ver: 1 } },
          { id: 3, name: 'u.md', path: '/d/u.md', content: 'saved sample', sample: { kind: 'cite' } },
        ] }),
      },
    });
    p.hooks.getSampleDoc = (kind) => `template ${kind}`;
    await p.session.restoreSession();
    assert.deepEqual(p.state.tabs.map((x) => [x.content, x.sample.ver]), [['template cite', 2], ['edited sample', 1], ['saved sample', 0]]);
  });

  test('without a session: the legacy draft, else the welcome document beside the icon', async () => {
    const draft = await freshPage({ storage: { 'md-draft': '  # kept  ' } });
    assert.equal(await draft.session.restoreSession(), 'draft');
    assert.deepEqual([draft.state.tabs[0].content, draft.state.tabs[0].sample], ['  # kept  ', null]);

    const welcome = await freshPage({ native: fakeNative(), storage: { 'md-draft': ' \n ' } });
    welcome.hooks.getSampleDoc = (kind) => (kind === 'nubo' ? '![](nubo_icon.png)' : '');
    assert.equal(await welcome.startup.init(), 'editor');
    const tab = welcome.state.tabs[0];
    assert.deepEqual([tab.content, tab.sample, tab.dir], ['![](nubo_icon.png)', { kind: 'nubo', ver: 2 }, '/cache/nubo']);
  });
});

describe('restored tabs and the files on disk', () => {
  async function restoreWith(tabOverrides, diskChange) {
    const native = fakeNative({ files: { '/d/a.md': 'disk text' } });
    const m0 = await native.bridge.invoke('file_mtime', { path: '/d/a.md' });
    if (diskChange) native.touch('/d/a.md', diskChange);
    const stored = { id: 1, name: 'a.md', path: '/d/a.md', dir: '/d', content: 'session text', mtime: m0, ...tabOverrides };
    const p = await freshPage({ native, storage: { 'md-session': JSON.stringify({ ts: 1, tabs: [stored], activeId: 1 }) } });
    await p.startup.init();
    return { p, native, tab: p.state.tabs[0], m0 };
  }

  test('a clean tab whose file changed while the program was closed shows the file', async () => {
    const { p, tab, native } = await restoreWith({ dirty: false }, 'changed outside');
    assert.equal(p.ed.value, 'changed outside');
    assert.equal(tab.dirty, false);
    assert.equal(tab.mtime, await native.bridge.invoke('file_mtime', { path: '/d/a.md' }));
    assert.equal(native.owner('/d/a.md'), 'main');
  });

  test('a dirty tab whose file changed keeps its text and its baseline, so saving asks first', async () => {
    const { p, tab, native, m0 } = await restoreWith({ dirty: true }, 'changed outside');
    assert.equal(p.ed.value, 'session text');
    assert.equal(tab.mtime, m0);
    const saving = p.tabs.saveFile();
    await p.answer('confirm-mask', 'confirm-cancel');
    assert.equal(await saving, false);
    assert.equal(native.text('/d/a.md'), 'changed outside');
  });

  test('a session written before baselines were kept takes the file\'s time', async () => {
    const { tab, native } = await restoreWith({ mtime: undefined, dirty: true }, null);
    assert.equal(tab.mtime, await native.bridge.invoke('file_mtime', { path: '/d/a.md' }));
  });

  test('the written record carries the baseline and the line separator', async () => {
    const native = fakeNative({ files: { '/d/w.md': 'a\r\nb' } });
    const p = await freshPage({ native });
    await p.startup.init();
    await p.tabs.openPath('/d/w.md');
    p.session.writeDraftNow();
    const tab = JSON.parse(p.win.localStorage.getItem('md-session')).tabs.find((x) => x.path === '/d/w.md');
    assert.equal(tab.mtime, await native.bridge.invoke('file_mtime', { path: '/d/w.md' }));
    assert.equal(tab.lineSep, '\r\n');
    assert.equal(tab.content, 'a\nb');
  });
});

describe('window roles', () => {
  const stored = rec(1, ['kept.md']);
  // queued: what the native side holds for this window.
  const cases = [
    { name: 'queued viewer content', label: 'mermaid-2', viewer: '<svg><script>x()</script><g/></svg>', role: 'viewer', tabs: 0, guard: false },
    { name: 'a "mermaid-" window with nothing queued shows an empty viewer', label: 'mermaid-4', role: 'viewer', tabs: 0, guard: false },
    { name: 'an AI panel', label: 'ai-panel-3', role: 'ai-panel', tabs: 0, guard: false },
    { name: 'a document window', label: 'file-1', file: '/d/f.md', role: 'document', tabs: 1, guard: true },
    { name: '"main" started with a file', label: 'main', file: '/d/f.md', role: 'document', tabs: 1, guard: true },
    { name: '"main" without a file', label: 'main', role: 'editor', tabs: 1, guard: true, restores: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const native = fakeNative({ label: c.label, files: { '/d/f.md': 'file' } });
      if (c.viewer) native.answer('take_viewer_content', c.viewer);
      if (c.file) native.answer('take_window_file', c.file);
      const opened = [];
      const p = await freshPage({ native, storage: { 'md-session': stored } });
      p.hooks.openViewer = (el) => opened.push(el.outerHTML);
      assert.equal(await p.startup.init(), c.role);
      assert.equal(p.state.tabs.length, c.tabs);
      assert.equal(native.closeHandlers.length > 0, c.guard);
      assert.equal(p.doc.documentElement.classList.contains('mv-win'), c.role === 'viewer');
      if (c.viewer) assert.deepEqual(opened, ['<svg><g></g></svg>']);
      if (c.file) assert.equal(p.state.tabs[0].path, c.file);
      if (c.restores) assert.equal(p.state.tabs[0].name, 'kept.md');
      // Whatever this window does, only the editor window replaces the session.
      p.tabs.newFile();
      p.type('x');
      p.win.dispatchEvent(new p.win.Event('pagehide'));
      const after = JSON.parse(p.win.localStorage.getItem('md-session'));
      assert.equal(after.tabs.length, c.restores ? 2 : 1);
      assert.equal(native.count('take_window_file'), c.role === 'viewer' || c.role === 'ai-panel' ? 0 : 1);
    });
  }

  test('a stored language other than Chinese goes to the native menu; Chinese sends nothing', async () => {
    for (const [lang, sent] of [['en', 1], ['zh', 0]]) {
      const native = fakeNative();
      const p = await freshPage({ native, storage: { 'md-lang': lang } });
      await p.startup.init();
      assert.equal(native.count('change_language'), sent, lang);
    }
  });
});

describe('writing the session', () => {
  test('writes are debounced to 500 ms after the last change and flushed when the page hides', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const p = await freshPage();
    await p.session.restoreSession();
    p.session.installSessionFlush();
    const stored = () => p.win.localStorage.getItem('md-session');
    p.type('a');
    p.session.saveDraft();
    t.mock.timers.tick(300);
    p.session.saveDraft();
    t.mock.timers.tick(499);
    assert.equal(stored(), null);
    t.mock.timers.tick(1);
    assert.match(JSON.parse(stored()).tabs[0].content, /a$/);
    p.type('b');
    p.doc.dispatchEvent(new p.win.Event('visibilitychange'));
    assert.doesNotMatch(JSON.parse(stored()).tabs[0].content, /b$/, 'still visible');
    Object.defineProperty(p.doc, 'visibilityState', { value: 'hidden', configurable: true });
    p.doc.dispatchEvent(new p.win.Event('visibilitychange'));
    assert.match(JSON.parse(stored()).tabs[0].content, /b$/);
  });

  test('nothing is written before the stored session has been read', async () => {
    const p = await freshPage({ storage: { 'md-session': rec(1, ['mine.md']) } });
    p.tabs.newFile();
    assert.equal(p.session.writeDraftNow(), false);
    assert.equal(JSON.parse(p.win.localStorage.getItem('md-session')).tabs[0].name, 'mine.md');
  });

  test('a full local storage warns once until a write succeeds; IndexedDB is written all the same', async () => {
    const p = await freshPage();
    await p.session.restoreSession();
    let full = true;
    const realSet = p.win.Storage.prototype.setItem;
    Object.defineProperty(p.win.Storage.prototype, 'setItem', {
      configurable: true,
      value(k, v) {
        if (full) throw new p.win.DOMException('full', 'QuotaExceededError');
        return realSet.call(this, k, v);
      },
    });
    const toasts = [];
    new p.win.MutationObserver(() => toasts.push(p.toastText())).observe(p.doc.getElementById('toast'), { childList: true, characterData: true, subtree: true });
    p.type('one');
    p.session.writeDraftNow();
    p.type('two');
    p.session.writeDraftNow();
    await settle();
    assert.deepEqual(toasts, ['会话过大，自动保存已降级（仅保留未保存标签）']);
    assert.match(JSON.parse(await p.session.idbGet('session')).tabs[0].content, /onetwo$/);
    full = false;
    p.session.writeDraftNow();
    full = true;
    p.session.writeDraftNow();
    await settle();
    assert.equal(toasts.length, 2);
  });

  test('without IndexedDB the session lives in local storage', async () => {
    const p = await freshPage();
    delete globalThis.indexedDB;
    await p.session.idbClose();
    assert.equal(await p.session.idbSet('session', 'x'), false);
    assert.equal(await p.session.idbGet('session'), null);
    await p.session.restoreSession();
    assert.equal(p.session.writeDraftNow(), true);
    assert.ok(p.win.localStorage.getItem('md-session'));
  });
});

describe('the close guard', () => {
  async function editorWith(names, dirty) {
    const files = Object.fromEntries(names.map((n) => [`/d/${n}`, n]));
    const native = fakeNative({ files });
    const p = await freshPage({ native });
    await p.startup.init();
    while (p.state.tabs.length) p.state.tabs.pop();
    for (const n of names) await p.tabs.openPath(`/d/${n}`);
    for (const n of dirty) {
      p.tabs.switchTab(p.state.tabs.find((x) => x.name === n).id);
      p.type('*');
    }
    p.tabs.switchTab(p.state.tabs[0].id);
    return { p, native };
  }

  // Answers the prompt once it asks about the tab of that name.
  async function answerFor(p, name, button) {
    await until(() => p.tabs.tabById(p.state.activeId).name === name && p.maskShown('confirm-mask'));
    p.doc.getElementById(button).click();
  }

  test('don\'t save, then cancel: the window stays open on the second tab, both still dirty', async () => {
    const { p, native } = await editorWith(['a.md', 'b.md'], ['a.md', 'b.md']);
    const req = native.startClose();
    await answerFor(p, 'a.md', 'confirm-discard');
    await answerFor(p, 'b.md', 'confirm-cancel');
    await req.done;
    assert.equal(req.prevented(), true);
    await settle();
    assert.equal(native.bridge.closeCount, 0);
    assert.deepEqual(p.state.tabs.map((x) => x.dirty), [true, true]);
    assert.equal(p.tabs.tabById(p.state.activeId).name, 'b.md');
    const onTop = native.calls.filter(([c]) => c === 'set_ai_panels_on_top').map(([, a]) => a.onTop);
    assert.deepEqual(onTop, [false, true]);
  });

  test('save whose dialog is cancelled keeps the window open', async () => {
    const native = fakeNative();
    const p = await freshPage({ native });
    await p.startup.init();
    p.type(' edited');
    const req = native.startClose();
    await p.answer('confirm-mask', 'confirm-save');
    await req.done;
    await settle();
    assert.equal(native.count('save_as'), 1);
    assert.equal(native.bridge.closeCount, 0);
    assert.equal(p.state.tabs[0].dirty, true);
  });

  test('every answer given: the session is written with the unsaved tabs and the window closes', async () => {
    const { p, native } = await editorWith(['a.md', 'b.md'], ['a.md', 'b.md']);
    const req = native.startClose();
    await answerFor(p, 'a.md', 'confirm-save');
    await answerFor(p, 'b.md', 'confirm-discard');
    await req.done;
    await until(() => native.bridge.closeCount === 1);
    assert.equal(native.text('/d/a.md'), 'a.md*');
    const written = JSON.parse(p.win.localStorage.getItem('md-session'));
    assert.deepEqual(written.tabs.map((x) => [x.name, x.dirty]), [['a.md', false], ['b.md', true]]);
    // What the page sees while the window is torn down (here: a changed
    // editor) does not replace the state written at the confirmed close.
    const stored = p.win.localStorage.getItem('md-session');
    p.type('teardown');
    p.win.dispatchEvent(new p.win.Event('pagehide'));
    assert.equal(p.win.localStorage.getItem('md-session'), stored);
    assert.equal(await native.requestClose(), true, 'the next request passes without asking');
  });

  test('nothing unsaved: the close passes without prompts', async () => {
    const { p, native } = await editorWith(['a.md'], []);
    assert.equal(await native.requestClose(), true);
    assert.equal(p.maskShown('confirm-mask'), false);
    assert.equal(native.count('set_ai_panels_on_top'), 0);
  });
});

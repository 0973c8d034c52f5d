import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { freshPage, fakeNative, settle, until } from './lib/tabs-page.mjs';

async function pageWith(files, opts = {}) {
  const native = fakeNative({ files, ...opts });
  const p = await freshPage({ native });
  return p;
}

describe('saving in place', () => {
  // disk: what another program does to the file before the save;
  // choice: the answer to the overwrite prompt, when one is shown.
  const cases = [
    { name: 'unchanged file is written without asking', disk: null, choice: null,
      prompt: false, result: true, file: 'old!', text: 'old!', dirty: false },
    { name: 'changed file, cancel writes nothing', disk: 'theirs', choice: 'confirm-cancel',
      prompt: true, result: false, file: 'theirs', text: 'old!', dirty: true },
    { name: 'changed file, reload takes the disk text and writes nothing', disk: 'theirs', choice: 'confirm-discard',
      prompt: true, result: false, file: 'theirs', text: 'theirs', dirty: false },
    { name: 'changed file, overwrite writes', disk: 'theirs', choice: 'confirm-save',
      prompt: true, result: true, file: 'old!', text: 'old!', dirty: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const p = await pageWith({ '/d/a.md': 'old' });
      await p.tabs.openPath('/d/a.md');
      p.type('!');
      if (c.disk) p.native.touch('/d/a.md', c.disk);
      const writesBefore = p.native.count('write_file_at');
      const saving = p.tabs.saveFile();
      if (c.prompt) {
        await p.answer('confirm-mask', c.choice);
      }
      assert.equal(await saving, c.result);
      assert.equal(p.native.text('/d/a.md'), c.file);
      assert.equal(p.native.count('write_file_at') - writesBefore, c.result ? 1 : 0);
      assert.equal(p.ed.value, c.text);
      assert.equal(p.state.tabs[0].dirty, c.dirty);
      assert.equal(p.bar()[0][2], c.dirty);
      assert.equal(p.maskShown('confirm-mask'), false);
    });
  }

  test('after a save the next save does not take its own write for an outside change', async () => {
    const p = await pageWith({ '/d/a.md': 'x' });
    await p.tabs.openPath('/d/a.md');
    p.type('1');
    assert.equal(await p.tabs.saveFile(), true);
    p.type('2');
    assert.equal(await p.tabs.saveFile(), true);
    assert.equal(p.native.text('/d/a.md'), 'x12');
    assert.equal(p.maskShown('confirm-mask'), false);
  });

  test('the overwrite prompt gives the focus to cancel and answers Escape with cancel', async () => {
    const p = await pageWith({ '/d/a.md': 'x' });
    await p.tabs.openPath('/d/a.md');
    p.type('1');
    p.native.touch('/d/a.md', 'y');
    const typingHere = p.doc.querySelector('.cm-content');
    typingHere.focus();
    const saving = p.tabs.saveFile();
    await until(() => p.maskShown('confirm-mask'));
    assert.equal(p.doc.activeElement.id, 'confirm-cancel');
    assert.match(p.doc.getElementById('confirm-msg').textContent, /a\.md/);
    p.doc.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(await saving, false);
    // typing goes on where it was before the prompt
    assert.equal(p.doc.activeElement, typingHere);
    assert.equal(p.native.text('/d/a.md'), 'y');
  });

  test('a refused write shows the failure, keeps the tab dirty, named as before, and the file whole', async () => {
    const p = await pageWith({ '/ro/a.md': 'keep' });
    await p.tabs.openPath('/ro/a.md');
    p.type(' more');
    p.native.readonly('/ro');
    assert.equal(await p.tabs.saveFile(), false);
    assert.equal(p.toastText(), '保存失败: 写入失败: Permission denied (os error 13)');
    assert.equal(p.native.text('/ro/a.md'), 'keep');
    assert.deepEqual(p.bar(), [['a.md', true, true]]);
    assert.equal(p.state.tabs[0].path, '/ro/a.md');
  });

  test('the text of the tab being saved is taken when the save starts', async () => {
    const p = await pageWith({ '/d/a.md': 'A', '/d/b.md': 'B' });
    const a = await p.tabs.openPath('/d/a.md');
    p.type('1');
    await p.tabs.openPath('/d/b.md');
    p.tabs.switchTab(a.id);
    const hold = p.native.hold('file_mtime');
    const saving = p.tabs.saveFile(a);
    await hold.reachedP;
    // The user goes to the other tab and types there while the check runs.
    p.tabs.switchTab(p.state.tabs[1].id);
    p.type('2');
    hold.release();
    assert.equal(await saving, true);
    assert.equal(p.native.text('/d/a.md'), 'A1');
    assert.equal(p.native.text('/d/b.md'), 'B');
    assert.equal(a.dirty, false);
    assert.equal(p.state.tabs[1].dirty, true);
  });

  test('typing while the write is under way leaves the tab dirty', async () => {
    const p = await pageWith({ '/d/a.md': 'A' });
    const a = await p.tabs.openPath('/d/a.md');
    p.type('1');
    const hold = p.native.hold('write_file_at');
    const saving = p.tabs.saveFile();
    await hold.reachedP;
    p.type('2');
    hold.release();
    assert.equal(await saving, true);
    assert.equal(p.native.text('/d/a.md'), 'A1');
    assert.equal(a.dirty, true);
    assert.equal(p.bar()[0][2], true);
  });

  test('a file read with "\\r\\n" is written back with "\\r\\n"', async () => {
    const crlf = '# T\r\n\r\nline one\r\nline two\r\n';
    const p = await pageWith({ '/d/w.md': crlf });
    await p.tabs.openPath('/d/w.md');
    assert.equal(await p.tabs.saveFile(), true);
    assert.equal(p.native.text('/d/w.md'), crlf);
    p.ed.setSelectionRange(p.ed.value.length);
    p.type('three\n');
    await p.tabs.saveFile();
    assert.equal(p.native.text('/d/w.md'), crlf + 'three\r\n');
  });

  test('a draft without a path goes to the save dialog; cancelling it writes nothing', async () => {
    const p = await pageWith({});
    p.tabs.newFile();
    p.type('draft');
    assert.equal(await p.tabs.saveFile(), false);
    assert.equal(p.native.count('save_as'), 1);
    // A draft has no folder of its own: the native side picks the documents folder.
    assert.equal(p.native.calls.find(([c]) => c === 'save_as')[1].folder, '');
    assert.equal(p.state.tabs[0].dirty, true);
    p.native.answer('save_as', '/d/n.md');
    assert.equal(await p.tabs.saveFile(), true);
    assert.equal(p.native.text('/d/n.md'), 'draft');
    assert.deepEqual(p.bar(), [['n.md', true, false]]);
    assert.equal(p.doc.title, 'n.md — Nubo');
    assert.equal(typeof p.state.tabs[0].mtime, 'number');
  });
});

describe('opening', () => {
  test('a file owned by another window opens nothing here', async () => {
    const p = await pageWith({ '/d/a.md': 'x' }, { owners: { '/d/a.md': 'file-1' }, liveWindows: ['main', 'file-1'] });
    assert.equal(await p.tabs.openPath('/d/a.md'), null);
    p.native.answer('pick_and_read', '/d/a.md');
    assert.equal(await p.tabs.openFile(), null);
    assert.equal(p.state.tabs.length, 0);
    assert.equal(p.native.count('read_file_at'), 0);
    assert.equal(p.native.owner('/d/a.md'), 'file-1');
  });

  test('one file under the same or another spelling, by path or dialog, gives one tab', async () => {
    const p = await pageWith({ '/d/a.md': 'x', '/d/b.md': 'y' });
    await p.tabs.openPath('/d/a.md');
    await p.tabs.openPath('/d/b.md');
    await p.tabs.openPath('/d/a.md');
    assert.equal(p.state.activeId, p.state.tabs[0].id);
    await p.tabs.openPath('/d/./sub/../a.md');
    p.native.answer('pick_and_read', '/d//a.md');
    await p.tabs.openFile();
    assert.deepEqual(p.bar(), [['a.md', true, false], ['b.md', false, false]]);
  });

  test('a failed open shows the failure and gives up the claim it made', async () => {
    const p = await pageWith({});
    assert.equal(await p.tabs.openPath('/d/missing.md'), null);
    assert.equal(p.toastText(), '打开失败: 读取失败: No such file or directory (os error 2)');
    assert.equal(p.native.owner('/d/missing.md'), null);
    assert.equal(p.state.tabs.length, 0);
  });

  test('a binary file is refused and its claim given up', async () => {
    const p = await pageWith({ '/d/x.md': 'PK\u0003\u0004\u0000\u0000' });
    assert.equal(await p.tabs.openPath('/d/x.md'), null);
    assert.match(p.toastText(), /^打开失败: /);
    assert.equal(p.native.owner('/d/x.md'), null);
    assert.equal(p.state.tabs.length, 0);
  });

  test('a failed read of a file already open keeps this window its owner', async () => {
    const p = await pageWith({ '/d/a.md': 'x' });
    await p.tabs.openPath('/d/a.md');
    p.native.fail('read_file_at', '读取失败: gone');
    await p.tabs.openPath('/d/./a.md');
    assert.equal(p.native.owner('/d/a.md'), 'main');
  });

  test('opening from the dialog: the name, type, toast, baseline and ownership', async () => {
    const p = await pageWith({ '/d/page.HTML': '<p>x</p>' });
    p.native.answer('pick_and_read', '/d/page.HTML');
    const tab = await p.tabs.openFile();
    assert.equal(tab.name, 'page.HTML');
    assert.equal(tab.type, 'html');
    assert.equal(tab.dir, '/d');
    assert.equal(typeof tab.mtime, 'number');
    assert.equal(p.toastText(), '已打开 page.HTML');
    assert.equal(p.native.owner('/d/page.HTML'), 'main');
    assert.equal(await p.tabs.openFile(), null, 'a cancelled dialog opens nothing');
    assert.equal(p.state.tabs.length, 1);
  });

  test('"focus-file" activates the tab of that path and never creates one', async () => {
    const p = await pageWith({ '/d/a.md': 'x', '/d/b.md': 'y' });
    const a = await p.tabs.openPath('/d/a.md');
    const b = await p.tabs.openPath('/d/b.md');
    for (const [payload, active] of [['/d/a.md', a.id], ['/d/b.md', b.id], ['/d/../d/a.md', a.id], ['/d/none.md', a.id], [null, a.id]]) {
      p.tabs.focusFile(payload);
      assert.equal(p.state.activeId, active, String(payload));
    }
    assert.equal(p.state.tabs.length, 2);
  });
});

describe('the dirty mark', () => {
  // Each action runs on an open, clean tab a.md (with b.md open behind it).
  const actions = [
    ['open another file', false, async (p) => p.tabs.openPath('/d/c.md')],
    ['switch tabs and back', false, async (p) => {
      p.tabs.switchTab(p.state.tabs[1].id);
      p.tabs.switchTab(p.state.tabs[0].id);
    }],
    ['toggle the theme', false, async () => {
      const { toggleTheme } = await import('../../src/app/shell/view.js');
      toggleTheme();
    }],
    ['re-render and reload the tab (language, workspace)', false, async (p) => {
      p.flushFrames();
      p.tabs.renderTabs();
      p.tabs.loadTab(p.state.tabs[0]);
    }],
    ['reload from disk', false, async (p) => {
      p.native.touch('/d/a.md', 'new');
      p.type('x');
      const s = p.tabs.saveFile();
      await p.answer('confirm-mask', 'confirm-discard');
      await s;
    }],
    ['typing', true, async () => {
      const { cm } = await import('../../src/app/editor/editor.js');
      cm.dispatch({ changes: { from: 1, insert: 'z' }, userEvent: 'input.type' });
    }],
    ['paste over a selection', true, async (p) => {
      p.ed.setSelectionRange(0, 2);
      const { cm } = await import('../../src/app/editor/editor.js');
      cm.dispatch(cm.state.replaceSelection('pasted'));
    }],
    ['a formatting command', true, async (p) => {
      p.ed.value = '**' + p.ed.value + '**';
    }],
    ['replace all', true, async (p) => {
      p.ed.value = p.ed.value.replaceAll('a', 'b');
    }],
  ];
  for (const [name, dirty, act] of actions) {
    test(`${name} → ${dirty ? 'dirty' : 'clean'}`, async () => {
      const p = await pageWith({ '/d/a.md': 'abc', '/d/b.md': 'b', '/d/c.md': 'c' });
      const a = await p.tabs.openPath('/d/a.md');
      await p.tabs.openPath('/d/b.md');
      p.tabs.switchTab(a.id);
      await act(p);
      assert.equal(a.dirty, dirty);
      const row = p.bar().find(([n]) => n === 'a.md');
      assert.equal(row[2], dirty);
    });
  }
});

describe('closing', () => {
  // open: tab names; active: index of the active tab; close: index closed.
  const cases = [
    { name: 'the active middle tab activates the one that moved into its place', open: ['a', 'b', 'c'], active: 1, close: 1, left: ['a', 'c'], after: 'c' },
    { name: 'the active last tab activates the new last one', open: ['a', 'b', 'c'], active: 2, close: 2, left: ['a', 'b'], after: 'b' },
    { name: 'an inactive tab leaves the active one', open: ['a', 'b', 'c'], active: 2, close: 0, left: ['b', 'c'], after: 'c' },
    { name: 'the only tab shows the empty state', open: ['a'], active: 0, close: 0, left: [], after: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const files = Object.fromEntries(c.open.map((n) => [`/d/${n}.md`, `text ${n}`]));
      const p = await pageWith(files);
      for (const n of c.open) await p.tabs.openPath(`/d/${n}.md`);
      p.tabs.switchTab(p.state.tabs[c.active].id);
      assert.equal(await p.tabs.closeTab(p.state.tabs[c.close].id), true);
      assert.deepEqual(p.state.tabs.map((x) => x.name), c.left.map((n) => `${n}.md`));
      assert.equal(p.native.owner(`/d/${c.open[c.close]}.md`), null, 'the registry entry is released');
      if (c.after) {
        assert.equal(p.tabs.tabById(p.state.activeId).name, `${c.after}.md`);
        assert.equal(p.ed.value, `text ${c.after}`);
        assert.equal(p.doc.getElementById('main').classList.contains('no-tabs'), false);
      } else {
        assert.equal(p.state.activeId, null);
        assert.equal(p.ed.value, '');
        assert.equal(p.doc.title, 'Nubo');
        assert.equal(p.doc.getElementById('main').classList.contains('no-tabs'), true);
      }
      assert.ok(p.calls.some(([n]) => n === 'navPrune'));
    });
  }

  test('the close prompt names the tab and gives Save the focus', async () => {
    const p = await pageWith({ '/d/a.md': 'x', '/d/b.md': 'y' });
    const a = await p.tabs.openPath('/d/a.md');
    p.type('1');
    await p.tabs.openPath('/d/b.md');
    const closing = p.tabs.closeTab(a.id);
    await until(() => p.maskShown('confirm-mask'));
    assert.match(p.doc.getElementById('confirm-msg').textContent, /^a\.md/);
    assert.match(p.doc.getElementById('confirm-msg').textContent, /关闭当前标签页/);
    assert.equal(p.doc.activeElement.id, 'confirm-save');
    p.doc.getElementById('confirm-mask').click();
    assert.equal(await closing, false);
    assert.equal(p.state.tabs.length, 2);
  });

  // answer: the button; then what remains.
  const answers = [
    ['cancel keeps the tab', 'confirm-cancel', null, 1, true],
    ['don\'t save closes it and writes nothing', 'confirm-discard', null, 0, null],
    ['save writes it and closes it', 'confirm-save', null, 0, null],
    ['save of a draft whose dialog is cancelled keeps it open and dirty', 'confirm-save', 'draft', 1, true],
  ];
  for (const [name, button, kind, left, dirty] of answers) {
    test(`closing a dirty tab: ${name}`, async () => {
      const p = await pageWith({ '/d/a.md': 'x' });
      const tab = kind === 'draft' ? p.tabs.newFile() : await p.tabs.openPath('/d/a.md');
      p.type('1');
      const closing = p.tabs.closeTab(tab.id);
      await p.answer('confirm-mask', button);
      await closing;
      assert.equal(p.state.tabs.length, left);
      if (left) assert.equal(p.state.tabs[0].dirty, dirty);
      if (!kind) assert.equal(p.native.text('/d/a.md'), button === 'confirm-save' ? 'x1' : 'x');
    });
  }

  test('a second prompt answers the pending one with cancel', async () => {
    const p = await pageWith({ '/d/a.md': 'x', '/d/b.md': 'y' });
    const a = await p.tabs.openPath('/d/a.md');
    p.type('1');
    const b = await p.tabs.openPath('/d/b.md');
    p.type('2');
    const first = p.tabs.closeTab(a.id);
    await until(() => p.maskShown('confirm-mask'));
    const second = p.tabs.closeTab(b.id);
    assert.equal(await first, false);
    await p.answer('confirm-mask', 'confirm-discard');
    assert.equal(await second, true);
    assert.deepEqual(p.state.tabs.map((x) => x.name), ['a.md']);
  });

  test('a tab closed elsewhere while its prompt was open is not closed twice', async () => {
    const p = await pageWith({ '/d/a.md': 'x', '/d/b.md': 'y' });
    const a = await p.tabs.openPath('/d/a.md');
    await p.tabs.openPath('/d/b.md');
    p.tabs.switchTab(a.id);
    p.type('1');
    const closing = p.tabs.closeTab(a.id);
    await until(() => p.maskShown('confirm-mask'));
    p.state.tabs.splice(0, 1);
    p.doc.getElementById('confirm-discard').click();
    assert.equal(await closing, false);
    assert.deepEqual(p.state.tabs.map((x) => x.name), ['b.md']);
  });

  test('a closed draft removes its own image folder and nothing outside the draft base', async () => {
    const p = await pageWith({});
    const insert = await import('../../src/app/images/insert.js');
    insert.resetDraftBase();
    p.hooks.removeDraftImages = insert.removeDraftImages;
    const base = '/home/u/.cache/nubo/nubo_draft_images';
    p.native.bridge.invoke = ((orig) => (cmd, args) => (cmd === 'draft_images_base'
      ? Promise.resolve(base) : orig(cmd, args)))(p.native.bridge.invoke);
    const dirs = [`${base}/main/1-abc`, '/home/u/Documents', `${base}/../../../Documents/nubo_draft_images/x`,
      `${base}`, `${base}/main/../../nubo_draft_images_evil/1`];
    for (const dir of dirs) {
      const tab = p.tabs.newFile();
      tab.imgDir = dir;
      await p.tabs.closeTab(tab.id);
    }
    await settle();
    assert.deepEqual(p.native.calls.filter(([c]) => c === 'remove_dir').map(([, a]) => a.path),
      [`${base}/main/1-abc`]);
  });

  test('the tab bar: close button closes without activating, a middle press closes', async () => {
    const p = await pageWith({ '/d/a.md': 'x', '/d/b.md': 'y', '/d/c.md': 'z' });
    for (const n of ['a', 'b', 'c']) await p.tabs.openPath(`/d/${n}.md`);
    const els = () => [...p.doc.querySelectorAll('#tabs .tab')];
    els()[0].querySelector('.tab-close').click();
    await settle();
    assert.deepEqual(p.bar(), [['b.md', false, false], ['c.md', true, false]]);
    els()[0].dispatchEvent(new p.win.MouseEvent('mousedown', { button: 1, bubbles: true, cancelable: true }));
    await settle();
    assert.deepEqual(p.bar(), [['c.md', true, false]]);
    assert.equal(els()[0].title, '/d/c.md');
  });
});

describe('save as and export', () => {
  test('save as Markdown takes the new path in the registry and gives up the old one', async () => {
    const p = await pageWith({ '/d/a.md': 'x' });
    await p.tabs.openPath('/d/a.md');
    p.native.answer('save_as', '/e/b.md');
    assert.equal(await p.tabs.saveAsMarkdown(), true);
    const tab = p.state.tabs[0];
    assert.deepEqual([tab.name, tab.path, tab.dir, tab.type, tab.dirty], ['b.md', '/e/b.md', '/e', 'md', false]);
    assert.equal(p.native.owner('/e/b.md'), 'main');
    assert.equal(p.native.owner('/d/a.md'), null);
    assert.equal(p.native.calls.find(([c]) => c === 'save_as')[1].defaultName, 'a.md');
    // The dialog opens beside the document.
    assert.equal(p.native.calls.find(([c]) => c === 'save_as')[1].folder, '/d');
  });

  test('images that could not be placed keep the tab dirty and say so', async () => {
    const p = await pageWith({});
    p.tabs.newFile();
    p.type('![i](x.png)');
    p.hooks.placeImagesOnSave = async () => false;
    p.native.answer('save_as', '/d/n.md');
    assert.equal(await p.tabs.saveFile(), false);
    assert.equal(p.state.tabs[0].dirty, true);
    assert.equal(p.state.tabs[0].path, '/d/n.md');
    assert.equal(p.toastText(), '保存失败:  images');
  });

  // fmt: the picker's choice; then the dialog's preset and what the tab becomes.
  const formats = [
    { fmt: 'md', name: 'notes.html', preset: 'notes', path: '/e/notes.md', tab: ['notes.md', '/e/notes.md', 'md', false], toast: '已保存' },
    { fmt: 'html', name: 'notes.md', preset: 'notes', path: '/e/notes.html', tab: ['notes.md', '/d/notes.md', 'md', true], toast: '已导出 notes.html' },
    { fmt: 'tex', name: 'Report.PDF.md', preset: 'Report.PDF', path: '/e/r.tex', tab: ['Report.PDF.md', '/d/Report.PDF.md', 'md', true], toast: '已导出 r.tex' },
  ];
  for (const f of formats) {
    test(`save as ${f.fmt}`, async () => {
      const p = await pageWith({ [`/d/${f.name}`]: 'body' });
      await p.tabs.openPath(`/d/${f.name}`);
      p.type('!');
      const exported = [];
      p.hooks.standaloneHtml = (tab, text) => `<html>${text}</html>`;
      p.hooks.exportLatex = async (tab, text, path) => exported.push([text, path]);
      p.native.answer('pick_save_path', f.path);
      const running = p.tabs.saveAs();
      await p.answer('format-mask', null);
      p.doc.querySelector(`#format-actions [data-fmt="${f.fmt}"]`).click();
      await running;
      const pick = p.native.calls.find(([c]) => c === 'pick_save_path')[1];
      assert.deepEqual(pick, { defaultName: f.preset, format: f.fmt, folder: '/d' });
      const t = p.state.tabs[0];
      assert.deepEqual([t.name, t.path, t.type, t.dirty], f.tab);
      assert.equal(p.toastText(), f.toast);
      if (f.fmt === 'html') assert.equal(p.native.text(f.path), '<html>body!</html>');
      if (f.fmt === 'tex') assert.deepEqual(exported, [['body!', f.path]]);
      if (f.fmt === 'md') assert.equal(p.native.text(f.path), 'body!');
    });
  }

  test('the picker closed, or the path dialog cancelled, does nothing', async () => {
    const p = await pageWith({ '/d/a.md': 'x' });
    await p.tabs.openPath('/d/a.md');
    const one = p.tabs.saveAs();
    await p.answer('format-mask', 'format-close');
    await one;
    const two = p.tabs.saveAs();
    await p.answer('format-mask', null);
    p.doc.querySelector('#format-actions [data-fmt="md"]').click();
    await two;
    assert.equal(p.native.count('write_file_at'), 0);
    assert.equal(p.native.count('pick_save_path'), 1);
    assert.equal(p.state.tabs[0].path, '/d/a.md');
  });
});

describe('without the bridge', () => {
  test('saving downloads the text and clears the mark', async () => {
    const p = await freshPage();
    const urls = [];
    p.win.URL.createObjectURL = (blob) => {
      urls.push(blob);
      return 'blob:x';
    };
    p.win.URL.revokeObjectURL = () => {};
    globalThis.URL.createObjectURL = p.win.URL.createObjectURL;
    globalThis.URL.revokeObjectURL = p.win.URL.revokeObjectURL;
    p.tabs.newFile();
    p.type('hello');
    assert.equal(await p.tabs.saveFile(), true);
    assert.equal(urls.length, 1);
    assert.equal(await urls[0].text(), 'hello');
    assert.equal(p.state.tabs[0].dirty, false);
    assert.equal(p.toastText(), '已下载 未命名.md');
  });

  test('opening reads the file chosen in the hidden input', async () => {
    const p = await freshPage();
    const input = p.doc.getElementById('file-input');
    input.click = () => {};
    await p.tabs.openFile();
    assert.match(input.accept, /\.md,\.markdown,\.txt,\.html,\.htm/);
    const file = new p.win.File(['a\r\nb'], 'n.htm', { type: 'text/html' });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    await input.onchange();
    assert.deepEqual([p.state.tabs[0].name, p.state.tabs[0].type, p.ed.value], ['n.htm', 'html', 'a\nb']);
  });
});

test('a restored scroll position is written again until the layout takes it, unless the user scrolls', async () => {
  const p = await pageWith({});
  const tab = p.tabs.newFile();
  let max = 18;
  let top = 0;
  Object.defineProperty(p.ed, 'scrollTop', { configurable: true, get: () => top, set: (v) => { top = Math.min(v, max); } });
  tab.scrollTop = 400;
  p.tabs.restoreEditorScroll(tab);
  assert.equal(top, 18);
  p.tabs.syncActiveTab();
  assert.equal(tab.scrollTop, 400, 'a restore under way is the position kept');
  max = 2000;
  p.flushFrames();
  assert.equal(top, 400);
  tab.scrollTop = 900;
  max = 18;
  p.tabs.restoreEditorScroll(tab);
  // the user scrolls before the layout took the position
  top = 5;
  p.doc.querySelector('.cm-editor').dispatchEvent(new p.win.Event('wheel', { bubbles: true }));
  max = 2000;
  p.flushFrames();
  assert.equal(top, 5);
  p.tabs.syncActiveTab();
  assert.equal(tab.scrollTop, 5, "the user's position is kept");
  // the editor moves the scroll once more when it lays the text out: put back
  tab.scrollTop = 700;
  p.tabs.restoreEditorScroll(tab);
  assert.equal(top, 700);
  top = 0;
  p.flushFrames();
  assert.equal(top, 700);
});

test('new documents are named by the untitled text and created clean', async () => {
  const p = await pageWith({});
  p.tabs.newFile();
  p.tabs.newFile();
  assert.deepEqual(p.bar(), [['未命名.md', false, false], ['未命名.md', true, false]]);
  assert.deepEqual(p.state.tabs.map((x) => x.id), [1, 2]);
});

test('with no tab open the editor takes no focus and no input, and the status bar names nothing', async () => {
  const p = await pageWith({ '/d/a.md': 'line one\nline two' });
  const { cm, editorSelectionListeners } = await import('../../src/app/editor/editor.js');
  const stats = await import('../../src/app/editor/stats.js');
  const undo = await import('../../src/app/editor/undo.js');
  Object.assign(p.hooks, { updateStats: stats.updateStats, updateCursor: stats.updateCursor, resetUndo: undo.resetUndo });
  editorSelectionListeners.add(stats.updateCursor);
  await p.tabs.openPath('/d/a.md');
  p.ed.setSelectionRange(12);
  p.ed.focus();
  assert.equal(p.doc.getElementById('s-cursor').textContent, '行 2, 列 4');
  assert.equal(p.doc.getElementById('s-path').textContent, '/d/a.md');
  assert.equal(await p.tabs.closeTab(p.state.tabs[0].id), true);
  assert.equal(cm.contentDOM.getAttribute('contenteditable'), 'false');
  assert.equal(cm.state.readOnly, true);
  assert.notEqual(p.doc.activeElement, cm.contentDOM, 'the focus left the hidden editor');
  p.ed.focus();
  assert.notEqual(p.doc.activeElement, cm.contentDOM);
  undo.doUndo();
  assert.equal(p.ed.value, '', 'no step of the closed text comes back');
  assert.deepEqual([p.doc.getElementById('s-path').textContent, p.doc.getElementById('s-cursor').textContent], ['', '']);
  p.tabs.newFile();
  assert.equal(cm.contentDOM.getAttribute('contenteditable'), 'true');
  assert.equal(cm.state.readOnly, false);
  assert.equal(p.doc.getElementById('s-cursor').textContent, '行 1, 列 1');
  editorSelectionListeners.delete(stats.updateCursor);
});

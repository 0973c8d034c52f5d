// The native menu bar of the real program, read and clicked through the
// accessibility bus: its texts in both kinds of editor window, the language
// switch across windows, items reaching the page, the shell's Undo and Quit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, appPid, secondLaunch, KEY } from '../lib/app.mjs';
import { startMenuApp, clickMenu, topLevels, waitForMenus } from '../lib/a11y.mjs';

const titles = (bar) => bar.map(([t]) => t);
const itemsOf = (bar, sub) => bar.find(([t]) => t === sub)?.[1];

test('both editor windows show the menu; Language switches every menu and page; View reaches the page', async () => {
  const home = makeHome();
  const a = path.join(home, 'docs', 'a.md');
  const b = path.join(home, 'docs', 'b.md');
  fs.writeFileSync(a, '# a\n');
  fs.writeFileSync(b, '# b\n');
  const app = await startMenuApp({ home, args: [a, b] });
  try {
    // The main window is titled for its untitled tab until a.md has loaded.
    const both = ['a.md — Nubo', 'b.md — Nubo'];
    let bars = await waitForMenus(app, (l) => Object.keys(l).sort().join('\n') === both.join('\n'), 'two windows with menus');
    assert.deepEqual(Object.keys(bars).sort(), both);
    for (const bar of Object.values(bars)) {
      assert.deepEqual(titles(bar), ['Nubo', '文件', '编辑', '格式', '视图', '语言', '窗口', '帮助']);
      assert.deepEqual(itemsOf(bar, '编辑'), ['Undo', 'Redo', 'Cut', 'Copy', 'Paste', 'Select All', '查找', '替换', 'AI 设置']);
      assert.equal(itemsOf(bar, '语言').length, 17);
    }
    await clickMenu(app, 'b.md', '语言', 'English');
    bars = await waitForMenus(app, (l) => Object.values(l).every((bar) => bar[1]?.[0] === 'File'), 'English menus');
    for (const bar of Object.values(bars)) {
      assert.deepEqual(itemsOf(bar, 'File').slice(0, 3), ['New', 'Open…', 'Open Folder…']);
    }
    for (const label of ['main', 'file-1']) {
      await app.switchToLabel(label);
      await app.waitFor('return document.documentElement.lang === "en";', { what: `English in ${label}` });
    }
    await clickMenu(app, 'a.md', 'Language', 'العربية');
    await waitForMenus(app, (l) => Object.values(l).every((bar) => bar[1]?.[0] === 'ملف'), 'Arabic menus');
    await app.switchToLabel('main');
    await app.waitFor('return document.documentElement.dir === "rtl";', { what: 'the page right-to-left' });
    // A window opened later starts in the current language.
    const c = path.join(home, 'docs', 'c.md');
    fs.writeFileSync(c, '# c\n');
    assert.equal(secondLaunch(app, [c]).status, 0);
    bars = await waitForMenus(app, (l) => Object.keys(l).includes('c.md — Nubo'), 'the later window');
    assert.equal(bars['c.md — Nubo'][1][0], 'ملف');
    await app.switchToLabel('main');
    const dark = await app.exec('return document.documentElement.classList.contains("dark");');
    await clickMenu(app, 'a.md', 'عرض', 'تبديل داكن/فاتح');
    await app.waitFor(`return document.documentElement.classList.contains("dark") === ${!dark};`, { what: 'the theme toggled' });
    // The one accelerator: Ctrl+Shift+B is the sidebar's item, which without
    // a workspace asks for a folder in the native dialog.
    await app.exec('document.querySelector(".cm-scroller").focus();');
    const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^a.md — Nubo$'], { encoding: 'utf8', env: app.env }).trim().split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', win], { env: app.env });
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+shift+b'], { env: app.env });
    let tops = [];
    for (let i = 0; i < 40 && !tops.some(([role]) => role !== 'frame'); i++) {
      await sleep(250);
      tops = await topLevels(app);
    }
    assert.ok(tops.some(([role]) => role === 'file chooser' || role === 'dialog'), JSON.stringify(tops));
  } finally {
    await app.stop();
  }
});

test('Edit → Undo undoes a toolbar edit on a file just opened; Quit asks about unsaved text', async () => {
  const home = makeHome();
  const file = path.join(home, 'docs', 'note.md');
  fs.writeFileSync(file, 'word\n');
  const app = await startMenuApp({ home, args: [file] });
  const TEXT = 'return document.querySelector(".cm-scroller").value;';
  try {
    await waitForMenus(app, (l) => Object.keys(l).includes('note.md — Nubo'), 'the menu');
    await app.exec(`const ed = document.querySelector('.cm-scroller'); ed.focus(); ed.setSelectionRange(0, 4);
      document.querySelector('[data-md="bold"]').click();`);
    await app.waitFor('return document.querySelector(".cm-scroller").value === "**word**\\n";', { what: 'the bold edit' });
    await clickMenu(app, 'note.md', '编辑', 'Undo');
    await app.waitFor('return document.querySelector(".cm-scroller").value === "word\\n";', { what: 'the undo' });
    await clickMenu(app, 'note.md', '编辑', 'Redo');
    await app.waitFor('return document.querySelector(".cm-scroller").value === "**word**\\n";', { what: 'the redo' });
    // Unsaved now: Quit asks, Cancel keeps everything.
    await clickMenu(app, 'note.md', 'Nubo', 'Quit');
    await app.waitFor('return !document.getElementById("confirm-mask").hidden;', { what: 'the save prompt' });
    await app.exec('document.getElementById("confirm-cancel").click();');
    await sleep(500);
    assert.equal(await app.exec(TEXT), '**word**\n');
    assert.ok(appPid(home), 'still running');
    assert.equal(fs.readFileSync(file, 'utf8'), 'word\n');
    // Ctrl+S still saves: the menu binds no key but the sidebar's.
    // Other tests' windows on the display may hold the X focus; the keys reach the page all the same.
    await app.focusWindow().catch(() => {});
    await app.exec('document.querySelector(".cm-scroller").focus();');
    await app.chord([KEY.CTRL, 's']);
    for (let i = 0; i < 50 && fs.readFileSync(file, 'utf8') !== '**word**\n'; i++) await sleep(100);
    assert.equal(fs.readFileSync(file, 'utf8'), '**word**\n');
    await app.exec(`const ed = document.querySelector('.cm-scroller'); ed.setSelectionRange(ed.value.length, ed.value.length);`);
    await app.keys('x');
    await app.waitFor('return !!document.querySelector("#tabs .tab.active .tab-dirty");', { what: 'unsaved again' });
    await clickMenu(app, 'note.md', 'Nubo', 'Quit');
    await app.waitFor('return !document.getElementById("confirm-mask").hidden;', { what: 'the save prompt' });
    await app.exec('document.getElementById("confirm-discard").click();').catch(() => {});
    for (let i = 0; i < 100 && appPid(home); i++) await sleep(100);
    assert.equal(appPid(home), null, 'the program ended with its last window');
    assert.equal(fs.readFileSync(file, 'utf8'), '**word**\n');
  } finally {
    await app.stop();
  }
});

test('closing main while a document window holds unsaved text asks there; cancel keeps it, and later launches still open', async () => {
  const home = makeHome();
  const [a, b, c] = ['a.md', 'b.md', 'c.md'].map((n) => path.join(home, 'docs', n));
  for (const f of [a, b, c]) fs.writeFileSync(f, 'text\n');
  const app = await startMenuApp({ home, args: [a, b] });
  try {
    await waitForMenus(app, (l) => Object.keys(l).length === 2, 'two windows');
    await app.switchToLabel('file-1');
    await app.exec(`const ed = document.querySelector('.cm-scroller'); ed.focus(); ed.value = ed.value + 'more';`);
    await app.waitFor('return !!document.querySelector("#tabs .tab.active .tab-dirty");', { what: 'unsaved text' });
    await clickMenu(app, 'a.md', '文件', '关闭窗口');
    await app.waitFor('return !document.getElementById("confirm-mask").hidden;', { what: 'the prompt in the document window' });
    await app.exec('document.getElementById("confirm-cancel").click();');
    await sleep(800);
    assert.ok(appPid(home), 'the process stays');
    const left = await waitForMenus(app, (l) => Object.keys(l).includes('b.md — Nubo'), 'the document window');
    assert.ok(Object.keys(left).includes('b.md — Nubo'));
    assert.equal(await app.exec('return document.querySelector(".cm-scroller").value;'), 'text\nmore');
    assert.equal(secondLaunch(app, [c]).status, 0);
    await waitForMenus(app, (l) => Object.keys(l).some((t) => t.startsWith('c.md')), 'a window for the later launch');
  } finally {
    await app.stop();
  }
});

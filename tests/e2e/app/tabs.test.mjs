// The document road in the real executable: a file given on the command line
// opens, typing marks its tab, Ctrl+S writes it, checked byte for byte on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeHome, KEY } from '../lib/app.mjs';

const DIRTY = 'return !!document.querySelector("#tabs .tab.active .tab-dirty");';
const CLEAN = 'return !!document.querySelector("#tabs .tab.active") && !document.querySelector("#tabs .tab.active .tab-dirty");';
const TEXT = 'return document.querySelector(".cm-scroller").value;';

/** Starts the program on one file holding `bytes`; resolves {app, file}. */
async function openOn(name, bytes) {
  const home = makeHome();
  const file = path.join(home, 'docs', name);
  fs.writeFileSync(file, bytes);
  const app = await startApp({ home, args: [file] });
  await app.waitFor(`return document.title === ${JSON.stringify(name + ' — Nubo')};`, { what: 'the file in its tab' });
  return { app, file };
}

/** Puts the caret at the end of the document, as a click there would, and types. */
async function typeAtEnd(app, text) {
  await app.exec(`const ed = document.querySelector('.cm-scroller');
    ed.focus();
    ed.setSelectionRange(ed.value.length, ed.value.length);`);
  await app.waitFor(`const ed = document.querySelector('.cm-scroller');
    return document.activeElement.closest('.cm-editor') && ed.selectionStart === ed.value.length;`, { what: 'the caret at the end' });
  await app.keys(text);
}

async function save(app) {
  await app.chord([KEY.CTRL, 's']);
}

// Later than anything the program wrote, as another program's write would be.
function changeOutside(file, bytes) {
  fs.writeFileSync(file, bytes);
  const later = new Date(Date.now() + 10_000);
  fs.utimesSync(file, later, later);
}

// name, the bytes on disk, what the editor shows, what is typed, the bytes after Ctrl+S.
const files = [
  ['a UTF-8 file', 'notes.md', Buffer.from('# 笔记\n\nhello\n'), '# 笔记\n\nhello\n', '世界', Buffer.from('# 笔记\n\nhello\n世界')],
  ['a GBK file is written back as UTF-8', 'gbk.md', Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0x0a]), '中文\n', 'ok', Buffer.from('中文\nok')],
  ['a "\\r\\n" file keeps its line ends', 'win.md', Buffer.from('one\r\ntwo\r\n'), 'one\ntwo\n', 'three', Buffer.from('one\r\ntwo\r\nthree')],
];
for (const [what, name, bytes, shown, typed, after] of files) {
  test(`${what}: open, type, save`, async () => {
    const { app, file } = await openOn(name, bytes);
    try {
      assert.equal(await app.exec(TEXT), shown);
      assert.equal(await app.exec(CLEAN), true);
      await typeAtEnd(app, typed);
      await app.waitFor(DIRTY, { what: 'the dirty mark' });
      await save(app);
      await app.waitFor(CLEAN, { what: 'the mark cleared' });
      assert.deepEqual(fs.readFileSync(file), after);
    } finally {
      await app.stop();
    }
  });
}

test('a "\\r\\n" file saved without edits stays byte-identical', async () => {
  const bytes = Buffer.from('# T\r\n\r\nline one\r\nline two\r\n');
  const { app, file } = await openOn('same.md', bytes);
  try {
    const before = fs.statSync(file).mtimeMs;
    await app.exec("document.querySelector('.cm-content').focus();");
    await save(app);
    await app.waitFor('return document.getElementById("toast").textContent === "已保存";', { what: 'the save' });
    assert.notEqual(fs.statSync(file).mtimeMs, before, 'the file was written');
    assert.deepEqual(fs.readFileSync(file), bytes);
  } finally {
    await app.stop();
  }
});

test('a file changed by another program asks before it is overwritten', async () => {
  const { app, file } = await openOn('shared.md', 'mine\n');
  try {
    await typeAtEnd(app, 'more');
    changeOutside(file, 'theirs\n');
    await save(app);
    await app.waitFor('return !document.getElementById("confirm-mask").hidden;', { what: 'the overwrite prompt' });
    await app.exec('document.getElementById("confirm-cancel").click();');
    await app.waitFor('return document.getElementById("confirm-mask").hidden;', { what: 'the prompt to close' });
    assert.equal(fs.readFileSync(file, 'utf8'), 'theirs\n');
    assert.equal(await app.exec(DIRTY), true);
    await save(app);
    await app.waitFor('return !document.getElementById("confirm-mask").hidden;', { what: 'the prompt again' });
    await app.exec('document.getElementById("confirm-save").click();');
    await app.waitFor(CLEAN, { what: 'the overwrite' });
    assert.equal(fs.readFileSync(file, 'utf8'), 'mine\nmore');
  } finally {
    await app.stop();
  }
});

test('a save that fails shows the failure, keeps the tab dirty and writes nothing', async () => {
  const { app, file } = await openOn('gone.md', 'text\n');
  try {
    fs.rmSync(path.dirname(file), { recursive: true });
    await typeAtEnd(app, 'x');
    await save(app);
    const toast = await app.waitFor('const t = document.getElementById("toast").textContent; return t.startsWith("保存失败: ") && t;', { what: 'the failure toast' });
    assert.match(toast, /^保存失败: 写入失败: /);
    assert.equal(await app.exec(DIRTY), true);
    assert.equal(fs.existsSync(path.dirname(file)), false);
  } finally {
    await app.stop();
  }
});

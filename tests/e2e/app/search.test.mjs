// The search bar in the real executable: Ctrl+F, typing, Enter, the counter
// and the marks in both panes; Ctrl+H, replace all and Ctrl+Z.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, KEY } from '../lib/app.mjs';

let app;
// Below the block count at which the preview is virtualized, so both panes hold every match.
const LINES = 250;

before(async () => {
  const home = makeHome();
  const doc = path.join(home, 'docs', 'long.md');
  const parts = [];
  for (let i = 0; i < LINES; i++) parts.push(`Line ${i} has a needle and some more words.`);
  fs.writeFileSync(doc, parts.join('\n\n') + '\n');
  app = await startApp({ home, args: [doc] });
  await app.waitFor("return document.querySelectorAll('#preview p').length >= 250;", { what: 'the document', timeout: 30000 });
});
after(async () => { await app?.stop(); });

const count = () => app.exec("return document.getElementById('search-count').textContent;");

test('find: typing, Enter, Shift+Enter, the counter and the marks in both panes', async () => {
  await app.focusWindow();
  await app.exec("document.querySelector('.cm-content').focus();");
  await app.chord([KEY.CTRL, 'f']);
  await app.waitFor("return !document.getElementById('search-bar').hidden && document.activeElement.id === 'search-input';",
    { what: 'the search bar' });
  assert.equal(await app.exec("return document.getElementById('replace-row').hidden;"), true);
  await app.keys('needle');
  await app.waitFor(`return document.getElementById('search-count').textContent === '1/${LINES}';`, { what: 'the counter' });
  await app.keys(KEY.ENTER);
  assert.equal(await count(), `2/${LINES}`);
  await app.chord([KEY.SHIFT, KEY.ENTER]);
  await app.chord([KEY.SHIFT, KEY.ENTER]);
  assert.equal(await count(), `${LINES}/${LINES}`);
  // The focus stays in the box: typing never reaches the document.
  assert.equal(await app.exec('return document.activeElement.id;'), 'search-input');
  const marks = await app.exec(`return {
    editor: document.querySelectorAll('.cm-content .search-mark').length,
    current: document.querySelectorAll('.cm-content .search-mark.current').length,
    preview: document.querySelectorAll('#preview mark.search-mark').length,
    previewCurrent: document.querySelectorAll('#preview mark.search-mark.current').length };`);
  assert.ok(marks.editor > 0 && marks.editor < LINES, JSON.stringify(marks));
  assert.equal(marks.current, 1);
  assert.equal(marks.preview, LINES);
  assert.equal(marks.previewCurrent, 1);
  // The current match is shown: the last line is in the editor's view.
  await app.waitFor("return [...document.querySelectorAll('.cm-line')].some((l) => l.textContent.startsWith('Line 249 '));",
    { what: 'the current match in view' });
  await app.keys(KEY.ESC);
  await app.waitFor("return document.getElementById('search-bar').hidden;", { what: 'the bar closed' });
  assert.equal(await app.exec("return document.querySelectorAll('.search-mark').length;"), 0);
});

test('replace all in one step, undone by Ctrl+Z', async () => {
  await app.exec("document.querySelector('.cm-content').focus();");
  await app.chord([KEY.CTRL, 'h']);
  await app.waitFor("return !document.getElementById('replace-row').hidden;", { what: 'the replace row' });
  await app.exec("document.getElementById('search-input').select();");
  await app.keys('needle');
  await app.waitFor(`return document.getElementById('search-count').textContent === '1/${LINES}';`, { what: 'the counter' });
  await app.exec("document.getElementById('replace-input').focus();");
  await app.keys('pin');
  await app.exec("document.getElementById('replace-all-btn').click();");
  assert.equal(await count(), '0/0');
  await app.waitFor("return document.getElementById('toast').textContent === '全部替换 ✓';", { what: 'the toast' });
  await app.waitFor("return document.querySelector('#preview p').textContent.includes('has a pin');", { what: 'the preview' });
  await app.keys(KEY.ESC);
  await app.exec("document.querySelector('.cm-content').focus();");
  await app.chord([KEY.CTRL, 'z']);
  await app.waitFor("return document.querySelector('.cm-line').textContent === 'Line 0 has a needle and some more words.';",
    { what: 'the undone replacement' });
});

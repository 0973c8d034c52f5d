// What a new user meets in the real program: undo puts the caret back where
// the text changed, the taskbar names the document, and with no tab open
// typing goes nowhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, makeHome, windowTitles, KEY } from '../lib/app.mjs';

const TEXT = 'return document.querySelector(".cm-scroller").value;';

test('a long file: undo near its end, then a key lands where the undone edit was; the window is named for it', async () => {
  const home = makeHome();
  const file = path.join(home, 'docs', 'long.md');
  const lines = Array.from({ length: 400 }, (_, i) => `line ${i + 1}`);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  const app = await startApp({ home, args: [file] });
  try {
    await app.waitFor('return document.title === "long.md — Nubo";', { what: 'the file in its tab' });
    const at = lines.slice(0, 389).join('\n').length + 1;  // the start of line 390
    await app.focusWindow();
    await app.exec(`const ed = document.querySelector('.cm-scroller');
      ed.focus();
      ed.setSelectionRange(arguments[0], arguments[0], true);`, at);
    await app.waitFor('return document.activeElement.closest(".cm-editor") && document.querySelector(".cm-scroller").selectionStart === arguments[0];',
      { what: 'the caret on line 390', args: [at] });
    await app.keys('XY');
    await sleep(400);  // the typed burst becomes its own step
    await app.chord([KEY.CTRL, 'z']);
    await app.waitFor(`return ${JSON.stringify(lines.join('\n') + '\n')} === document.querySelector(".cm-scroller").value;`, { what: 'the undo' });
    assert.equal(await app.exec('return document.getElementById("s-cursor").textContent;'), '行 390, 列 1');
    await app.keys('Z');
    const text = await app.waitFor(`const v = document.querySelector(".cm-scroller").value; return v.includes("Z") && v;`, { what: 'the key' });
    assert.equal(text.split('\n')[389], 'Zline 390');
    // The caret is in view, not left at the top of the document.
    await app.waitFor(`const c = document.querySelector('.cm-cursor-primary'), s = document.querySelector('.cm-scroller');
      if (!c) return false;
      const r = c.getBoundingClientRect(), v = s.getBoundingClientRect();
      return r.height > 0 && r.top >= v.top && r.bottom <= v.bottom;`, { what: 'the caret in view', timeout: 5000 });
    // The taskbar shows the document, and follows it to the next one.
    assert.deepEqual(windowTitles(home), ['long.md — Nubo']);
    await app.chord([KEY.CTRL, 'n']);
    await app.waitFor('return document.title === "未命名.md — Nubo";', { what: 'the new tab' });
    for (let i = 0; i < 50 && windowTitles(home)[0] !== '未命名.md — Nubo'; i++) await sleep(100);
    assert.deepEqual(windowTitles(home), ['未命名.md — Nubo']);
  } finally {
    await app.stop();
  }
});

test('with no tab open typed keys go nowhere and the status bar names nothing', async () => {
  const home = makeHome();
  const file = path.join(home, 'docs', 'one.md');
  fs.writeFileSync(file, 'one\n');
  const app = await startApp({ home, args: [file] });
  try {
    await app.waitFor('return document.title === "one.md — Nubo";', { what: 'the file in its tab' });
    await app.focusWindow();
    await app.exec('document.querySelector(".cm-scroller").focus();');
    await app.exec('document.querySelector("#tabs .tab-close").click();');
    await app.waitFor('return document.getElementById("main").classList.contains("no-tabs");', { what: 'the empty state' });
    await app.exec('document.querySelector(".cm-scroller").focus();');
    await app.keys('typed');
    await app.keys(KEY.ENTER);
    await sleep(300);
    assert.equal(await app.exec(TEXT), '');
    assert.equal(await app.exec('return !!document.activeElement.closest(".cm-editor");'), false);
    assert.deepEqual(await app.exec('return [document.getElementById("s-path").textContent, document.getElementById("s-cursor").textContent, document.querySelectorAll("#tabs .tab").length];'),
      ['', '', 0]);
    // A new document takes keys again.
    await app.chord([KEY.CTRL, 'n']);
    await app.waitFor('return document.querySelectorAll("#tabs .tab").length === 1;', { what: 'the new tab' });
    await app.exec('document.querySelector(".cm-scroller").focus();');
    await app.keys('ok');
    await app.waitFor(`return document.querySelector(".cm-scroller").value === "ok";`, { what: 'typing in the new tab' });
  } finally {
    await app.stop();
  }
});

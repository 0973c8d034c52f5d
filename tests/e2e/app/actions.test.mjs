// The action dispatch's keys in the real executable.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, KEY } from '../lib/app.mjs';

const HOME = '\uE011';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

// The editor's text as shown: one element per line.
const LINES = "[...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')";
const editorText = () => app.exec(`return ${LINES};`);
const waitText = (want, what) => app.waitFor(`return ${LINES} === arguments[0];`, { what, args: [want] });

// The editor draws its selection once it has taken the DOM selection over.
const SELECTION_DRAWN = "return !!document.querySelector('.cm-selectionBackground');";

/**
 * Selects the line of the cursor (Shift+Home from its end). Another test's
 * window may take the focus between the keys, and the editor sees the
 * selection only with the focus: try again until it is drawn.
 */
async function selectLine(a) {
  for (let i = 0; ; i++) {
    await a.focusWindow();
    await a.chord(['\uE010']);
    await a.chord([KEY.SHIFT, HOME]);
    try {
      await a.waitFor(SELECTION_DRAWN, { what: 'the selection', timeout: 2000 });
      return;
    } catch (e) {
      if (i === 4) throw e;
    }
  }
}

/** Empties the editor and puts the keyboard focus in it. */
async function freshEditor() {
  // On a loaded machine the first keys can come before the editor has the
  // focus: select and delete again until the editor is empty.
  for (let i = 0; ; i++) {
    await app.focusWindow();
    await app.exec(`document.querySelector('.cm-content').focus();`);
    await app.chord([KEY.CTRL, 'a']);
    await app.keys(KEY.DELETE);
    try {
      await app.waitFor(`return ${LINES} === '';`, { what: 'an empty editor', timeout: 5000 });
      break;
    } catch (e) {
      if (i === 3) throw e;
    }
  }
  await sleep(600);   // past every coalescing window
}

test('Ctrl+Z and Ctrl+Y reach only the page undo, one typed burst per step', async () => {
  await freshEditor();
  await app.keys('abc');
  // Longer than the page's 200 ms pause, shorter than the editor
  // component's own 500 ms grouping: only the page's undo splits here.
  await sleep(300);
  await app.keys('def');
  await app.chord([KEY.CTRL, 'z']);   // while "def" is still pending
  await waitText('abc', 'the undo of "def"');
  await sleep(400);
  assert.equal(await editorText(), 'abc');
  await app.chord([KEY.CTRL, 'y']);
  await waitText('abcdef', 'the redo');
  await app.chord([KEY.CTRL, 'z']);
  await app.chord([KEY.CTRL, 'z']);
  await waitText('', 'the undo of "abc"');
  await app.chord([KEY.CTRL, KEY.SHIFT, 'z']);
  await waitText('abc', 'Ctrl+Shift+Z redo');
});

test("the web view's own undo and redo commands (the Edit menu's) reach the page undo", async () => {
  await freshEditor();
  await app.keys('abc');
  await sleep(300);   // a page step, inside one step of the component's history
  await app.keys('def');
  await sleep(300);
  await app.exec(`document.execCommand('undo');`);
  await waitText('abc', 'the undo');
  await app.exec(`document.execCommand('redo');`);
  await waitText('abcdef', 'the redo');
});

test('Ctrl+B makes the selected word bold', async () => {
  await freshEditor();
  await app.keys('word');
  await selectLine(app);
  await app.chord([KEY.CTRL, 'b']);
  await waitText('**word**', 'bold');
});

// Records close requests and keeps the window open.
const WATCH_CLOSE = `
  window.__closeAsked = 0;
  window.__NUBO__.onCloseRequested((ev) => { window.__closeAsked++; ev.preventDefault(); });`;

test('Ctrl+Shift+W asks the window to close through its close request; Ctrl+W does not', async () => {
  await app.exec(WATCH_CLOSE);
  await app.exec('document.body.focus();');
  await app.chord([KEY.CTRL, 'w']);
  await sleep(500);
  // Ctrl+W closes the tab instead; its unsaved text is let go, so that the
  // window's own guard has nothing to ask about below.
  await app.exec(`if (!document.getElementById('confirm-mask').hidden) document.getElementById('confirm-discard').click();`);
  assert.equal(await app.exec('return window.__closeAsked;'), 0);
  await app.chord([KEY.CTRL, KEY.SHIFT, 'w']);
  await app.waitFor('return window.__closeAsked === 1;', { what: 'the close request' });
  // The handler kept it open: the same page still answers.
  assert.equal(await app.invoke('app_version'), '2.4.0');
  assert.deepEqual(await app.labels(), ['main']);
});

describe('on a document opened from the command line', () => {
  const END = '\uE010';
  let doc;
  let file;

  before(async () => {
    const home = makeHome();
    file = path.join(home, 'docs', 'notes.md');
    fs.writeFileSync(file, '# Notes\n');
    doc = await startApp({ home, args: [file] });
    await doc.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'notes.md';`, { what: 'the tab' });
  });
  after(async () => { await doc?.stop(); });

  const text = () => doc.exec(`return ${LINES};`);
  const dirty = () => doc.exec(`return !!document.querySelector('.tab.active .tab-dirty');`);
  async function click(css) {
    const el = await doc.wd('POST', '/element', { using: 'css selector', value: css });
    await doc.wd('POST', `/element/${Object.values(el)[0]}/click`, {});
  }
  /** Focuses the editor with the cursor at the end of the text. */
  async function toEnd() {
    await doc.focusWindow();
    await doc.exec(`document.querySelector('.cm-content').focus();`);
    await doc.chord([KEY.CTRL, END]);
  }
  async function waitFile(want, what) {
    for (let i = 0; i < 100 && fs.readFileSync(file, 'utf8') !== want; i++) await sleep(100);
    assert.equal(fs.readFileSync(file, 'utf8'), want, what);
  }

  test('Ctrl+S writes the tab to its file and clears the dirty mark', async () => {
    await toEnd();
    await doc.keys('one');
    await doc.waitFor(`return !!document.querySelector('.tab.active .tab-dirty');`, { what: 'the dirty mark' });
    await doc.chord([KEY.CTRL, 's']);
    await waitFile('# Notes\none', 'after Ctrl+S');
    await doc.waitFor(`return !document.querySelector('.tab.active .tab-dirty');`, { what: 'the mark cleared' });
  });

  test('the toolbar: Save writes in place; format buttons, colour, undo and redo act on the text', async () => {
    await toEnd();
    await doc.keys(' two');
    await selectLine(doc);
    await click('[data-md="bold"]');
    await doc.waitFor(`return ${LINES} === '# Notes\\n**one two**';`, { what: 'bold from the toolbar' });
    await click('[data-md="h2"]');
    assert.equal(await text(), '# Notes\n## **one two**');
    await click('#undo-btn');
    await doc.waitFor(`return ${LINES} === '# Notes\\n**one two**';`, { what: 'undo from the toolbar' });
    await click('#redo-btn');
    await doc.waitFor(`return ${LINES} === '# Notes\\n## **one two**';`, { what: 'redo from the toolbar' });
    await toEnd();
    await click('#color-btn');
    await click('#color-pop .color-sw[data-color="#2f9e44"]');
    await doc.waitFor(`return ${LINES}.endsWith('<span style="color: #2f9e44;">彩色文字</span>');`, { what: 'the colour span' });
    assert.equal(await doc.exec(`return document.getElementById('color-pop').hidden;`), true);
    assert.equal(await dirty(), true);
    await click('[data-act="save"]');
    await waitFile('# Notes\n## **one two**<span style="color: #2f9e44;">彩色文字</span>', 'after the toolbar Save');
    await doc.waitFor(`return !document.querySelector('.tab.active .tab-dirty');`, { what: 'the mark cleared' });
  });

  test('the toolbar: New opens an empty tab, Close closes it again', async () => {
    const count = () => doc.exec(`return document.querySelectorAll('#tabs .tab').length;`);
    assert.equal(await count(), 1);
    await click('[data-act="new"]');
    await doc.waitFor(`return document.querySelectorAll('#tabs .tab').length === 2 && ${LINES} === '';`, { what: 'the new tab' });
    await click('[data-act="close-file"]');
    await doc.waitFor(`return document.querySelectorAll('#tabs .tab').length === 1;`, { what: 'the tab closed' });
    assert.equal(await doc.exec(`return document.querySelector('.tab.active .tab-name').textContent;`), 'notes.md');
  });
});

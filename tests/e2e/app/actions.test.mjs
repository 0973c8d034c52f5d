// The action dispatch's keys in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, KEY } from '../lib/app.mjs';

const HOME = '\uE011';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

// The editor's text as shown: one element per line.
const LINES = "[...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')";
const editorText = () => app.exec(`return ${LINES};`);
const waitText = (want, what) => app.waitFor(`return ${LINES} === arguments[0];`, { what, args: [want] });

/** Empties the editor and puts the keyboard focus in it. */
async function freshEditor() {
  await app.exec(`document.querySelector('.cm-content').focus();`);
  await app.chord([KEY.CTRL, 'a']);
  await app.keys(KEY.DELETE);
  await waitText('', 'an empty editor');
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

test('Ctrl+B makes the selected word bold; Ctrl+Shift+B does not', async () => {
  await freshEditor();
  await app.keys('word');
  await app.chord([KEY.SHIFT, HOME]);
  await app.chord([KEY.CTRL, KEY.SHIFT, 'b']);
  await sleep(300);
  assert.equal(await editorText(), 'word');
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

// The action dispatch's keys in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, KEY } from '../lib/app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

// Records close requests and keeps the window open.
const WATCH_CLOSE = `
  window.__closeAsked = 0;
  window.__NUBO__.onCloseRequested((ev) => { window.__closeAsked++; ev.preventDefault(); });`;

test('Ctrl+Shift+W asks the window to close through its close request; Ctrl+W does not', async () => {
  await app.exec(WATCH_CLOSE);
  await app.exec('document.body.focus();');
  await app.chord([KEY.CTRL, 'w']);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.exec('return window.__closeAsked;'), 0);
  await app.chord([KEY.CTRL, KEY.SHIFT, 'w']);
  await app.waitFor('return window.__closeAsked === 1;', { what: 'the close request' });
  // The handler kept it open: the same page still answers.
  assert.equal(await app.invoke('app_version'), '2.4.0');
  assert.deepEqual(await app.labels(), ['main']);
});

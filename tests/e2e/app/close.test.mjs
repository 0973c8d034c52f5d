// A window whose page does not answer its close request is still closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { appPid, makeHome, startApp } from '../lib/app.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a hung page cannot keep its window open once "main" is gone', async () => {
  const home = makeHome();
  const a = path.join(home, 'docs', 'a.md');
  const b = path.join(home, 'docs', 'b.md');
  fs.writeFileSync(a, 'a\n');
  fs.writeFileSync(b, 'b\n');
  const app = await startApp({ home, args: [a, b] });
  try {
    await app.switchToLabel('file-1');
    // The document window's page stops answering for far longer than the
    // shell waits for an answer to a close request.
    // (a message task: timers of a window in the background are throttled)
    // (the reply may be lost once the page hangs or the window goes)
    await app.exec(`const c = new MessageChannel();
      c.port1.onmessage = () => { const t = Date.now(); while (Date.now() - t < 15000); };
      c.port2.postMessage(0);`).catch(() => {});
    await sleep(300);
    await app.switchToLabel('main');
    await app.exec('setTimeout(() => window.__NUBO__.destroy(), 0);').catch(() => {});
    let gone = false;
    for (let i = 0; i < 100 && !gone; i++) {
      await sleep(100);
      gone = !appPid(home);
    }
    assert.ok(gone, 'the program still runs 10 s after its last window was asked to close');
  } finally {
    await app.stop();
  }
});

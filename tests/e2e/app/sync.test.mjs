// Scroll synchronisation in the real executable: a real wheel scroll of the
// editor brings the preview to the heading the editor shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeHome } from '../lib/app.mjs';

let app;
const DOC = Array.from({ length: 40 }, (_, i) => `## Heading ${i}\n\n${'Some words of text here. '.repeat(10)}\n`).join('\n');

before(async () => {
  const home = makeHome();
  fs.writeFileSync(path.join(home, 'docs', 'sync.md'), DOC);
  app = await startApp({ home, args: [path.join(home, 'docs', 'sync.md')] });
  await app.waitFor("return document.querySelectorAll('#preview h2[data-src-offset]').length === 40;", { what: 'the preview', timeout: 30000 });
});
after(async () => { await app?.stop(); });

// The section at the middle of each pane: the preview's from its headings.
const SHOWN = `const ed = document.querySelector('.cm-scroller');
  const pv = document.getElementById('preview');
  const pt = pv.getBoundingClientRect().top;
  let pvH = -1;
  for (const h of pv.querySelectorAll('h2')) if (h.getBoundingClientRect().top <= pt + pv.clientHeight / 2) pvH = Number(h.textContent.split(' ')[1]);
  // Every section has the same text, so the editor's sections are of equal height.
  const edH = Math.floor((ed.scrollTop + ed.clientHeight / 2) / ed.scrollHeight * 40);
  return { ed: ed.scrollTop, pv: pv.scrollTop, pvH, edH };`;

test('a wheel scroll of the editor brings the preview along to the same heading', async () => {
  const at = await app.exec(`const r = document.querySelector('.cm-scroller').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await app.wd('POST', '/actions', { actions: [{ type: 'wheel', id: 'wheel', actions: [
    { type: 'scroll', x: at.x, y: at.y, deltaX: 0, deltaY: 1500, origin: 'viewport' },
  ] }] });
  await app.waitFor(`${SHOWN.replace(/return[^;]*;$/, '')} return pv.scrollTop > 300 && ed.scrollTop > 300;`, { what: 'both panes moved', timeout: 20000 });
  const s = await app.exec(SHOWN);
  assert.ok(s.edH > 2, JSON.stringify(s));
  assert.ok(Math.abs(s.pvH - s.edH) <= 2, JSON.stringify(s));
});

// Long documents in the real executable: a 5 MB text opens as a window that
// follows the editor to the document's end, and a preview of many blocks
// mounts only those near its viewport.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeHome } from '../lib/app.mjs';
import { largeDoc } from '../lib/large-doc.mjs';

let app;
let home;
const big = largeDoc(5 * 1024 * 1024);
const blocks = Array.from({ length: 301 }, (_, i) => `Block ${i} ${'text '.repeat(i % 7 * 10)}`).join('\n\n') + '\n';

before(async () => {
  home = makeHome();
  fs.writeFileSync(path.join(home, 'docs', 'big.md'), big);
  app = await startApp({ home, args: [path.join(home, 'docs', 'big.md')] });
});
after(async () => { await app?.stop(); });

const PARTS = `const pv = document.getElementById('preview');
  const c = pv.querySelector(':scope > .vcontent');
  const h = (el) => el ? el.getBoundingClientRect().height : -1;`;

test('a 5 MB document opens windowed and its window reaches the end with the editor', async () => {
  const t0 = Date.now();
  await app.waitFor(`${PARTS} return !!c && c.children.length > 10 && document.getElementById('s-winpos').textContent.includes(' / ');`,
    { what: 'the window of the long document', timeout: 60000 });
  const opened = Date.now() - t0;
  const first = await app.exec(`${PARTS} return { n: pv.querySelectorAll('*').length, top: h(c.previousElementSibling), bottom: h(c.nextElementSibling), h1: c.querySelector('h2')?.textContent };`);
  assert.ok(first.n < 20000, `${first.n} elements`);
  assert.equal(first.top, 0);
  assert.ok(first.bottom > 100000, 'the bottom spacer spans the rest');
  assert.equal(first.h1, 'Section 0');
  // The editor to its end, as a wheel would take it: the window follows,
  // and nothing is left below.
  // Scrolled again every few seconds only: a scroll on every poll would keep
  // restarting the window's re-parse on a slow machine.
  const atEnd = `${PARTS} const ends = [...c.children].map((el) => Number(el.dataset.srcEnd ?? -1));
    return !!c && h(c.nextElementSibling) === 0 && Math.max(...ends) === ${big.length};`;
  for (let i = 0; ; i++) {
    await app.exec(`const ed = document.querySelector('.cm-scroller');
      ed.dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: 100 }));
      ed.scrollTop = ed.scrollHeight - ed.clientHeight - 40;
      ed.scrollTop = ed.scrollHeight;`);
    try {
      await app.waitFor(atEnd, { what: 'the window at the text end', timeout: 8000 });
      break;
    } catch (e) {
      if (i === 7) throw e;
    }
  }
  const pos = await app.exec("return document.getElementById('s-winpos').textContent;");
  assert.match(pos, /^\d+ \/ \d+ · (99|100)%$/);
  console.log(`# opened in ${opened} ms`);
});

test('typing in the long document reaches its text and the window at once', async () => {
  await app.exec("document.querySelector('.cm-content').focus();");
  const len0 = await app.exec("return document.querySelector('.cm-scroller').value.length;");
  await app.keys('zq');
  await app.waitFor(`return document.querySelector('.cm-scroller').value.length === ${len0 + 2};`, { what: 'the typed keys', timeout: 5000 });
  await app.waitFor(`${PARTS} return !!c && c.textContent.includes('zq');`, { what: 'the typed keys in the window', timeout: 10000 });
});

test('a document of 301 blocks mounts only the blocks near the viewport', async () => {
  // Its own app: nothing of the long document (window renders, drafts) is left in flight.
  await app.stop();
  const own = makeHome();
  fs.writeFileSync(path.join(own, 'docs', 'blocks.md'), blocks);
  app = await startApp({ home: own, args: [path.join(own, 'docs', 'blocks.md')] });
  await app.waitFor(`${PARTS} pv.scrollTop = 0;
    return !!c && !document.getElementById('s-winpos').textContent && c.firstElementChild?.dataset.srcOffset === '0'
      && c.previousElementSibling.getBoundingClientRect().height === 0;`,
  { what: 'the virtualized preview at its top', timeout: 60000 });
  // The mounted blocks fill the viewport, and only a few are mounted.
  const r = await app.waitFor(`${PARTS}
    const kids = [...c.children];
    const res = { n: kids.length, top: h(c.previousElementSibling), bottom: h(c.nextElementSibling), ch: pv.clientHeight,
      below: kids.at(-1).getBoundingClientRect().bottom - pv.getBoundingClientRect().top };
    return res.ch > 0 && res.below >= res.ch ? res : null;`, { what: 'blocks filling the viewport', timeout: 20000 });
  assert.ok(r.n > 3 && r.n < 100, `${r.n} mounted`);
  assert.equal(r.top, 0);
  assert.ok(r.bottom > 5000);
  // At the very end: the last block is mounted and, once its height is
  // measured, the spacers plus the mounted blocks make the whole height.
  const end = await app.waitFor(`${PARTS} pv.scrollTop = pv.scrollHeight;
    if (!c.lastElementChild?.textContent.startsWith('Block 300')) return null;
    const cs = getComputedStyle(pv);
    const inner = pv.scrollHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
    const res = { bottom: h(c.nextElementSibling), sum: h(c.previousElementSibling) + h(c) + h(c.nextElementSibling), inner, n: c.children.length };
    return res.bottom === 0 && Math.abs(res.sum - res.inner) <= 2 ? res : null;`,
  { what: 'the last block, with the spacers and blocks making the height', timeout: 20000 });
  assert.ok(end.n < 100, `${end.n} mounted`);
});

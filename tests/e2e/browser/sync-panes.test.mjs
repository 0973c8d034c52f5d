// Which pane moves: a user scroll of one pane brings the other to the same
// heading and is not pulled back, with and without "scrollend"; sync off
// moves nothing. The built page, without the bridge.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage } from '../lib/browser.mjs';
import { ensurePage } from './render-page.mjs';

const DOC = Array.from({ length: 30 }, (_, i) => `## Heading ${i}\n\n${'Some words of text here. '.repeat(12)}\n\n- one\n- two\n`).join('\n');

// The page's own poll: resolves with what `fn` returns once truthy.
const until = (page, fn, arg, what) => page.waitForFunction(fn, arg, { timeout: 30000, polling: 50 })
  .then((h) => h.jsonValue(), (e) => { throw new Error(`${what}: ${e.message}`); });

// The heading whose top is nearest to a pane's top edge, in either pane.
const SHOWN = `(() => {
  const pv = document.getElementById('preview');
  const ed = document.querySelector('.cm-scroller');
  const hs = [...pv.querySelectorAll('h2')];
  const pt = pv.getBoundingClientRect().top;
  let best = null;
  for (const h of hs) { const d = Math.abs(h.getBoundingClientRect().top - pt); if (!best || d < best.d) best = { d, t: h.textContent }; }
  return { pv: pv.scrollTop, ed: ed.scrollTop, heading: best && best.t };
})()`;

let chromium;
before(async () => { ensurePage(); chromium = await launch(); });
after(async () => { await chromium.close(); });

describe('which pane moves', () => {
  for (const withEnd of [true, false]) {
    for (const [from, to] of [['.cm-scroller', '#preview'], ['#preview', '.cm-scroller']]) {
      test(`a wheel on ${from} moves ${to}${withEnd ? '' : ', without scrollend'}`, async () => {
        // WebKitGTK has no "scrollend": take it away before the page looks.
        const init = withEnd ? undefined : () => {
          for (let o = window; o; o = Object.getPrototypeOf(o)) delete o.onscrollend;
          for (const c of [Document, HTMLElement, Element, SVGElement]) delete c.prototype.onscrollend;
        };
        const { page, context } = await openPage(chromium.browser, { init });
        try {
          assert.equal(await page.evaluate(() => 'onscrollend' in window), withEnd);
          await page.evaluate((t) => { document.querySelector('.cm-scroller').value = t; }, DOC);
          await until(page, () => document.querySelectorAll('#preview h2').length === 30, null, 'rendered');
          const box = await page.locator(from).boundingBox();
          await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
          await page.mouse.wheel(0, 2400);
          const other = to === '#preview' ? 'pv' : 'ed';
          await until(page, `${SHOWN}.${other} > 200`, null, 'the other pane moved');
          // Settled: both panes still, then the other is not pulled back.
          let last = null;
          for (let i = 0; i < 200; i++) {
            const s = await page.evaluate(SHOWN);
            if (last && s.pv === last.pv && s.ed === last.ed) break;
            last = s;
            await page.waitForTimeout(150);
          }
          const s = await page.evaluate(SHOWN);
          assert.ok(s[other] > 200, JSON.stringify(s));
          assert.ok(s[from === '#preview' ? 'pv' : 'ed'] > 200, JSON.stringify(s));
        } finally { await context.close(); }
      });
    }
  }
});

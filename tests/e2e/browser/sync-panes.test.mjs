// Which pane moves: each row is one input, with what must move and what must
// stay once both panes are quiet, with and without "scrollend" (WebKitGTK
// has none). The built page, without the bridge; switching sync off is a
// native menu item, so that row is in the real executable's test.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage } from '../lib/browser.mjs';
import { ensurePage } from './render-page.mjs';
import { panesShown as shown, sections } from '../lib/panes.mjs';

const DOC = sections(30, 12);

const until = (page, fn, arg, what) => page.waitForFunction(fn, arg, { timeout: 30000, polling: 50 })
  .then((h) => h.jsonValue(), (e) => { throw new Error(`${what}: ${e.message}`); });

// Polls until neither pane has moved for a while (longer than the 300 ms
// settle and the half-second jump of a preview click).
async function quiet(page) {
  let last = null;
  let still = 0;
  for (let i = 0; i < 200 && still < 6; i++) {
    const s = await page.evaluate(shown);
    still = last && s.pv === last.pv && s.ed === last.ed ? still + 1 : 0;
    last = s;
    await page.waitForTimeout(150);
  }
  return last;
}

async function wheel(page, css, dy) {
  const box = await page.locator(css).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, dy);
}

const inEditor = async (page, ...keys) => {
  await page.focus('.cm-content');
  for (const k of keys) await page.keyboard.press(k);
};

// [input, act, expected]: `moved` panes left their start, `still` ones did
// not (`by`: the least move, 100 px unless given), `same` both show one
// section, `end` the preview at its end, `held` the preview where the click
// left it.
const ROWS = [
  ['a wheel on the editor', (p) => wheel(p, '.cm-scroller', 2400), { moved: ['ed', 'pv'], same: true }],
  ['a wheel on the preview', (p) => wheel(p, '#preview', 2400), { moved: ['ed', 'pv'], same: true }],
  ['keys in the editor', (p) => inEditor(p, 'PageDown', 'PageDown', 'PageDown'), { moved: ['ed', 'pv'], same: true }],
  ['a write of the preview position without input', (p) => p.evaluate(() => { document.getElementById('preview').scrollTop = 600; }),
    { moved: ['pv'], still: ['ed'] }],
  ['a write of the editor position without input', (p) => p.evaluate(() => { document.querySelector('.cm-scroller').scrollTop = 600; }),
    { moved: ['ed'], still: ['pv'] }],
  ['a preview step over 800 px, then quiet', (p) => p.evaluate(() => { document.getElementById('preview').scrollTop = 3000; }),
    { moved: ['ed', 'pv'], same: true }],
  ['Ctrl+End in the editor', (p) => inEditor(p, 'Control+End'), { moved: ['ed', 'pv'], end: true }],
  ['a click low in the preview, then the editor scrolling to it', async (p) => {
    await wheel(p, '#preview', 1500);
    await quiet(p);
    // A paragraph low in the view, well away from the middle.
    const xy = await p.evaluate(() => {
      const r = document.getElementById('preview').getBoundingClientRect();
      for (const el of document.querySelectorAll('#preview > p')) {
        const b = el.getBoundingClientRect();
        const y = b.top + b.height / 2;
        if (y > r.top + r.height * 0.7 && y < r.bottom - 10) return { x: b.left + b.width / 3, y };
      }
      return null;
    });
    assert.ok(xy, 'a paragraph low in the view');
    const at = await p.evaluate(shown);
    await p.mouse.click(xy.x, xy.y);
    return at;
  }, { moved: ['ed'], by: 20, held: true }],
];

let chromium;
before(async () => { ensurePage(); chromium = await launch(); });
after(async () => { await chromium.close(); });

describe('which pane moves', () => {
  for (const withEnd of [true, false]) {
    for (const [input, act, want] of ROWS) {
      test(`${input}${withEnd ? '' : ', without scrollend'}`, async () => {
        const init = withEnd ? undefined : () => {
          for (let o = window; o; o = Object.getPrototypeOf(o)) delete o.onscrollend;
          for (const c of [Document, HTMLElement, Element, SVGElement]) delete c.prototype.onscrollend;
        };
        const { page, context } = await openPage(chromium.browser, { init });
        try {
          assert.equal(await page.evaluate(() => 'onscrollend' in window), withEnd);
          await page.evaluate((t) => { document.querySelector('.cm-scroller').value = t; }, DOC);
          await until(page, () => document.querySelectorAll('#preview h2').length === 30, null, 'rendered');
          const start = await quiet(page);
          const from = (await act(page)) || start;
          for (const k of want.moved || []) {
            await until(page, ([key, v, by]) => {
              const s = { pv: document.getElementById('preview').scrollTop, ed: document.querySelector('.cm-scroller').scrollTop };
              return Math.abs(s[key] - v) > by;
            }, [k, from[k], want.by ?? 100], `${k} moved`);
          }
          const s = await quiet(page);
          const seen = JSON.stringify({ from, s });
          for (const k of want.moved || []) assert.ok(Math.abs(s[k] - from[k]) > (want.by ?? 100), `${k} moved: ${seen}`);
          for (const k of want.still || []) assert.equal(s[k], from[k], `${k} stays: ${seen}`);
          if (want.same) assert.ok(s.pvS != null && Math.abs(s.pvS - s.edS) <= 1, `one section: ${seen}`);
          if (want.end) assert.ok(s.pvEnd, `the preview at its end: ${seen}`);
          if (want.held) assert.equal(s.pv, from.pv, `the preview held: ${seen}`);
        } finally { await context.close(); }
      });
    }
  }
});

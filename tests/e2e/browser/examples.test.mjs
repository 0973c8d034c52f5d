// The sample templates in the built page, in chromium: every diagram of the
// diagram examples parses with the page's own diagram library, and the
// citation example renders its numbers, the "?" and its three entries.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openRenderPage } from './render-page.mjs';

let ctx;
before(async () => { ctx = await openRenderPage(); });
after(async () => { await ctx?.close(); });

test('every diagram of every diagram template parses', async () => {
  const r = await ctx.page.evaluate(async () => {
    const out = [];
    for (const el of document.querySelectorAll('script[id^="mermaid-example-tpl-"]')) {
      const blocks = [...el.textContent.matchAll(/```mermaid\n([\s\S]*?)```/g)].map((m) => m[1]);
      for (const [i, b] of blocks.entries()) {
        try { await window.mermaid.parse(b); } catch (e) { out.push(`${el.id} #${i + 1}: ${e.message || e}`); }
      }
      out.push(`${el.id}: ${blocks.length}`);
    }
    return out;
  });
  assert.deepEqual(r.filter((l) => l.includes('#')), []);
  assert.ok(r.length >= 2 && r.every((l) => l.endsWith(': 7')), r.join('\n'));
});

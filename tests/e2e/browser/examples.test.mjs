// The sample templates in the built page, in chromium, in every language: the
// welcome document's formulas and table, every diagram parsed and drawn with
// its labels, the citation example's numbers, "?" and three entries.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openRenderPage } from './render-page.mjs';

let ctx;
before(async () => { ctx = await openRenderPage(); });
after(async () => { await ctx?.close(); });

const LANGS = ['zh', 'en', 'fr', 'de', 'ru', 'it', 'ja', 'ko', 'es', 'pt', 'ar', 'hi', 'pa', 'vi', 'id', 'ur', 'mn'];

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

test('the diagram example draws seven diagrams that carry their labels, in every language', async () => {
  const r = await ctx.page.evaluate(async (langs) => {
    const out = {};
    for (const lang of langs) {
      const text = document.getElementById('mermaid-example-tpl-' + lang).textContent;
      await window.__render.show(text);
      const pv = document.getElementById('preview');
      const svgs = [...pv.querySelectorAll('.mermaid-wrap svg')];
      const blocks = [...text.matchAll(/```mermaid\n([\s\S]*?)```/g)].map((m) => m[1]);
      // A label the diagram dropped shows the syntax was misread, though it parsed.
      const missing = blocks.flatMap((b, i) => [...b.matchAll(/"([^"]+)"/g)].map((m) => m[1])
        .filter((label) => !(svgs[i]?.textContent || '').includes(label)).map((label) => `#${i + 1} ${label}`));
      out[lang] = { svgs: svgs.length, errors: pv.querySelectorAll('.mermaid-err').length, missing };
    }
    return out;
  }, LANGS);
  for (const lang of LANGS) assert.deepEqual(r[lang], { svgs: 7, errors: 0, missing: [] }, lang);
});

test('the citation example numbers the two articles 1 and 2, shows "?" and lists three entries, in every language', async () => {
  const r = await ctx.page.evaluate(async (langs) => {
    const out = {};
    for (const lang of langs) {
      await window.__render.show(document.getElementById('cite-example-tpl-' + lang).textContent);
      const pv = document.getElementById('preview');
      out[lang] = {
        sups: [...pv.querySelectorAll('sup.cite')].map((s) => s.textContent),
        entries: [...pv.querySelectorAll('li.bibitem')].map((li) => li.textContent),
        bibtexShown: [...pv.querySelectorAll('pre code')].some((c) => c.textContent.includes('@article')),
      };
    }
    return out;
  }, LANGS);
  const SUPS = ['[1]', '[2]', '[1, 3]', '[1, p. 3]', '[2]', '[2, p. 775]', '[3]', '[?]', '[1, 2, p. 440]'];
  for (const lang of LANGS) {
    assert.deepEqual(r[lang].sups, SUPS, lang);
    assert.equal(r[lang].entries.length, 3, lang);
    for (const [i, name] of ['Vaswani', 'He', 'Bahdanau'].entries()) assert.match(r[lang].entries[i], new RegExp(`^\\[${i + 1}\\] .*\\b${name}\\b`), lang);
    assert.equal(r[lang].bibtexShown, false, lang);
  }
});

test('the welcome document renders its formulas, code, table and tasks in every language', async () => {
  const r = await ctx.page.evaluate(async (langs) => {
    const out = {};
    for (const lang of langs) {
      // The picture needs the icon's folder, which only the real program has.
      const text = document.getElementById('nubo-example-tpl-' + lang).textContent.replace(/^!\[Nubo\]\(@ICON@\)$/m, '');
      await window.__render.show(text);
      const pv = document.getElementById('preview');
      out[lang] = {
        inline: pv.querySelectorAll('.katex').length - pv.querySelectorAll('.katex-display').length,
        display: pv.querySelectorAll('.katex-display').length,
        dollars: [...pv.querySelectorAll('p, li')].filter((e) => e.textContent.includes('$')).length,
        folder: [...pv.querySelectorAll('li code')].some((c) => /^<[^>]+>_images\/$/.test(c.textContent)),
        python: pv.querySelector('pre code')?.textContent.startsWith('def fib(n):'),
        rows: pv.querySelectorAll('table tbody tr').length,
        tasks: pv.querySelectorAll('input[type="checkbox"]').length,
        colors: pv.querySelectorAll('span[style*="color"]').length,
      };
    }
    return out;
  }, LANGS);
  const want = { inline: 3, display: 1, dollars: 0, folder: true, python: true, rows: 4, tasks: 4, colors: 5 };
  for (const lang of LANGS) assert.deepEqual(r[lang], want, lang);
});

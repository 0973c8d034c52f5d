// The preview in real chromium: formulas, highlighted code and diagrams with
// the page's own libraries, and hostile documents that must not run.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { openRenderPage } from './render-page.mjs';
import { PAGE, ROOT } from '../lib/browser.mjs';
import { payloads, marker, outside } from '../../page/render-payloads.mjs';

// Records what a payload might reach: its own marker, and the bridge.
const INIT = () => {
  window.__pwned = [];
  window.__pwn = (name) => window.__pwned.push(name);
  window.__bridgeCalls = [];
  window.__NUBO__ = {
    label: 'main',
    invoke: (cmd, args) => { window.__bridgeCalls.push([cmd, args]); return Promise.resolve(null); },
    listen: () => () => {},
  };
};

export const SAMPLE = [
  '# Render sample',
  '',
  'Inline $e^{i\\pi} + 1 = 0$ and a display formula:',
  '',
  '$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$',
  '',
  '```js',
  'function add(a, b) { return a + b; } // $not math$',
  '```',
  '',
  '```mermaid',
  'graph LR',
  '  A["a &lt; b"] --> B{ok?}',
  '  B -->|yes| C[done]',
  '```',
  '',
  '```mermaid',
  'graph TD',
  '  A --> --> ;;',
  '```',
  '',
  '| a | b |',
  '|---|---|',
  '| $x$ | `y` |',
  '',
].join('\n');

let ctx;
before(async () => {
  ctx = await openRenderPage({ init: INIT });
  // The first start shows the welcome document: the payloads meet an empty editor.
  await ctx.page.evaluate(() => { document.querySelector('.cm-scroller').value = ''; });
});
after(async () => { await ctx?.close(); });

describe('a sample document', () => {
  test('shows formulas, highlighted code, a diagram and a diagram error, leaving nothing behind', async () => {
    const { page } = ctx;
    const r = await page.evaluate(async (md) => {
      const seen = [];
      const orig = window.mermaid.render.bind(window.mermaid);
      window.mermaid.render = (id, src, ...rest) => { seen.push(src); return orig(id, src, ...rest); };
      try {
        await window.__render.show(md);
      } finally {
        window.mermaid.render = orig;
      }
      const pv = document.getElementById('preview');
      return {
        seen,
        katex: pv.querySelectorAll('.katex').length,
        display: pv.querySelectorAll('.mdmath .katex-display').length,
        hl: pv.querySelectorAll('pre code .hljs-keyword').length,
        codeText: pv.querySelector('pre code').textContent,
        svg: pv.querySelectorAll('.mermaid-wrap svg').length,
        label: pv.querySelector('.mermaid-wrap svg')?.textContent ?? '',
        err: pv.querySelector('.mermaid-err')?.textContent ?? '',
        leftovers: [...document.body.children].filter((e) => /^[di]mmd-/.test(e.id)).length,
        tables: pv.querySelectorAll('.table-wrap > table').length,
      };
    }, SAMPLE);
    assert.equal(r.seen[0], 'graph LR\n  A["a &lt; b"] --> B{ok?}\n  B -->|yes| C[done]\n');
    assert.equal(r.katex, 3);
    assert.equal(r.display, 1);
    assert.ok(r.hl >= 2);
    assert.match(r.codeText, /\$not math\$/);
    assert.equal(r.svg, 1);
    assert.match(r.label, /a < b/);
    assert.match(r.err, /^graph TD\n {2}A --> --> ;;\n\n⚠ /);
    assert.equal(r.leftovers, 0);
    assert.equal(r.tables, 1);
    assert.deepEqual(ctx.errors, []);
  });
});

describe('hostile documents', () => {
  test('raw payloads are live: inserted without sanitising they run', async () => {
    const fired = await ctx.page.evaluate(async (list) => {
      window.__pwned = [];
      const box = document.createElement('div');
      document.body.append(box);
      for (const { type, text } of list) {
        const html = type === 'md' ? window.__render.marked.parse(text) : text;
        box.append(document.createRange().createContextualFragment(html));
      }
      await new Promise((r) => setTimeout(r, 500));
      box.remove();
      const out = window.__pwned;
      window.__pwned = [];
      return out;
    }, payloads());
    for (const name of ['script tag', 'event handler', 'iframe', 'html script', 'html onerror']) assert.ok(fired.includes(marker(name)), name);
  });

  for (const { name, type, text } of payloads()) {
    test(name, async () => {
      const { page } = ctx;
      await page.evaluate(() => window.__render.show('# clean'));
      const before = await page.evaluate(outside);
      await page.evaluate(async ([t, k]) => {
        window.__pwned = [];
        window.__bridgeCalls = [];
        await window.__render.show(t, k);
        // Clicks, focus and failed loads get their chance to fire.
        for (const el of document.querySelectorAll('#preview *')) {
          el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        }
        await new Promise((r) => setTimeout(r, 400));
      }, [text, type]);
      const state = await page.evaluate(() => ({ pwned: window.__pwned, bridge: window.__bridgeCalls, url: location.href }));
      assert.deepEqual(state.pwned, []);
      // A click on an image or a drawn diagram opens the viewer with its
      // sanitised markup, and one on a local link asks which document it
      // names: that is the click's purpose, not the payload's.
      assert.deepEqual(state.bridge.filter(([cmd]) => cmd !== 'open_viewer_window' && cmd !== 'resolve_doc_link'), []);
      assert.match(state.url, /index\.html$/);
      assert.deepEqual(await page.evaluate(outside), before);
    });
  }
});

describe('citations and wikilinks', () => {
  test('references keep the structure: text-only places get text, attributes no markup', async () => {
    const text = payloads().find((p) => p.name === 'references in attributes, svg and text-only elements').text;
    const r = await ctx.page.evaluate(async (t) => {
      await window.__render.show(t);
      const pv = document.getElementById('preview');
      const q = (s) => pv.querySelector(s);
      const attrs = [...pv.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.value));
      return {
        textarea: [q('textarea').childElementCount, q('textarea').value],
        svgSup: pv.querySelectorAll('svg sup, svg a.wiki-link, math sup').length,
        svgText: q('svg text').textContent,
        option: q('option').textContent,
        attrMarkup: attrs.filter((v) => /[<>]/.test(v)),
        sups: [...pv.querySelectorAll('sup.cite')].length,
        tokens: pv.innerHTML.includes('\u200B'),
        title: q('a[title]').getAttribute('title'),
      };
    }, text);
    assert.deepEqual(r.textarea, [0, '[@a] [[#h]]']);
    assert.equal(r.svgSup, 0);
    assert.equal(r.svgText, '[@a] [[#h]]');
    assert.equal(r.option, '[@a]');
    assert.deepEqual(r.attrMarkup, []);
    assert.equal(r.title, '[@a] [[x]]');
    assert.equal(r.tokens, false);
  });

  test('a pasted token stays text and the real citation is numbered', async () => {
    const text = payloads().find((p) => p.name === 'pasted token').text;
    const r = await ctx.page.evaluate(async (t) => {
      await window.__render.show(t);
      const pv = document.getElementById('preview');
      return { sups: [...pv.querySelectorAll('sup.cite')].map((s) => s.textContent), bold: pv.querySelector('b').textContent, wiki: pv.querySelectorAll('.wiki-link').length };
    }, text);
    assert.deepEqual(r.sups, ['[1]']);
    assert.equal(r.bold, '\u200BWIKI0\u200B');
    assert.equal(r.wiki, 1);
  });
});

test('the diagram library stands in pieces that join to its exact text, whose hash the policy admits', async () => {
  const { page } = ctx;
  const got = await page.evaluate(() => ({
    text: window.mermaidSourceText(),
    pieces: document.querySelectorAll('script[type="text/plain"][id^="mermaid-src"]').length,
    longest: Math.max(...[...document.querySelectorAll('script[id^="mermaid-src"]')].map((s) => s.textContent.length)),
  }));
  const lib = fs.readFileSync(path.join(ROOT, 'node_modules', 'mermaid', 'dist', 'mermaid.min.js'), 'utf8');
  assert.ok(got.pieces > 1 && got.longest <= 70000, `${got.pieces} pieces, the longest ${got.longest}`);
  assert.ok(got.text === lib, 'the joined pieces are the library');
  const hash = `'sha256-${createHash('sha256').update(lib, 'utf8').digest('base64')}'`;
  const policy = fs.readFileSync(path.join(path.dirname(PAGE), 'page_hashes.txt'), 'utf8').split('\n');
  assert.ok(policy.includes(hash));
});

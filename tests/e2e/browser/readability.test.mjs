// The built page in chromium: a document keeps its own writing direction
// under either interface direction, and the preview reads at 4.5:1 or more
// in both themes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { ROOT, launch, openPage } from '../lib/browser.mjs';

let chrome;
before(async () => {
  execFileSync('node', [path.join(ROOT, 'tools', 'build-html')], { stdio: 'ignore' });
  chrome = await launch();
});
after(async () => { await chrome?.close(); });

const prefs = ({ lang = 'zh', theme = 'light' }) =>
  `localStorage.setItem('md-lang', ${JSON.stringify(lang)}); localStorage.setItem('md-theme', ${JSON.stringify(theme)});`;

/** Opens the page, puts `text` into the editor and waits for its preview. */
async function withDocument(opts, text, marker) {
  const ctx = await openPage(chrome.browser, { init: prefs(opts) });
  await ctx.page.waitForSelector('#tabs .tab');
  await ctx.page.evaluate((t) => { document.querySelector('.cm-scroller').value = t; }, text);
  await ctx.page.waitForFunction((m) => document.getElementById('preview').textContent.includes(m), marker);
  return ctx;
}

describe('documents keep their own direction', () => {
  const DOCS = {
    Arabic: '# ملاحظتي الأولى\n\nهذه فقرة عربية قصيرة.\n\n| العمود | القيمة |\n| --- | --- |\n| أ | ١ |\n\n```\nlet x = 1;\n```\n',
    English: '# My first note\n\nThis is a short paragraph.\n\n| Column | Value |\n| --- | --- |\n| a | 1 |\n\n```\nlet x = 1;\n```\n',
  };
  const WANT = { Arabic: 'rtl', English: 'ltr' };
  for (const lang of ['ar', 'en']) {
    for (const doc of Object.keys(DOCS)) {
      test(`interface ${lang}, ${doc} document`, async () => {
        const { page, context, errors } = await withDocument({ lang }, DOCS[doc], doc === 'Arabic' ? 'فقرة' : 'short');
        try {
          const r = await page.evaluate(() => {
            const dir = (el) => el && getComputedStyle(el).direction;
            const lines = document.querySelectorAll('.cm-line');
            return {
              root: document.documentElement.dir,
              line: dir(lines[0]),
              paragraphLine: dir(lines[2]),
              heading: dir(document.querySelector('#preview h1')),
              paragraph: dir(document.querySelector('#preview p')),
              table: dir(document.querySelector('#preview table')),
              code: dir(document.querySelector('#preview pre')),
            };
          });
          const want = WANT[doc];
          assert.equal(r.root, lang === 'ar' ? 'rtl' : 'ltr', 'the interface mirrors as before');
          assert.deepEqual(r, {
            root: r.root, line: want, paragraphLine: want, heading: want, paragraph: want, table: want, code: 'ltr',
          });
          assert.deepEqual(errors, []);
        } finally {
          await context.close();
        }
      });
    }
  }

  test('the status-bar path reads left-to-right under Arabic', async () => {
    const { page, context } = await openPage(chrome.browser, { init: prefs({ lang: 'ar' }) });
    try {
      await page.waitForSelector('#tabs .tab');
      const r = await page.evaluate(() => {
        const sp = document.getElementById('s-path');
        sp.textContent = '/home/user/notes/my note.md';
        return getComputedStyle(sp).direction;
      });
      assert.equal(r, 'ltr');
    } finally {
      await context.close();
    }
  });
});

describe('contrast of the preview', () => {
  // Every token class either highlighting palette colours.
  const TOKENS = ['keyword', 'doctag', 'template-tag', 'type', 'title', 'attr', 'attribute', 'literal', 'meta',
    'number', 'operator', 'variable', 'selector-attr', 'selector-class', 'selector-id', 'regexp', 'string',
    'built_in', 'symbol', 'comment', 'code', 'formula', 'name', 'quote', 'selector-tag', 'selector-pseudo',
    'subst', 'section', 'bullet', 'emphasis', 'strong', 'addition', 'deletion'];
  const DOC = 'Plain text with a [link](https://example.com) and `inline code`.\n\n'
    + '```js\n// a comment\nconst s = "a string"; let n = 42; console.log(s, n);\n```\n\n'
    + '| A | B |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n\n> a quote\n';

  for (const theme of ['light', 'dark']) {
    test(`${theme} theme: text, links, code tokens and table borders reach 4.5:1`, async () => {
      const { page, context } = await withDocument({ theme }, DOC, 'Plain text');
      try {
        await page.waitForSelector('#preview pre .hljs-string');
        const r = await page.evaluate((tokens) => {
          const pv = document.getElementById('preview');
          // The whole palette, beside what the highlighter produced.
          const pre = document.createElement('pre');
          pre.innerHTML = '<code class="hljs">' + tokens.map((t) => `<span class="hljs-${t}">${t}</span>`).join(' ') + '</code>';
          pv.append(pre);
          const parse = (c) => {
            const m = c.match(/[\d.]+/g).map(Number);
            return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 };
          };
          const over = (top, under) => ({
            r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
            b: top.b * top.a + under.b * (1 - top.a), a: 1,
          });
          // The colour behind an element: its own and its ancestors' backgrounds, composited.
          const backdrop = (el) => {
            const layers = [];
            for (let e = el; e; e = e.parentElement) {
              const c = parse(getComputedStyle(e).backgroundColor);
              if (c.a > 0) layers.push(c);
              if (c.a === 1) break;
            }
            let acc = { r: 255, g: 255, b: 255, a: 1 };
            for (const c of layers.reverse()) acc = over(c, acc);
            return acc;
          };
          const lum = ({ r, g, b }) => {
            const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
            return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
          };
          const ratio = (fg, bg) => {
            const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
            return (a + 0.05) / (b + 0.05);
          };
          const textRatio = (el) => ratio(over(parse(getComputedStyle(el).color), backdrop(el)), backdrop(el));
          const out = [];
          const add = (name, el, value) => out.push([name, Math.round(value * 100) / 100]);
          add('paragraph', pv.querySelector('p'), textRatio(pv.querySelector('p')));
          add('link', pv.querySelector('a'), textRatio(pv.querySelector('a')));
          add('inline code', pv.querySelector('p code'), textRatio(pv.querySelector('p code')));
          add('code block', pv.querySelector('pre code'), textRatio(pv.querySelector('pre code')));
          add('quote', pv.querySelector('blockquote'), textRatio(pv.querySelector('blockquote')));
          for (const span of pre.querySelectorAll('span')) add(span.className, span, textRatio(span));
          for (const cell of pv.querySelectorAll('th, td')) {
            const border = over(parse(getComputedStyle(cell).borderTopColor), backdrop(cell));
            add(`${cell.tagName.toLowerCase()} border`, cell, ratio(border, backdrop(cell)));
            add(cell.tagName.toLowerCase(), cell, textRatio(cell));
          }
          const inner = getComputedStyle(pv.querySelector('pre code'));
          return {
            out,
            highlighted: pv.querySelectorAll('pre .hljs-string, pre .hljs-keyword').length,
            // The palette's own box stays out of the preview's code block.
            inner: [inner.backgroundColor, inner.paddingTop],
          };
        }, TOKENS);
        assert.ok(r.highlighted > 0, 'the code block is highlighted');
        assert.deepEqual(r.inner, ['rgba(0, 0, 0, 0)', '0px']);
        assert.equal(r.out.length, 5 + TOKENS.length + 2 * 6);
        const low = r.out.filter(([, v]) => v < 4.5);
        assert.deepEqual(low, [], `below 4.5:1 in the ${theme} theme`);
      } finally {
        await context.close();
      }
    });
  }
});

test('a broken inline formula shows its error in its line; a broken formula block keeps its own', async () => {
  const doc = 'before $\\frac{1$ after\n\n$$\n\\frac{1\n$$\n';
  const { page, context } = await withDocument({}, doc, 'after');
  try {
    const r = await page.evaluate(() => {
      const p = document.querySelector('#preview p');
      const inline = p.querySelector('.katex-error');
      const block = document.querySelector('#preview .mdmath .katex-error');
      const lh = parseFloat(getComputedStyle(p).lineHeight);
      return {
        inline: inline && getComputedStyle(inline).display,
        block: block && getComputedStyle(block).display,
        oneLine: p.getBoundingClientRect().height < 1.5 * lh,
      };
    });
    assert.deepEqual(r, { inline: 'inline', block: 'block', oneLine: true });
  } finally {
    await context.close();
  }
});

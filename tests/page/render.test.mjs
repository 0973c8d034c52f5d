// The Markdown text-to-HTML stage with the real marked, DOMPurify and KaTeX.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { setupPage, fragment } from './render-env.mjs';

setupPage();
const { markdownToHtml } = await import('../../src/app/render/blocks.js');
const { hooks } = await import('../../src/app/shell/state.js');

const html = (md) => markdownToHtml(md).html;
const dom = (md) => fragment(html(md));
/** Counts of {display, inline} formulas rendered by KaTeX. */
function formulas(root) {
  const display = root.querySelectorAll('.mdmath').length;
  const all = root.querySelectorAll('.katex').length;
  const inDisplay = root.querySelectorAll('.katex-display .katex').length;
  return { display, inline: all - inDisplay };
}
const TOKEN_RE = /\u200B(CODE|MATH|CITE|WIKI|MERMAID)\d+\u200B/;
/** The TeX of every rendered formula, from KaTeX's own annotation. */
const texts = (root) => [...root.querySelectorAll('annotation')].map((a) => a.textContent);

describe('formulas', () => {
  const CASES = [
    // [markdown, display, inline, TeX found, literal text that must stay]
    ['a $x$ b', 0, 1, ['x'], 'a  b'],
    ['$$x^2$$', 1, 0, ['x^2'], ''],
    ['$$\n  \\sum_k k\n$$', 1, 0, ['\\sum_k k'], ''],
    ['\\[a+b\\]', 1, 0, ['a+b'], ''],
    ['\\(a\nb\\)', 0, 1, ['a\nb'], ''],
    ['$$a$$ and $b$', 1, 1, ['a', 'b'], ' and '],
    ['$5 and $10', 0, 0, [], '$5 and $10'],
    ['price $ x$ and $x $ here', 0, 0, [], 'price $ x$ and $x $ here'],
    ['$a\nb$', 0, 0, [], '$a\nb$'],
    ['\\$5 and \\$10', 0, 0, [], '$5 and $10'],
    // The dollar after a backslash opens nothing; the next one may.
    ['\\$a$b$', 0, 1, ['b'], '$a'],
    ['costs $5 and $y$ is', 0, 1, ['y'], 'costs $5 and  is'],
  ];
  for (const [md, display, inline, tex, literal] of CASES) {
    test(JSON.stringify(md), () => {
      const root = dom(md);
      assert.deepEqual(formulas(root), { display, inline });
      assert.deepEqual(texts(root), tex);
      const p = root.cloneNode(true);
      p.querySelectorAll('.katex, .mdmath').forEach((k) => k.remove());
      if (literal) assert.equal(p.textContent.trim(), literal.trim());
      assert.doesNotMatch(root.innerHTML, TOKEN_RE);
    });
  }

  test('a display formula carries its TeX for fitting', () => {
    const span = dom('$$\\frac{a}{b} \\% c$$').querySelector('.mdmath');
    assert.equal(decodeURIComponent(span.getAttribute('data-tex')), '\\frac{a}{b} \\% c');
    assert.ok(span.querySelector('.katex-display'));
  });

  test('a formula KaTeX cannot parse keeps about the height of its source, at most 1600 px', () => {
    const CASES = [
      ['$$\\frac{1}{$$', 96 + 24 * 1],
      ['$$\n\\frac{1}{\n\\alpha\n$$', 96 + 24 * 2],
      ['$$\\frac{' + 'x'.repeat(200) + '$$', 96 + 24 * (1 + 2)],
      ['$$\\frac{' + 'y+'.repeat(5000) + '$$', 1600],
    ];
    for (const [md, h] of CASES) {
      const span = dom(md).querySelector('.mdmath');
      assert.ok(span.classList.contains('defunct'), md.slice(0, 20));
      assert.equal(span.style.minHeight, h + 'px');
      assert.ok(span.querySelector('.katex-error'));
    }
    const good = dom('$$x$$').querySelector('.mdmath');
    assert.ok(!good.classList.contains('defunct'));
    assert.equal(good.style.minHeight, '');
  });
});

describe('code stays literal', () => {
  const BODY = '$x$ [@k] [[p]] $$y$$';
  const CASES = [
    ['code span', '`' + BODY + '`'],
    ['double-backtick span holding a backtick', '``a ` ' + BODY + '``'],
    ['backtick fence with info string', '```js\n' + BODY + '\n```'],
    ['bare tilde fence', '~~~\n' + BODY + '\n~~~'],
    ['tilde fence with info string', '~~~ python\n' + BODY + '\n~~~'],
    ['longer fence holding a shorter one', '````\n```\n' + BODY + '\n```\n````'],
    ['indented code', 'para\n\n    ' + BODY + '\n'],
    ['indented code with a tab', '\t' + BODY],
    ['unclosed fence', 'text\n\n```\n' + BODY + '\n\nmore'],
    ['fence in a quote', '> ```\n> ' + BODY + '\n> ```'],
    ['fence in a list item', '- item\n\n  ```\n  ' + BODY + '\n  ```'],
  ];
  for (const [name, md] of CASES) {
    test(name, () => {
      const root = dom(md);
      assert.equal(root.querySelectorAll('.katex').length, 0);
      const code = [...root.querySelectorAll('code')].map((c) => c.textContent).join('\n');
      assert.ok(code.includes(BODY), `code holds the body: ${JSON.stringify(code)}`);
      assert.doesNotMatch(root.innerHTML, TOKEN_RE);
    });
  }

  test('indented list content and a paragraph line are prose, not code', () => {
    for (const md of ['1. item\n\n    more $x$', '- a\n    - b $x$', 'para\n    $x$ continued']) {
      assert.equal(dom(md).querySelectorAll('code').length, 0, md);
      assert.equal(formulas(dom(md)).inline, 1, md);
    }
  });
});

describe('tokens inside attributes', () => {
  test('a formula, citation or wikilink in alt text or a title stays text and keeps the markup whole', () => {
    const root = dom('![$x^2$ and [@k]](a.png "t $y$ [[p]]") after [l](http://a "$z$")');
    const imgs = root.querySelectorAll('img');
    assert.equal(imgs.length, 1);
    assert.equal(imgs[0].getAttribute('alt'), '$x^2$ and [@k]');
    assert.equal(imgs[0].getAttribute('title'), 't $y$ [[p]]');
    assert.equal(root.querySelector('a').getAttribute('title'), '$z$');
    assert.equal(root.querySelectorAll('.katex').length, 0);
    assert.match(root.textContent, /after l/);
  });

  test('TeX with quotes and brackets is escaped into the attribute', () => {
    const root = dom('![$a<b "c" & d\'$](i.png)');
    assert.equal(root.querySelector('img').getAttribute('alt'), '$a<b "c" & d\'$');
    assert.equal(root.children.length, 1);
  });
});

describe('citations and wikilinks', () => {
  test('without their renderers they come back as the text they stood for', () => {
    const md = 'see [@smith, p. 3] and \\citep{a, b} and [[Page|alias]] or [[#Intro]] or [[x]][[y]]';
    const root = dom(md);
    assert.equal(root.textContent.trim(), md.replace('\\citep', '\\citep'));
    assert.doesNotMatch(root.innerHTML, TOKEN_RE);
  });

  test('their renderers get the parsed lists and what they leave comes back as text', (t) => {
    const seen = {};
    Object.assign(hooks, {
      renderCitations(h, list, db) {
        seen.cites = list;
        seen.db = db;
        return h.replace('\u200BCITE0\u200B', '<sup>1</sup>');
      },
      renderWikilinks(h, list) {
        seen.wikis = list;
        return h.replace('\u200BWIKI1\u200B', '<a class="wiki-link">Intro</a>');
      },
    });
    t.after(() => { delete hooks.renderCitations; delete hooks.renderWikilinks; });
    const out = markdownToHtml('A [@a; @b, p. 12] B [-@c] C \\cite{d,@e} [[Page|al|ias]] [[#Intro]] ![[emb]] [[m]](x)', { bibDB: 'db' }).html;
    assert.deepEqual(seen.cites.map(({ keys, locator }) => ({ keys, locator })), [
      { keys: ['a', 'b'], locator: 'p. 12' },
      { keys: ['d', 'e'], locator: '' },
    ]);
    assert.equal(seen.db, 'db');
    assert.deepEqual(seen.wikis.map(({ page, heading, alias }) => ({ page, heading, alias })), [
      { page: 'Page', heading: undefined, alias: 'al|ias' },
      { page: undefined, heading: 'Intro', alias: null },
    ]);
    const root = fragment(out);
    assert.equal(root.querySelector('sup').textContent, '1');
    assert.equal(root.querySelector('a.wiki-link').textContent, 'Intro');
    assert.match(root.textContent, /C \\cite\{d,@e\} \[\[Page\|al\|ias\]\]/);
    assert.match(root.textContent, /\[-@c\]/);
  });
});

describe('long texts', () => {
  const pad = (n) => 'Filler prose line that goes on.\n\n'.repeat(Math.ceil(n / 33));

  test('past 200,000 characters raw HTML in the prose shows as text, quotes and code stay whole', () => {
    const md = '> quoted **text**\n\nprose <b>bold</b> a > b\n\n```\n<b>x</b> & y\n```\n\n' + pad(200100);
    const root = dom(md);
    assert.equal(root.querySelector('blockquote').textContent.trim(), 'quoted text');
    assert.equal(root.querySelectorAll('b').length, 0);
    assert.equal(root.querySelectorAll('p')[1].textContent, 'prose <b>bold</b> a > b');
    assert.equal(root.querySelector('pre code').textContent, '<b>x</b> & y\n');
  });

  test('just under the limit, code spans that lengthen the text past it switch the escape on', () => {
    const spans = '`a` '.repeat(3000) + '\n\n';
    const md = 'prose <b>bold</b>\n\n' + spans + pad(200000 - 12100).slice(0, 200000 - 12000 - 20);
    assert.ok(md.length < 200000);
    assert.equal(dom(md).querySelectorAll('b').length, 0);
    assert.equal(dom('prose <b>bold</b>\n\n' + pad(1000)).querySelectorAll('b').length, 1);
  });
});

describe('block offsets', () => {
  test('each top-level block gets the offset of its source, formulas and code included', () => {
    const md = '# Title\n\nText $x$ and [@k].\n\n```js\n$a$\n```\n\n- one\n- two\n\n\n| a |\n|---|\n| $1$ |\n\n$$\nz\n$$\n';
    const { html: out, offsets } = markdownToHtml(md);
    const starts = ['# Title', 'Text $x$', '```js', '- one', '| a |', '$$\nz'].map((s) => md.indexOf(s));
    assert.deepEqual(offsets, starts);
    assert.equal(fragment(out).children.length, starts.length);
  });

  test('a link definition that yields no block does not shift the later ones', () => {
    const md = 'para\n\n[ref]: http://x\n\nafter';
    const { offsets } = markdownToHtml(md);
    assert.equal(offsets[offsets.length - 1], md.indexOf('after'));
  });
});

describe('bad input', () => {
  test('nesting too deep for the parser gives the red error paragraph', () => {
    const root = dom('>'.repeat(5000) + ' deep');
    const p = root.querySelector('p');
    assert.match(p.textContent, /^渲染错误: /);
    assert.equal(p.style.color, 'rgb(221, 51, 51)');
  });

  test('deeply nested lists and unclosed formulas still render', () => {
    let md = '';
    for (let i = 0; i < 60; i++) md += '  '.repeat(i) + '- item $' + i + '\n';
    md += '\n$$ \\frac{1}{\n\n```\nunclosed';
    const root = dom(md);
    assert.equal(root.querySelectorAll('li').length, 60);
    assert.ok(root.querySelector('pre code'));
  });
});

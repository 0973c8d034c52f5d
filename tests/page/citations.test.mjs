// Citations and wikilinks through the real text-to-HTML stage (marked,
// DOMPurify and the BibTeX parser in jsdom): superscripts, the reference
// list, wikilink markup with and without an index, the heading search, and
// the parse cache's bound.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { setupPage, fragment } from './render-env.mjs';

setupPage();
globalThis.I18N = { zh: JSON.parse(fs.readFileSync(new URL('../../src/i18n/zh.json', import.meta.url), 'utf8')) };
const { hooks } = await import('../../src/app/shell/state.js');
const { markdownToHtml, markdownToHtmlWhole } = await import('../../src/app/render/pipeline.js');
const bib = await import('../../src/app/workspace/bib.js');
const cites = await import('../../src/app/workspace/citations.js');
const wl = await import('../../src/app/workspace/wikilinks.js');
const { ws } = await import('../../src/app/workspace/workspace.js');

Object.assign(hooks, { renderCitations: cites.renderCitations, renderWikilinks: wl.renderWikilinks });

const LIB = `
@article{a, author={Ada Lovelace and Charles Babbage}, title={Notes...}, journal={Memoirs}, volume={3}, number={2}, pages={1--5}, year={1843}}
@book{b, author={Ludwig van Beethoven and {Acme Corp} and Jean-Paul Sartre and Doe, J.}, title={A \\emph{Big} Book}, publisher={P1 and P2}, year={1900}}
@misc{c, author={{The Group}}, title={Why?}, year={2001}}
@inproceedings{d, author={<b>Bold</b> Name}, title={Pro}, booktitle={Conf}, year={2002}}
`;

/** The document rendered as the preview renders it: [superscripts, entries, html]. */
function view(md, bibText = '', whole = false) {
  const ex = bib.extractEmbeddedBib(md);
  const db = bib.buildBibDB({ bibText }, ex.embedded);
  const { html } = (whole ? markdownToHtmlWhole : markdownToHtml)(ex.text, { bibDB: db });
  const box = fragment(html);
  return {
    sups: [...box.querySelectorAll('sup.cite')].map((s) => s.textContent),
    entries: [...box.querySelectorAll('li.bibitem')].map((li) => li.textContent),
    box,
    html,
  };
}

describe('citations: superscripts and entries', () => {
  const cases = [
    ['numbered by first citation', '[@a] then [@b], later [@b; @a]', LIB, ['[1]', '[2]', '[2, 1]'], 2],
    ['the locator applies to the group', '[@a; @b, p. 440]', LIB, ['[1, 2, p. 440]'], 2],
    ['missing keys show "?" and add nothing', '[@missing] [@a; @missing]', LIB, ['[?]', '[1, ?]'], 1],
    ['only missing keys: no bibliography', '[@missing]', LIB, ['[?]'], 0],
    ['\\cite forms number like groups', '\\cite{a,b} and \\citep{a}', LIB, ['[1, 2]', '[1]'], 2],
    ['\\cite with an option stays text', '\\cite[p. 5]{a}', LIB, [], 0],
    ['a "-" before "@" is no citation', '[-@a]', LIB, [], 0],
    ['a group followed by "(" is a link', '[@user](https://example.com) and [@a]', LIB, ['[1]'], 1],
    ['an open group spans no blank line', '[@a and more\n\nnext [@b]', LIB, ['[1]'], 1],
    ['the same key twice in a group', '[@a; @a]', LIB, ['[1, 1]'], 1],
    ['no bibliography at all', '[@a]', '', ['[?]'], 0],
    ['a "~~~" bibtex block counts', '[@e]\n\n~~~bibtex\n@misc{e, title={E}}\n~~~\n', '', ['[1]'], 1],
    ['a four-backtick block does not', '[@e]\n\n````bibtex\n@misc{e, title={E}}\n````\n', '', ['[?]'], 0],
    ['"BibTeX" in capitals does not', '[@e]\n\n```BibTeX\n@misc{e, title={E}}\n```\n', '', ['[?]'], 0],
    ['a citation inside code stays literal', '`[@a]` and [@b]', LIB, ['[1]'], 1],
  ];
  for (const [name, md, lib, sups, n] of cases) {
    test(name, () => {
      for (const whole of [false, true]) {
        const v = view(md, lib, whole);
        assert.deepEqual(v.sups, sups, `${name} (${whole ? 'whole' : 'blocks'})`);
        assert.equal(v.entries.length, n, name);
      }
    });
  }

  test('entry texts: initials, "and", "et al.", prefixes, corporate names, one final dot', () => {
    const v = view('[@a] [@b] [@c] [@d]', LIB);
    assert.deepEqual(v.entries, [
      '[1] A. Lovelace and C. Babbage. Notes. Memoirs, 3(2), 1–5. 1843.',
      '[2] L. van Beethoven et al. A Big Book. P1, P2. 1900.',
      '[3] The Group. Why?. 2001.',
      '[4] ¡. Name. Pro. Conf. 2002.',
    ]);
    assert.ok(!v.box.querySelector('li.bibitem b'), 'markup in a name stays text');
    assert.ok(v.box.querySelector('#ref-2 .bib-title').textContent === 'A Big Book');
    assert.equal(v.box.querySelector('#ref-1 i').textContent, 'Memoirs');
    assert.equal(v.box.querySelector('section.bibliography#refs h2').textContent, '参考文献');
    assert.equal(v.box.querySelector('#ref-1 .bib-back').getAttribute('data-ref'), '1');
    assert.deepEqual(cites.lastBibOrder, ['a', 'b', 'c', 'd']);
  });

  test('an embedded entry wins over a loaded one of the same key; a render without citations empties the order', () => {
    const v = view('[@a]\n\n```bibtex\n@misc{a, title={Embedded}}\n```\n', LIB);
    assert.match(v.entries[0], /Embedded/);
    view('no citations', LIB);
    assert.deepEqual(cites.lastBibOrder, []);
  });

  test('the embedded block renders as nothing and keeps every offset', () => {
    const md = 'x\n\n```bibtex\n@misc{k, title={T}}\n```\n\ny';
    const ex = bib.extractEmbeddedBib(md);
    assert.equal(ex.text.length, md.length);
    assert.equal(ex.text.split('\n').length, md.split('\n').length);
    assert.equal(ex.embedded, '@misc{k, title={T}}');
    assert.doesNotMatch(view(md).html, /misc|<pre/);
  });
});

describe('a bibliography that does not parse', () => {
  test('errors give no map and a reason; nothing is cached then', () => {
    const broken = '@book{k, title={T}';
    const r = bib.parseBibDetailed(broken);
    assert.equal(r.map, null);
    assert.ok(r.error.length > 0);
    assert.equal(bib._bibCache.has(broken), false);
    assert.deepEqual(view('[@k]', broken).sups, ['[?]']);
    assert.equal(bib.countBibEntries(broken), 0);
    assert.equal(bib.countBibEntries('\u0000\u0001 binary \uFFFD'), 0);
  });

  test('the cache never holds more than nine texts', () => {
    for (let i = 0; i < 30; i++) {
      bib.parseBib(`@misc{k${i}, title={T}}`);
      assert.ok(bib._bibCache.size <= 9, String(bib._bibCache.size));
    }
    const text = '@misc{same, title={T}}';
    assert.equal(bib.parseBib(text), bib.parseBib(text), 'a text seen before gives its cached map');
  });
});

describe('wikilinks: markup with and without an index', () => {
  const cases = [
    ['heading link', '[[#Intro]]', 'a.wiki-link', { 'data-wiki-h': 'Intro' }, 'Intro'],
    ['heading link with alias', '[[#Intro|see here]]', 'a.wiki-link', { 'data-wiki-h': 'Intro' }, 'see here'],
    ['page with alias holding "|"', '[[page|b|c]]', 'PAGE', {}, 'b|c'],
    ['empty alias counts as none', '[[page|]]', 'PAGE', {}, 'page'],
    ['a path never resolves', '[[folder/page]]', 'span.wiki-pending', {}, 'folder/page'],
    ['a heading part never resolves', '[[page#part]]', 'span.wiki-pending', {}, 'page#part'],
    ['markup in an alias stays text', '[[page|<img src=x onerror=alert(1)>]]', 'PAGE', {}, '<img src=x onerror=alert(1)>'],
    ['quotes in a page name', '[[a"b\'c]]', 'span.wiki-pending', {}, 'a"b\'c'],
  ];
  for (const withIndex of [false, true]) {
    for (const [name, md, sel, attrs, text] of cases) {
      test(`${name}${withIndex ? ', with an index' : ''}`, () => {
        Object.assign(ws, withIndex
          ? { root: '/w', index: { files: [{ path: 'page.md', mtime: 0 }, { path: 'folder/page.md', mtime: 0 }], links: [] } }
          : { root: '', index: null });
        const box = view(md).box;
        const want = sel === 'PAGE' ? (withIndex ? 'a.wiki-link.wiki-page' : 'span.wiki-pending') : sel;
        const el = box.querySelector(want);
        assert.ok(el, `${want} in ${box.innerHTML}`);
        assert.equal(el.textContent, text);
        for (const [k, v] of Object.entries(attrs)) assert.equal(el.getAttribute(k), v);
        if (want === 'span.wiki-pending') assert.equal(el.getAttribute('title'), '跨文件链接将在工作区模式中支持');
        if (want.includes('wiki-page')) assert.equal(el.getAttribute('data-wiki-p'), 'page');
        assert.ok(!box.querySelector('img, [onerror]'), 'nothing of the text became markup');
        assert.ok(!el.hasAttribute('href'));
      });
    }
  }

  test('not wikilinks: the parser sees them as text', () => {
    Object.assign(ws, { root: '', index: null });
    const cases = [
      ['[[#]]', '[[#]]'], ['[[ ]]', '[[ ]]'], ['![[image.png]]', '![[image.png]]'], ['\\[[x]]', '[[x]]'],
      ['[[[x]]', '[[[x]]'], ['[[x\ny]]', '[[x\ny]]'], ['`[[x]]`', '[[x]]'],
    ];
    for (const [md, text] of cases) {
      const box = view(md).box;
      assert.equal(box.querySelector('.wiki-link, .wiki-pending'), null, md);
      assert.equal(box.textContent.trim(), text, md);
    }
    const link = view('[[x]](other.md)').box.querySelector('a');
    assert.equal(link.textContent, '[x]');
    assert.equal(link.getAttribute('href'), 'other.md');
    assert.equal(view('[[a]][[b]]').box.querySelectorAll('.wiki-pending').length, 2);
  });
});

test('findHeadingOffset: exact, any case, trimmed, substring; code fences skipped; first wins', () => {
  const text = [
    '```', '# Intro', '```',          // 0..14: a comment in code
    '## Intro',                        // 16
    'text',
    '### Methods and Data  ',          // 30
    '# Intro',                         // second Intro
  ].join('\n');
  const at = (line) => text.split('\n').slice(0, line).join('\n').length + (line ? 1 : 0);
  const cases = [
    ['Intro', at(3)],
    ['intro', at(3)],
    ['  METHODS AND DATA ', at(5)],
    ['Methods and Data', at(5)],
    ['Meth', at(5)],
    ['and da', at(5)],
    ['(', -1],
    ['Nothing', -1],
    ['Intro.*', -1],
  ];
  for (const [h, want] of cases) assert.equal(wl.findHeadingOffset(text, h), want, h);
  assert.equal(wl.findHeadingOffset('~~~\n# x\n~~~\n', 'x'), -1);
});

test('text shaped like a token is shown as written', () => {
  const shaped = 'copied \u200BCITE0\u200B and \u200BWIKI0\u200B here';
  const v = view(shaped + ' [@a] [[#h]]', LIB);
  assert.equal(v.sups.length, 1);
  assert.equal(v.box.querySelectorAll('.wiki-link').length, 1);
  assert.ok(v.box.textContent.includes(shaped));
});

test('the LaTeX bibliography takes the values as written, never the preview\'s markup', async () => {
  const { buildTexBibliography } = await import('../../src/app/export/tex-bib.js');
  hooks.extractEmbeddedBib = bib.extractEmbeddedBib;
  const tex = buildTexBibliography('[@k]', { bibText: '@book{k, author={{Acme} and Ludwig van Beethoven}, title={\\emph{Big} \\& 50\\% off}, year={2000}}' });
  assert.match(tex, /\\begin\{thebibliography\}\{99\}/);
  assert.match(tex, /\\emph\{Big\} \\& 50\\% off/);
  assert.doesNotMatch(tex, /<i>|¡|–/);
});

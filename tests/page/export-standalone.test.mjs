// The standalone HTML file, built in the real skeleton page (jsdom) with the
// real parser, sanitiser and highlighter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { setupPage } from './render-env.mjs';
import { buildStandaloneHtml, standaloneBody, standaloneHtml } from '../../src/app/export/standalone.js';
import { setCurLang } from '../../src/app/i18n/i18n.js';
import { initBridge } from '../../src/app/shell/bridge.js';
import { state } from '../../src/app/shell/state.js';

const win = setupPage();
const doc = win.document;
globalThis.I18N = Object.fromEntries(['zh', 'en', 'ar', 'ur', 'ja'].map((l) => [l, {}]));
// What the page build puts into the page: the KaTeX sheet with its fonts,
// the page's styles and the libraries' texts.
for (const [tag, attrs, text] of [
  ['style', { id: 'katex-style' }, '@font-face{font-family:KaTeX_Main;src:url(data:font/woff2;base64,AAAA) format("woff2")}.katex{font:1.21em KaTeX_Main}'],
  ['style', {}, ':root{--bg:#fff;--fg:#111}.preview h1{font-size:2em}.hljs-keyword{color:#d73a49}.toolbar{display:flex}'
    + '.preview .logo{background:url(data:image/png;base64,AA)}'],
  ['script', { id: 'katex-src', type: 'text/plain' }, 'window.katexLoaded=1;'],
  ['script', { id: 'katex-autorender-src', type: 'text/plain' }, 'window.renderMathInElement=function(){};'],
  // The diagram library stands in pieces, as the build cuts it.
  ['script', { id: 'mermaid-src', type: 'text/plain', 'data-parts': '3' }, 'window.mermaid='],
  ['script', { id: 'mermaid-src-1', type: 'text/plain' }, '{MERMAID_LIB'],
  ['script', { id: 'mermaid-src-2', type: 'text/plain' }, 'RARY:1};'],
]) {
  const el = doc.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  el.textContent = text;
  doc.head.append(el);
}

/** The exported file parsed, as a reader's browser sees it (scripts not run). */
const parse = (html) => new JSDOM(html).window.document;

test('the file: language and direction, title, styles and fonts inside, highlighted code, plain diagram sources', () => {
  const cases = [
    ['ar', '', 'rtl', 'Nubo'],
    ['ur', 'x', 'rtl', 'x'],
    ['en', 'a <b> & "c"', 'ltr', 'a <b> & "c"'],
    ['ja', 'メモ', 'ltr', 'メモ'],
  ];
  for (const [lang, title, dir, shown] of cases) {
    setCurLang(lang);
    const out = buildStandaloneHtml(title, '<p>x</p>');
    assert.ok(out.startsWith('<!DOCTYPE html>\n'));
    const d = parse(out);
    assert.equal(d.documentElement.lang, lang);
    assert.equal(d.documentElement.dir, dir);
    assert.equal(d.title, shown);
  }
  setCurLang('zh');
  const out = buildStandaloneHtml('t', '<pre><code class="language-js">const a = 1;</code></pre>'
    + '<pre><code class="language-mermaid">graph TD; A--&gt;B</code></pre><p>$x_1$</p>'
    + '<img src="x" onerror="alert(1)"><script>alert(2)</script><td colspan="2" align="left">c</td>');
  const d = parse(out);
  const styles = Array.from(d.querySelectorAll('style'), (s) => s.textContent).join('\n');
  assert.ok(styles.includes('src:url(data:font/woff2;base64,AAAA)'), 'the formula fonts are inside');
  assert.ok(styles.includes('.preview h1') && styles.includes('.hljs-keyword') && styles.includes('--bg'));
  assert.ok(!styles.includes('.toolbar') && !styles.includes('data:image'), 'only the document\'s look');
  assert.equal(d.querySelectorAll('link').length, 0, 'nothing is fetched for the file itself');
  assert.ok(!/https?:\/\//.test(out.replace(/xmlns="http:\/\/www\.w3\.org[^"]*"/g, '')), 'no web address in the file');
  const art = d.getElementById('preview');
  assert.ok(art.querySelector('code.language-js .hljs-keyword'), 'code is highlighted');
  assert.equal(art.querySelector('code.language-mermaid').textContent, 'graph TD; A-->B', 'the diagram source stays plain');
  assert.equal(art.querySelector('img').getAttribute('onerror'), null);
  const scripts = Array.from(d.querySelectorAll('script'), (s) => s.textContent);
  assert.equal(scripts.filter((s) => s.includes('alert(2)')).length, 0);
  assert.deepEqual(scripts.slice(0, 2), ['window.katexLoaded=1;', 'window.renderMathInElement=function(){};']);
  assert.ok(scripts[2].includes("{left:'$$',right:'$$',display:true}") && scripts[2].includes('throwOnError:false'));
  assert.equal(scripts[3], 'window.mermaid={MERMAID_LIBRARY:1};');
  assert.ok(scripts[4].includes("theme:'default'") && scripts[4].includes("securityLevel:'strict'"),
    'diagrams are drawn light, as the page of the file is');
  assert.ok(scripts[5].includes('mermaid-err'));
  assert.equal(parse(buildStandaloneHtml('t', '<p>no diagram</p>')).querySelectorAll('script').length, 3,
    'no diagram: no diagram library');
});

test('the body of a Markdown tab keeps formulas as TeX and diagrams as code', () => {
  const tab = { type: 'md', name: 'a.md', dir: '' };
  const body = standaloneBody(tab, '$a<b$ and $c>d$, $a_b$ and *x*\n\n$$\n- y\n$$\n\n```mermaid\ngraph TD; A-->B\n```\n\n`$k$`');
  const d = parse('<div>' + body + '</div>');
  const p = d.querySelector('p');
  assert.equal(p.textContent, '$a<b$ and $c>d$, $a_b$ and x', 'the TeX between tags is whole');
  assert.equal(p.querySelectorAll('em').length, 1);
  assert.equal(d.querySelectorAll('p')[1].textContent, '$$\n- y\n$$');
  assert.equal(d.querySelector('code.language-mermaid').textContent, 'graph TD; A-->B\n');
  assert.equal(d.querySelectorAll('p')[2].innerHTML, '<code>$k$</code>');
  const html = '<h1>Raw</h1><p>$x$</p>';
  assert.equal(standaloneBody({ type: 'html' }, html), html);
});

test('local images go into the file as data URLs; web images and drafts keep their sources', async () => {
  const asked = [];
  win.__NUBO__ = {
    label: 'main',
    listen: () => () => {},
    invoke: async (cmd, args) => {
      asked.push([cmd, args.path]);
      if (args.path === '/d/pics/a.png') return 'data:image/png;base64,QUFB';
      throw new Error('读取失败: No such file or directory (os error 2)');
    },
  };
  initBridge(win);
  state.imgCache.clear();
  try {
    const md = '![a](pics/a.png) ![b](missing.png) ![w](https://example.org/w.png) ![t](notes.txt)';
    const out = await standaloneHtml({ type: 'md', name: 'n', dir: '/d' }, md);
    const srcs = Array.from(parse(out).querySelectorAll('#preview img'), (i) => i.getAttribute('src'));
    assert.deepEqual(srcs, ['data:image/png;base64,QUFB', 'missing.png', 'https://example.org/w.png', 'notes.txt']);
    assert.deepEqual(asked, [['read_image_data_url', '/d/pics/a.png'], ['read_image_data_url', '/d/missing.png']]);
    assert.ok(state.imgCache.has('/d/pics/a.png') && !state.imgCache.has('/d/missing.png'), 'a failed read is not cached');
    const draft = await standaloneHtml({ type: 'md', name: 'n', dir: '' }, '![a](pics/a.png)');
    assert.equal(parse(draft).querySelector('#preview img').getAttribute('src'), 'pics/a.png');
  } finally {
    delete win.__NUBO__;
    initBridge(win);
  }
});

// HTML ⇄ Markdown with the real converter and parser: formulas survive
// both ways; the in-place conversions are one undo step and change the type.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { htmlToMd, markdownToRawHtml, convertToMd, convertToHtml } from '../../src/app/export/convert.js';
import { freshPage, setText, recorder } from './lib/editor-page.mjs';
import { doUndo } from '../../src/app/editor/undo.js';
import { hooks, state } from '../../src/app/shell/state.js';

test('formulas survive Markdown → HTML → Markdown exactly', () => {
  const formulas = ['$\\{x\\}$', '$a\\\\b$', '$a*b*c$', '$a<b$ and $c>d$', '$x_1 + y_2$', '$[a](b)$',
    '$$\n- a\n- b\n+ c\n# d\n1. e\n$$', '$$\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}$$'];
  for (const f of formulas) {
    const md = 'Text with *emphasis* and ' + f + ' inside.';
    const html = markdownToRawHtml(md);
    assert.ok(!/<(em|ul|li|h1|ol)>/.test(html.replace('<em>emphasis</em>', '')), `no Markdown inside the formula: ${html}`);
    assert.ok(html.includes('<em>emphasis</em>'), 'the prose is still parsed');
    const back = htmlToMd(html);
    assert.ok(back.includes(f), `${JSON.stringify(f)} came back as ${JSON.stringify(back)}`);
  }
  assert.ok(markdownToRawHtml('$a<b$').includes('$a&lt;b$'), 'TeX is escaped in the HTML');
  assert.ok(markdownToRawHtml('`$x*y*$` and\n\n```\n$a_b$ *c*\n```').includes('<code>$a_b$ *c*\n</code>'), 'code stays code');
});

test('HTML → Markdown: the converter options, and escapes only outside formulas', () => {
  const cases = [
    ['<p>a_b and $x_1$</p>', 'a\\_b and $x_1$'],
    ['<h2>T</h2><ul><li>x</li></ul><pre><code class="language-js">let a;\n</code></pre>',
      '## T\n\n-   x\n\n```js\nlet a;\n```'],
    ['<p><em>i</em> <strong>b</strong> <a href="u">l</a> <del>s</del></p>', '*i* **b** [l](u) ~s~'],
    ['<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>', '| a |\n| --- |\n| 1 |'],
    ['<ul><li><input type="checkbox" checked>done</li></ul>', '-   [x] done'],
    ['<p>$x <em>y</em>_1$</p>', '$x *y*_1$'],
    ['<p>$$</p><p>\n- a\n1. b\n$$</p>', '$$\n\n- a 1. b $$'],
    ['<p>5 &amp; $a &lt; b$</p>', '5 & $a < b$'],
  ];
  for (const [html, md] of cases) assert.equal(htmlToMd(html), md, html);
  const roundTrip = htmlToMd(markdownToRawHtml('# H\n\n* a\n* b\n\nt\n\n    code\n'));
  assert.equal(roundTrip, '# H\n\n-   a\n-   b\n\nt\n\n```\ncode\n```');
});

test('in place: one undo step, the new type, dirty, the tab bar, a render and the toast', () => {
  const cases = [
    [convertToMd, '<h1>T</h1><p>$a*b*c$</p>', '# T\n\n$a*b*c$', 'md', '已转为 Markdown'],
    [convertToHtml, '# T\n\n$a*b*c$', '<h1>T</h1>\n<p>$a*b*c$</p>\n', 'html', '已转为 HTML'],
    [convertToMd, '# already md\n\n* x', '\\# already md \\* x', 'md', '已转为 Markdown'],
  ];
  for (const [run, before, after, type, msg] of cases) {
    const rec = recorder();
    const { doc, ed } = freshPage({ tabs: [{ id: 1, name: 'a', type: type === 'md' ? 'html' : 'md', dirty: false }], hooks: rec.hooks(['renderTabs', 'render']) });
    setText(before);
    run();
    assert.equal(ed.value, after);
    assert.equal(state.tabs[0].type, type);
    assert.equal(state.tabs[0].dirty, true);
    assert.deepEqual(rec.calls.map(([n]) => n).filter((n) => n === 'renderTabs' || n === 'render').slice(0, 2), ['renderTabs', 'render']);
    assert.equal(doc.getElementById('toast').textContent, msg);
    doUndo();
    assert.equal(ed.value, before, 'one undo restores the text');
  }
  freshPage({ tabs: [], activeId: null });
  setText('<p>x</p>');
  convertToMd();
  assert.equal(hooks.render, undefined);
});

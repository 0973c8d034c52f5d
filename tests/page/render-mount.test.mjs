// Rendering into the preview: diagrams, mounting, HTML documents, the
// generation guard and sanitising, in jsdom with the real libraries (the
// diagram library needs layout, so a recorder stands in for it here; the
// browser tests use the real one).
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setupPage, recordingMermaid } from './render-env.mjs';
import { payloads, URL_ATTRS } from './render-payloads.mjs';

const win = setupPage();
const { renderDocument, WINDOW_THRESHOLD } = await import('../../src/app/render/run.js');
const { renderMermaidInHtml, initMermaid } = await import('../../src/app/render/mermaid.js');
const { markdownToHtml } = await import('../../src/app/render/blocks.js');
const { sanitizeDiagram } = await import('../../src/app/render/sanitize.js');
const { renderState } = await import('../../src/app/render/render-state.js');
const { hooks } = await import('../../src/app/shell/state.js');
const { initBridge } = await import('../../src/app/shell/bridge.js');

const preview = document.getElementById('preview');
const show = (text, type = 'md', extra = {}) => renderDocument({ preview, text, type, ...extra });

function useMermaid(opts) {
  const m = recordingMermaid(opts);
  globalThis.mermaid = m;
  renderState.mermaidReady = false;
  return m;
}
afterEach(() => {
  delete globalThis.mermaid;
  for (const k of Object.keys(hooks)) delete hooks[k];
});

describe('diagrams', () => {
  test('the source reaches the library with the entities of the code block decoded once', async () => {
    const m = useMermaid();
    const md = '```mermaid\ngraph LR\n  A["a &lt; b & c < d &amp;gt; \'q\'"] --> B\n```\n';
    await renderMermaidInHtml(markdownToHtml(md).html);
    assert.equal(m.calls[0].source, 'graph LR\n  A["a &lt; b & c < d &amp;gt; \'q\'"] --> B\n');
  });

  test('every diagram is replaced in place, the HTML around them untouched; an unclosed block stays as it is', async () => {
    const m = useMermaid();
    const open = '<pre><code class="language-mermaid">';
    const html = `<p>a</p>${open}graph LR\n  A --&gt; B\n</code></pre><p>$b$ &amp; c</p>${open}graph TD\n  C\n</code></pre>${open}never closed`;
    const out = await renderMermaidInHtml(html);
    assert.deepEqual(m.calls.map((c) => c.source), ['graph LR\n  A --> B\n', 'graph TD\n  C\n']);
    const parts = out.split(/<div class="mermaid-wrap">[\s\S]*?<\/svg><\/div>/);
    assert.deepEqual(parts, ['<p>a</p>', '<p>$b$ &amp; c</p>', `${open}never closed`]);
  });

  test('a failed diagram shows its source and the message, leaves nothing in the page and is tried again', async () => {
    const m = useMermaid({ fail: (s) => (s.includes('bad') ? 'Parse error on line 2 <x>' : null) });
    const md = '```mermaid\ngraph TD\n  bad <-- \n```\n\n```mermaid\ngraph TD\n  A --> B\n```\n';
    await show(md);
    const [bad, good] = preview.querySelectorAll('.mermaid-wrap');
    assert.equal(bad.querySelector('pre.mermaid-err').textContent, 'graph TD\n  bad <-- \n\n⚠ Parse error on line 2 <x>');
    assert.ok(good.querySelector('svg'));
    const ids = m.calls.map((c) => c.id);
    assert.equal(new Set(ids).size, 2);
    assert.match(ids[0], /^mmd-\d+$/);
    assert.equal(document.body.querySelectorAll('[id^="dmmd-"]').length, 0);
    await show(md);
    // The failed one is tried again; the drawn one is kept.
    assert.deepEqual(m.calls.slice(2).map((c) => c.source), ['graph TD\n  bad <-- \n']);
  });

  test('without the library, or before it can be configured, diagram blocks stay code', async () => {
    await show('```mermaid\nA-->B\n```');
    assert.ok(preview.querySelector('code.language-mermaid'));
    globalThis.mermaid = { initialize() { throw new Error('no'); }, render() { throw new Error('unreachable'); } };
    renderState.mermaidReady = false;
    await show('```mermaid\nA-->B\n```');
    assert.ok(preview.querySelector('code.language-mermaid'));
    assert.equal(renderState.mermaidReady, false);
  });

  test('the library is configured strict, with the theme of the page', () => {
    const m = useMermaid();
    for (const [dark, theme] of [[false, 'default'], [true, 'dark']]) {
      document.documentElement.classList.toggle('dark', dark);
      assert.equal(initMermaid(), true);
      assert.equal(m.config.theme, theme);
      assert.equal(m.config.securityLevel, 'strict');
      assert.equal(m.config.startOnLoad, false);
    }
    document.documentElement.classList.remove('dark');
  });
});

describe('mounting', () => {
  test('blocks carry their source ranges, tables are wrapped and code is highlighted', async () => {
    const md = '# T\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nconst x = 1;\n```\n\n- i\n- j\n';
    assert.equal(await show(md), true);
    const blocks = [...preview.children];
    assert.deepEqual(blocks.map((b) => b.tagName + (b.className ? '.' + b.className : '')),
      ['H1', 'DIV.table-wrap', 'PRE', 'UL']);
    const ranges = blocks.map((b) => [Number(b.dataset.srcOffset), Number(b.dataset.srcEnd)]);
    const at = (s) => md.indexOf(s);
    assert.deepEqual(ranges, [[0, at('| a')], [at('| a'), at('```')], [at('```'), at('- i')], [at('- i'), md.length]]);
    assert.ok(preview.querySelector('.table-wrap > table'));
    const code = preview.querySelector('pre code');
    assert.equal(code.dataset.hl, '1');
    assert.ok(code.querySelector('.hljs-keyword'));
    assert.match(renderState.lastFullHtml, /<div class="table-wrap"><table>/);
    // The next render's, whole, for printing.
    await show(md + '\n\nmore text\n');
    assert.match(renderState.lastFullHtml, /<div class="table-wrap"><table>[\s\S]*<p>more text<\/p>/);
  });

  test('the other steps run once per mount, in order, and a failing one stops nothing', async (t) => {
    const calls = [];
    const rec = (name) => (...args) => {
      calls.push(name === 'resolveImages' ? `${name} ${args[1]}` : name);
      if (name === 'buildPreviewBlockY') throw new Error('x');
      return args[0];
    };
    // Local images are resolved only inside the shell.
    initBridge({ __NUBO__: { invoke: async () => null } });
    t.after(() => initBridge({}));
    const names = ['leaveWindowed', 'computeEditorMap', 'tagFineInBlock', 'wrapDisplayMath', 'resolveImages',
      'updateStats', 'buildPreviewBlockY', 'highlightPreview', 'syncViewerWindows'];
    Object.assign(hooks, Object.fromEntries(names.map((n) => [n, rec(n)])));
    const orig = console.error;
    console.error = () => {};
    try {
      await show('- a\n- b\n\n$$x$$\n', 'md', { tab: { dir: '/docs' } });
    } finally {
      console.error = orig;
    }
    assert.deepEqual(calls, names.map((n) => (n === 'resolveImages' ? `${n} /docs` : n)));
    initBridge({});
    calls.length = 0;
    await show('x');
    assert.ok(!calls.some((c) => c.startsWith('resolveImages')));
  });

  test('an HTML document is sanitised, gets its formulas from the auto-render and no block offsets', async () => {
    await show('para\n\n$y$\n');
    assert.ok(preview.firstElementChild.hasAttribute('data-src-offset'));
    await show('<p>a $x^2$ b</p><p onclick="x()">c</p><script>bad()</script>', 'html');
    assert.equal(preview.querySelectorAll('.katex').length, 1);
    assert.equal(preview.querySelectorAll('[data-src-offset]').length, 0);
    assert.equal(preview.querySelectorAll('script, [onclick]').length, 0);
    assert.deepEqual(renderState.srcBlockOffsets, []);
  });

  test('a long Markdown document goes to the window render unless forced or not available', async () => {
    const long = 'word '.repeat(WINDOW_THRESHOLD / 5 + 1);
    const seen = [];
    for (const [hook, force, windowed] of [[true, false, true], [true, true, false], [false, false, false]]) {
      if (hook) hooks.renderWindow = async (always) => seen.push(always);
      else delete hooks.renderWindow;
      preview.replaceChildren();
      assert.equal(await show(long, 'md', { force }), !windowed);
      assert.equal(preview.children.length, windowed ? 0 : 1);
    }
    assert.deepEqual(seen, [true]);
  });
});

describe('generations', () => {
  test('when an earlier render finishes after a later one, the later one shows and is mounted once', async () => {
    useMermaid({ delay: (s) => (s.includes('slow') ? 40 : 5) });
    let mounts = 0;
    hooks.syncViewerWindows = () => { mounts++; };
    const first = show('# first\n\n```mermaid\nslow\n```\n');
    const second = show('# second\n\n```mermaid\nfast\n```\n');
    assert.deepEqual(await Promise.all([first, second]), [false, true]);
    assert.equal(preview.querySelector('h1').textContent, 'second');
    assert.equal(mounts, 1);
    // The later one wins also when it finishes last.
    useMermaid({ delay: (s) => (s.includes('slow') ? 40 : 5) });
    const a = show('# a\n\n```mermaid\nfast\n```\n');
    const b = show('# b\n\n```mermaid\nslow\n```\n');
    assert.deepEqual(await Promise.all([a, b]), [false, true]);
    assert.equal(preview.querySelector('h1').textContent, 'b');
    assert.equal(mounts, 2);
  });
});

describe('diagram output', () => {
  // What the library hands back, with what a label or a style directive could smuggle in.
  const SVG = '<svg id="mmd-7" viewBox="0 0 10 10"><style>#mmd-7 .node rect{fill:#abc}#mmd-7 .a, body{display:none}'
    + 'body{display:none}#mmd-70 .x{fill:red}:root{--x:1}@import url(x.css);#mmd-7 .b{content:"&lt;/style&gt;&lt;img src=x onerror=alert(1)&gt;"}</style>'
    + '<defs><marker id="mmd-7_arrow"></marker><linearGradient id="mmd-7_g"></linearGradient></defs>'
    + '<path marker-end="url(#mmd-7_arrow)" fill="url(\'#mmd-7_g\')" d="M0 0"></path><a href="#mmd-7_arrow"><text>x</text></a>'
    + '<g class="node" aria-labelledby="l1 l2"><rect></rect><foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><span class="nodeLabel"><b id="toast">t</b>'
    + '<img src="x" onerror="top.__pwn(1)"><button popovertarget="p">b</button></span></div></foreignObject></g></svg>';

  test('is sanitised like a document: ids prefixed with their references, labels kept, only scoped style rules', () => {
    const box = document.createElement('div');
    box.innerHTML = sanitizeDiagram(SVG);
    const svg = box.querySelector('svg');
    assert.equal(svg.id, 'user-content-mmd-7');
    assert.deepEqual([...box.querySelectorAll('[id]')].map((e) => e.id), ['user-content-mmd-7', 'user-content-mmd-7_arrow', 'user-content-mmd-7_g', 'user-content-toast']);
    const path = box.querySelector('path');
    assert.equal(path.getAttribute('marker-end'), 'url(#user-content-mmd-7_arrow)');
    assert.equal(path.getAttribute('fill'), "url('#user-content-mmd-7_g')");
    assert.equal(box.querySelector('a').getAttribute('href'), '#user-content-mmd-7_arrow');
    assert.equal(box.querySelector('g').getAttribute('aria-labelledby'), 'user-content-l1 user-content-l2');
    // The label's HTML stays HTML inside the SVG.
    const label = box.querySelector('foreignObject span.nodeLabel');
    assert.equal(label?.querySelector('b')?.textContent, 't');
    assert.equal(box.querySelectorAll('[onerror], [popovertarget]').length, 0);
    const styles = box.querySelectorAll('style');
    assert.equal(styles.length, 1);
    assert.equal(styles[0].parentNode, svg);
    assert.deepEqual(styles[0].textContent.split('\n').map((r) => r.replace(/\s+/g, ' ')), ['#user-content-mmd-7 .node rect { fill: #abc; }']);
  });

  test('without a style sheet or an SVG, nothing is added', () => {
    assert.equal(sanitizeDiagram(''), '');
    const out = sanitizeDiagram('<svg id="mmd-1"><g><text>x</text></g></svg>');
    assert.doesNotMatch(out, /<style/);
    assert.match(out, /id="user-content-mmd-1"/);
  });
});

describe('hostile documents', () => {
  const pageIds = [...document.querySelectorAll('[id]')].filter((e) => !preview.contains(e)).map((e) => e.id);
  const toast = document.getElementById('toast');
  beforeEach(() => useMermaid());
  for (const { name, type, text } of payloads()) {
    test(name, async () => {
      await show(text, type);
      const els = [...preview.querySelectorAll('*')].filter((e) => !e.closest('.mermaid-wrap svg'));
      assert.equal(preview.querySelectorAll('script, iframe, object, embed, meta, base, link').length, 0);
      assert.equal(els.filter((e) => e.tagName.toLowerCase() === 'style').length, 0);
      assert.equal(preview.querySelectorAll('[popover], [popovertarget], [popovertargetaction], [command], [commandfor], dialog[open]').length, 0);
      for (const el of els) {
        for (const a of el.attributes) {
          assert.ok(!/^on/i.test(a.name), `${el.tagName} ${a.name}`);
          if (URL_ATTRS.includes(a.name.toLowerCase())) {
            assert.doesNotMatch(a.value.replace(/[\s\u0000-\u001f]/g, ''), /^(javascript|data:text|vbscript)/i, `${el.tagName} ${a.name}`);
          }
        }
        for (const a of ['id', 'name']) assert.ok(!pageIds.includes(el.getAttribute(a)), `${el.tagName} ${a}=${el.getAttribute(a)}`);
      }
      assert.equal(document.getElementById('toast'), toast);
      assert.equal(win.document.head.querySelectorAll('style').length + document.body.querySelectorAll(':scope > style').length, 0);
    });
  }
});

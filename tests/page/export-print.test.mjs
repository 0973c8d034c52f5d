// Printing: the whole document is rendered and finished in the preview
// before the print dialog is asked for; a failed call says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import katex from 'katex';
import renderMathInElement from 'katex/contrib/auto-render';
import { freshPage, setText, fakeBridge } from './lib/editor-page.mjs';
import { hooks, state } from '../../src/app/shell/state.js';
import { initEditing } from '../../src/app/editor/commands.js';
import { setViewMode } from '../../src/app/shell/view.js';
import { initRender } from '../../src/app/render/pipeline.js';
import { exportPdfVector } from '../../src/app/export/print.js';

Object.assign(globalThis, { katex, renderMathInElement });

function page(type, { printFails = false } = {}) {
  const bridge = fakeBridge();
  const asked = [];
  bridge.invoke = async (cmd, args) => {
    asked.push(cmd);
    if (cmd === 'print_webview') {
      // What is printed is what the preview holds at this moment.
      asked.printed = globalThis.document.getElementById('preview').innerHTML;
      if (printFails) throw new Error('打印失败: no printer');
      return null;
    }
    if (cmd === 'read_image_data_url') return args.path === '/d/p.png' ? 'data:image/png;base64,QUFB' : Promise.reject(new Error('no'));
    return null;
  };
  const p = freshPage({ tabs: [{ id: 1, name: 'a', type, dir: '/d', path: '/d/a' }], bridge });
  initEditing();
  initRender();
  const fitted = [];
  hooks.wrapDisplayMath = (root) => fitted.push(root.classList.contains('print-measure'));
  return { ...p, asked, fitted };
}

test('a Markdown tab prints whole: every block, highlighted code, fitted formulas, images inside', async () => {
  const { doc, asked, fitted } = page('md');
  setViewMode('editor');
  const blocks = Array.from({ length: 400 }, (_, i) => `## H${i}\n\n\`\`\`js\nconst v${i} = ${i};\n\`\`\``).join('\n\n');
  setText(blocks + '\n\n$$x^2$$\n\n![p](p.png) ![q](missing.png)');
  // A render pending from typing must not replace what is printed.
  state.renderTimer = setTimeout(() => { throw new Error('the pending render ran'); }, 5);
  await exportPdfVector();
  await new Promise((r) => setTimeout(r, 20));
  const printed = doc.createElement('div');
  printed.innerHTML = asked.printed;
  assert.equal(printed.querySelectorAll('h2').length, 400, 'also in the editor-only view');
  assert.equal(printed.querySelectorAll('code.hljs .hljs-keyword').length, 400, 'all code highlighted at once');
  assert.equal(printed.querySelectorAll('.katex-display').length, 1);
  assert.deepEqual(Array.from(printed.querySelectorAll('img'), (i) => i.getAttribute('src')), ['data:image/png;base64,QUFB', 'missing.png']);
  assert.ok(fitted.includes(true), 'formulas fitted at the printed width');
  assert.ok(!doc.getElementById('preview').classList.contains('print-measure'));
  assert.equal(asked.at(-1), 'print_webview');
});

test('an HTML tab prints with its formulas drawn; a failed print call shows the failure', async () => {
  const { doc, asked } = page('html', { printFails: true });
  setText('<p>$y^2$</p><pre><code class="language-js">let z = 1;</code></pre>');
  await exportPdfVector();
  const printed = doc.createElement('div');
  printed.innerHTML = asked.printed;
  assert.equal(printed.querySelectorAll('.katex').length, 1);
  assert.ok(printed.querySelector('.hljs-keyword'));
  assert.equal(doc.getElementById('toast').textContent, '保存失败: 打印失败: no printer');
  assert.equal(state.tabs[0].dirty, undefined, 'the tab is not touched');
});

// Every preview element carries the source range of the block it came
// from, also where a raw HTML block yields no element or several.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setupPage } from './render-env.mjs';

setupPage();
const { renderDocument } = await import('../../src/app/render/run.js');
const { renderState } = await import('../../src/app/render/render-state.js');
const { runWindowPipeline } = await import('../../src/app/render/window.js');
const { tagBlocks } = await import('../../src/app/render/mount.js');
const { hooks } = await import('../../src/app/shell/state.js');

const preview = document.getElementById('preview');
afterEach(() => { delete hooks.mountVirtual; });

// Each row: a document whose paragraphs "P1" … follow raw HTML.
const ROWS = [
  ['a style block (emptied by the sanitiser)', '<style>p { color: red }</style>\n\nP1 text\n\nP2 text'],
  ['an HTML block giving two elements', '<div>one</div>\n<p>two</p>\n\nP1 text\n\nP2 text'],
  ['a block with nothing left', '<script>alert(1)</script>\n\nP1 text\n\n<form></form>\n\nP2 text\n\nP3 text'],
  ['raw HTML left open over later blocks', '<div>\n\nin div\n\n</div>\n\nP1 text\n\nP2 text'],
];

// The range each element carries, as the source text it covers.
const ranges = (root, text) => [...root.children].filter((el) => el.hasAttribute('data-src-offset'))
  .map((el) => [el.textContent.trim(), text.slice(+el.dataset.srcOffset, +el.dataset.srcEnd).trim()]);

function assertOwnRanges(got, text, starts) {
  const paras = got.filter(([t]) => /^P\d text$/.test(t));
  assert.ok(paras.length >= 2, JSON.stringify(got));
  for (const [t, src] of paras) assert.equal(src, t);
  // The maps index blocks by element: one start per tagged element, in order.
  assert.equal(starts.length, got.length);
  assert.deepEqual(starts, [...starts].sort((a, b) => a - b));
  for (const [, src] of got) assert.ok(text.includes(src));
}

describe('block ranges', () => {
  for (const [name, text] of ROWS) {
    test(`${name}: plain preview`, async () => {
      assert.equal(await renderDocument({ preview, text }), true);
      assertOwnRanges(ranges(preview, text), text, renderState.srcBlockOffsets);
    });

    test(`${name}: virtualized mount gets the same tags`, async () => {
      let blocks = null;
      // Given the parsed blocks (a mount by pieces) or their template.
      hooks.mountVirtual = (b) => { blocks = b.content ? [...b.content.children] : b; };
      // More blocks than the plain mount takes.
      const long = text + '\n\n' + Array.from({ length: 320 }, (_, i) => `tail ${i}`).join('\n\n');
      await renderDocument({ preview, text: long });
      assert.ok(blocks, 'virtualized');
      const holder = document.createElement('div');
      holder.append(...blocks.map((b) => b.cloneNode(true)));
      assertOwnRanges(ranges(holder, long).slice(0, 6), long, renderState.srcBlockOffsets.slice(0, 6));
      assert.equal(renderState.srcBlockOffsets.length, holder.children.length);
    });

    test(`${name}: window slice`, async () => {
      const before = 'Head\n\n';
      const full = before + text;
      const r = await runWindowPipeline(full, before.length, full.length);
      const tpl = document.createElement('template');
      tpl.innerHTML = r.html;
      const starts = tagBlocks(tpl.content.childNodes, r.offsets, full.length);
      const holder = document.createElement('div');
      holder.append(tpl.content);
      assertOwnRanges(ranges(holder, full), full, starts);
    });
  }

  test('a document cannot forge a block mark', async () => {
    const text = '<!--x-->\n\n<p>a</p>\n\nP1 text\n\nP2 text';
    await renderDocument({ preview, text });
    assertOwnRanges(ranges(preview, text), text, renderState.srcBlockOffsets);
  });
});

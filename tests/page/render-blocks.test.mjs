// Block-wise rendering must give exactly what one parse of the whole text
// gives, after every edit, with the real parser, sanitiser and KaTeX.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setupPage, recordingMermaid } from './render-env.mjs';
import { DOCS, EDITS, edited } from './render-docs.mjs';

setupPage();
const { renderDocument } = await import('../../src/app/render/run.js');
const { mountHtml } = await import('../../src/app/render/mount.js');
const { renderMermaidInHtml } = await import('../../src/app/render/mermaid.js');
const { renderState } = await import('../../src/app/render/render-state.js');
const { markdownToHtml, splitBlocks } = await import('../../src/app/render/blocks.js');
const { markdownToHtmlWhole, BLOCK_MARK_DATA } = await import('../../src/app/render/markdown.js');
const { hooks } = await import('../../src/app/shell/state.js');

afterEach(() => {
  for (const k of Object.keys(hooks)) delete hooks[k];
  delete globalThis.mermaid;
});


// Global numbering: a citation's number depends on the pieces before it.
function numberCitations() {
  hooks.renderCitations = (html, list) => html.replace(/\u200BCITE(\d+)\u200B/g, (_, i) => `<sup>[${Number(i) + 1}:${list[i].keys.join(',')}]</sup>`);
  hooks.renderWikilinks = (html, list) => html.replace(/\u200BWIKI(\d+)\u200B/g, (_, i) => `<a data-w="${i}">${list[i].page || list[i].heading}</a>`);
}


describe('block-wise rendering equals one whole parse', () => {
  for (const [name, doc] of Object.entries(DOCS)) {
    test(`${name}: after edits at the start, the middle and the end`, () => {
      numberCitations();
      let text = doc;
      for (const where of [0, 0.5, 1]) {
        for (const edit of EDITS) {
          const at = Math.round(text.length * where);
          text = edited(text, at, edit);
          const got = markdownToHtml(text);
          const want = markdownToHtmlWhole(text);
          assert.equal(got.html, want.html, `html after ${JSON.stringify(edit)} at ${at}:\n${text}`);
          assert.deepEqual(got.offsets, want.offsets, `offsets after ${JSON.stringify(edit)} at ${at}`);
        }
      }
    });
  }

  test('a failure of the block-wise path is logged and the whole parse shows', async () => {
    // The first lex (a piece's) fails, the whole parse's after it does not.
    const { Lexer } = await import('marked');
    const lex = Lexer.prototype.blockTokens;
    let calls = 0;
    Lexer.prototype.blockTokens = function (...a) {
      if (calls++ === 0) throw new Error('broken step');
      return lex.apply(this, a);
    };
    const warned = [];
    const orig = console.warn;
    console.warn = (...a) => warned.push(a.map(String).join(' '));
    const text = 'A text no other test renders.\n\nMore.\n';
    let got;
    try {
      got = markdownToHtml(text);
    } finally {
      console.warn = orig;
      Lexer.prototype.blockTokens = lex;
    }
    assert.deepEqual(got, markdownToHtmlWhole(text));
    assert.equal(warned.length, 1);
    assert.match(warned[0], /broken step/);
  });

  test('pieces are marked for the mount when asked, and only then', async () => {
    const { PIECE_MARK } = await import('../../src/app/render/placeholders.js');
    const text = Object.values(DOCS).join('\n\n');
    const marked = markdownToHtml(text, { pieceMarks: true }).html;
    assert.ok(marked.split(PIECE_MARK).length > 10, 'rendered piece by piece');
    assert.equal(marked.split(PIECE_MARK).join(''), markdownToHtml(text).html);
    assert.ok(!markdownToHtml(text).html.includes(PIECE_MARK));
  });

  test('the HTML of each piece joins to the marked HTML, piece by piece or joined for citations', async () => {
    const { PIECE_MARK } = await import('../../src/app/render/placeholders.js');
    numberCitations();
    // The document's own zero-width spaces come back piece by piece too.
    const docs = { ...DOCS, zwsp: 'A\u200Bb\n\nc\u200B $x$\n\n- \u200B\n' };
    let piecewise = 0;
    for (const [name, doc] of Object.entries(docs)) {
      for (const blockMarks of [false, true]) {
        const got = markdownToHtml(doc, { asParts: true, blockMarks });
        const want = markdownToHtml(doc, { pieceMarks: true, blockMarks });
        assert.equal(got.parts.join(PIECE_MARK), want.html, name);
        assert.deepEqual(got.offsets, want.offsets, name);
        // A piece kept from the last render is the same string.
        const again = markdownToHtml(doc, { asParts: true, blockMarks }).parts;
        if (again.slice(0, -1).every((p, i) => Object.is(p, got.parts[i]))) piecewise++;
      }
    }
    assert.ok(piecewise >= 6, `${piecewise} piecewise`);
  });

  test('diagrams are drawn piece by piece; a diagram block left open in its piece is drawn from the joined HTML', async () => {
    const { PIECE_MARK } = await import('../../src/app/render/placeholders.js');
    const { renderMermaidInParts } = await import('../../src/app/render/mermaid.js');
    globalThis.mermaid = recordingMermaid();
    renderState.mermaidReady = false;
    const open = '<pre><code class="language-mermaid">';
    const cases = [
      ['<p>a</p>', `${open}graph LR\n  A --&gt; B</code></pre>`, '<p>b</p>', `${open}graph TD\n  C</code></pre>`],
      ['<p>a</p>', `${open}graph LR\n  A`, ` --&gt; B</code></pre><p>b</p>`],
    ];
    const ids = (h) => h.replace(/mmd-\d+/g, 'mmd-N');
    for (const parts of cases) {
      const got = await renderMermaidInParts(parts);
      assert.equal(ids(got.join(PIECE_MARK)), ids(await renderMermaidInHtml(parts.join(PIECE_MARK))));
      assert.ok(!got.join('').includes(open), 'every diagram drawn');
    }
    const plain = ['<p>a</p>', '<p>b</p>'];
    assert.equal(await renderMermaidInParts(plain), plain);
  });

  test('the pieces join to the text and cut only where nothing spans the cut', () => {
    for (const doc of [...Object.values(DOCS), 'a\uFDD0\u200B $x$ `c\u200B`\n\n[@k] \uFDD0\n\n$$\n`y`\n$$\n']) assert.equal(splitBlocks(doc).pieces.join(''), doc);
    assert.deepEqual(splitBlocks('a\n\nb\n\n- c\n\n- d\n\n  e\n\nf').pieces, ['a\n\n', 'b\n\n- c\n\n- d\n\n  e\n\n', 'f']);
    assert.equal(splitBlocks('```\na\n\nb\n```\n\nc').pieces.length, 2);
    assert.equal(splitBlocks('$$\na\n\nb\n$$\n\nc').pieces.length, 2);
    assert.equal(splitBlocks('<!--\n\n-->\n\nc').pieces.length, 2);
  });

  test('a large text shows raw HTML as text in every piece, as a whole parse does', () => {
    const para = 'Some <b>prose</b> with `<i>code</i>` inside.\n\n';
    const text = para.repeat(Math.ceil(230000 / para.length));
    const got = markdownToHtml(text);
    assert.equal(got.html, markdownToHtmlWhole(text).html);
    assert.ok(got.html.includes('&lt;b&gt;prose'));
  });
});

describe('the patched preview equals a whole render mounted afresh', () => {
  const preview = document.getElementById('preview');
  // The block marks the mount reads are not part of what is shown.
  const ids = (h) => h.replace(/mmd-\d+/g, 'mmd-N').replace(new RegExp(`<!--${BLOCK_MARK_DATA}(-end)?-->`, 'g'), '');

  async function wholeMounted(text) {
    const { html, offsets } = markdownToHtmlWhole(text, { blockMarks: true });
    const scratch = document.createElement('div');
    renderState.srcBlockOffsets = offsets;
    mountHtml(scratch, await renderMermaidInHtml(html), { textLength: text.length });
    return scratch.innerHTML;
  }

  // Every edit at the start, the middle and the end of `text`, each render
  // compared with the whole one; returns how many blocks were kept.
  async function typeThrough(text) {
    numberCitations();
    globalThis.mermaid = recordingMermaid();
    renderState.mermaidReady = false;
    let t = text;
    let kept = 0;
    for (const where of [0, 0.5, 1]) {
      for (const edit of EDITS) {
        t = edited(t, Math.round(t.length * where), edit);
        const before = [...preview.children];
        await renderDocument({ preview, text: t });
        kept += [...preview.children].filter((el) => before.includes(el)).length;
        const got = ids(preview.innerHTML);
        assert.equal(got, ids(await wholeMounted(t)), `after ${JSON.stringify(edit)}`);
      }
    }
    return kept;
  }

  test('after each edit of every document, kept blocks included', async () => {
    const kept = await typeThrough(Object.values(DOCS).join('\n\n'));
    // Most blocks survive an edit elsewhere: the preview is patched, not rebuilt.
    assert.ok(kept > EDITS.length * 3 * 20, `kept ${kept}`);
  });

  test('without citations or wikilinks, the pieces go to the mount one by one: after each edit, kept blocks included', async () => {
    const { citations, prose, ...rest } = DOCS;
    const kept = await typeThrough(Object.values(rest).join('\n\n').replace(/\[@\w+\]/g, '[x]'));
    assert.ok(kept > EDITS.length * 3 * 10, `kept ${kept}`);
  });

  test('a virtualized preview: after each edit its blocks are a whole render\'s, kept blocks keep their nodes and heights', async () => {
    numberCitations();
    globalThis.mermaid = recordingMermaid();
    renderState.mermaidReady = false;
    const { registerLargeDocHooks } = await import('../../src/app/render/large-docs.js');
    const { virt } = await import('../../src/app/render/large-state.js');
    const { wrapTables, tagBlocks, highlightAllCode, flushBlockTags } = await import('../../src/app/render/mount.js');
    registerLargeDocHooks(hooks);
    // A plain preview highlights its code; a virtualized one only the mounted copies.
    const blocksOf = async (text, plain) => {
      const { html, offsets } = markdownToHtmlWhole(text, { blockMarks: true });
      const tpl = document.createElement('template');
      tpl.innerHTML = wrapTables(await renderMermaidInHtml(html));
      tagBlocks(tpl.content.childNodes, offsets, text.length);
      if (plain) highlightAllCode(tpl.content);
      return [...tpl.content.children].map((el) => ids(el.outerHTML));
    };
    // Far more blocks than are mounted plainly.
    let t = Array(12).fill(Object.values(DOCS).join('\n\n')).join('\n\n');
    await renderDocument({ preview, text: t });
    assert.ok(virt.blocks.length > 300, `${virt.blocks.length} blocks`);
    let kept = 0;
    let reused = 0;
    for (const where of [0, 0.5, 1]) {
      for (const edit of EDITS) {
        t = edited(t, Math.round(t.length * where), edit);
        const before = new Map(virt.blocks.map((b) => [b, 1000 + virt.blocks.indexOf(b)]));
        const onScreen = [...(preview.querySelector(':scope > .vcontent')?.children ?? [])];
        // Heights as if measured: a kept block keeps its own.
        virt.heights = virt.blocks.map((b) => before.get(b));
        await renderDocument({ preview, text: t });
        // An edit may leave too few blocks to virtualize (an open <div> takes the rest).
        const blocks = virt.blocks.length ? virt.blocks : [...preview.children];
        // Blocks off screen take the ranges an edit above moved them to when they are shown.
        blocks.forEach(flushBlockTags);
        assert.deepEqual(blocks.map((el) => ids(el.outerHTML)), await blocksOf(t, !virt.blocks.length), `after ${JSON.stringify(edit)}`);
        if (!virt.blocks.length) continue;
        virt.blocks.forEach((b, i) => {
          if (before.has(b)) { kept++; assert.equal(virt.heights[i], before.get(b)); }
        });
        // On screen: copies of the blocks in range, those of kept blocks kept.
        const copies = [...preview.querySelector(':scope > .vcontent').children];
        // A kept copy of a moved block carries the new ranges, its items' and rows' too.
        const ranges = (el) => [...el.querySelectorAll('[data-src-offset]')].map((x) => `${x.dataset.srcOffset}-${x.dataset.srcEnd}`).join();
        const sig = (el) => [el.dataset.srcOffset, el.dataset.srcEnd, el.textContent, ranges(el)];
        assert.deepEqual(copies.map(sig), virt.blocks.slice(virt.rangeStart, virt.rangeEnd).map(sig));
        reused += copies.filter((el) => onScreen.includes(el)).length;
      }
    }
    assert.ok(kept > EDITS.length * 250, `kept ${kept}`);
    assert.ok(reused > EDITS.length, `reused ${reused}`);
  });

  test('a block an edit changes keeps its element, in a plain and a virtualized preview, unless its kind changes', async () => {
    const { registerLargeDocHooks } = await import('../../src/app/render/large-docs.js');
    registerLargeDocHooks(hooks);
    const para = (root, word) => [...root.children].find((el) => el.textContent.includes(word));
    const cases = [
      { name: 'plain', text: 'First block.\n\nThe second $x^2$ block.\n\nThird block.\n', root: () => preview },
      { name: 'virtualized', text: 'The second $x^2$ block.\n\n' + 'More text.\n\n'.repeat(400), root: () => preview.querySelector(':scope > .vcontent') },
    ];
    for (const c of cases) {
      await renderDocument({ preview, text: c.text });
      const was = para(c.root(), 'second');
      let t = c.text.replace('second', 'second changed');
      await renderDocument({ preview, text: t });
      const now = para(c.root(), 'second changed');
      assert.equal(now, was, `${c.name}: changed in place`);
      assert.equal(now.querySelectorAll('.katex').length, 1, c.name);
      assert.equal(now.dataset.srcEnd, String(t.indexOf('block.', t.indexOf('second')) + 'block.\n\n'.length), c.name);
      // A paragraph that becomes a heading is a new element.
      t = t.replace('The second', '## The second');
      await renderDocument({ preview, text: t });
      const heading = para(c.root(), 'second changed');
      assert.equal(heading.tagName, 'H2', c.name);
      assert.ok(!was.isConnected, `${c.name}: the paragraph is gone`);
    }
  });

  test('a virtualized preview: the copies on screen of blocks an edit above moved are kept and carry the new ranges', async () => {
    const { registerLargeDocHooks } = await import('../../src/app/render/large-docs.js');
    const { virt } = await import('../../src/app/render/large-state.js');
    registerLargeDocHooks(hooks);
    const unit = 'Some $x^2$ text.\n\n- item one\n- item two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n```js\nconst x = 1;\n```\n\n';
    let t = '# Title\n\n' + unit.repeat(120);
    await renderDocument({ preview, text: t });
    assert.ok(virt.blocks.length > 300, `${virt.blocks.length} blocks`);
    const onScreen = () => [...preview.querySelector(':scope > .vcontent').children];
    const ranges = (el) => [el, ...el.querySelectorAll('[data-src-offset]')].map((x) => `${x.dataset.srcOffset}-${x.dataset.srcEnd}`);
    for (const edit of ['x', null, 'longer words']) {
      const before = onScreen();
      assert.ok(before.filter((el) => el.querySelector('li, tr')).length >= 2, 'lists and tables on screen');
      t = edited(t, 3, edit);
      await renderDocument({ preview, text: t });
      const now = onScreen();
      assert.deepEqual(now.map(ranges), virt.blocks.slice(virt.rangeStart, virt.rangeEnd).map(ranges), `after ${JSON.stringify(edit)}`);
      // All but the edited title are the copies shown before, highlighting and all.
      assert.ok(now.slice(1).every((el, i) => el === before[i + 1]), 'copies kept');
      assert.ok(now.some((el) => el.querySelector('code[data-hl]')));
    }
  });

  test('an unchanged diagram is drawn once, a changed one again', async () => {
    const m = recordingMermaid();
    globalThis.mermaid = m;
    renderState.mermaidReady = false;
    const d = '```mermaid\ngraph LR\n  A --> B\n```\n\ntext\n';
    await renderDocument({ preview, text: d });
    await renderDocument({ preview, text: d + '\nmore\n' });
    await renderDocument({ preview, text: d.replace('B', 'C') });
    assert.deepEqual(m.calls.map((c) => c.source), ['graph LR\n  A --> B\n', 'graph LR\n  A --> C\n']);
  });
});

// Long documents in jsdom with the real parser, sanitiser and KaTeX: window
// bounds, the skeleton kept current from edits, the skeleton mapping, and
// windows whose blocks must equal the whole document's render.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setupPage } from './render-env.mjs';

setupPage();
const sk = await import('../../src/app/render/skeleton.js');
const { updateLineStarts, lineStartsOf, computeEditorMap, editorMap, lineStart } = await import('../../src/app/render/editor-map.js');
const { renderWindow } = await import('../../src/app/render/window.js');
const { registerLargeDocHooks } = await import('../../src/app/render/large-docs.js');
const { win } = await import('../../src/app/render/large-state.js');
const { markdownToHtmlWhole: markdownToHtml } = await import('../../src/app/render/markdown.js');
const { renderDocument } = await import('../../src/app/render/run.js');
const { renderState } = await import('../../src/app/render/render-state.js');
const { hooks } = await import('../../src/app/shell/state.js');
const { ZWSP } = await import('../../src/app/render/placeholders.js');
const { edited } = await import('./render-docs.mjs');

const preview = document.getElementById('preview');
afterEach(() => {
  for (const k of Object.keys(hooks)) delete hooks[k];
});

// A skeleton's paragraphs and spans in absolute offsets, and its heights.
const plainSkel = (s) => ({
  entries: s.entries.map((e, i) => [sk.entryOff(s, i), sk.entryEnd(s, i), e.est]),
  spans: s.spans.map((_, k) => sk.spanOf(s, k)),
  prefix: [...s.prefix],
});

const filler = (n, word = 'prose') => Array.from({ length: n }, (_, i) => `${word} paragraph ${i} with some words in it.`).join('\n\n');

describe('window bounds', () => {
  const big = 'x'.repeat(70) + '\n';
  const longPara = Array.from({ length: 15000 }, (_, i) => `line ${i} ${big}`).join('');
  const table = '| h1 | h2 |\n|---|---|\n' + Array.from({ length: 3000 }, (_, i) => `| ${i} | v${i} |`).join('\n');
  const cases = [
    { name: 'inside a backtick fence with a blank line', text: `${filler(3)}\n\n\`\`\`js\nlet a;\n\nlet b;\n\`\`\`\n\n${filler(3)}`, at: 'let b', whole: '```js' },
    { name: 'inside a tilde fence with a blank line', text: `${filler(3)}\n\n~~~\none\n\n# not a heading\n~~~\n\n${filler(3)}`, at: '# not', whole: '~~~\none' },
    { name: 'inside $$ … $$ spanning a blank line', text: `${filler(3)}\n\n$$\na = b\n\n+ c\n$$\n\n${filler(3)}`, at: '+ c', whole: '$$\na' },
    { name: 'inside \\[ … \\] spanning a blank line', text: `${filler(3)}\n\n\\[\nx\n\ny\n\\]\n\n${filler(3)}`, at: 'y\n\\]', whole: '\\[\nx' },
    { name: 'inside indented code with a blank line', text: `${filler(3)}\n\n    let a;\n\n    # not a heading\n\n${filler(3)}`, at: '# not', whole: 'prose paragraph 2 with some words in it.\n\n    let a;', ends: /# not a heading$/ },
    { name: 'in the indented part of a list item', text: `${filler(3)}\n\n- item\n\n    more of the item\n\n${filler(3)}`, at: 'more of', whole: '- item', ends: /of the item$/ },
    { name: 'inside an HTML comment spanning blank lines', text: `${filler(3)}\n\n<!-- note\n\n# hidden\n\n-->\n\n${filler(3)}`, at: '# hidden', whole: '<!-- note', ends: /-->$/ },
    { name: 'inside a <PRE> block spanning a blank line', text: `${filler(3)}\n\n<PRE>\na\n\n  b\n</pre>\n\n${filler(3)}`, at: '  b', whole: '<PRE>', ends: /<\/pre>$/ },
  ];
  for (const c of cases) {
    test(`a bound ${c.name} moves outside it`, () => {
      const p = c.text.indexOf(c.at);
      const b = sk.expandToBlockBounds(c.text, p, p + 1);
      const slice = c.text.slice(b.start, b.end);
      assert.ok(slice.startsWith(c.whole), slice);
      assert.ok((c.ends || /(```|~~~|\$\$|\\\])$/).test(slice), slice);
    });
  }

  test('an HTML opener that nothing closes opens nothing, so the bounds stay at paragraphs', () => {
    const text = `${filler(2)}\n\n<!-- never closed\n\n${filler(2)}`;
    const p = text.indexOf('prose paragraph 1', text.indexOf('never'));
    const b = sk.expandToBlockBounds(text, p, p + 3);
    assert.equal(text.slice(b.start, b.end), 'prose paragraph 1 with some words in it.');
  });

  test('a lone "$$" opens no formula, so the bounds stay at paragraphs', () => {
    const text = `${filler(2)}\n\nprice $$ alone\n\n${filler(2)}`;
    const p = text.indexOf('prose paragraph 1', text.indexOf('alone'));
    const b = sk.expandToBlockBounds(text, p, p + 3);
    assert.equal(text.slice(b.start, b.end), 'prose paragraph 1 with some words in it.');
  });

  test('a bound in a paragraph of a megabyte moves a bounded distance, to a line start', () => {
    const text = `${filler(2)}\n\n${longPara}\n\n${filler(2)}`;
    assert.ok(text.length > 1e6);
    const a = text.indexOf('line 7000 ') + 20;
    const b = sk.expandToBlockBounds(text, a, a + 5000);
    assert.ok(a - b.start <= sk.MAX_BOUND_MOVE && b.start <= a);
    assert.ok(b.end - (a + 5000) <= sk.MAX_BOUND_MOVE && b.end >= a + 5000);
    assert.equal(text[b.start - 1], '\n');
    assert.equal(text[b.end - 1], '\n');
    assert.equal(b.prefix, '');
  });

  test('a bound in a megabyte of code moves a bounded distance; a cut fence repeats its opening line', () => {
    const code = Array.from({ length: 15000 }, (_, i) => `let v${i} = ${i}; // ${'y'.repeat(50)}`);
    for (const [name, block, prefix] of [
      ['fenced', '~~~js\n' + code.join('\n') + '\n~~~', '~~~js\n'],
      ['indented, with blank lines', code.map((l, i) => (i % 50 ? '    ' + l : '')).join('\n'), ''],
    ]) {
      const text = `${filler(2)}\n\n${block}\n\n${filler(2)}`;
      const a = text.indexOf('let v7001 ');
      const b = sk.expandToBlockBounds(text, a, a + 5000);
      assert.ok(a - b.start <= sk.MAX_BOUND_MOVE && b.end - (a + 5000) <= sk.MAX_BOUND_MOVE, name);
      assert.equal(text[b.start - 1], '\n', name);
      assert.equal(b.prefix, prefix, name);
      const tpl = document.createElement('template');
      tpl.innerHTML = markdownToHtml(b.prefix + text.slice(b.start, b.end)).html;
      assert.deepEqual([...tpl.content.children].map((el) => el.tagName), ['PRE'], name);
    }
  });

  test('a long table cut below its header begins with the header rows', () => {
    const text = `${filler(2)}\n\n${table}\n\n${filler(2)}`;
    const a = text.indexOf('| 2000 |');
    const b = sk.expandToBlockBounds(text, a, a + 10);
    assert.equal(b.prefix, '| h1 | h2 |\n|---|---|\n');
    assert.ok(text.slice(b.start).startsWith('| '));
    const html = markdownToHtml(b.prefix + text.slice(b.start, b.end)).html;
    assert.match(html, /^<table>\n<thead>/);
  });
});

describe('skeleton', () => {
  test('one raw estimate per kind of paragraph', () => {
    const rows = [
      ['# Title', 52], ['## Sub', 42], ['### Third', 34], ['##### Fifth', 30],
      ['```\na\nb\n```', 40 + 18 * 3],
      ['```\n' + 'w'.repeat(130) + '\n```', 40 + 18 * (2 + 2)],
      ['```\n' + '中'.repeat(31) + '\n```', 40 + 18 * (2 + 1)],
      ['| a | b |\n|---|---|\n| 1 | 2 |', 20 + 30 * 3],
      ['- a\n- b\n  more\n- c', 20 + 28 * 3],
      ['> q\n> r', 36 + 28 * 2],
      ['![pic](a.png)', 312],
      ['text <IMG src="x">', 312],
      ['$$\na \\\\ b \\\\ c\n$$', 24 + 46 * 3 + 12],
      ['$$\n\\frac{\n$$', Math.max(Math.min(1600, 96 + 24 * 3), 16 + 18 * 1 + 12)],
      ['one line', 28 + 26],
      ['p'.repeat(300), 28 + 26 + 24 * 2],
    ];
    for (const [raw, want] of rows) assert.equal(sk.estBlockByRaw(raw), want, raw);
  });

  test('offsets and document Y map into each other', () => {
    const text = `# A\n\n${filler(40)}\n\n\`\`\`\ncode\n\`\`\`\n\n${filler(10)}`;
    const s = sk.buildSkeleton(text);
    for (const off of [0, 1, 2, 200, 777, 1500, text.length - 1, text.length]) {
      const y = sk.skelOffToY(s, off);
      const back = sk.skelYToOff(s, y);
      assert.ok(Math.abs(back - off) <= 1, `${off} -> ${y} -> ${back}`);
    }
    assert.equal(sk.skelOffToY(s, text.length), sk.skelHeight(s));
    assert.equal(sk.skelYToOff(s, 1e9), text.length);
    assert.equal(sk.skelYToOff(sk.buildSkeleton(''), 50), 0);
  });

  test('kept current from edits, it equals a rebuild and keeps heights measured outside the edit', () => {
    const base = `${filler(30)}\n\n\`\`\`\na\n\nb\n\`\`\`\n\n$$\nx\n\ny\n$$\n\n${filler(30)}`;
    const mid = base.indexOf('prose paragraph 5');
    const edits = [
      ['type a letter', (t) => t.slice(0, mid) + 'Z' + t.slice(mid)],
      ['join two paragraphs', (t) => t.slice(0, mid - 2) + ' ' + t.slice(mid)],
      ['split a paragraph', (t) => t.slice(0, mid + 6) + '\n\n' + t.slice(mid + 6)],
      ['open a fence that swallows the rest', (t) => t.slice(0, mid) + '```\n' + t.slice(mid)],
      ['close the formula early', (t) => t.replace('x\n\ny', 'x$$\n\ny')],
      ['a closing "$$" after a lone one', (t) => t.replace('prose paragraph 2 ', 'price $$ ') + '\n\n$$'],
      ['delete everything', () => ''],
      ['paste thousands of paragraphs', (t) => t.slice(0, mid) + filler(3000) + '\n\n' + t.slice(mid)],
      ['append at the end', (t) => t + '\n\n# End'],
    ];
    for (const [name, edit] of edits) {
      const s0 = sk.buildSkeleton(base);
      const next = edit(base);
      assert.deepEqual(plainSkel(sk.updateSkeleton(s0, base, next)), plainSkel(sk.buildSkeleton(next)), name);
      // A measured height after the edit stays, and counts in the heights.
      const s1 = sk.buildSkeleton(base);
      s1.entries.at(-1).measured = 999;
      sk.rebuildPrefix(s1);
      const got = sk.updateSkeleton(s1, base, next);
      if (name === 'type a letter') {
        assert.equal(got.entries.at(-1).measured, 999);
        assert.equal(sk.skelHeight(got) - sk.skelHeight(sk.buildSkeleton(next)), 999 - s0.entries.at(-1).est);
      }
    }
  });

  test('kept current through a series of edits here and there, it equals a rebuild after each', () => {
    let text = `${filler(40)}\n\n\`\`\`\na\n\nb\n\`\`\`\n\n$$\nx\n\ny\n$$\n\n\\[\nu\n\nv\n\\]\n\n${filler(40)}`;
    let s = sk.buildSkeleton(text);
    const at = (t, needle) => t.indexOf(needle);
    // Far down, far up, the same place again, inside the spans, across them.
    const edits = [
      (t) => t.slice(0, at(t, 'paragraph 35 ') + 3) + 'Q' + t.slice(at(t, 'paragraph 35 ') + 3),
      (t) => t.slice(0, at(t, 'paragraph 3 ')) + 'W' + t.slice(at(t, 'paragraph 3 ')),
      (t) => t.slice(0, at(t, 'paragraph 3 ')) + t.slice(at(t, 'paragraph 3 ') + 1),
      (t) => t.replace('a\n\nb', 'a\n\nbb\n\nbbb'),
      (t) => t.replace('u\n\nv', 'u v'),
      (t) => t + '\n\nend $$ lone',
      (t) => t.replace('paragraph 20 with', 'paragraph 20\n\nwith'),
      (t) => t.replace('\\]', ''),
      (t) => t.replace('prose paragraph 12 ', '    prose paragraph 12 '),
      (t) => t.replace('    prose paragraph 12 ', 'prose paragraph 12 '),
      (t) => t.replace('prose paragraph 25 ', '<!-- open\n\nprose paragraph 25 '),
      (t) => t.replace('paragraph 30 with', 'paragraph 30 --> with'),
      (t) => t.replace('paragraph 30 --> with', 'paragraph 30 with'),
      (t) => t.replace('prose paragraph 33 ', '<pre>\n\n</PRE>\n\nprose paragraph 33 '),
      (t) => t.slice(0, 50) + t.slice(t.length - 300),
      (t) => t.replace('paragraph 0 ', 'paragraph 0\n\n```\n'),
    ];
    edits.forEach((edit, k) => {
      const next = edit(text);
      assert.notEqual(next, text, `edit ${k} changes the text`);
      s = sk.updateSkeleton(s, text, next);
      text = next;
      assert.deepEqual(plainSkel(s), plainSkel(sk.buildSkeleton(text)), `after edit ${k}`);
      assert.deepEqual(s.last, sk.lastClosers(text), `closers after edit ${k}`);
      assert.deepEqual(s.lone, sk.buildSkeleton(text).lone, `unclosed openers after edit ${k}`);
    });
  });

  test('line starts kept current from edits equal a rebuild', () => {
    const base = 'a\nbb\n\nccc\nd';
    for (const next of ['a\nbXb\n\nccc\nd', 'a\n\n\nbb\n\nccc\nd', 'ccc\nd', '', base + '\n', 'Q' + base]) {
      assert.deepEqual(updateLineStarts(lineStartsOf(base), base, next), lineStartsOf(next), JSON.stringify(next));
    }
  });
});

// A stand-in for the citation renderer (its module is built apart): numbers
// keys in citation order and appends the bibliography, as its contract says.
function citationRenderer(html, citeList, db) {
  const num = new Map();
  for (const c of citeList) for (const k of c.keys) if (db && db.has(k) && !num.has(k)) num.set(k, num.size + 1);
  let out = html.replace(new RegExp(ZWSP + 'CITE(\\d+)' + ZWSP, 'g'), (_, i) => {
    const c = citeList[Number(i)];
    return `<sup class="cite">[${c.keys.map((k) => num.get(k) ?? '?').join(', ')}]</sup>`;
  });
  if (num.size) out += `<section class="bibliography" id="refs"><ol>${[...num.keys()].map((k, i) => `<li id="ref-${i + 1}">${k}</li>`).join('')}</ol></section>`;
  return out;
}

// A long document of everything the window must render as the whole does.
function mixedDoc(target) {
  const parts = [];
  for (let i = 0; parts.join('\n\n').length < target; i++) {
    switch (i % 12) {
      case 0: parts.push(`## Section ${i}`); break;
      case 1: parts.push(`Prose ${i} cites [@k${i % 7}] and has $x_${i}^2$ inline; ${'words '.repeat(20)}`); break;
      case 2: parts.push(`- item ${i}\n- item with **bold**\n  1. nested\n  2. nested two`); break;
      case 3: parts.push(`| a | b |\n|---|:-:|\n| ${i} | $y$ |\n| two | [@k${(i + 3) % 7}] |`); break;
      case 4: parts.push(`\`\`\`js\nconst a${i} = 1;\n\n// blank line above, $not math$\n\`\`\``); break;
      case 5: parts.push(`$$\n\\sum_{k=0}^{${i}} k = \\frac{${i}(${i}+1)}{2}\n$$`); break;
      case 6: parts.push(`> quote ${i}\n> \\cite{k${(i + 1) % 7}} again`); break;
      case 7: parts.push(`$$\nA_${i}\n\n= B\n$$`); break;
      case 8: parts.push(`    indented ${i} [@k${i % 7}]\n\n    # after a blank line, $not math$`); break;
      case 9: parts.push(`- item ${i}\n\n    its second paragraph, [@k${(i + 2) % 7}]`); break;
      default: parts.push(`Closing ${i} with \`code $x$\` and a [link](https://example.org/${i}).`);
    }
  }
  return parts.join('\n\n');
}

function fullBlocks(text, bibDB) {
  const { html, offsets } = markdownToHtml(text, { bibDB });
  const tpl = document.createElement('template');
  tpl.innerHTML = html.replace(/<table[\s>][\s\S]*?<\/table>/g, (t) => `<div class="table-wrap">${t}</div>`);
  const map = new Map();
  [...tpl.content.children].forEach((el, i) => { if (i < offsets.length) map.set(offsets[i], el); });
  return { map, bib: tpl.content.querySelector('section.bibliography') };
}

describe('windows render as the whole document does', () => {
  const text = mixedDoc(230000);
  const bibDB = new Map(Array.from({ length: 7 }, (_, i) => [`k${(i * 3) % 7}`, {}]));
  const hookTable = () => {
    registerLargeDocHooks();
    hooks.renderCitations = citationRenderer;
  };
  let full;
  const container = () => preview.querySelector(':scope > .vcontent');

  // Every mounted block equals the whole render's block at its offset, and
  // the mounted blocks pair one to one with the block offsets.
  function assertHonest(label, doc = text) {
    const kids = [...container().children].filter((el) => el.hasAttribute('data-src-offset'));
    assert.deepEqual(kids.map((el) => Number(el.dataset.srcOffset)), renderState.srcBlockOffsets, label + ': pairing');
    let compared = 0;
    for (const el of kids) {
      const want = full.map.get(Number(el.dataset.srcOffset));
      assert.ok(want, `${label}: no whole-render block at ${el.dataset.srcOffset}`);
      assert.equal(el.tagName, want.tagName, label);
      // Code is highlighted once mounted; its text must agree.
      const norm = (e) => (e.tagName === 'PRE' ? e.textContent : e.innerHTML.replace(/ data-src-\w+="[^"]*"/g, ''));
      assert.equal(norm(el), norm(want), `${label} at ${el.dataset.srcOffset}`);
      compared++;
    }
    assert.ok(compared > 20, `${label}: ${compared} compared of ${kids.length}`);
    const bibs = container().querySelectorAll('section.bibliography');
    assert.equal(bibs.length, win.end >= doc.length ? 1 : 0, label + ': bibliography');
    if (bibs.length) assert.equal(bibs[0].innerHTML, full.bib.innerHTML);
  }

  test('at the start, the end, after a far jump, and extended both ways', async () => {
    hookTable();
    full = fullBlocks(text, bibDB);
    computeEditorMap(text);
    const lineAt = (f) => lineStart(Math.floor(editorMap.lineStarts.length * f));
    const at = async (always, off) => renderWindow(always, { text, bibDB, dir: '', preview, at: off });

    await at(true, 0);
    assert.equal(win.start, 0);
    assertHonest('start');
    await at(true, text.length);
    assert.equal(win.end, text.length);
    assertHonest('end');
    await at(true, lineAt(0.4));
    const s0 = win.start;
    const e0 = win.end;
    assertHonest('middle');

    // Towards the end of the window: extended downwards, nothing re-rendered above.
    const lastBefore = container().lastElementChild;
    await at(false, e0 - 10);
    assert.ok(win.end > e0 && win.start >= s0, 'extended down');
    assert.ok(lastBefore.isConnected, 'blocks already there stay mounted');
    assertHonest('extended down');
    // Towards the start: extended upwards.
    await at(false, win.start + 5);
    assert.ok(win.start < s0, 'extended up');
    assertHonest('extended up');
    // Gentle steps down trim what lies more than two half windows behind.
    for (let i = 0; i < 6; i++) await at(false, win.end - 10);
    assert.ok(win.start > s0, 'trimmed above');
    assertHonest('trimmed');
    // A far jump replaces the window.
    await at(false, lineAt(0.05));
    assert.ok(win.end < s0, 'replaced');
    assertHonest('far jump');
    const ind = document.getElementById('s-winpos').textContent;
    assert.match(ind, /^\d+ \/ \d+ · \d+%$/);
  });

  test('typing in the window keeps its other blocks and fits only the formulas of the new ones', async () => {
    hookTable();
    await renderDocument({ preview, text, type: 'md' });
    const before = [...container().children];
    const fitted = [];
    const fit = hooks.wrapDisplayMath;
    hooks.wrapDisplayMath = (root) => { fitted.push(root); fit(root); };
    // A block start inside the window.
    const at = text.lastIndexOf('\n\n', win.end - 300) + 2;
    const edited = text.slice(0, at) + 'Typed $$z$$ here.\n\n' + text.slice(at);
    await renderDocument({ preview, text: edited, type: 'md' });
    const after = [...container().children];
    const added = after.filter((el) => !before.includes(el));
    assert.ok(added.length >= 1 && added.length < 5, `${added.length} new blocks`);
    assert.ok(after.length - added.length > 20, 'the others kept');
    assert.deepEqual(fitted, [added]);
    assert.ok(added.some((el) => el.textContent.includes('Typed')));
  });

  test('typing in the window: after edits at its start, middle and end its blocks are the whole render\'s', async () => {
    hookTable();
    // With citations the pieces' HTML is joined for the numbering; without,
    // it goes to the mount piece by piece.
    for (const doc of [text, text.replace(/\[@k\d+\]|\\cite\{k\d+\}/g, 'uncited')]) {
      let t = doc;
      const render = async () => {
        computeEditorMap(t);
        await renderWindow(true, { text: t, bibDB, dir: '', preview, at: Math.floor(doc.length * 0.4) });
      };
      await render();
      let kept = 0;
      for (const [where, edit] of [[0.1, 'x'], [0.5, '\n\nNew *block* $y$.\n\n'], [0.9, null]]) {
        t = edited(t, win.start + Math.round((win.end - win.start) * where), edit);
        const before = [...container().children];
        await render();
        kept += [...container().children].filter((el) => before.includes(el)).length;
        full = fullBlocks(t, bibDB);
        assertHonest(`${doc === text ? 'cited' : 'uncited'} after ${JSON.stringify(edit)}`, t);
      }
      assert.ok(kept > 60, `kept ${kept}`);
    }
  });

  test('the render hands long texts to the window; a short one ends it and empties the indicator', async () => {
    hookTable();
    await renderDocument({ preview, text, type: 'md' });
    assert.ok(win.start >= 0 && container());
    assert.notEqual(document.getElementById('s-winpos').textContent, '');
    await renderDocument({ preview, text: '# small', type: 'md' });
    assert.equal(win.start, -1);
    assert.equal(win.skel, null);
    assert.equal(document.getElementById('s-winpos').textContent, '');
    assert.equal(preview.querySelector('.vcontent'), null);
    assert.equal(preview.firstElementChild.tagName, 'H1');
  });

  test('a failed window render is logged and the preview keeps what it had', async () => {
    hookTable();
    await renderDocument({ preview, text, type: 'md' });
    const before = preview.innerHTML;
    const errors = [];
    const orig = console.error;
    console.error = (...a) => errors.push(a[0]);
    try {
      await renderWindow(true, { text: { length: 300000 }, bibDB, dir: '', preview, at: 5 });
    } finally {
      console.error = orig;
    }
    assert.deepEqual(errors, ['renderWindow']);
    assert.equal(win.renderActive, 0);
    assert.equal(preview.innerHTML, before);
  });
});

describe('virtualized preview', () => {
  test('more than 300 blocks mount only a few, and the spacers plus blocks make the virtual height', async () => {
    registerLargeDocHooks();
    const text = Array.from({ length: 301 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
    await renderDocument({ preview, text, type: 'md' });
    const c = preview.querySelector(':scope > .vcontent');
    assert.ok(c);
    assert.ok(c.children.length < 60, String(c.children.length));
    const { virt } = await import('../../src/app/render/large-state.js');
    assert.equal(virt.blocks.length, 301);
    const h = (el) => parseFloat(el.style.height);
    const mounted = virt.heights.slice(virt.rangeStart, virt.rangeEnd).reduce((a, b) => a + b, 0);
    assert.equal(h(c.previousElementSibling) + mounted + h(c.nextElementSibling), virt.prefix[301]);
    assert.equal(c.firstElementChild.dataset.srcOffset, '0');
    // 300 blocks are mounted plainly.
    await renderDocument({ preview, text: text.slice(0, text.lastIndexOf('\n\n')), type: 'md' });
    assert.equal(preview.querySelector('.vcontent'), null);
    assert.equal(preview.children.length, 300);
    assert.equal(virt.blocks.length, 0);
  });

  test('a window of a long text is never virtualized', async () => {
    registerLargeDocHooks();
    // Each paragraph is an HTML block of twelve elements.
    const text = Array.from({ length: 30000 }, () => '<hr>'.repeat(12)).join('\n\n');
    await renderDocument({ preview, text, type: 'md' });
    const { virt } = await import('../../src/app/render/large-state.js');
    assert.ok(win.start >= 0);
    assert.equal(virt.blocks.length, 0);
    assert.ok(preview.querySelector(':scope > .vcontent').children.length > 300);
  });
});

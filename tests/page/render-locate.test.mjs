// Source ranges of list items and table rows, the cached mappings between
// offsets and preview Y, and the preview's click dispatcher, in jsdom.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setupPage } from './render-env.mjs';

setupPage();
const { fineUnitOffsets, tagFineInBlock } = await import('../../src/app/render/fine-tags.js');
const { pmap, offToPreviewY, previewYToOff } = await import('../../src/app/render/preview-map.js');
const { computeEditorMap } = await import('../../src/app/render/editor-map.js');
const { renderState } = await import('../../src/app/render/render-state.js');
const { initLocate } = await import('../../src/app/render/locate.js');
const { onPreviewClick } = await import('../../src/app/render/preview-click.js');
const { initRefClicks } = await import('../../src/app/workspace/ref-clicks.js');
initLocate();
initRefClicks();
const { hooks } = await import('../../src/app/shell/state.js');

const preview = document.getElementById('preview');
afterEach(() => {
  for (const k of Object.keys(hooks)) delete hooks[k];
});

describe('fine units', () => {
  const rows = [
    ['nested and ordered lists', '- a\n  1. b\n  2. c\n- d', ['- a', '  1. b', '  2. c', '- d']],
    ['a table with outer pipes', '| h | i |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |', ['| h', '| 1', '| 3']],
    ['a table without outer pipes', 'h | i\n--- | ---\n1 | 2', ['h |', '1 |']],
    ['a paragraph', 'just text\nmore', []],
    ['a list with a continuation line', '* one\n  still one\n+ two', ['* one', '+ two']],
  ];
  for (const [name, src, starts] of rows) {
    test(name, () => {
      const text = 'x\n\n' + src + '\n\ny';
      const s = 3;
      const e = s + src.length;
      assert.deepEqual(fineUnitOffsets(s, e, text), starts.map((p) => text.indexOf(p, s)));
    });
  }

  test('items and rows get their ranges, up to the shorter of units and lines', () => {
    const text = '- a\n- b\n- c';
    const ul = document.createElement('ul');
    ul.innerHTML = '<li>a</li><li>b</li>';
    tagFineInBlock(ul, 0, text.length, text);
    assert.deepEqual([...ul.children].map((li) => [li.dataset.srcOffset, li.dataset.srcEnd]), [['0', '4'], ['4', '8']]);
    const wrap = document.createElement('div');
    wrap.className = 'table-wrap';
    const t = '| h |\n|---|\n| 1 |\n| 2 |';
    wrap.innerHTML = '<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>1</td></tr><tr><td>2</td></tr></tbody></table>';
    tagFineInBlock(wrap, 0, t.length, t);
    assert.deepEqual([...wrap.querySelectorAll('tr')].map((tr) => Number(tr.dataset.srcOffset)), [0, t.indexOf('| 1'), t.indexOf('| 2')]);
    assert.equal(wrap.querySelectorAll('tr')[2].dataset.srcEnd, String(t.length));
  });
});

describe('cached mappings', () => {
  // Blocks at known tops: a heading, a code block of 5 lines, a paragraph.
  const text = '# H\n\n```\n1\n2\n3\n```\n\npara graph text';
  const codeAt = text.indexOf('```');
  const paraAt = text.indexOf('para');
  const setup = (fine = []) => {
    computeEditorMap(text);
    renderState.srcBlockOffsets = [0, codeAt, paraAt];
    pmap.previewBlockY = [0, 100, 300];
    pmap.fineYCache = fine;
  };

  test('offsets to Y: code by line, prose by characters, beyond the last block its top', () => {
    setup();
    assert.equal(offToPreviewY(0), 0);
    assert.equal(offToPreviewY(codeAt), 100);
    // The third of the code block's five lines: half way down.
    assert.equal(offToPreviewY(text.indexOf('2', codeAt)), 200);
    assert.equal(offToPreviewY(paraAt), 300);
    assert.equal(offToPreviewY(text.length + 50), 300);
  });

  test('Y to offsets, and the fine cache before the blocks, an entry with an end winning a tie', () => {
    setup();
    assert.equal(previewYToOff(-5), 0);
    assert.equal(previewYToOff(50), Math.round(codeAt / 2));
    assert.equal(previewYToOff(1000), paraAt);
    setup([{ off: codeAt, end: null, top: 100, h: 200 }, { off: codeAt, end: paraAt, top: 100, h: 200 }]);
    assert.equal(previewYToOff(200), codeAt + Math.round((paraAt - codeAt) / 2));
    assert.equal(offToPreviewY(codeAt + (paraAt - codeAt) / 2), 200);
  });

  test('no blocks: no mapping', () => {
    renderState.srcBlockOffsets = [];
    pmap.previewBlockY = [];
    pmap.fineYCache = [];
    assert.equal(previewYToOff(10), -1);
    assert.equal(offToPreviewY(10), null);
  });
});

describe('the preview click dispatcher', () => {
  const click = (el) => {
    const ev = new window.MouseEvent('click', { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'target', { value: el });
    onPreviewClick(ev);
    return ev;
  };
  const calls = [];
  const record = (...names) => { for (const n of names) hooks[n] = (...a) => { calls.push([n, ...a]); return n === 'liveViewers' ? [] : undefined; }; };

  test('references, links and locating each take their own clicks, first match only', () => {
    preview.innerHTML = `
      <div class="mermaid-wrap" data-src-offset="4"><svg><g id="in-svg"></g></svg></div>
      <div class="mermaid-wrap" data-src-offset="9" data-src-end="20"><pre class="mermaid-err" id="err">x</pre></div>
      <p data-src-offset="20" data-src-end="40"><img id="pic" src="a.png"><a href="#user-content-x"><img id="linked" src="b.png"></a></p>
      <ol class="biblist"><li><a class="bib-back" data-ref="2" id="back">[2]</a></li></ol>
      <sup class="cite"><a href="#ref-3" id="cite">3</a></sup>
      <a class="wiki-link wiki-page" data-wiki-p="%E7%AC%94%E8%AE%B0" id="wp">p</a>
      <a class="wiki-link" data-wiki-h="Intro%20part" id="wh">h</a>
      <a href="https://example.org" id="web">w</a><a href="MAILTO:a@b" id="mail">m</a>
      <a href="other.md#part" id="doc">d</a><a href="#toolbar" id="toolbar-link">t</a>
      <h2 id="user-content-x">x</h2>`;
    calls.length = 0;
    record('openViewer', 'liveViewers', 'openLinkInNewTab', 'navPush');
    const $ = (id) => preview.querySelector('#' + id);
    const errors = [];
    const orig = console.error;
    console.error = (...a) => errors.push(a);
    try {
      // The reference steps take these: neither a link nor a locate follows.
      for (const id of ['back', 'cite', 'wp', 'wh']) assert.equal(click($(id)).defaultPrevented, true, id);
    } finally {
      console.error = orig;
    }
    assert.equal(click($('web')).defaultPrevented, false);
    assert.equal(click($('mail')).defaultPrevented, false);
    assert.equal(click($('doc')).defaultPrevented, true);
    assert.equal(click($('toolbar-link')).defaultPrevented, true);
    assert.equal(click($('linked')).defaultPrevented, true);
    assert.deepEqual(calls, [['openLinkInNewTab', 'other.md#part']]);
    // A diagram that failed locates its source instead of opening a viewer.
    click($('err'));
    assert.deepEqual(calls.at(-1), ['navPush']);
    // "#toolbar" found nothing in the preview, and the page's own toolbar never moved.
    assert.equal(document.getElementById('toolbar')?.scrollTop ?? 0, 0);
  });
});

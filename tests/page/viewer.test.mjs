import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { freshPage, fakeBridge } from './lib/editor-page.mjs';
import * as G from '../../src/app/viewer/geometry.js';

const svgOf = (attrs) => {
  const { doc } = freshPage();
  const holder = doc.createElement('div');
  holder.innerHTML = `<svg ${attrs}></svg>`;
  return holder.firstElementChild;
};

describe('viewer arithmetic', () => {
  test('natural size of a drawing', () => {
    const rows = [
      ['width="100%" viewBox="0 0 420 300"', 420, 300],
      ['width="320" height="200.5" viewBox="0 0 9 9"', 320, 200.5],
      ['viewBox="0,0,640,480"', 640, 480],
      ['width="50px" height="40" viewBox="0 0 10 10"', 10, 40],
      ['', 800, 600],
      ['width="0.5" height="0"', 800, 600],
      ['viewBox="0 0 abc 5"', 800, 600],
    ];
    for (const [attrs, w, h] of rows) assert.deepEqual(G.svgNaturalSize(svgOf(attrs)), { w, h }, attrs);
  });

  test('fit: images never enlarged, the floor, zero sizes', () => {
    const rows = [
      [1000, 800, 420, 300, false, Math.min(1000 / 420, 800 / 300)],
      [1000, 800, 100, 50, true, 1],
      [1000, 800, 2000, 400, true, 0.5],
      [100, 100, 100000, 100, false, 0.05],
      [0, 800, 100, 100, false, 1],
      [800, 600, 0, 100, true, 1],
    ];
    for (const [sw, sh, cw, ch, img, want] of rows) assert.equal(G.computeFit(sw, sh, cw, ch, img), want, `${sw}x${sh} ${cw}x${ch}`);
  });

  test('zoom limits, the point under the pointer kept, the floor below a small fit', () => {
    const v = { scale: 1, tx: 10, ty: 20 };
    const z = G.zoomAt(v, 2, 110, 220);
    assert.deepEqual(z, { scale: 2, tx: -90, ty: -180 });
    // The content point under the pointer is the same before and after.
    assert.equal((110 - v.tx) / v.scale, (110 - z.tx) / z.scale);
    assert.equal(G.zoomAt({ scale: 16, tx: 0, ty: 0 }, 1.2, 0, 0), null);
    assert.equal(G.zoomAt({ scale: 15, tx: 0, ty: 0 }, 1.2, 0, 0).scale, 16);
    assert.equal(G.zoomAt({ scale: 0.1, tx: 0, ty: 0 }, 1 / 1.2, 0, 0), null);
    // A drawing fitted at 5 %: zooming out never enlarges it.
    assert.equal(G.zoomAt({ scale: 0.05, tx: 0, ty: 0 }, 1 / 1.2, 0, 0, 0.05), null);
    assert.equal(G.zoomAt({ scale: 0.06, tx: 0, ty: 0 }, 1 / 1.2, 0, 0, 0.05).scale, 0.05);
    assert.deepEqual(G.centred(1000, 800, 400, 200, 1), { tx: 300, ty: 300 });
    assert.deepEqual(G.centred(100, 100, 400, 200, 1), { tx: 0, ty: 0 });
  });
});

async function viewerPage(bridge = null) {
  const page = freshPage({ bridge });
  const V = await import('../../src/app/viewer/viewer.js');
  const startup = await import('../../src/app/window/startup.js');
  V.liveViewers.length = 0;
  V.initViewer();
  return { ...page, V, startup };
}

describe('viewer windows of the editor window', () => {
  test('a sync round: false drops a viewer, not found keeps it, one added meanwhile stays', async () => {
    const bridge = fakeBridge('main');
    const answers = { 'mermaid-1': true, 'mermaid-2': false, 'mermaid-4': 'fail' };
    let release;
    const held = new Promise((r) => { release = r; });
    bridge.invoke = (cmd, args) => {
      bridge.calls.push([cmd, args]);
      return held.then(() => (answers[args.target] === 'fail' ? Promise.reject(new Error('x')) : answers[args.target]));
    };
    const p = await viewerPage(bridge);
    p.doc.getElementById('preview').innerHTML = ['0', '40', '90']
      .map((o) => `<div class="mermaid-wrap" data-src-offset="${o}"><svg id="d${o}"><foreignObject><div>a<mark class="search-mark">b</mark></div></foreignObject></svg></div>`).join('');
    p.V.liveViewers.push({ label: 'mermaid-1', offset: 0 }, { label: 'mermaid-2', offset: 40 },
      { label: 'mermaid-3', offset: 70 }, { label: 'mermaid-4', offset: 90 });
    const round = p.V.syncViewerWindows();
    p.V.liveViewers.push({ label: 'mermaid-5', offset: 40 });
    release();
    await round;
    assert.deepEqual(p.V.liveViewers.map((v) => v.label), ['mermaid-1', 'mermaid-3', 'mermaid-5']);
    assert.deepEqual(bridge.calls.map(([, a]) => a.target), ['mermaid-1', 'mermaid-2', 'mermaid-4']);
    // The search bar's marks stay in the preview.
    assert.equal(bridge.calls[0][1].content, '<svg id="d0"><foreignObject><div>ab</div></foreignObject></svg>');
  });

  test('a tracked diagram keeps its place when text is typed above it', async () => {
    const p = await viewerPage(fakeBridge('main'));
    p.ed.value = 'intro\n\n```mermaid\ngraph LR\nA-->B\n```\n';
    p.V.liveViewers.push({ label: 'mermaid-1', offset: 7 });
    const { cm } = await import('../../src/app/editor/editor.js');
    cm.dispatch({ changes: { from: 0, insert: 'more ' } });
    assert.equal(p.V.liveViewers[0].offset, 12);
    // Typing inside the diagram leaves its start where it is.
    cm.dispatch({ changes: { from: 30, insert: 'C' } });
    assert.equal(p.V.liveViewers[0].offset, 12);
    cm.dispatch({ changes: { from: 0, insert: 'xyz' } });
    assert.equal(p.V.liveViewers[0].offset, 15);
  });

  test('a click: a drawn diagram opens a tracked window, a failed one opens nothing, an image in a link nothing', async () => {
    const bridge = fakeBridge('main');
    bridge.invoke = (cmd, args) => {
      bridge.calls.push([cmd, args]);
      return Promise.resolve('mermaid-7');
    };
    const p = await viewerPage(bridge);
    const pv = p.doc.getElementById('preview');
    pv.innerHTML = '<div class="mermaid-wrap" data-src-offset="12"><svg><text>A</text></svg></div>'
      + '<div class="mermaid-wrap" data-src-offset="30"><pre>error</pre></div>'
      + '<a href="x"><img id="linked" src="a.png"></a><p><img id="plain" src="data:image/png;base64,AA=="></p>';
    const click = (el) => p.V.viewerClick({ target: el, preventDefault() {} });
    // A click made by script opens nothing.
    assert.equal(p.V.viewerClick({ target: pv.querySelector('text'), isTrusted: false }), false);
    assert.equal(click(pv.querySelector('text')), true);
    assert.equal(click(pv.querySelector('pre')), false);
    assert.equal(click(p.doc.getElementById('linked')), false);
    assert.equal(click(p.doc.getElementById('plain')), true);
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(bridge.calls.map(([c, a]) => [c, a.content.slice(0, 4)]), [['open_viewer_window', '<svg'], ['open_viewer_window', '<img']]);
    assert.deepEqual(p.V.liveViewers, [{ label: 'mermaid-7', offset: 12 }]);
  });

  test('without the bridge a click opens the in-page viewer; Escape and the backdrop close it', async () => {
    const p = await viewerPage();
    const pv = p.doc.getElementById('preview');
    pv.innerHTML = '<div class="mermaid-wrap" data-src-offset="0"><svg width="100%" viewBox="0 0 420 300" style="max-width: 420px"></svg></div>';
    assert.equal(p.V.viewerClick({ target: pv.querySelector('svg'), preventDefault() {} }), true);
    const mask = p.doc.getElementById('mermaid-viewer');
    assert.equal(mask.hidden, false);
    const shown = p.doc.querySelector('#mv-content svg');
    assert.equal(shown.getAttribute('style'), null);
    assert.equal(p.V.view.cw, 420);
    assert.equal(p.doc.getElementById('mv-title').textContent, 'Mermaid 图');
    p.doc.dispatchEvent(new p.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(mask.hidden, true);
    assert.equal(p.V.view.scale, 1);
    p.V.openViewer(pv.querySelector('svg'));
    mask.dispatchEvent(new p.win.MouseEvent('click', { bubbles: true }));
    assert.equal(mask.hidden, true);
  });

  test('an update keeps the zoom; a payload that is no string or is empty changes nothing', async () => {
    const p = await viewerPage();
    p.startup.initStartupHooks?.();
    const holder = p.doc.createElement('div');
    holder.innerHTML = '<svg width="200" height="100"><text>v1</text></svg>';
    p.V.openViewer(holder.firstElementChild);
    p.V.view.scale = 2.5;
    for (const payload of [42, null, '', '   ', { svg: 1 }]) p.V.onViewerUpdate({ payload });
    assert.match(p.doc.getElementById('mv-content').innerHTML, /v1/);
    await p.V.updateContent((() => { holder.innerHTML = '<svg width="300" height="100"><text>v2</text></svg>'; return holder.firstElementChild; })());
    assert.equal(p.V.view.scale, 2.5);
    assert.equal(p.V.view.cw, 300);
    assert.equal(p.doc.querySelector('#mv-content svg').getAttribute('width'), '750');
    assert.equal(p.doc.getElementById('mv-zoom').textContent, '250%');
  });
});

describe('viewer markup is sanitised', () => {
  test('flowchart labels in foreignObject stay; scripts, handlers and javascript: addresses go', async () => {
    const p = await viewerPage();
    const dirty = '<svg><foreignObject width="80" height="20"><div xmlns="http://www.w3.org/1999/xhtml"><span class="nodeLabel">Start</span></div></foreignObject>'
      + '<script>alert(1)</script><a href="javascript:alert(1)"><text onclick="alert(1)">x</text></a>'
      + '<set attributeName="onload" to="alert(1)"/><animate attributeName="href" to="javascript:alert(1)"/>'
      + '<foreignObject><iframe src="x"></iframe><object data="x"></object><embed src="x"><img src="x" onerror="alert(1)"></foreignObject></svg>';
    const clean = p.startup.sanitizeViewerContent(dirty);
    assert.match(clean, /<span class="nodeLabel">Start<\/span>/);
    for (const bad of [/<script/i, /onclick/i, /onerror/i, /javascript:/i, /<iframe/i, /<object/i, /<embed/i, /<set/i, /<animate/i]) {
      assert.doesNotMatch(clean, bad);
    }
  });
});

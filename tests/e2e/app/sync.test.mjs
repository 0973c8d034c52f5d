// Scroll synchronisation and click-to-locate in the real executable, with
// real wheel and pointer actions: either pane brings the other to the same
// section in a plain, a virtualized and a windowed preview; Ctrl+End takes
// the preview to its end; a preview click locates proportionally deep or
// between two paragraphs and leaves the preview still; the native menu
// switches synchronisation off. One app, started as a first start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { KEY, startApp } from '../lib/app.mjs';
import { panesShown, sections } from '../lib/panes.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

const KINDS = [
  // [name, text, the mode the preview is in once it shows the text]
  ['plain', sections(40, 10), "!pv.querySelector(':scope > .vcontent') && pv.querySelectorAll('h2').length === 40"],
  ['virtualized', sections(110, 10), "!!pv.querySelector(':scope > .vcontent') && !document.getElementById('s-winpos').textContent"],
  ['windowed', sections(400, 20), "document.getElementById('s-winpos').textContent.includes(' / ')"],
];

const SHOWN = `const s = (${panesShown})();`;

// Waits until neither pane has moved for a while (longer than a settle and
// than the half second of a preview click's jump); returns the positions.
async function quiet() {
  let last = null;
  let still = 0;
  for (let i = 0; i < 200 && still < 6; i++) {
    const s = await app.exec(`${SHOWN} return s;`);
    still = last && s.pv === last.pv && s.ed === last.ed ? still + 1 : 0;
    last = s;
    await new Promise((r) => setTimeout(r, 150));
  }
  return last;
}

const centre = (css) => app.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css);

async function wheel(css, dy) {
  const at = await centre(css);
  await app.wd('POST', '/actions', { actions: [{ type: 'wheel', id: 'wheel', actions: [
    { type: 'scroll', x: at.x, y: at.y, deltaX: 0, deltaY: dy, origin: 'viewport' },
  ] }] });
  // Released, or the next wheel action sends no event.
  await app.wd('DELETE', '/actions');
}

async function click(x, y) {
  await app.wd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
    { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
  ] }] });
  await app.wd('DELETE', '/actions');
}

// Shows `text` in the editor and waits for the preview's mode.
async function show(text, mode) {
  await app.exec("document.querySelector('.cm-scroller').value = arguments[0];", text);
  await app.waitFor(`const pv = document.getElementById('preview'); return ${mode};`, { what: 'the preview mode', timeout: 30000 });
  await app.exec("document.querySelector('.cm-scroller').scrollTop = 0; document.getElementById('preview').scrollTop = 0;");
  return quiet();
}

test('at the first start the preview is at its top with the editor', async () => {
  await app.waitFor(`const pv = document.getElementById('preview');
    return pv.children.length > 3 && [...pv.querySelectorAll('img')].every((i) => i.complete);`, { what: 'the welcome document', timeout: 30000 });
  const s = await quiet();
  assert.equal(s.ed, 0);
  assert.ok(s.pvR > 0, 'the welcome document scrolls');
  assert.equal(s.pv, 0, JSON.stringify(s));
});

for (const [kind, text, mode] of KINDS) {
  test(`${kind}: a wheel on either pane brings the other to the same section`, async () => {
    await show(text, mode);
    for (const [from, other] of [['.cm-scroller', 'pv'], ['#preview', 'ed']]) {
      const start = await quiet();
      await wheel(from, 2500);
      await app.waitFor(`${SHOWN} return Math.abs(s.${other} - ${start[other]}) > 300;`, { what: `${other} following ${from}`, timeout: 20000 });
      const s = await quiet();
      assert.ok(s.pvS != null && Math.abs(s.pvS - s.edS) <= 1, `${kind}, ${from}: ${JSON.stringify({ start, s })}`);
    }
  });
}

test('Ctrl+End in a long document takes the preview to its end', async () => {
  const [, text, mode] = KINDS[2];
  await show(text, mode);
  await app.exec("document.querySelector('.cm-content').focus();");
  await app.chord([KEY.CTRL, KEY.END]);
  await app.waitFor(`${SHOWN} return s.ed >= s.edR - 1 && s.pv >= s.pvR - 1;`, { what: 'both panes at their end', timeout: 30000 });
  const s = await quiet();
  assert.ok(s.ed >= s.edR - 1 && s.pv >= s.pvR - 1, JSON.stringify(s));
  assert.equal(s.pvS, 399);
});

// A long paragraph of numbered sentences, a gap, and a second paragraph.
const SENTENCES = 30;
const LONG = `# Locate\n\n${Array.from({ length: SENTENCES }, (_, i) => `Sentence ${i} of the long paragraph.`).join(' ')}\n\nThe second paragraph.\n\n${sections(20, 10)}`;
const caret = () => app.exec("const ed = document.querySelector('.cm-scroller'); return ed.selectionStart;");
const waitCaret = (ok, what) => app.waitFor(`const p = document.querySelector('.cm-scroller').selectionStart; return (${ok})(p);`, { what, timeout: 10000 });

test('a click low in a long paragraph lands as deep in its source; a click between two paragraphs lands between them', async () => {
  await show(LONG, "pv.querySelectorAll('h2').length === 20");
  const para = await app.exec(`const ps = document.querySelectorAll('#preview > p');
    const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 3, top: r.top, bottom: r.bottom }; };
    return { a: box(ps[0]), b: box(ps[1]), bottom: document.getElementById('preview').getBoundingClientRect().bottom };`);
  assert.ok(para.b.top < para.bottom, JSON.stringify(para));
  const start = LONG.indexOf('Sentence 0');
  const end = LONG.indexOf('\n\nThe second');
  await click(para.a.x, para.a.top + (para.a.bottom - para.a.top) * 0.9);
  await waitCaret(`(p) => p > ${start + (end - start) * 0.75} && p <= ${end}`, 'the caret deep in the paragraph');
  const before = await caret();
  await click(para.a.x, (para.a.bottom + para.b.top) / 2);
  await waitCaret(`(p) => p !== ${before}`, 'the caret moved');
  const p = await caret();
  assert.ok(p >= end && p <= LONG.indexOf('The second'), `${p} between ${end} and ${LONG.indexOf('The second')}`);
});

test('after a click low in the preview the editor scrolls to it and the preview stays still', async () => {
  const s0 = await show(LONG, "pv.querySelectorAll('h2').length === 20");
  await wheel('#preview', 1500);
  await app.waitFor(`${SHOWN} return s.pv > ${s0.pv + 300};`, { what: 'the preview scrolled', timeout: 20000 });
  await quiet();
  const xy = await app.exec(`const r = document.getElementById('preview').getBoundingClientRect();
    for (const el of document.querySelectorAll('#preview > p')) {
      const b = el.getBoundingClientRect();
      const y = b.top + b.height / 2;
      if (y > r.top + r.height * 0.7 && y < r.bottom - 10) return { x: b.left + b.width / 3, y, from: Number(el.dataset.srcOffset), to: Number(el.dataset.srcEnd) };
    }
    return null;`);
  assert.ok(xy, 'a paragraph low in the view');
  const from = await quiet();
  await click(xy.x, xy.y);
  await waitCaret(`(p) => p >= ${xy.from} && p <= ${xy.to}`, 'the caret in the clicked paragraph');
  const s = await quiet();
  assert.notEqual(s.ed, from.ed, 'the editor scrolled to the clicked line');
  assert.equal(s.pv, from.pv, JSON.stringify({ from, s }));
});

test('with synchronisation switched off in the menu neither pane moves the other', async () => {
  await show(KINDS[0][1], KINDS[0][2]);
  // View → "切换同步滚动" through the native menu bar's keys (F10 opens it;
  // the view menu is the fifth, the item its second).
  const toggleSync = async () => {
    await app.focusWindow();
    execFileSync('xdotool', ['key', '--delay', '200', 'F10', 'Right', 'Right', 'Right', 'Right', 'Down', 'Down', 'Return'], { env: app.env });
  };
  await toggleSync();
  try {
    for (const [from, own, other] of [['.cm-scroller', 'ed', 'pv'], ['#preview', 'pv', 'ed']]) {
      const start = await quiet();
      await wheel(from, 2500);
      await app.waitFor(`${SHOWN} return Math.abs(s.${own} - ${start[own]}) > 300;`, { what: `${from} scrolled`, timeout: 20000 });
      const s = await quiet();
      assert.equal(s[other], start[other], `${from}: ${JSON.stringify({ start, s })}`);
    }
  } finally {
    await toggleSync();
  }
});

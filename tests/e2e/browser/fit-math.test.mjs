// Display formulas fitted to the pane in real chromium, with KaTeX's real
// layout: broken at top-level operators, scaled where breaking cannot help,
// restored when the pane widens, and not measured again when unchanged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openRenderPage } from './render-page.mjs';

let ctx;
before(async () => {
  ctx = await openRenderPage();
  // Measure with KaTeX's own fonts, not the ones shown while they load.
  await ctx.page.evaluate(async () => {
    const pv = document.getElementById('preview');
    pv.innerHTML = window.katex.renderToString('\\mathrm{A}x_{1}^{2} \\sum \\frac{a}{b} \\tag{1}', { displayMode: true });
    await document.fonts.ready;
    await new Promise((r) => setTimeout(r, 300));
    await document.fonts.ready;
  });
});
after(async () => { await ctx?.close(); });

const sum = (n) => Array.from({ length: n }, (_, i) => `x_{${i}}^{2}`).join(' + ');
const longSum = sum(40);
const midSum = sum(14);

// Renders `tex` as a display formula in a box `width` pixels wide inside the
// preview, fits it, and reports what the fitting did.
function fitIn(tex, width) {
  return ctx.page.evaluate(([tex, width]) => {
    const pv = document.getElementById('preview');
    pv.replaceChildren();
    const box = document.createElement('div');
    box.style.width = width + 'px';
    box.innerHTML = window.__render.markdownToHtml('$$' + tex + '$$').html;
    pv.append(box);
    window.__render.wrapDisplayMath(box);
    const disp = box.querySelector('.katex-display');
    const tag = disp.querySelector('.tag');
    const leaves = [...disp.querySelectorAll('.katex-html *')].filter((e) => !e.children.length && !tag?.contains(e)
      && e.textContent.replace(/[\s\u200b]/g, '') && e.getBoundingClientRect().width > 0);
    const tagLeft = tag ? tag.getBoundingClientRect().left : Infinity;
    const tagTop = tag ? tag.getBoundingClientRect().top : 0;
    return {
      overflow: disp.scrollWidth - disp.clientWidth,
      font: disp.style.fontSize,
      fitted: box.querySelector('.mdmath').getAttribute('data-fitted') || '',
      error: !!box.querySelector('.katex-error'),
      rows: new Set(leaves.map((e) => Math.round(e.getBoundingClientRect().top / 4))).size,
      clearsTag: !tag || leaves.filter((e) => Math.abs(e.getBoundingClientRect().top - tagTop) <= 12)
        .every((e) => e.getBoundingClientRect().right <= tagLeft - 2),
    };
  }, [tex, width]);
}

const CASES = [
  { name: 'a long sum becomes rows within the pane', tex: longSum, width: 400, broken: true, scaled: false },
  { name: 'a long align row continues on extra rows', tex: `\\begin{align} y &= ${longSum} \\end{align}`, width: 420, broken: true },
  { name: 'an unnumbered align breaks the same way', tex: `\\begin{align*} y &= ${longSum} \\end{align*}`, width: 420, broken: true, scaled: false },
  { name: 'a cases environment is scaled', tex: `\\begin{cases} ${midSum} & x > 0 \\\\ 0 & x \\le 0 \\end{cases}`, width: 380, broken: false, scaled: true },
  { name: 'a long fraction is scaled', tex: `\\frac{${midSum}}{${midSum}}`, width: 300, broken: false, scaled: true },
  { name: 'a sum inside \\left( … \\right) is not cut inside the brackets', tex: `\\left( ${midSum} \\right)`, width: 380, broken: false, scaled: true },
  { name: 'top-level operators around \\left( … \\right) break outside it', tex: `y = \\left( ${sum(4)} \\right) + ${longSum}`, width: 420, broken: true, scaled: false },
  { name: 'an inner environment is one piece', tex: `\\begin{matrix} ${midSum} \\end{matrix}`, width: 380, broken: false, scaled: true },
  { name: 'a numbered equation clears its number', tex: `${longSum} \\tag{7}`, width: 500, broken: true },
  { name: 'a segment wider than the pane is scaled after breaking', tex: `y = \\frac{${sum(10)}}{2} + 1`, width: 300, broken: true, scaled: true },
];

for (const c of CASES) {
  test(c.name, async () => {
    const r = await fitIn(c.tex, c.width);
    assert.equal(r.error, false);
    assert.ok(r.overflow <= 4, `overflow ${r.overflow}`);
    assert.ok(r.clearsTag, 'clears the equation number');
    if (c.broken === true) assert.ok(r.fitted.includes('break') && r.rows > 1, `${r.fitted} rows ${r.rows}`);
    if (c.broken === false) assert.ok(!r.fitted.includes('break'), r.fitted);
    if (c.scaled === true) assert.ok(parseFloat(r.font) >= 8, `font ${r.font}`);
    if (c.scaled === false) assert.equal(r.font, '');
  });
}

test('a formula 3 pixels too wide is left as it is; one far too wide never goes below 8 pixels', async () => {
  const natural = await ctx.page.evaluate((tex) => {
    const s = document.createElement('div');
    s.style.cssText = 'position:absolute;white-space:nowrap';
    s.className = 'preview';
    document.body.append(s);
    s.innerHTML = window.katex.renderToString(tex, { displayMode: true });
    const w = s.querySelector('.katex').scrollWidth;
    s.remove();
    return w;
  }, '\\frac{a}{b} \\cdot \\frac{c}{d} \\cdot \\frac{e}{f}');
  const r = await fitIn('\\frac{a}{b} \\cdot \\frac{c}{d} \\cdot \\frac{e}{f}', natural - 3);
  assert.equal(r.fitted, '');
  assert.equal(r.font, '');
  const tiny = await fitIn(`\\frac{${longSum}}{${longSum}}`, 40);
  assert.equal(tiny.font, '8px');
});

test('widening the pane restores the single line, and unchanged formulas are not rendered again', async () => {
  const r = await ctx.page.evaluate((tex) => {
    const pv = document.getElementById('preview');
    pv.replaceChildren();
    const box = document.createElement('div');
    box.style.width = '400px';
    const html = window.__render.markdownToHtml('$$' + tex + '$$\n\n$$a+b$$').html;
    box.innerHTML = html;
    pv.append(box);
    window.__render.wrapDisplayMath(box);
    const narrowFitted = box.querySelector('.mdmath').hasAttribute('data-fitted');
    box.style.width = '3000px';
    window.__render.wrapDisplayMath(box);
    const wide = { fitted: box.querySelector('.mdmath').hasAttribute('data-fitted'), h: box.querySelector('.katex-display').getBoundingClientRect().height };
    // A new render of the same text at the first width: the fitted form comes from the cache.
    box.style.width = '400px';
    box.innerHTML = html;
    const k = window.katex;
    let calls = 0;
    const real = k.renderToString;
    k.renderToString = (...a) => { calls++; return real.apply(k, a); };
    try {
      window.__render.wrapDisplayMath(box);
    } finally {
      k.renderToString = real;
    }
    return { narrowFitted, wide, calls, again: box.querySelector('.mdmath').hasAttribute('data-fitted') };
  }, longSum);
  assert.equal(r.narrowFitted, true);
  assert.equal(r.wide.fitted, false);
  assert.ok(r.wide.h < 80, String(r.wide.h));
  assert.equal(r.again, true);
  assert.equal(r.calls, 0);
});

// The page shell and the editor in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startApp } from '../lib/app.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const KEY = { enter: '\uE007', backspace: '\uE003', del: '\uE017', ctrl: '\uE009' };

let app;
before(async () => {
  app = await startApp();
  await app.exec(`
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));`);
});
after(async () => { await app?.stop(); });

async function clickEditor() {
  const el = await app.wd('POST', '/element', { using: 'css selector', value: '.cm-content' });
  await app.wd('POST', `/element/${el[ELEMENT]}/click`, {});
}
const value = () => app.exec("return document.querySelector('.cm-scroller').value;");

test('the page is styled under its policy: editor beside the preview, with the toolbar', async () => {
  const r = await app.exec(`
    const box = (s) => document.querySelector(s).getBoundingClientRect();
    const ed = box('#pane-editor'), pv = box('#pane-preview'), tb = box('#toolbar');
    return {
      cmDisplay: getComputedStyle(document.querySelector('.cm-editor')).display,
      bodyBg: getComputedStyle(document.body).backgroundColor,
      side: ed.right <= pv.left + 6 && ed.width > 100 && pv.width > 100,
      toolbarOnTop: tb.height >= 50 && tb.bottom <= ed.top + 1,
      fatal: !!document.getElementById('startup-fatal'),
    };`);
  assert.deepEqual(r, { cmDisplay: 'flex', bodyBg: 'rgb(255, 255, 255)', side: true, toolbarOnTop: true, fatal: false });
});

test('the library texts come after the page: whole, under the policy, and no other path is served', async () => {
  const r = await app.run(`
    await window.pageLibrariesReady;
    const status = (url) => fetch(url).then((res) => res.status, () => 'refused');
    const math = window.katex.renderToString('x^2').includes('class="katex"');
    return {
      inPage: await fetch('index.html').then((res) => res.text()).then((t) => t.includes('id="mermaid-src"')),
      box: document.getElementById('page-libraries')?.hidden,
      texts: ['mermaid-src', 'katex-src', 'bibtex-src', 'html2canvas-src', 'hljs-src'].map((id) => (window.pageLibraryText(id) || '').length > 10000),
      math,
      other: await status('other.html'),
      violations: window.__violations,
    };`);
  assert.deepEqual(r, { inPage: false, box: true, texts: [true, true, true, true, true], math: true, other: 'refused', violations: [] });
});

test('the font stacks keep exactly the families the engine takes, so the same fonts show', async () => {
  // The stacks as the style sheet writes them.
  const css = fs.readFileSync(path.join(import.meta.dirname, '../../../src/app-shell/style.css'), 'utf8');
  const full = Object.fromEntries(['--sans-latin', '--mono-latin'].map((v) => [v, new RegExp(`${v}:([^;]*);`).exec(css)[1].trim()]));
  const r = await app.exec(`
    const full = arguments[0];
    const probe = document.createElement('span');
    probe.style.cssText = 'position:fixed;left:0;top:0;font-size:40px;white-space:pre;visibility:hidden';
    probe.textContent = 'Hamburgefonstiv Wij 0123 ilIL';
    document.body.append(probe);
    const width = (family) => { probe.style.fontFamily = family; return probe.getBoundingClientRect().width; };
    const tokens = (list) => list.split(',').map((t) => t.trim()).filter(Boolean);
    const out = {};
    const root = getComputedStyle(document.documentElement);
    for (const [v, list] of Object.entries(full)) {
      const kept = tokens(root.getPropertyValue(v));
      // A family the engine takes changes the text from both generic fonts'
      // width; one that gives the same font as an earlier one (the same
      // width) adds nothing and is not kept either.
      const seen = new Set();
      const taken = tokens(list).filter((f) => {
        if (width(f + ', serif') === width('serif') && width(f + ', monospace') === width('monospace')) return false;
        const w = width(f + ', serif');
        if (seen.has(w)) return false;
        seen.add(w);
        return true;
      });
      out[v] = { kept, taken, same: width(list + ', sans-serif') === width('var(' + v + '), sans-serif') };
    }
    probe.remove();
    return out;`, full);
  for (const [v, { kept, taken, same }] of Object.entries(r)) {
    assert.ok(same, `${v}: the cut stack shows another font than the whole one`);
    // With nothing taken, the last family stands in (a property is never empty).
    if (taken.length) assert.deepEqual(kept, taken, v);
    else assert.equal(kept.length, 1, v);
  }
});

test('typing reaches the adapter: Enter, Backspace, then select all and delete on a long text', async () => {
  // The first start shows the welcome document: begin from an empty text.
  await app.exec("document.querySelector('.cm-scroller').value = '';");
  await app.focusWindow();
  await clickEditor();
  await app.keys('abc' + KEY.enter + 'def' + KEY.backspace);
  await app.waitFor("return document.querySelector('.cm-scroller').value === 'abc\\nde';", { what: 'typed text', timeout: 5000 });
  const allSelected = "const e = document.querySelector('.cm-scroller'); return e.selectionStart === 0 && e.selectionEnd === e.value.length;";
  for (let attempt = 1; ; attempt++) {
    await app.exec(`document.querySelector('.cm-scroller').value =
      Array.from({ length: 500 }, (_, i) => 'paragraph ' + i).join('\\n');`);
    try {
      await app.focusWindow();
      await clickEditor();
      await app.chord([KEY.ctrl, 'a']);
      await app.waitFor(allSelected, { what: 'everything selected', timeout: 3000 });
      await app.keys(KEY.del);
      await app.waitFor("return document.querySelector('.cm-scroller').value === '';", { what: 'an empty text', timeout: 3000 });
      break;
    } catch (e) {
      // Another test's window may have taken the input focus meanwhile; a
      // real fault fails every attempt.
      if (attempt === 3) throw e;
    }
  }
  assert.equal(await value(), '');
  assert.deepEqual(await app.exec('return window.__violations;'), []);
});

test('the window is not blank, in the light and in the dark theme', async () => {
  const dir = fs.mkdtempSync(path.join(app.home, 'shots-'));
  const colours = [];
  for (const theme of ['light', 'dark']) {
    await app.exec(`
      const ed = document.querySelector('.cm-scroller');
      ed.value = '# Nubo\\n\\nSome **text** in the editor.';
      if (document.documentElement.classList.contains('dark') !== (arguments[0] === 'dark')) document.getElementById('theme-btn').click();`, theme);
    await app.exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    const file = path.join(dir, `${theme}.png`);
    fs.writeFileSync(file, await app.screenshot());
    const n = Number(execFileSync('identify', ['-format', '%k', file], { encoding: 'utf8' }));
    colours.push(n);
    const bg = await app.exec('return getComputedStyle(document.body).backgroundColor;');
    assert.equal(bg, theme === 'dark' ? 'rgb(13, 17, 23)' : 'rgb(255, 255, 255)');
  }
  for (const n of colours) assert.ok(n >= 16, `only ${n} colours on screen`);
  // The shell keeps the page's last theme, for the background of the next
  // run's windows before their pages paint.
  const remembered = path.join(app.home, '.local', 'share', 'org.nubo.editor', 'theme');
  assert.equal(fs.readFileSync(remembered, 'utf8'), 'dark');
  await app.exec("document.getElementById('theme-btn').click();");
  await app.waitFor(`return document.documentElement.classList.contains('dark') === false;`);
  for (let i = 0; i < 50 && fs.readFileSync(remembered, 'utf8') !== 'light'; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(fs.readFileSync(remembered, 'utf8'), 'light');
});

// Hostile documents in the real executable: the preview's pipeline runs in
// the page under its real content-security policy and engine, and nothing
// of a payload may run, reach the bridge or change the page around the
// preview.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, KEY } from '../lib/app.mjs';
import { renderBundle } from '../browser/render-page.mjs';
import { payloads, outside } from '../../page/render-payloads.mjs';
import { DOCS, EDITS } from '../../page/render-docs.mjs';

// The documents without citations or wikilinks.
const uncited = () => Object.entries(DOCS).filter(([k]) => k !== 'citations' && k !== 'prose').map(([, d]) => d.replace(/\[@\w+\]/g, '[x]')).join('\n\n');

let app;
const OUTSIDE = `return (${outside.toString()})();`;

before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

test('the preview follows typing, with formulas, highlighted code and a diagram', async () => {
  const E = KEY.ENTER;
  await app.focusWindow();
  await app.exec("document.querySelector('.cm-content').focus();");
  await app.chord([KEY.CTRL, 'a']);
  await app.keys(KEY.DELETE);
  await app.keys(`# Typed $x^2$${E}${E}\`\`\`js${E}const a = 1;${E}\`\`\`${E}${E}\`\`\`mermaid${E}graph LR${E}A-->B${E}\`\`\`${E}`);
  await app.waitFor(`const pv = document.getElementById('preview');
    return pv.querySelector('h1')?.textContent.startsWith('Typed') && pv.querySelectorAll('.katex').length === 1
      && !!pv.querySelector('pre code .hljs-keyword') && !!pv.querySelector('.mermaid-wrap svg');`,
  { what: 'the typed document in the preview' });
  // The last keystroke's render has shown; let every pending one pass before
  // the tests below render into the same preview.
  await new Promise((r) => setTimeout(r, 600));
});

// The tests below run the pipeline's modules in the page directly, so that
// any text can be rendered without typing it.
let injected = false;
async function inject() {
  if (injected) return;
  injected = true;
  await app.exec(`${await renderBundle()}
    window.__pwned = [];
    window.__pwn = (name) => window.__pwned.push(name);
    window.__bridgeCalls = [];
    const real = window.__NUBO__.invoke;
    try {
      window.__NUBO__.invoke = (cmd, args) => { window.__bridgeCalls.push(cmd); return real.call(window.__NUBO__, cmd, args); };
    } catch { /* a frozen bridge: the marker alone tells */ }
    return true;`);
}

test('the page renders formulas, code and diagrams under its policy', async () => {
  await inject();
  const r = await app.run(`await window.__render.show(args[0]);
    const pv = document.getElementById('preview');
    return [pv.querySelectorAll('.katex').length, pv.querySelectorAll('.hljs-keyword').length, pv.querySelectorAll('.mermaid-wrap svg').length];`,
  '$x^2$ and $$y$$\n\n```js\nconst a = 1;\n```\n\n```mermaid\ngraph LR\n  A --> B\n```\n');
  assert.deepEqual(r, [2, 1, 1]);
});

test('in the real engine, the preview after each edit equals a whole render of the text', async () => {
  await inject();
  const r = await app.run(`const R = window.__render;
    const saved = { ...R.hooks };
    for (const k of Object.keys(R.hooks)) delete R.hooks[k];
    // The block marks the mount reads are comments, not part of what is shown.
    const ids = (h) => h.replace(/mmd-\\d+/g, 'mmd-N').replace(/<!--[\\s\\S]*?-->/g, '');
    const whole = async (t) => {
      const { html, offsets } = R.markdownToHtmlWhole(t, { blockMarks: true });
      const scratch = document.createElement('div');
      R.renderState.srcBlockOffsets = offsets;
      R.mountHtml(scratch, await R.renderMermaidInHtml(html), { textLength: t.length });
      return scratch.innerHTML;
    };
    const edit = (t, at, e) => (e === null ? t.slice(0, Math.max(0, at - 1)) + t.slice(at) : t.slice(0, at) + e + t.slice(at));
    const pv = document.getElementById('preview');
    const bad = [];
    let kept = 0;
    try {
      // With citations and wikilinks, and without: then the pieces go to the mount one by one.
      for (const [k, start] of args[0].entries()) {
        let t = start;
        for (const where of [0, 0.5, 1]) {
          for (const e of args[1]) {
            t = edit(t, Math.round(t.length * where), e);
            const before = [...pv.children];
            await R.show(t);
            kept += [...pv.children].filter((el) => before.includes(el)).length;
            if (ids(pv.innerHTML) !== ids(await whole(t))) bad.push(k + ': ' + JSON.stringify(e) + ' at ' + where);
          }
        }
      }
    } finally {
      Object.assign(R.hooks, saved);
    }
    return { bad, kept, diagrams: pv.querySelectorAll('.mermaid-wrap svg').length };`, [Object.values(DOCS).join('\n\n'), uncited()], EDITS);
  assert.deepEqual(r.bad, []);
  assert.ok(r.kept > EDITS.length * 3 * 20, `kept ${r.kept}`);
  assert.ok(r.diagrams >= 1);
});

for (const { name, type, text } of payloads()) {
  test(name, async () => {
    await inject();
    await app.run("await window.__render.show('# clean'); return true;");
    const before = await app.exec(OUTSIDE);
    await app.run(`window.__pwned = []; window.__bridgeCalls = [];
      await window.__render.show(args[0], args[1]);
      for (const el of document.querySelectorAll('#preview *')) {
        el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      }
      await new Promise((r) => setTimeout(r, 400));
      return true;`, text, type);
    const state = await app.exec('return { pwned: window.__pwned, bridge: window.__bridgeCalls, url: location.href };');
    assert.deepEqual(state.pwned, []);
    assert.deepEqual(state.bridge, []);
    assert.equal(state.url, 'nubo://app/index.html');
    assert.deepEqual(await app.exec(OUTSIDE), before);
  });
}

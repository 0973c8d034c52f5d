// Hostile documents in the real executable: the preview's pipeline runs in
// the page under its real content-security policy and engine, and nothing
// of a payload may run, reach the bridge or change the page around the
// preview.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from '../lib/app.mjs';
import { renderBundle } from '../browser/render-page.mjs';
import { payloads, outside } from '../../page/render-payloads.mjs';

let app;
const OUTSIDE = `return (${outside.toString()})();`;

before(async () => {
  app = await startApp();
  await app.exec(`${await renderBundle()}
    window.__pwned = [];
    window.__pwn = (name) => window.__pwned.push(name);
    window.__bridgeCalls = [];
    const real = window.__NUBO__.invoke;
    try {
      window.__NUBO__.invoke = (cmd, args) => { window.__bridgeCalls.push(cmd); return real.call(window.__NUBO__, cmd, args); };
    } catch { /* a frozen bridge: the marker alone tells */ }
    return true;`);
  // The diagram library loads on first use; load it before comparing the page.
  await app.run("await window.__render.show('```mermaid\\ngraph TD\\n  A --> B\\n```'); return true;");
});
after(async () => { await app?.stop(); });

test('the page renders formulas, code and diagrams under its policy', async () => {
  const r = await app.run(`await window.__render.show(args[0]);
    const pv = document.getElementById('preview');
    return [pv.querySelectorAll('.katex').length, pv.querySelectorAll('.hljs-keyword').length, pv.querySelectorAll('.mermaid-wrap svg').length];`,
  '$x^2$ and $$y$$\n\n```js\nconst a = 1;\n```\n\n```mermaid\ngraph LR\n  A --> B\n```\n');
  assert.deepEqual(r, [2, 1, 1]);
});

for (const { name, type, text } of payloads()) {
  test(name, async () => {
    await app.run("await window.__render.show('# clean'); return true;");
    const before = await app.exec(OUTSIDE);
    await app.run(`window.__pwned = []; window.__bridgeCalls = [];
      await window.__render.show(args[0], args[1]);
      for (const el of document.querySelectorAll('#preview a, #preview button, #preview p, #preview svg *')) {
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

// The command bridge and the page's policy in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, secondLaunch } from '../lib/app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

test('the page gets the version through the bridge', async () => {
  assert.equal(await app.invoke('app_version'), '2.4.0');
  assert.equal(await app.exec('return window.__NUBO__.label;'), 'main');
});

test('unknown command names are rejected, the program keeps running', async () => {
  const cases = [
    ['App_version', {}, /unknown command/],
    ['app_version ', {}, /unknown command/],
  ];
  for (const [cmd, args, re] of cases) {
    const r = await app.run('try { await window.__NUBO__.invoke(args[0], args[1]); return "resolved"; } catch (e) { return String(e); }', cmd, args);
    assert.match(r, re, cmd);
  }
  assert.equal(await app.invoke('app_version'), '2.4.0');
});

test('a bridge request without the per-run key is refused', async () => {
  const r = await app.run(`
    const res = await fetch('ipc://localhost/app_version', { method: 'POST', body: '{}' });
    return { status: res.status, text: await res.text() };`);
  assert.equal(r.status, 403);
  assert.match(r.text, /key/);
});

test('an inline script whose hash is not in the policy does not run', async () => {
  const ran = await app.run(`
    window.__injected = false;
    const s = document.createElement('script');
    s.textContent = 'window.__injected = true;';
    document.body.appendChild(s);
    await new Promise((r) => setTimeout(r, 200));
    return window.__injected;`);
  assert.equal(ran, false);
});

test('the page cannot navigate itself away', async () => {
  await app.exec('window.__marker = 1;');
  // a link to the page itself would reload it and lose the tabs
  await app.exec(`
    const a = document.createElement('a');
    a.href = 'index.html'; a.textContent = 'self';
    document.body.appendChild(a);
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));`);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.exec('return window.__marker;'), 1);
  await app.exec(`
    const a = document.createElement('a');
    a.href = 'mailto:someone@example.org'; a.textContent = 'mail';
    document.body.appendChild(a); a.click();
    setTimeout(() => { location.href = 'https://example.org/'; }, 0);`);
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(await app.exec('return location.href;'), 'nubo://app/index.html');
  assert.equal(await app.exec('return window.__marker;'), 1);
  assert.equal(await app.invoke('app_version'), '2.4.0');
});

test('the icon is written once into the cache folder', async () => {
  const p1 = await app.invoke('app_icon_path');
  const ino = fs.statSync(p1).ino;
  const p2 = await app.invoke('app_icon_path');
  assert.equal(p2, p1);
  assert.equal(fs.statSync(p2).ino, ino);
  assert.equal(path.basename(p1), 'nubo_icon.png');
  assert.deepEqual([...fs.readFileSync(p1).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
});

test('a second launch hands its file over and exits 0 without a second main', async () => {
  const doc = path.join(app.home, 'docs', 'handed.md');
  fs.writeFileSync(doc, '# handed over\n');
  const r = secondLaunch(app, [doc]);
  assert.equal(r.status, 0, r.stderr);
  const labels = await app.labels();
  assert.equal(labels.filter((l) => l === 'main').length, 1);
});

test('the diagram library is run on first use, under the policy', async () => {
  const r = await app.exec(`return [Object.getOwnPropertyDescriptor(window, 'mermaid').get !== undefined,
    typeof window.mermaid.render, 'value' in Object.getOwnPropertyDescriptor(window, 'mermaid')];`);
  assert.deepEqual(r, [true, 'function', true]);
});

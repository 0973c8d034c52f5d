// Exports in the real executable, through Save As and the real dialogs:
// the standalone HTML opened offline in chromium, LaTeX with its figures,
// a refused write, and printing the whole rendered preview.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startApp } from '../lib/app.mjs';
import { launch } from '../lib/browser.mjs';
import { dialogsOf } from '../lib/dialog.mjs';

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const DOC = [
  '# Export $x^2$', '', 'Inline $a<b$ and $c>d$, and a picture ![pic](pics/p.png).', '', '$$', '\\{x\\} + 1', '$$', '',
  '```js', 'const a = 1;', '```', '',
  '```mermaid', 'graph TD; A[broken -->', '```', '',
  '```mermaid', 'graph LR; Start-->Finish', '```', '',
].join('\n');
const SECTIONS = 2400;
const BIG = Array.from({ length: SECTIONS }, (_, i) => `## Part ${i}\n\nText ${i} with $x_{${i}}$ inside.\n\n\`\`\`js\nconst v${i} = ${i};\n\`\`\`\n`).join('\n');

let app;
let dialogs;
let docs;
before(async () => {
  const home = fs.mkdtempSync('/tmp/nubo-export-');
  docs = path.join(home, 'docs');
  fs.mkdirSync(path.join(docs, 'pics'), { recursive: true });
  fs.mkdirSync(path.join(home, 'out'));
  fs.mkdirSync(path.join(home, '.ssh'), { mode: 0o700 });
  fs.writeFileSync(path.join(docs, 'pics', 'p.png'), PNG);
  fs.writeFileSync(path.join(docs, 'doc.md'), DOC);
  fs.writeFileSync(path.join(docs, 'big.md'), BIG);
  fs.writeFileSync(path.join(docs, 'page.html'), '<h1>HTML tab</h1><p>$y^2$ and</p><pre><code class="language-js">let z = 2;</code></pre>');
  app = await startApp({ home, args: [path.join(docs, 'doc.md'), path.join(docs, 'big.md'), path.join(docs, 'page.html')] });
  dialogs = dialogsOf(app);
  // Each file given at start opens in a window of its own.
  const end = Date.now() + 30000;
  while ((await app.handles()).length < 3 && Date.now() < end) await sleep(200);
});
after(async () => {
  await app?.stop();
  if (docs) fs.rmSync(path.dirname(docs), { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const tabState = () => app.exec(`return Array.from(document.querySelectorAll('#tabs .tab'), (t) =>
  [t.querySelector('.tab-name').textContent, t.title, t.classList.contains('active'), !!t.querySelector('.tab-dirty')]);`);

/** Switches to the window showing the file `name`. */
async function showTab(name) {
  const end = Date.now() + 15000;
  for (;;) {
    for (const h of await app.handles()) {
      await app.switchTo(h);
      if (await app.exec('return document.title.startsWith(arguments[0]) && document.readyState === "complete";', name).catch(() => false)) {
        await app.focusWindow().catch(() => {});
        return;
      }
    }
    if (Date.now() > end) throw new Error('no window shows ' + name);
    await sleep(200);
  }
}

/** Save As → the format → (a file dialog answered with `file`). */
async function saveAs(fmt, file, done) {
  const known = dialogs.visibleWindows();
  await app.exec(`window.__toasts = []; const t = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(t.textContent)).observe(t, { childList: true, characterData: true, subtree: true });
    document.querySelector('[data-act="save-as"]').click();`);
  await app.waitFor(`return !document.getElementById('format-mask').hidden;`, { what: 'the format picker' });
  await app.exec(`document.querySelector('#format-actions [data-fmt="${fmt}"]').click();`);
  const dialog = await dialogs.waitForDialog(known);
  if (file) await dialogs.typeIntoDialog(dialog, file, known, done);
  return { dialog, known };
}
const toasts = () => app.exec('return window.__toasts;');

test('HTML export: opened offline in chromium, formulas and the diagram are drawn and nothing is fetched', async () => {
  await showTab('doc.md');
  const before = await tabState();
  const out = path.join(app.home, 'out', 'doc.html');
  await saveAs('html', '~/out/doc.html', () => fs.existsSync(out));
  await app.waitFor(`return (window.__toasts || []).some((t) => t.startsWith('已导出 doc.html'));`, { what: 'the export toast' });
  assert.deepEqual(await tabState(), before, 'the tab keeps its path, name and state');

  const requests = [];
  // The browser's own services (updates, accounts) talk through the proxy too: not the file's.
  const own = (url) => /(^|[./])(google|googleapis|gstatic)\.com([:/]|$)/.test(url);
  const record = (what) => { if (!own(what.split(' ')[1] || '')) requests.push(what); };
  const proxy = http.createServer((req, res) => { record(req.method + ' ' + req.url); res.writeHead(502).end(); });
  proxy.on('connect', (req, socket) => { record('CONNECT ' + req.url); socket.destroy(); });
  await new Promise((r) => proxy.listen(0, '127.0.0.1', r));
  const { browser, close } = await launch({ proxy: { server: `http://127.0.0.1:${proxy.address().port}`, bypass: '<-loopback>' } });
  try {
    const page = await (await browser.newContext()).newPage();
    page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) requests.push(r.url()); });
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    page.on('pageerror', (e) => logs.push(String(e)));
    await page.goto('file://' + out);
    await page.waitForFunction(() => document.querySelector('.mermaid-wrap svg') && document.querySelector('.mermaid-err'), null, { timeout: 30000 })
      .catch((e) => { throw new Error(e.message + '\n' + logs.join('\n')); });
    const r = await page.evaluate(() => ({
      katex: document.querySelectorAll('#preview .katex').length,
      display: document.querySelectorAll('#preview .katex-display').length,
      inline: document.querySelector('#preview p').querySelectorAll('.katex').length,
      code: !!document.querySelector('#preview pre code .hljs-keyword'),
      fontLoaded: document.fonts.check('16px KaTeX_Main'),
      labels: document.querySelector('.mermaid-wrap svg').textContent,
      img: document.querySelector('#preview img').getAttribute('src'),
    }));
    assert.equal(r.katex, 4, 'title, two inline and one display formula');
    assert.equal(r.display, 1);
    assert.equal(r.inline, 2, 'both inline formulas, the text between them whole');
    assert.ok(r.code);
    assert.ok(r.fontLoaded, 'the formula font comes from the file');
    assert.match(r.labels, /Start[\s\S]*Finish/);
    assert.equal(r.img, 'data:image/png;base64,' + PNG.toString('base64'), 'the local image is inside the file');
  } finally {
    await close();
    proxy.close();
  }
  assert.deepEqual(requests, [], 'the file fetched nothing');
});

test('LaTeX export: name.tex and name_figs with the image and the second diagram, the first as text and a toast', async () => {
  await showTab('doc.md');
  const before = await tabState();
  const tex = path.join(app.home, 'out', 'my doc.tex');
  await saveAs('tex', '~/out/my doc.tex', () => fs.existsSync(tex));
  await app.waitFor(`return (window.__toasts || []).some((t) => t.startsWith('已导出 my doc.tex'));`, { what: 'the export toast', timeout: 30000 });
  const all = await toasts();
  assert.ok(all.some((t) => t.startsWith('mermaid→图 失败 1/2: #1 graph TD; A[broken [render]:')), JSON.stringify(all));
  const figs = path.join(app.home, 'out', 'my_doc_figs');
  assert.deepEqual(fs.readdirSync(figs).sort(), ['mermaid_2.png', 'p.png']);
  assert.deepEqual(fs.readFileSync(path.join(figs, 'p.png')), PNG);
  const png = fs.readFileSync(path.join(figs, 'mermaid_2.png'));
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.readUInt32BE(16) >= 1600 || png.readUInt32BE(20) >= 1600, 'drawn large enough for print');
  const text = fs.readFileSync(tex, 'utf8');
  assert.ok(text.includes('\\begin{verbatim}\ngraph TD; A[broken -->\n\\end{verbatim}'));
  assert.ok(text.includes('{my_doc_figs/mermaid_2.png}\\end{figure}'));
  assert.ok(text.includes('\\includegraphics[width=0.8\\linewidth]{my_doc_figs/p.png}'));
  assert.ok(text.includes('$a<b$ and $c>d$') && text.includes('$$\n\\{x\\} + 1\n$$'));
  assert.deepEqual(await tabState(), before);
});

test('a refused write leaves the tab as it was and says so', async () => {
  await showTab('doc.md');
  const before = await tabState();
  await saveAs('tex', '~/.ssh/x.tex', async () => (await toasts()).some((t) => t.startsWith('保存失败')));
  assert.ok((await toasts()).some((t) => t.startsWith('保存失败: 拒绝访问受限路径')), JSON.stringify(await toasts()));
  assert.equal(fs.existsSync(path.join(app.home, '.ssh', 'x.tex')), false);
  assert.deepEqual(await tabState(), before);
});

test('PDF (Vector): the whole long document is rendered, finished and printed through the dialog', async () => {
  for (const [name, check] of [
    ['big.md', `const pv = document.getElementById('preview');
      return [pv.querySelectorAll('h2').length, pv.querySelectorAll('.katex').length, pv.querySelectorAll('code .hljs-keyword').length];`],
    ['page.html', `const pv = document.getElementById('preview');
      return [pv.querySelectorAll('h1').length, pv.querySelectorAll('.katex').length, pv.querySelectorAll('code .hljs-keyword').length];`],
    ['doc.md', `const pv = document.getElementById('preview');
      return [pv.querySelectorAll('.mermaid-wrap svg').length, pv.querySelectorAll('.katex').length,
        Array.from(pv.querySelectorAll('img'), (i) => i.getAttribute('src').slice(0, 22)).join()];`],
  ]) {
    await showTab(name);
    const { dialog, known } = await saveAs('pdf-vector', null);
    const counts = await app.exec(check);
    const want = { 'big.md': [SECTIONS, SECTIONS, SECTIONS], 'page.html': [1, 1, 1], 'doc.md': [1, 4, 'data:image/png;base64,'] };
    assert.deepEqual(counts, want[name], name);
    const gone = async () => !dialogs.visibleWindows().includes(dialog);
    await dialogs.cancelDialog(dialog, known, gone);
    assert.ok(await gone(), 'the print dialog closes on Escape');
    await sleep(300);
  }
});

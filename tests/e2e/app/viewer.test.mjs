// Viewer windows in the real executable: a diagram of the preview in a
// window of its own, updated in place with its zoom kept, closed by Escape;
// hostile markup through both commands leaves nothing live.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp, KEY } from '../lib/app.mjs';
import { dialogsOf, xdotool } from '../lib/dialog.mjs';

let app;
let main;

before(async () => {
  const home = makeHome();
  const doc = path.join(home, 'docs', 'diagram.md');
  fs.writeFileSync(doc, '# Diagram\n\n```mermaid\ngraph LR\n  A[Start] --> B[Finish]\n```\n');
  app = await startApp({ home, args: [doc] });
  main = await app.switchToLabel('main');
  await app.waitFor("return !!document.querySelector('#preview .mermaid-wrap svg');", { what: 'the diagram', timeout: 30000 });
});
after(async () => { await app?.stop(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The viewer's opening fit has run (it waits for the next frames). */
const settled = () => app.run('for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r)); return true;');

/** The keyboard focus to the editor window, not to the viewer window opened last. */
async function focusMain() {
  const dlg = dialogsOf(app);
  for (const id of dlg.visibleWindows()) {
    if (!xdotool('getwindowname', id).includes('Nubo Viewer')) xdotool('windowfocus', id);
  }
  await app.waitFor('return document.hasFocus();', { what: 'the editor window focus', timeout: 5000 });
}

async function openViewerWindow(content) {
  await app.switchTo(main);
  const label = await app.invoke('open_viewer_window', { content });
  assert.match(label, /^mermaid-\d+$/);
  await app.switchToLabel(label);
  await app.waitFor('return document.readyState === "complete" && document.documentElement.classList.contains("mv-win");',
    { what: 'the viewer window' });
  return label;
}

test('a diagram in a viewer window: labels kept, an update keeps the zoom, Escape closes it', async () => {
  await app.switchTo(main);
  const svg = await app.exec("return document.querySelector('#preview .mermaid-wrap svg').outerHTML;");
  const label = await openViewerWindow(svg);
  await app.waitFor("return !!document.querySelector('#mv-content svg');", { what: 'the drawing' });
  // Flowchart labels live in foreignObject: they must survive the sanitiser.
  assert.match(await app.exec("return document.getElementById('mv-content').textContent;"), /Start[\s\S]*Finish/);
  assert.equal(await app.exec("return document.getElementById('mermaid-viewer').hidden;"), false);
  await settled();
  await app.exec("document.getElementById('mv-in').click(); document.getElementById('mv-in').click();");
  const zoom = await app.exec("return document.getElementById('mv-zoom').textContent;");

  await app.switchTo(main);
  const updated = svg.replace('Finish', 'Done');
  assert.equal(await app.invoke('emit_viewer_update', { target: label, content: updated }), true);
  assert.equal(await app.invoke('emit_viewer_update', { target: 'main', content: updated }), false);
  await app.switchToLabel(label);
  await app.waitFor("return document.getElementById('mv-content').textContent.includes('Done');", { what: 'the update' });
  assert.equal(await app.exec("return document.getElementById('mv-zoom').textContent;"), zoom);

  await app.focusWindow().catch(() => {});
  // The window may be gone before the driver has answered the key press.
  await app.keys(KEY.ESC).catch((e) => { if (!/no such window/.test(e.message)) throw e; });
  await app.switchTo(main);
  for (let i = 0; i < 50 && (await app.labels()).includes(label); i++) await sleep(100);
  assert.equal((await app.labels()).includes(label), false);
  await app.switchTo(main);
});

test('a click on the diagram opens a viewer window that follows typing inside the diagram', async () => {
  await app.switchTo(main);
  const before = await app.labels();
  await app.switchTo(main);
  const el = await app.wd('POST', '/element', { using: 'css selector', value: '#preview .mermaid-wrap svg' });
  await app.wd('POST', `/element/${el[Object.keys(el)[0]]}/click`, {});
  let label = null;
  for (let i = 0; i < 100 && !label; i++) {
    label = (await app.labels()).find((l) => /^mermaid-\d+$/.test(l) && !before.includes(l)) ?? null;
    if (!label) await sleep(100);
  }
  assert.ok(label, 'a viewer window opened');
  await app.switchToLabel(label);
  await app.waitFor("return document.getElementById('mv-content').textContent.includes('Finish');", { what: 'the drawing' });
  await settled();
  await app.exec("document.getElementById('mv-in').click();");
  const zoom = await app.exec("return document.getElementById('mv-zoom').textContent;");

  // Typed into the diagram's source in the editor window: "Finish" becomes "Finished".
  await app.switchTo(main);
  await focusMain();
  await app.exec("document.querySelector('.cm-content').focus();");
  await app.chord([KEY.CTRL, KEY.END]);
  await app.keys(`${KEY.UP}${KEY.UP}${KEY.END}${KEY.LEFT}ed`);
  await app.waitFor("return document.querySelector('#preview .mermaid-wrap svg')?.textContent.includes('Finished');",
    { what: 'the new drawing in the preview', timeout: 20000 });
  await app.switchToLabel(label);
  await app.waitFor("return document.getElementById('mv-content').textContent.includes('Finished');",
    { what: 'the viewer window updated', timeout: 20000 });
  assert.equal(await app.exec("return document.getElementById('mv-zoom').textContent;"), zoom);
  await app.switchTo(main);
});

const HOSTILE = [
  '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1"><script>window.__pwned=2</script>',
  '<a href="javascript:window.__pwned=3"><text x="5" y="20" onclick="window.__pwned=4">t</text></a>',
  '<set attributeName="onmouseover" to="window.__pwned=5"/><animate attributeName="href" to="javascript:window.__pwned=6"/>',
  '<foreignObject width="100" height="100"><div xmlns="http://www.w3.org/1999/xhtml"><iframe src="javascript:parent.__pwned=7"></iframe>',
  '<object data="javascript:1"></object><embed src="javascript:1"><img src="x" onerror="window.__pwned=8"><b>kept</b></div></foreignObject></svg>',
].join('');

const LIVE = `const c = document.getElementById('mv-content');
  const bad = c.querySelectorAll('script, iframe, object, embed, set, animate');
  const handlers = [...c.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name)
    || /javascript:/i.test(a.value)));
  return { pwned: window.__pwned ?? null, bad: bad.length, handlers: handlers.length, kept: c.textContent.includes('kept') };`;

test('hostile markup through open_viewer_window and emit_viewer_update leaves nothing live', async () => {
  const label = await openViewerWindow(HOSTILE);
  await app.waitFor("return !!document.querySelector('#mv-content svg');", { what: 'the drawing' });
  await sleep(500);
  assert.deepEqual(await app.exec(LIVE), { pwned: null, bad: 0, handlers: 0, kept: true });
  await app.switchTo(main);
  assert.equal(await app.invoke('emit_viewer_update', { target: label, content: HOSTILE.replace('kept', 'again') }), true);
  await app.switchToLabel(label);
  await app.waitFor("return document.getElementById('mv-content').textContent.includes('again');", { what: 'the update' });
  await sleep(500);
  const live = await app.exec(LIVE);
  assert.deepEqual({ ...live, kept: undefined }, { pwned: null, bad: 0, handlers: 0, kept: undefined });
  await app.switchTo(main);
  assert.equal(await app.exec('return window.__pwned ?? null;'), null);
});

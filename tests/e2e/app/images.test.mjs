// Images in the real executable: local images shown as data URLs, a real
// drag-and-drop from another program, a pasted screenshot and a copy saved
// through the real dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, startApp, KEY } from '../lib/app.mjs';
import { dialogsOf, xdotool } from '../lib/dialog.mjs';

const DRAG_SOURCE = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'lib', 'drag_source.py');
// A 1 × 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LINES = "[...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n')";

let app;
let docs;
let shown;
const put = (rel, bytes) => {
  const f = path.join(docs, rel);
  fs.mkdirSync(path.dirname(f), { recursive: true });
  fs.writeFileSync(f, bytes);
  return f;
};

before(async () => {
  const home = makeHome();
  docs = path.join(home, 'docs');
  const abs = put('elsewhere/abs.png', PNG);
  put('图片/a.png', PNG);
  put('fake.png', 'not an image');
  execFileSync('mkfifo', [path.join(docs, 'pipe.png')]);
  shown = put('shown.md', `![a](${encodeURI('图片/a.png')})\n\n![abs](${abs})\n\n![fake](fake.png)\n\n`
    + '![pipe](pipe.png)\n\n![gone](gone.png)\n');
  app = await startApp({ home, args: [shown] });
});
after(async () => { await app?.stop(); });

const tabNames = () => app.exec("return [...document.querySelectorAll('#tabs .tab-name')].map((e) => e.textContent);");

test('local images are read as data URLs and shown; a missing, FIFO or non-image one stays broken', async () => {
  await app.waitFor(`const imgs = [...document.querySelectorAll('#preview img')];
    return imgs.length === 5 && imgs.slice(0, 2).every((i) => i.complete && i.naturalWidth === 1);`,
  { what: 'the local images shown' });
  const url = await app.invoke('read_image_data_url', { path: path.join(docs, '图片', 'a.png') });
  assert.equal(url, 'data:image/png;base64,' + PNG.toString('base64'));
  const srcs = await app.exec("return [...document.querySelectorAll('#preview img')].slice(2).map((i) => i.getAttribute('src'));");
  assert.deepEqual(srcs, ['fake.png', 'pipe.png', 'gone.png']);
  // The window still answers.
  assert.equal(await app.exec('return 1 + 1;'), 2);
});

// ---- a real drag from another program ----

/** The screen rectangle of the program's main window. */
function mainWindowRect() {
  const ids = dialogsOf(app).visibleWindows();
  let best = null;
  for (const id of ids) {
    const g = xdotool('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(g.split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
    if (!best || v.WIDTH * v.HEIGHT > best.WIDTH * best.HEIGHT) best = { ...v, id };
  }
  return { x: best.X, y: best.Y, w: best.WIDTH, h: best.HEIGHT, id: best.id };
}

async function startDragSource(x, y, paths) {
  const p = spawn('/usr/bin/python3', [DRAG_SOURCE, String(x), String(y), ...paths], {
    env: { ...app.env, GDK_BACKEND: 'x11' }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  p.stdout.on('data', (d) => { out += d; });
  for (let i = 0; i < 100 && !out.includes('ready'); i++) await sleep(100);
  if (!out.includes('ready')) throw new Error('the drag source did not start');
  await sleep(300);
  return { ends: () => (out.match(/end/g) || []).length, stop: () => p.kill() };
}

async function glide(from, to, steps = 12) {
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    xdotool('mousemove', String(x), String(y));
    await sleep(40);
  }
}

test('a real drop: hovering and leaving opens nothing; a release opens the documents and references the image', async () => {
  const a = put('drop/a.md', 'first\n');
  const b = put('drop/b.md', 'second\n');
  const pic = put('drop/My Pic.png', PNG);
  const before = await tabNames();
  const rect = mainWindowRect();
  const sx = Math.min(rect.x + rect.w + 20, 1460);
  const src = await startDragSource(sx, 20, [a, b, pic]);
  try {
    const from = { x: sx + 60, y: 80 };
    const over = { x: rect.x + Math.round(rect.w / 2), y: rect.y + Math.round(rect.h / 2) };
    // Over the window and away again, released outside it.
    xdotool('mousemove', String(from.x), String(from.y));
    await sleep(150);
    xdotool('mousedown', '1');
    await glide(from, { x: from.x - 20, y: from.y + 20 }, 4);
    await glide({ x: from.x - 20, y: from.y + 20 }, over);
    await app.waitFor("return document.body.classList.contains('dragging');", { what: 'the drop mask', timeout: 5000 });
    await sleep(500);
    assert.deepEqual(await tabNames(), before);
    await glide(over, from);
    await sleep(400);
    xdotool('mouseup', '1');
    for (let i = 0; i < 50 && src.ends() < 1; i++) await sleep(100);
    await sleep(800);
    assert.deepEqual(await tabNames(), before);
    assert.equal(await app.exec("return document.body.classList.contains('dragging');"), false);

    // Released over the window.
    xdotool('mousemove', String(from.x), String(from.y));
    await sleep(150);
    xdotool('mousedown', '1');
    await glide(from, { x: from.x - 20, y: from.y + 20 }, 4);
    await glide({ x: from.x - 20, y: from.y + 20 }, over);
    await sleep(400);
    xdotool('mouseup', '1');
    await app.waitFor(`const names = [...document.querySelectorAll('#tabs .tab-name')].map((e) => e.textContent);
      return names.includes('a.md') && names.includes('b.md');`, { what: 'the dropped documents' });
    await app.waitFor(`return (${LINES}).startsWith('![My Pic](My%20Pic.png)');`, { what: 'the image reference' });
    const active = await app.exec("return document.querySelector('#tabs .tab.active .tab-name').textContent;");
    assert.equal(active, 'b.md');
    const names = await tabNames();
    assert.equal(names.filter((n) => n === 'a.md').length, 1);
    assert.equal(await app.exec("return document.body.classList.contains('dragging');"), false);
    await app.waitFor("return document.querySelector('#preview img')?.naturalWidth === 1;",
      { what: 'the dropped image in the preview' });
  } finally {
    src.stop();
  }
});

// ---- the clipboard and the save dialogs ----

/** Puts a PNG on the clipboard of the app's display; returns a stop function. */
async function clipboardImage(file) {
  const p = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', file], {
    env: app.env, stdio: 'ignore',
  });
  await sleep(300);
  return () => p.kill();
}

/**
 * The focus back in the main window after another program's window was
 * used: a drop can leave a small window of the toolkit behind, which must
 * not be the one focused last.
 */
async function focusBack() {
  const { id } = mainWindowRect();
  xdotool('windowfocus', id);
  await app.waitFor('return document.hasFocus();', { what: 'the window focus', timeout: 5000 });
}

/** Runs `start` (which opens a dialog), types `file` into it and waits until `done()` holds. */
async function throughDialog(start, file, done) {
  const dlg = dialogsOf(app);
  const known = dlg.visibleWindows();
  await start();
  const dialog = await dlg.waitForDialog(known);
  known.push(dialog);
  await dlg.typeIntoDialog(dialog, file, known, async () => done());
}

test('a pasted screenshot in a draft lies beside the document once the draft is saved', async () => {
  fs.mkdirSync(path.join(app.home, 'pasted'));
  const shot = put('shot.png', PNG);
  const stop = await clipboardImage(shot);
  try {
    await focusBack();
    await app.chord([KEY.CTRL, 'n']);
    await app.exec("document.querySelector('.cm-content').focus();");
    await app.chord([KEY.CTRL, 'v']);
    await app.waitFor(`return /^!\\[[^\\]]*\\]\\(\\/[^)]*nubo_draft_images\\/main\\//.test(${LINES});`,
      { what: 'the pasted image in the draft' });
  } finally {
    stop();
  }
  const notes = path.join(app.home, 'pasted', 'notes.md');
  await throughDialog(() => app.chord([KEY.CTRL, 's']), '~/pasted/notes.md', () => fs.existsSync(notes));
  await app.waitFor(`return (${LINES}).includes('](notes_images/');`, { what: 'the rewritten reference' });
  const text = fs.readFileSync(notes, 'utf8');
  const m = /^!\[[^\]]*\]\(notes_images\/([^)]+)\)/.exec(text);
  assert.ok(m, text);
  assert.deepEqual(fs.readFileSync(path.join(app.home, 'pasted', 'notes_images', m[1])), PNG);
});

test('save as a copy through the real dialog copies the images beside the copy', async () => {
  fs.mkdirSync(path.join(app.home, 'copyout'));
  const source = put('withimg/doc.md', '![a](a.png) ![b](sub/a.png) [link](a.png.bak) ![web](https://x/y.png)\n');
  put('withimg/a.png', PNG);
  put('withimg/sub/a.png', Buffer.concat([PNG, Buffer.from('2')]));
  const stop = await startDragSource(1460, 20, [source]).catch(() => null);
  // Opened through a real drop, like a user would.
  const rect = mainWindowRect();
  const from = { x: 1520, y: 80 };
  const over = { x: rect.x + Math.round(rect.w / 2), y: rect.y + Math.round(rect.h / 2) };
  xdotool('mousemove', String(from.x), String(from.y));
  await sleep(150);
  xdotool('mousedown', '1');
  await glide(from, over);
  await sleep(400);
  xdotool('mouseup', '1');
  await app.waitFor("return document.querySelector('#tabs .tab.active .tab-name')?.textContent === 'doc.md';",
    { what: 'the document' });
  stop?.stop();
  const copy = path.join(app.home, 'copyout', 'copy.md');
  await throughDialog(async () => {
    await app.exec("document.querySelector('[data-act=\"save-as\"]').click();");
    await app.waitFor("return !document.getElementById('format-mask').hidden;", { what: 'the format picker' });
    await app.exec("document.querySelector('#format-actions [data-fmt=\"md\"]').click();");
  }, '~/copyout/copy.md', () => fs.existsSync(copy));
  await app.waitFor(`return (${LINES}).startsWith('![a](copy_images/a.png)');`, { what: 'the rewritten copy' });
  assert.equal(fs.readFileSync(copy, 'utf8'),
    '![a](copy_images/a.png) ![b](copy_images/a_2.png) [link](a.png.bak) ![web](https://x/y.png)\n');
  assert.deepEqual(fs.readdirSync(path.join(app.home, 'copyout', 'copy_images')).sort(), ['a.png', 'a_2.png']);
  assert.ok(fs.existsSync(path.join(docs, 'withimg', 'a.png')));
});

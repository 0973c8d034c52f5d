// The workspace in the real executable: opened through the folder dialog and
// from the stored record, the lazy tree, the active mark, backlinks before and
// after a save, the hidden sidebar over restarts, and a vanished folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { closeWindow, makeHome, startApp, KEY } from '../lib/app.mjs';
import { dialogsOf } from '../lib/dialog.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function makeVault(home) {
  const root = path.join(home, 'vault');
  const files = {
    'index.md': '# Index\n\n[[ideas]] and [[sub/deep]]\n',
    'ideas.md': '# Ideas\n\nBack to [[index|home]].\n',
    'other.md': '# Other\n',
    'sub/deep.md': 'Up: [[index]]\n',
    'sub/inner/x.md': 'x\n',
    'sub/inner/y.md': 'y\n',
  };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  }
  fs.mkdirSync(path.join(root, 'node_modules'));
  return root;
}

// The tree as drawn: [depth, caret, name, active].
const TREE = `return [...document.querySelectorAll('#sb-tree .sb-item')].map((b) => [
  Number(b.dataset.depth || 0), b.querySelector('.sb-caret').textContent,
  b.querySelector('.sb-name').textContent, b.classList.contains('active')]);`;
const BACKLINKS = `return [...document.querySelectorAll('#sb-links .sb-bl-item, #sb-links .sb-empty')].map((b) =>
  b.classList.contains('sb-empty') ? b.textContent
    : b.querySelector('.sb-bl-src').textContent + ' ' + b.querySelector('.sb-bl-ctx').textContent);`;
const clickNode = (name) => `const b = [...document.querySelectorAll('#sb-tree .sb-item')]
  .find((n) => n.querySelector('.sb-name').textContent === ${JSON.stringify(name)}); b.click(); return true;`;
const activeTitle = 'return document.title;';
const sidebarShown = "return !document.getElementById('sidebar').hidden;";

async function waitTree(app, want, what) {
  await app.waitFor(`const t = (() => { ${TREE} })(); return JSON.stringify(t) === arguments[0];`,
    { what, args: [JSON.stringify(want)] }).catch(async (e) => {
    assert.deepEqual(await app.exec(TREE), want, what);
    throw e;
  });
}

// Sorted: the index lists files in the file system's order.
async function waitBacklinks(app, want, what) {
  want = [...want].sort();
  await app.waitFor(`const t = (() => { ${BACKLINKS} })().sort(); return JSON.stringify(t) === arguments[0];`,
    { what, args: [JSON.stringify(want)] }).catch(async (e) => {
    assert.deepEqual((await app.exec(BACKLINKS)).sort(), want, what);
    throw e;
  });
}

test('a folder from the dialog: tree, active mark, backlinks and a save', async () => {
  const home = makeHome();
  const root = makeVault(home);
  const app = await startApp({ home });
  try {
    const dlg = dialogsOf(app);
    // The sidebar's buttons are bound once the window has its tabs.
    await app.waitFor('return document.querySelectorAll("#tabs .tab").length > 0;', { what: 'the first tab' });
    await sleep(300);
    const known = dlg.visibleWindows();
    // The "×" of the sidebar asks for a folder while none is open.
    await app.exec("document.getElementById('sidebar').hidden = false; document.getElementById('sb-close').click();");
    const dialog = await dlg.waitForDialog(known);
    known.push(dialog);
    await dlg.typeIntoDialog(dialog, '~/vault', known, () => app.exec(`return document.getElementById('sb-title').title === ${JSON.stringify(root)};`), { folder: true });
    await app.waitFor(sidebarShown, { what: 'the sidebar' });
    assert.equal(await app.exec("return document.getElementById('sb-title').textContent;"), '📁 vault');
    assert.deepEqual(JSON.parse(await app.exec("return localStorage.getItem('md-ws');")), { root, show: true });

    const top = [[0, '▸', 'sub', false], [0, '', 'ideas.md', false], [0, '', 'index.md', false], [0, '', 'other.md', false]];
    await waitTree(app, top, 'the top level');
    await app.exec(clickNode('sub'));
    await waitTree(app, [[0, '▾', 'sub', false], [1, '▸', 'inner', false], [1, '', 'deep.md', false], ...top.slice(1)], 'sub opened');
    assert.equal(await app.exec("return document.querySelector('#sb-tree .sb-item[data-depth=\"1\"]').style.paddingInlineStart;"), '22px');
    await app.exec(clickNode('inner'));
    await waitTree(app, [[0, '▾', 'sub', false], [1, '▾', 'inner', false], [2, '', 'x.md', false], [2, '', 'y.md', false],
      [1, '', 'deep.md', false], ...top.slice(1)], 'inner opened');
    // Closing the top folder takes every descendant and stops at the next top node.
    await app.exec(clickNode('sub'));
    await waitTree(app, top, 'sub closed');
    // Opened again: inner is remembered open but drawn without children.
    await app.exec(clickNode('sub'));
    await waitTree(app, [[0, '▾', 'sub', false], [1, '▾', 'inner', false], [1, '', 'deep.md', false], ...top.slice(1)], 'sub reopened');

    // Files open in tabs; the mark follows the active tab.
    await app.exec(clickNode('index.md'));
    await app.waitFor(`return document.title === 'index.md — Nubo';`, { what: 'index.md opened' });
    await waitTree(app, [[0, '▾', 'sub', false], [1, '▾', 'inner', false], [1, '', 'deep.md', false],
      [0, '', 'ideas.md', false], [0, '', 'index.md', true], [0, '', 'other.md', false]], 'index.md marked');
    await app.exec(clickNode('deep.md'));
    await app.waitFor(`return document.title === 'deep.md — Nubo';`, { what: 'deep.md opened' });
    const marked = await app.exec(TREE);
    assert.deepEqual(marked.filter((n) => n[3]).map((n) => n[2]), ['deep.md']);

    // Backlinks: a subfolder document, then a root one; sources open.
    await app.exec("document.getElementById('sb-tab-links').click();");
    await waitBacklinks(app, ['没有链接到本页的页面'], 'no backlinks of sub/deep.md');
    await app.exec("[...document.querySelectorAll('#tabs .tab')].find((t) => t.textContent.includes('index.md')).click();");
    await waitBacklinks(app, ['ideas.md [[index|home]]', 'deep.md [[index]]'], 'backlinks of index.md');
    assert.equal(await app.exec("return document.querySelector('#sb-links .sb-bl-item').title;"), path.join(root, 'ideas.md'));
    await app.exec("document.querySelector('#sb-links .sb-bl-item').click();");
    await app.waitFor(`return document.title === 'ideas.md — Nubo';`, { what: 'the source opened' });
    await waitBacklinks(app, ['index.md [[ideas]]'], 'backlinks of ideas.md');

    // A save refreshes the index.
    await app.exec("document.getElementById('sb-tab-tree').click();");
    await app.exec(clickNode('other.md'));
    await app.waitFor(`return document.title === 'other.md — Nubo';`, { what: 'other.md opened' });
    await app.exec("const ed = document.querySelector('.cm-scroller'); ed.value = ed.value + '\\nSee [[ideas]]\\n';");
    await app.focusWindow();
    await app.exec("document.querySelector('.cm-content').focus();");
    await app.chord([KEY.CTRL, 's']);
    for (let i = 0; i < 50 && !fs.readFileSync(path.join(root, 'other.md'), 'utf8').includes('[[ideas]]'); i++) await sleep(100);
    assert.match(fs.readFileSync(path.join(root, 'other.md'), 'utf8'), /\[\[ideas\]\]/);
    await app.exec("[...document.querySelectorAll('#tabs .tab')].find((t) => t.textContent.includes('ideas.md')).click();");
    await app.exec("document.getElementById('sb-tab-links').click();");
    await waitBacklinks(app, ['index.md [[ideas]]', 'other.md [[ideas]]'], 'backlinks after the save');
  } finally {
    await app.stop();
  }
});

test('the stored workspace: hidden over two restarts, forgotten when its folder is gone', async () => {
  const home = makeHome();
  const root = makeVault(home);
  let app = await startApp({ home });
  try {
    await app.exec('localStorage.setItem("md-ws", arguments[0]);', JSON.stringify({ root, show: true }));
  } finally {
    await closeWindow(app);
  }
  app = await startApp({ home });
  try {
    await app.waitFor(sidebarShown, { what: 'the stored workspace' });
    await app.waitFor("return document.querySelectorAll('#sb-tree .sb-item').length === 4;", { what: 'its tree' });
    await app.exec("document.getElementById('sb-close').click();");
    assert.equal(await app.exec(sidebarShown), false);
    assert.deepEqual(JSON.parse(await app.exec("return localStorage.getItem('md-ws');")), { root, show: false });
  } finally {
    await closeWindow(app);
  }
  for (let round = 0; round < 2; round++) {
    app = await startApp({ home });
    try {
      await app.waitFor(`return document.getElementById('sb-title').title === ${JSON.stringify(root)};`, { what: 'the workspace reopened' });
      await sleep(300);
      assert.equal(await app.exec(sidebarShown), false, `hidden after restart ${round + 1}`);
      assert.deepEqual(JSON.parse(await app.exec("return localStorage.getItem('md-ws');")), { root, show: false });
    } finally {
      await closeWindow(app);
    }
  }
  fs.rmSync(root, { recursive: true });
  app = await startApp({ home });
  try {
    await app.waitFor("return localStorage.getItem('md-ws') === null;", { what: 'the record forgotten' });
    assert.equal(await app.exec(sidebarShown), false);
  } finally {
    await app.stop();
  }
});

// The workspace module on the real page markup: which index replies count,
// what a failed scan keeps, and the page-link jump's toasts. The native side
// is a fake whose scans answer when the test says.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshPage, fakeNative, settle } from './lib/tabs-page.mjs';

const wsMod = await import('../../src/app/workspace/workspace.js');
const { ws } = wsMod;

const INDEX_A = { files: [{ path: 'a.md', mtime: 1 }], links: [] };
const INDEX_B = { files: [{ path: 'b.md', mtime: 1 }], links: [{ src: 'b.md', target: 'b', alias: null }] };

let p, scans;

// Scans wait for the test: scans[i].answer(value) or .fail(text).
function withWorkspaceCommands(native) {
  const inner = native.bridge.invoke;
  native.bridge.invoke = (cmd, args = {}) => {
    if (cmd === 'scan_wiki_index') {
      return new Promise((resolve, reject) => scans.push({ root: args.root, answer: resolve, fail: reject }));
    }
    if (cmd === 'list_dir') return Promise.resolve([]);
    if (cmd === 'path_exists') return Promise.resolve(true);
    return inner(cmd, args);
  };
  return native;
}

beforeEach(async () => {
  scans = [];
  p = await freshPage({ native: withWorkspaceCommands(fakeNative({ files: { '/w/a.md': 'a' } })) });
  Object.assign(ws, { root: '', show: false, tab: 'tree', expanded: new Set(), index: null, indexAt: 0 });
  wsMod.publishWorkspace();
  wsMod.initWorkspaceUi();
  p.hooks.scheduleRender = () => p.calls.push(['scheduleRender']);
});

const renders = () => p.calls.filter(([n]) => n === 'scheduleRender').length;

test('only the newest request of the open root installs its reply', async () => {
  const cases = [
    ['reply after closeWorkspace', () => wsMod.closeWorkspace(), [[0, INDEX_A]], null],
    ['reply for the previous root', () => wsMod.openWorkspace('/b'), [[0, INDEX_A], [1, INDEX_B]], INDEX_B],
    ['older reply after the newer one', () => wsMod.refreshWikiIndex(), [[1, INDEX_B], [0, INDEX_A]], INDEX_B],
    ['malformed reply', () => {}, [[0, { files: 'x' }]], null],
  ];
  for (const [name, between, replies, want] of cases) {
    scans = [];
    Object.assign(ws, { root: '', index: null });
    wsMod.openWorkspace('/a');
    between();
    for (const [i, value] of replies) scans[i].answer(value);
    await settle();
    assert.deepEqual(ws.index, want, name);
  }
});

test('a failed scan keeps the index, the backlinks and the tree', async () => {
  wsMod.openWorkspace('/w');
  scans[0].answer(INDEX_B);
  await settle();
  const before = renders();
  wsMod.refreshWikiIndex();
  scans[1].fail('扫描已取消');
  await settle();
  assert.equal(ws.index, INDEX_B);
  assert.equal(renders(), before, 'nothing to redraw');
  assert.equal(p.doc.getElementById('sidebar').hidden, false);
});

test('page-link jumps: no workspace, missing page, found page', async () => {
  wsMod.jumpToWikiPage('a');
  assert.equal(p.toastText(), '请先打开工作区（文件夹）才能使用跨文件链接');
  wsMod.openWorkspace('/w');
  wsMod.jumpToWikiPage('a');
  assert.equal(p.toastText(), '请先打开工作区（文件夹）才能使用跨文件链接', 'no index yet');
  scans[0].answer(INDEX_A);
  await settle();
  wsMod.jumpToWikiPage('<b>missing</b>');
  assert.equal(p.toastText(), '未找到页面：<b>missing</b>');
  wsMod.jumpToWikiPage('A');
  await settle(30);
  assert.deepEqual(p.bar().map(([n, active]) => [n, active]).filter(([n]) => n === 'a.md'), [['a.md', true]]);
});

test('a malformed stored workspace opens nothing and is left alone', async () => {
  for (const text of ['not json', '{"root":5,"show":true}', '{"root":"/w","show":1}']) {
    p.win.localStorage.setItem('md-ws', text);
    await wsMod.restoreWorkspace();
    assert.equal(ws.root, '', text);
    assert.equal(scans.length, 0);
  }
});

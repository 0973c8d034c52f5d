// The window's workspace: one folder beside the tabs, with a lazily listed
// file tree, the backlinks of the active document, and the folder's link
// index that page links and backlinks are read from.
import { hasBridge, invoke } from '../shell/bridge.js';
import { activeTab, callHook, hooks } from '../shell/state.js';
import { $, baseName, toast, tr as t } from '../shell/helpers.js';
import { errorText, openPath, pathKey } from '../editor/tabs.js';
import {
  WS_KEY, backlinksOf, linkText, parseStoredWs, relUnder, resolveWikiPage, underRoot,
} from './links.js';

// Neighbours reached through the page's hook table: scheduleRender.

const INDENT_PX = 8;
const INDENT_STEP_PX = 14;

/**
 * The window's workspace record: root ("" when none), show, tab ("tree" or
 * "links"), expanded (folder paths drawn open), index (the last WikiIndex
 * for root, or null) and indexAt (index requests made; only the newest
 * request's reply counts).
 */
export const ws = { root: '', show: false, tab: 'tree', expanded: new Set(), index: null, indexAt: 0 };

function store() {
  try {
    localStorage.setItem(WS_KEY, JSON.stringify({ root: ws.root, show: ws.show }));
  } catch { /* storage full or denied: the workspace still works */ }
}

function showSidebar(on) {
  const el = $('sidebar');
  if (el) el.hidden = !on;
}

function message(panel, key) {
  const line = document.createElement('div');
  line.className = 'sb-empty';
  line.textContent = t(key);
  panel.replaceChildren(line);
}

/** The active document's path below the root, or "". */
export function activeRel() {
  const tab = activeTab();
  return ws.root && tab && tab.path ? relUnder(ws.root, tab.path) : '';
}

/** The index's file paths, or [] without an index. */
export function indexFiles() {
  return ws.index && Array.isArray(ws.index.files) ? ws.index.files.map((f) => f && f.path).filter((p) => typeof p === 'string') : [];
}

// A listing, or null when the call fails or answers with something else.
async function listDir(dir) {
  try {
    const entries = await invoke('list_dir', { dir });
    return Array.isArray(entries) ? entries.filter((e) => e && typeof e.path === 'string' && typeof e.name === 'string') : null;
  } catch {
    return null;
  }
}

// ---- tree ----

function isActivePath(path) {
  const tab = activeTab();
  return !!(tab && tab.path && pathKey(tab.path) === pathKey(path));
}

function markActiveSbItem(btn, path) {
  btn.classList.toggle('active', isActivePath(path));
}

function treeNode(entry, depth, parentDir) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'sb-item';
  btn.style.paddingInlineStart = INDENT_PX + INDENT_STEP_PX * depth + 'px';
  if (depth > 0) {
    btn.dataset.depth = String(depth);
    btn.dataset.dir = parentDir;
  }
  const caret = document.createElement('span');
  caret.className = 'sb-caret';
  const ico = document.createElement('span');
  ico.className = 'sb-ico';
  const name = document.createElement('span');
  name.className = 'sb-name';
  name.textContent = entry.name;
  btn.title = entry.name;
  btn.append(caret, ico, name);
  if (entry.isDir) {
    caret.textContent = ws.expanded.has(entry.path) ? '▾' : '▸';
    ico.textContent = '📁';
    btn.addEventListener('click', () => toggleFolder(btn, entry.path, depth));
  } else {
    ico.textContent = '📄';
    btn.dataset.path = entry.path;
    markActiveSbItem(btn, entry.path);
    btn.addEventListener('click', () => openPath(entry.path));
  }
  return btn;
}

const depthOf = (node) => Number(node.dataset.depth || 0);

function closeFolder(btn, path, depth) {
  ws.expanded.delete(path);
  btn.querySelector('.sb-caret').textContent = '▸';
  for (let next = btn.nextElementSibling; next && (depthOf(next) > depth || next.dataset.dir === path);) {
    const gone = next;
    next = next.nextElementSibling;
    gone.remove();
  }
}

async function toggleFolder(btn, path, depth) {
  if (ws.expanded.has(path)) {
    closeFolder(btn, path, depth);
    return;
  }
  ws.expanded.add(path);
  btn.querySelector('.sb-caret').textContent = '▾';
  const root = ws.root;
  const entries = await listDir(path);
  // Closed again, or the workspace changed, while the listing was under way.
  if (!entries || !entries.length || ws.root !== root || !ws.expanded.has(path) || !btn.isConnected) return;
  if (btn.nextElementSibling?.dataset.dir === path) return;
  btn.after(...entries.map((e) => treeNode(e, depth + 1, path)));
}

/** Draws the tree's top level for the root. */
export async function renderSbTree() {
  const panel = $('sb-tree');
  if (!panel) return;
  if (!ws.root) {
    panel.replaceChildren();
    return;
  }
  const root = ws.root;
  message(panel, 'sbLoading');
  const entries = await listDir(root);
  if (ws.root !== root) return;
  if (!entries) {
    message(panel, 'sbEmpty');
    return;
  }
  panel.replaceChildren(...entries.map((e) => treeNode(e, 0, root)));
}

/** Marks the tree node of the active tab's file, and only that one. */
export function refreshSbActive() {
  for (const btn of document.querySelectorAll('#sb-tree .sb-item[data-path]')) markActiveSbItem(btn, btn.dataset.path);
}

// ---- backlinks ----

/** Draws the backlinks of the active document. */
export function renderSbLinks() {
  const panel = $('sb-links');
  if (!panel) return;
  if (!ws.index || !Array.isArray(ws.index.links)) {
    message(panel, 'sbEmpty');
    return;
  }
  const tab = activeTab();
  if (!tab || !tab.path || !ws.root) {
    message(panel, 'sbLinksHint');
    return;
  }
  const links = backlinksOf(ws.index, relUnder(ws.root, tab.path));
  if (!links.length) {
    message(panel, 'sbNoBacklinks');
    return;
  }
  const root = ws.root;
  panel.replaceChildren(...links.map((link) => {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'sb-bl-item';
    const src = document.createElement('div');
    src.className = 'sb-bl-src';
    src.textContent = link.src.slice(link.src.lastIndexOf('/') + 1);
    const ctx = document.createElement('div');
    ctx.className = 'sb-bl-ctx';
    ctx.textContent = linkText(link);
    btn.append(src, ctx);
    btn.title = underRoot(root, link.src);
    btn.addEventListener('click', () => openPath(underRoot(root, link.src)));
    return btn;
  }));
}

function showPanel(which) {
  ws.tab = which;
  $('sb-tab-tree')?.classList.toggle('active', which === 'tree');
  $('sb-tab-links')?.classList.toggle('active', which === 'links');
  const tree = $('sb-tree');
  const links = $('sb-links');
  if (tree) tree.hidden = which !== 'tree';
  if (links) links.hidden = which !== 'links';
  if (which === 'links') renderSbLinks();
}

// ---- index ----

function validIndex(v) {
  return !!v && typeof v === 'object' && Array.isArray(v.files) && Array.isArray(v.links);
}

/** Asks for a fresh link index of the root; only the newest reply is kept. */
export async function refreshWikiIndex() {
  if (!ws.root || !hasBridge) return;
  const stamp = ++ws.indexAt;
  let reply;
  try {
    reply = await invoke('scan_wiki_index', { root: ws.root });
  } catch {
    return;  // the tree keeps working; links stay as they were
  }
  if (ws.indexAt !== stamp || !validIndex(reply)) return;
  ws.index = reply;
  if (ws.tab === 'links') renderSbLinks();
  callHook('scheduleRender');
}

/** Opens the workspace file a page link names, or says why not. */
export function jumpToWikiPage(page) {
  if (!ws.root || !ws.index) {
    toast(t('wikiNoWorkspace'));
    return;
  }
  const rel = resolveWikiPage(indexFiles(), page, activeRel());
  if (!rel) {
    toast(t('wikiPageNotFound').replace('{p}', page));
    return;
  }
  openPath(underRoot(ws.root, rel));
}

// ---- opening and closing ----

/** Opens `root` as the window's workspace; an empty root closes it. */
export function openWorkspace(root) {
  if (!root) {
    closeWorkspace();
    return;
  }
  ws.root = String(root);
  ws.expanded = new Set([ws.root]);
  ws.index = null;
  ws.indexAt++;  // a reply for the previous root no longer counts
  ws.show = true;
  showSidebar(true);
  const title = $('sb-title');
  if (title) {
    title.textContent = '📁 ' + baseName(ws.root.replace(/\/+$/, '') || ws.root);
    title.title = ws.root;
  }
  renderSbTree();
  if (ws.tab === 'links') renderSbLinks();
  refreshWikiIndex();
  store();
}

/** Leaves the workspace; page links in the preview turn pending again. */
export function closeWorkspace() {
  ws.root = '';
  ws.index = null;
  ws.indexAt++;  // a scan still under way is dropped when it answers
  ws.expanded = new Set();
  showSidebar(false);
  $('sb-tree')?.replaceChildren();
  $('sb-links')?.replaceChildren();
  store();
  callHook('scheduleRender');
}

/** Shows or hides the sidebar; without a workspace, asks for a folder. */
export function toggleWorkspace() {
  if (!ws.root) {
    menuOpenFolder();
    return;
  }
  ws.show = !ws.show;
  showSidebar(ws.show);
  store();
}

/** The folder dialog, then the chosen folder as the workspace. */
export async function menuOpenFolder() {
  if (!hasBridge) return;
  let chosen;
  try {
    chosen = await invoke('pick_folder');
  } catch (e) {
    toast(t('openFail') + errorText(e));
    return;
  }
  if (typeof chosen === 'string' && chosen) openWorkspace(chosen);
}

/** Reopens the remembered workspace at start; a folder that is gone is forgotten. */
export async function restoreWorkspace() {
  if (!hasBridge) return;
  let rec;
  try {
    rec = parseStoredWs(localStorage.getItem(WS_KEY));
  } catch {
    return;
  }
  if (!rec || !rec.root) return;
  let exists;
  try {
    exists = await invoke('path_exists', { path: rec.root });
  } catch {
    return;
  }
  if (exists === true) {
    openWorkspace(rec.root);
    if (!rec.show) {
      ws.show = false;
      showSidebar(false);
      store();
    }
  } else if (exists === false) {
    try {
      localStorage.removeItem(WS_KEY);
    } catch { /* nothing to forget then */ }
  }
}

/** Binds the sidebar's buttons. */
export function initWorkspaceUi() {
  $('sb-close')?.addEventListener('click', toggleWorkspace);
  $('sb-tab-tree')?.addEventListener('click', () => showPanel('tree'));
  $('sb-tab-links')?.addEventListener('click', () => showPanel('links'));
  $('sb-tab-tree')?.classList.toggle('active', ws.tab === 'tree');
}

/** Publishes the workspace in the page's hook table. */
export function publishWorkspace() {
  Object.assign(hooks, {
    ws: () => ws,
    openWorkspace, closeWorkspace, toggleWorkspace, menuOpenFolder, restoreWorkspace, initWorkspaceUi,
    refreshWikiIndex, refreshSbActive, renderSbLinks, resolveWikiPage, jumpToWikiPage,
  });
}

// The window's open documents: tabs, the tab bar, and each document's life
// from open through edit and save to close.
import { hasBridge, invoke } from '../shell/bridge.js';
import { state, activeTab, callHook, hooks } from '../shell/state.js';
import { $, toast, baseName, dirOf, pathKey, tr as t } from '../shell/helpers.js';

export { pathKey };
import { cm, editor, lineSepOf, normalizeLineSep, setEditorEnabled, withLineSep } from './editor.js';

// Neighbours reached through the page's hook table (each may be absent):
// render, renderAfterPaint, scheduleRender, resetUndo, navPush, navPrune, updateStats,
// updateCursor, placeImagesOnSave, removeDraftImages, ws, refreshWikiIndex, refreshSbActive,
// renderSbLinks, updateBibBadge, countBibEntries, liveViewers,
// exportPdfVector, standaloneHtml, exportLatex.

const HTML_NAME = /\.(htm|html|xhtml)$/i;
const DOC_EXT = /\.(md|markdown|tex|pdf|htm|html|txt)$/i;
const TITLE_SUFFIX = ' — Nubo';
// Frames in which a restored scroll position is written again while the
// editor's layout has not yet grown tall enough to take it.
const SCROLL_RETRY_FRAMES = 30;

/** "html" for .htm/.html/.xhtml names (any case), else "md". */
export function fileTypeOf(name) {
  return HTML_NAME.test(String(name ?? '')) ? 'html' : 'md';
}

/** The text of a native failure, whatever shape it came in. */
export function errorText(e) {
  if (e == null) return '';
  if (typeof e === 'string') return e;
  return e.message != null ? String(e.message) : String(e);
}

/** The tab with this id, or null. */
export function tabById(id) {
  return state.tabs.find((tab) => tab.id === id) || null;
}

/** The tab of this window that shows this file, or null. */
export function tabByPath(path) {
  if (!path) return null;
  const exact = state.tabs.find((tab) => tab.path === path);
  if (exact) return exact;
  const key = pathKey(path);
  return state.tabs.find((tab) => tab.path && pathKey(tab.path) === key) || null;
}

function isActive(tab) {
  return !!tab && tab.id === state.activeId && state.tabs.includes(tab);
}

/** The current text of a tab: the editor's for the active tab, its record's otherwise. */
export function tabText(tab) {
  return isActive(tab) ? editor.value : tab.content;
}

/** The text as it goes to disk: the tab's own line separator restored. */
export function diskText(tab, text) {
  return tab.lineSep && tab.lineSep !== '\n' ? withLineSep(text, tab.lineSep) : text;
}

/** A file's text as a tab holds it: line breaks as "\n", the file's own separator kept beside. */
export function adoptFileText(tab, text) {
  tab.lineSep = lineSepOf(text);
  tab.content = normalizeLineSep(text);
}

// Loads put text into the editor without it counting as an edit.
let loadDepth = 0;

/** Whether the editor's text is being replaced by a load (not an edit). */
export function isLoadingText() {
  return loadDepth > 0;
}

/** Puts text into the editor as a load: the dirty flag stays as it is. */
export function loadText(text) {
  loadDepth++;
  try {
    editor.value = text;
  } finally {
    loadDepth--;
  }
}

function captureEditor(tab) {
  tab.content = editor.value;
  tab.scrollTop = editorScrollOf(tab);
  tab.selStart = editor.selectionStart || 0;
  tab.selEnd = editor.selectionEnd || 0;
}

/** Copies the editor's text, scroll position and selection into the active tab. */
export function syncActiveTab() {
  const tab = activeTab();
  if (tab) captureEditor(tab);
  return tab;
}

function cancelRender() {
  clearTimeout(state.renderTimer);
  state.renderTimer = null;
}

function setTitle(name) {
  document.title = name + TITLE_SUFFIX;
}

/** Builds a tab record, appends it to the tab list and returns it (not activated). */
export function createTab(opts = {}) {
  const tab = {
    id: state.nextId++,
    name: opts.name || t('untitled'),
    path: opts.path || '',
    dir: opts.dir || '',
    content: opts.content == null ? '' : String(opts.content),
    type: opts.type || 'md',
    dirty: false,
    scrollTop: 0,
    selStart: 0,
    selEnd: 0,
    bibText: opts.bibText || '',
    sample: opts.sample || null,
    imgDir: opts.imgDir ?? null,
    imgSub: opts.imgSub ?? null,
  };
  state.tabs.push(tab);
  return tab;
}

/** Marks the active tab as changed; loads never count. */
export function markDirty() {
  if (loadDepth > 0) return;
  const tab = activeTab();
  if (!tab || tab.dirty) return;
  tab.dirty = true;
  renderTabs();
}

/** Activates a tab: the editor's state goes back into the tab left, the new one is loaded. */
export function switchTab(id) {
  if (id === state.activeId) return;
  const next = tabById(id);
  if (!next) return;
  cancelRender();
  const viewers = callHook('liveViewers');
  if (Array.isArray(viewers)) viewers.length = 0;
  const cur = activeTab();
  if (cur) captureEditor(cur);
  state.activeId = id;
  loadTab(next);
  renderTabs();
  callHook('saveDraft');
  callHook('navPush');
}

/** Puts a tab (or nothing) into the editor and refreshes what depends on it. */
export function loadTab(tab) {
  if (!tab) {
    loadText('');
    // Nothing to undo into: the steps belonged to the text just closed.
    callHook('resetUndo');
    callHook('updateStats');
    callHook('updateCursor');
    return;
  }
  loadText(tab.content);
  const ws = callHook('ws');
  if (ws && ws.root) {
    callHook('refreshSbActive');
    if (ws.tab === 'links') callHook('renderSbLinks');
  }
  editor.setSelectionRange(tab.selStart || 0, tab.selEnd || 0);
  callHook('resetUndo');
  setTitle(tab.name);
  callHook('renderAfterPaint');
  if (tab.scrollTop) restoreEditorScroll(tab);
  callHook('updateCursor');
  callHook('updateStats');
  let entries = 0;
  if (tab.bibText && tab.bibText.trim()) {
    try {
      entries = Number(callHook('countBibEntries', tab.bibText)) || 0;
    } catch {
      entries = 0;
    }
  }
  callHook('updateBibBadge', entries);
}

// The page's own write of the editor's position: stamped, so that the
// scroll synchronisation takes no large step of it for the user's.
const ownEditorWrite = (y) => {
  const write = () => { editor.scrollTop = y; };
  if (typeof hooks.markEdProg === 'function') hooks.markEdProg(write);
  else write();
};

// A scroll position being restored: {tab, target}, until the user touches
// the editor or the frames run out.
let pendingScroll = null;

/**
 * Scrolls the editor back to a tab's position. Right after a load the
 * layout may still be too short to take it, and the editor may move the
 * scroll once more when it lays the new text out; so the position is
 * written again on the next frames whenever it drifted, as long as the tab
 * is still shown and the user has not touched the editor. Meanwhile the
 * tab's position counts as its target.
 */
export function restoreEditorScroll(tab, write = ownEditorWrite) {
  const p = { tab, target: tab.scrollTop };
  pendingScroll = p;
  let frames = 0;
  const step = () => {
    if (pendingScroll !== p) return;
    if (state.activeId !== tab.id) {
      pendingScroll = null;
      return;
    }
    if (Math.abs((editor.scrollTop || 0) - p.target) > 1) write(p.target);
    if (frames++ >= SCROLL_RETRY_FRAMES) {
      pendingScroll = null;
      return;
    }
    requestAnimationFrame(step);
  };
  step();
}

/** The user scrolled, typed or clicked: a restore under way gives way. */
export function userTouchedEditor() {
  pendingScroll = null;
}

// The tab's scroll position as the user left it: a restore still under way
// counts as its target.
function editorScrollOf(tab) {
  const p = pendingScroll;
  return p && p.tab === tab ? p.target : editor.scrollTop || 0;
}

/** Redraws the tab bar and the empty state. */
export function renderTabs() {
  const bar = $('tabs');
  if (bar) {
    bar.textContent = '';
    for (const tab of state.tabs) bar.appendChild(tabElement(tab));
  }
  updateEmptyState();
}

function tabElement(tab) {
  const el = document.createElement('div');
  el.className = tab.id === state.activeId ? 'tab active' : 'tab';
  el.title = tab.path || tab.name;
  el.dataset.id = String(tab.id);
  if (tab.dirty) {
    const dot = document.createElement('span');
    dot.className = 'tab-dirty';
    el.appendChild(dot);
  }
  const name = document.createElement('span');
  name.className = 'tab-name';
  name.textContent = tab.name;
  el.appendChild(name);
  const close = document.createElement('button');
  close.className = 'tab-close';
  close.textContent = '×';
  close.title = t('closeFile');
  close.addEventListener('click', (e) => {
    e.stopPropagation();
    closeTab(tab.id);
  });
  el.appendChild(close);
  el.addEventListener('click', () => switchTab(tab.id));
  el.addEventListener('mousedown', (e) => {
    if (e.button !== 1) return;
    e.preventDefault();
    closeTab(tab.id);
  });
  return el;
}

function updateEmptyState() {
  const main = $('main');
  setEditorEnabled(state.tabs.length > 0);
  if (state.tabs.length) {
    main?.classList.remove('no-tabs');
    return;
  }
  main?.classList.add('no-tabs');
  state.activeId = null;
  document.title = 'Nubo';
  if (editor && editor.value !== '') loadText('');
  const preview = $('preview');
  if (preview) preview.innerHTML = '';
  callHook('updateStats');
  callHook('updateCursor');
}

/** Records the file's modification time as the tab's baseline (kept when unknown). */
export async function recordMtime(tab) {
  if (!hasBridge || !tab.path) return;
  const m = await fileMtime(tab.path);
  if (m != null) tab.mtime = m;
}

async function fileMtime(path) {
  try {
    const m = await invoke('file_mtime', { path });
    return typeof m === 'number' && Number.isFinite(m) ? m : null;
  } catch {
    return null;
  }
}

function quiet(p) {
  return Promise.resolve(p).catch(() => null);
}

// A text with NUL characters is a binary file: editing and saving it would
// re-encode its bytes.
function refuseBinary(text) {
  if (typeof text !== 'string') throw '读取失败: 不是文本';
  if (text.includes('\u0000')) throw '读取失败: 二进制文件';
}

function openAsTab({ name, path, text }) {
  const tab = createTab({
    name: name || t('untitled'),
    path,
    dir: path ? dirOf(path) : '',
    type: fileTypeOf(name),
  });
  adoptFileText(tab, text);
  switchTab(tab.id);
  toast(t('opened') + tab.name);
  return tab;
}

/** A new empty Markdown tab, activated, editor focused. */
export function newFile() {
  const tab = createTab({ content: '' });
  switchTab(tab.id);
  editor.focus();
  return tab;
}

// Asks the file registry for a path. elsewhere: another window holds it
// (and has been raised); claimed: this call recorded this window as owner.
async function claimFile(path) {
  if (!hasBridge) return { elsewhere: false, claimed: false };
  try {
    if ((await invoke('claim_file', { path })) === true) return { elsewhere: true, claimed: false };
    return { elsewhere: false, claimed: true };
  } catch {
    return { elsewhere: false, claimed: false };
  }
}

// Activates this window's tab of a path, when there is one.
function activateExisting(path) {
  const tab = tabByPath(path);
  if (tab) switchTab(tab.id);
  return tab;
}

/** The open dialog (the hidden file input without the bridge). */
export async function openFile() {
  if (!hasBridge) {
    openViaInput();
    return null;
  }
  let path = '';
  let claimed = false;
  try {
    const picked = await invoke('pick_and_read');
    if (!picked) return null;
    path = typeof picked.path === 'string' ? picked.path : '';
    if (path) {
      const claim = await claimFile(path);
      if (claim.elsewhere) return null;
      claimed = claim.claimed;
      const existing = activateExisting(path);
      if (existing) return existing;
    }
    refuseBinary(picked.content);
    if (path && !claimed) quiet(invoke('register_file', { path }));
    const tab = openAsTab({ name: picked.name, path, text: picked.content });
    await recordMtime(tab);
    return tab;
  } catch (e) {
    if (claimed) releaseIfUnused(path);
    toast(t('openFail') + errorText(e));
    return null;
  }
}

/** Opens a document by path: raises the window that owns it, or activates or opens its tab here. */
export async function openPath(path) {
  path = String(path ?? '');
  const claim = await claimFile(path);
  if (claim.elsewhere) return null;
  const existing = activateExisting(path);
  if (existing) return existing;
  try {
    // The baseline is taken before the read: a change in between then
    // prompts at the next save instead of being overwritten.
    const mtime = hasBridge ? await fileMtime(path) : null;
    const text = await invoke('read_file_at', { path });
    refuseBinary(text);
    const opened = activateExisting(path);
    if (opened) return opened;
    const tab = openAsTab({ name: baseName(path), path, text });
    if (mtime != null) tab.mtime = mtime;
    if (hasBridge) quiet(invoke('register_file', { path }));
    return tab;
  } catch (e) {
    if (claim.claimed) releaseIfUnused(path);
    toast(t('openFail') + errorText(e));
    return null;
  }
}

// Gives up this window's claim on a file unless one of its tabs still shows it.
function releaseIfUnused(path, except = null) {
  if (!hasBridge || !path) return;
  const key = pathKey(path);
  if (state.tabs.some((tab) => tab !== except && tab.path && pathKey(tab.path) === key)) return;
  invoke('unregister_file', { path }).catch((e) => console.warn('unregister_file failed:', e));
}

/** Reads a browser File into a new tab (the page without the bridge). */
export async function readBrowser(file) {
  const text = await file.text();
  const tab = createTab({ name: file.name, type: fileTypeOf(file.name) });
  adoptFileText(tab, text);
  switchTab(tab.id);
  toast(t('opened') + tab.name);
  return tab;
}

function openViaInput() {
  const input = $('file-input');
  if (!input) return;
  input.accept = '.md,.markdown,.txt,.html,.htm,text/markdown,text/plain,text/html';
  input.onchange = async () => {
    const file = input.files && input.files[0];
    try {
      if (file) await readBrowser(file);
    } catch (e) {
      toast(t('openFail') + errorText(e));
    } finally {
      input.value = '';
      input.onchange = null;
    }
  };
  input.click();
}

/** The "focus-file" event: activates the tab that shows this path, if any. */
export function focusFile(payload) {
  const tab = tabByPath(String(payload ?? ''));
  if (tab) switchTab(tab.id);
}

// ---- prompts ----

// One pending prompt per modal; asking again answers the pending one with its
// cancel value first.
const pending = new Map();

function ask(maskId, setup) {
  const mask = $(maskId);
  if (!mask) return Promise.resolve(setup.cancelValue);
  pending.get(maskId)?.();
  // Typing after the prompt goes back where it was going before it.
  const before = document.activeElement;
  return new Promise((resolve) => {
    const cleanups = [];
    const on = (el, type, fn) => {
      if (!el) return;
      el.addEventListener(type, fn);
      cleanups.push(() => el.removeEventListener(type, fn));
    };
    const finish = (value) => {
      if (pending.get(maskId) !== cancel) return;
      pending.delete(maskId);
      for (const c of cleanups) c();
      mask.hidden = true;
      if (before && before !== document.body && before.isConnected && !mask.contains(before)) before.focus();
      resolve(value);
    };
    const cancel = () => finish(setup.cancelValue);
    pending.set(maskId, cancel);
    on(mask, 'click', (e) => {
      if (e.target === mask) cancel();
    });
    on(document, 'keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        cancel();
      }
    });
    const focusEl = setup.bind(on, finish);
    mask.hidden = false;
    focusEl?.focus();
  });
}

function confirmPrompt(message, buttons, focusId, cancelValue) {
  return ask('confirm-mask', {
    cancelValue,
    bind(on, finish) {
      const msg = $('confirm-msg');
      if (msg) {
        msg.textContent = '';
        if (message.name) {
          const b = document.createElement('strong');
          b.className = 'confirm-name';
          b.textContent = message.name;
          msg.append(b, document.createElement('br'));
        }
        msg.append(message.text);
      }
      for (const [id, label, value] of buttons) {
        const btn = $(id);
        if (!btn) continue;
        btn.textContent = label;
        on(btn, 'click', () => finish(value));
      }
      return $(focusId);
    },
  });
}

/**
 * Asks whether to save a dirty tab before it closes: "save", "discard" or
 * "cancel". The question names the tab; Save has the focus, so Enter keeps the work.
 */
export function confirmCloseDialog(tab = null) {
  return confirmPrompt(
    { name: tab ? tab.name : '', text: t('confirmClose') },
    [
      ['confirm-cancel', t('cancel'), 'cancel'],
      ['confirm-discard', t('dontSave'), 'discard'],
      ['confirm-save', t('save'), 'save'],
    ],
    'confirm-save',
    'cancel',
  );
}

/** Asks what to do with a file changed on disk: null (cancel), "reload" or "overwrite". */
export function confirmOverwriteDialog(tab = null) {
  return confirmPrompt(
    { name: tab ? tab.name : '', text: t('fileChangedOnDisk') },
    [
      ['confirm-cancel', t('cancel'), null],
      ['confirm-discard', t('reload'), 'reload'],
      ['confirm-save', t('overwrite'), 'overwrite'],
    ],
    'confirm-cancel',
    null,
  );
}

const FORMATS = [
  ['md', () => 'Markdown'],
  ['html', () => 'HTML'],
  ['pdf-vector', () => t('pdfVector')],
  ['tex', () => 'LaTeX'],
];

/** The export format picker: "md", "html", "pdf-vector", "tex", or null. */
export function pickExportFormat() {
  return ask('format-mask', {
    cancelValue: null,
    bind(on, finish) {
      const msg = $('format-msg');
      if (msg) msg.textContent = t('pickFormat');
      const actions = $('format-actions');
      if (actions) {
        for (const [fmt, label] of FORMATS) {
          let btn = actions.querySelector(`[data-fmt="${fmt}"]`);
          if (!btn) {
            btn = document.createElement('button');
            btn.className = 'btn';
            btn.dataset.fmt = fmt;
            actions.appendChild(btn);
          }
          btn.textContent = label();
          on(btn, 'click', () => finish(fmt));
        }
      }
      on($('format-close'), 'click', () => finish(null));
      return actions?.querySelector('[data-fmt]');
    },
  });
}

// ---- saving ----

/**
 * Saves a tab (the active one when none is given) in place, or under a new
 * name when it has no file. Resolves true only when the text was written.
 */
export async function saveFile(tabArg) {
  const tab = tabArg || activeTab();
  if (!tab) return false;
  if (!tab.path || !hasBridge) return tab.type === 'html' ? saveAsHtml(tab) : saveAsMarkdown(tab);
  // The text is taken now: the prompt and the checks below let the user
  // switch tabs, and another tab's text must never reach this file.
  const text = tabText(tab);
  const path = tab.path;
  try {
    const disk = await fileMtime(path);
    if (tab.mtime != null && disk != null && disk !== tab.mtime) {
      const choice = await confirmOverwriteDialog(tab);
      if (choice === null) return false;
      if (choice === 'reload') {
        await reloadFromDisk(tab);
        return false;
      }
    }
    await invoke('write_file_at', { path, content: diskText(tab, text) });
  } catch (e) {
    toast(t('saveFail') + errorText(e));
    return false;
  }
  settleAfterWrite(tab, text);
  const m = await fileMtime(path);
  if (m != null) tab.mtime = m;
  renderTabs();
  toast(t('saved'));
  const ws = callHook('ws');
  if (ws && ws.root) quiet(callHook('refreshWikiIndex'));
  return true;
}

// Clean only when nothing was typed while the write was under way.
function settleAfterWrite(tab, written, ok = true) {
  const now = tabText(tab);
  tab.dirty = !ok || now !== written;
  if (!isActive(tab) && !tab.dirty) tab.content = written;
  if (isActive(tab)) tab.content = now;
}

async function reloadFromDisk(tab) {
  const before = await fileMtime(tab.path);
  const text = await invoke('read_file_at', { path: tab.path });
  refuseBinary(text);
  adoptFileText(tab, text);
  if (isActive(tab)) loadText(tab.content);
  tab.dirty = false;
  const m = (await fileMtime(tab.path)) ?? before;
  if (m != null) tab.mtime = m;
  renderTabs();
  callHook('scheduleRender');
  toast(t('reloaded'));
}

/** The default file name for a new save: the tab's name without its document extension. */
export function exportBaseName(name) {
  return String(name || t('untitled')).replace(DOC_EXT, '');
}

/** Downloads a text as a file (the page without the bridge). */
export function downloadBlob(text, name, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function saveByDownload(tab, type) {
  const text = tabText(tab);
  downloadBlob(diskText(tab, text), tab.name, type);
  settleAfterWrite(tab, text);
  renderTabs();
  toast(t('downloaded') + tab.name);
  return true;
}

// The tab takes its new file: path, folder, name, type; this window now
// holds the new path in the file registry and lets go of the old one.
async function adoptPath(tab, prevPath, newPath, written, type, placed) {
  tab.path = newPath;
  tab.dir = dirOf(newPath);
  tab.name = baseName(newPath) || tab.name;
  tab.type = type;
  settleAfterWrite(tab, written, placed);
  if (hasBridge) {
    quiet(invoke('register_file', { path: newPath }));
    if (prevPath && pathKey(prevPath) !== pathKey(newPath)) releaseIfUnused(prevPath, tab);
  }
  await recordMtime(tab);
  renderTabs();
  callHook('updateStats');
  if (isActive(tab)) setTitle(tab.name);
}

async function placeImages(tab, prevPath, newPath, text) {
  // The images step may rewrite the text and write the file again; what
  // then stands in the file is the tab's content afterwards.
  const before = tab.content;
  const answer = await callHook('placeImagesOnSave', tab, prevPath, newPath);
  const placed = answer === undefined || answer === true;
  const written = tab.content !== before ? tab.content : text;
  return { placed, written };
}

function savedToast(placed) {
  toast(placed ? t('saved') : t('saveFail') + ' images');
}

/** Saves a tab (the active one by default) as Markdown under a name chosen in the dialog. */
export async function saveAsMarkdown(tabArg) {
  const tab = tabArg || activeTab();
  if (!tab) return false;
  if (!hasBridge) return saveByDownload(tab, 'text/markdown;charset=utf-8');
  const prevPath = tab.path;
  const text = tabText(tab);
  try {
    const newPath = await invoke('save_as', { content: diskText(tab, text), defaultName: tab.name, folder: startFolder(tab) });
    if (!newPath) return false;
    const { placed, written } = await placeImages(tab, prevPath, newPath, text);
    await adoptPath(tab, prevPath, newPath, written, 'md', placed);
    savedToast(placed);
    return placed;
  } catch (e) {
    toast(t('saveFail') + errorText(e));
    return false;
  }
}

// The save dialogs open beside a saved document; a draft's go to the native default.
function startFolder(tab) {
  return tab.path ? dirOf(tab.path) : '';
}

/** Saves a tab (the active one by default) as HTML under a name chosen in the dialog. */
export async function saveAsHtml(tabArg) {
  const tab = tabArg || activeTab();
  if (!tab) return false;
  if (!hasBridge) return saveByDownload(tab, 'text/html;charset=utf-8');
  const prevPath = tab.path;
  const text = tabText(tab);
  try {
    const newPath = await invoke('pick_save_path', { defaultName: exportBaseName(tab.name), format: 'html', folder: startFolder(tab) });
    if (!newPath) return false;
    await invoke('write_file_at', { path: newPath, content: diskText(tab, text) });
    await adoptPath(tab, prevPath, newPath, text, 'html', true);
    toast(t('saved'));
    return true;
  } catch (e) {
    toast(t('saveFail') + errorText(e));
    return false;
  }
}

/** Save as and export: the format picker, then the chosen save or export of the active tab. */
export async function saveAs() {
  const tab = activeTab();
  if (!tab) return;
  const fmt = await pickExportFormat();
  if (!fmt) return;
  if (!hasBridge) {
    saveByDownload(tab, 'text/markdown;charset=utf-8');
    return;
  }
  if (fmt === 'pdf-vector') {
    await callHook('exportPdfVector');
    return;
  }
  let path;
  try {
    path = await invoke('pick_save_path', { defaultName: exportBaseName(tab.name), format: fmt, folder: startFolder(tab) });
  } catch (e) {
    toast(t('saveFail') + errorText(e));
    return;
  }
  if (!path) return;
  const text = tabText(tab);
  try {
    if (fmt === 'tex' || fmt === 'html') {
      await exportTo(fmt, tab, text, path);
      toast(t('exported') + baseName(path));
      return;
    }
    const prevPath = tab.path;
    await invoke('write_file_at', { path, content: diskText(tab, text) });
    const { placed, written } = await placeImages(tab, prevPath, path, text);
    await adoptPath(tab, prevPath, path, written, 'md', placed);
    savedToast(placed);
  } catch (e) {
    toast(t('saveFail') + errorText(e));
  }
}

async function exportTo(fmt, tab, text, path) {
  // Until the exporters are part of this page, the choice fails visibly.
  const exporter = hooks[fmt === 'tex' ? 'exportLatex' : 'standaloneHtml'];
  if (typeof exporter !== 'function') throw new Error(fmt === 'tex' ? 'LaTeX' : 'HTML');
  if (fmt === 'tex') {
    await exporter(tab, text, path);
    return;
  }
  const html = await exporter(tab, text);
  await invoke('write_file_at', { path, content: html });
}

// ---- closing ----

/** Closes a tab, asking first when it has unsaved changes. Resolves true when it closed. */
export async function closeTab(id) {
  const tab = tabById(id);
  if (!tab) return false;
  if (tab.dirty) {
    const answer = await confirmCloseDialog(tab);
    if (answer === 'cancel') return false;
    if (answer === 'save') {
      if (!state.tabs.includes(tab)) return false;
      if (state.activeId !== tab.id) switchTab(tab.id);
      const ok = await saveFile(tab);
      if (!ok || tab.dirty) return false;
    }
  }
  cancelRender();
  const idx = state.tabs.indexOf(tab);
  if (idx < 0) return false;
  const wasActive = tab.id === state.activeId;
  state.tabs.splice(idx, 1);
  if (hasBridge) {
    if (tab.path) releaseIfUnused(tab.path);
    // Only a folder inside the draft base goes: a damaged session record may name anything.
    else if (tab.imgDir) quiet(callHook('removeDraftImages', tab.imgDir));
  }
  if (wasActive) {
    if (!state.tabs.length) {
      state.activeId = null;
      loadTab(null);
    } else {
      const next = state.tabs[Math.min(idx, state.tabs.length - 1)];
      state.activeId = next.id;
      loadTab(next);
    }
  }
  renderTabs();
  callHook('saveDraft');
  callHook('navPrune');
  return true;
}

/** Closes the active tab. */
export function closeFile() {
  const tab = activeTab();
  return tab ? closeTab(tab.id) : Promise.resolve(false);
}

/**
 * Publishes the tab operations to the page's hook table; every change of
 * the text schedules the session write (debounced, so a second schedule from
 * the render scheduler costs nothing).
 */
export function initTabs() {
  Object.assign(hooks, {
    createTab, switchTab, loadTab, renderTabs, restoreEditorScroll, markDirty, newFile, openFile, openPath, readBrowser,
    closeTab, closeFile, saveFile, saveAs, saveAsMarkdown, saveAsHtml, confirmCloseDialog,
    confirmOverwriteDialog, recordMtime, focusFile, loadText, isLoadingText,
  });
  editor.addEventListener('input', () => callHook('saveDraft'));
  for (const type of ['wheel', 'keydown', 'mousedown', 'touchstart']) {
    cm?.dom.addEventListener(type, userTouchedEditor, { capture: true, passive: true });
  }
}

// The window's action dispatch: native menu ids, keyboard shortcuts, zoom
// keys, the toolbar's file buttons, Escape for the small pop-ups, and the
// listeners for the native events addressed to this window.
import { T, hasBridge } from '../shell/bridge.js';
import { callHook, hooks, state } from '../shell/state.js';
import { $, shortcutLetter } from '../shell/helpers.js';
import { setViewMode, toggleSync, toggleTheme } from '../shell/view.js';
import { adoptLang, setLang } from '../i18n/i18n.js';
import { closeColorPop, runMd } from '../editor/commands.js';
import { navBack, navFwd } from '../editor/nav.js';

const FORMAT_IDS = ['bold', 'italic', 'code', 'link', 'h1', 'h2', 'h3', 'quote', 'ul', 'ol',
  'task', 'formula', 'image', 'table', 'hr'];

/** Closes this window as the user would: a close request, which the close guard may stop. */
export function closeWindow() {
  if (T && typeof T.close === 'function') {
    Promise.resolve(T.close()).catch(() => {});
  } else {
    globalThis.close?.();
  }
}

// Menu id -> action. Subsystems that this page lacks are reached through
// callHook and so do nothing.
const MENU_ACTIONS = {
  new: () => callHook('newFile'),
  open: () => callHook('openFile'),
  'open-folder': () => callHook('menuOpenFolder'),
  'close-file': () => callHook('closeFile'),
  save: () => callHook('saveFile'),
  'save-as': () => callHook('saveAs'),
  'convert-md': () => callHook('convertToMd'),
  'convert-html': () => callHook('convertToHtml'),
  close: closeWindow,
  help: () => callHook('openHelp'),
  find: () => callHook('openSearch', false),
  replace: () => callHook('openSearch', true),
  'toggle-theme': () => toggleTheme(),
  'sync-scroll': () => toggleSync(),
  'load-bib': () => callHook('loadBib'),
  'clear-bib': () => callHook('unloadBib'),
  'cite-example': () => callHook('openCiteExample'),
  'mermaid-example': () => callHook('openMermaidExample'),
  'wiki-example': () => callHook('openWikiExample'),
  'nubo-example': () => callHook('openNuboExample'),
  'view-split': () => setViewMode('split'),
  'view-editor': () => setViewMode('editor'),
  'view-preview': () => setViewMode('preview'),
  'toggle-sidebar': () => callHook('toggleWorkspace'),
  'close-workspace': () => callHook('closeWorkspace'),
};
for (const id of FORMAT_IDS) MENU_ACTIONS[id] = () => runMd(id);

/** The menu ids this dispatch knows (the language items aside). */
export const MENU_IDS = Object.freeze(Object.keys(MENU_ACTIONS));

const LANG_PREFIX = 'lang-';

/** Runs the action of menu id `id`; unknown ids and non-strings do nothing. */
export function handleMenu(id) {
  if (typeof id !== 'string') return;
  if (id.startsWith(LANG_PREFIX)) {
    setLang(id.slice(LANG_PREFIX.length));
    return;
  }
  if (Object.hasOwn(MENU_ACTIONS, id)) MENU_ACTIONS[id]();
}

// ---- Keyboard ----

/** Ctrl or Cmd with a letter -> menu id. */
export const SHORTCUT_TO_MENU = Object.freeze({
  n: 'new', o: 'open', w: 'close-file', s: 'save', b: 'bold',
  i: 'italic', e: 'code', k: 'link', f: 'find', h: 'replace',
});
// The only shortcuts that take Shift; with Shift every other letter is left
// alone (Ctrl+Shift+B is the sidebar's native accelerator, not bold).
const SHIFT_SHORTCUT_TO_MENU = Object.freeze({ w: 'close', s: 'save-as' });

/** The menu id that key event `ev` stands for, or null. */
export function shortcutMenuId(ev) {
  // Alt is left out so that Ctrl+Alt (AltGr on some layouts) never fires a command.
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey) return null;
  const letter = shortcutLetter(ev);
  if (!letter) return null;
  const table = ev.shiftKey ? SHIFT_SHORTCUT_TO_MENU : SHORTCUT_TO_MENU;
  return Object.hasOwn(table, letter) ? table[letter] : null;
}

/** The window-wide menu shortcuts (only with the bridge: without it the editor's fallback serves). */
export function onShortcutKey(ev) {
  if (!hasBridge) return;
  const id = shortcutMenuId(ev);
  if (!id) return;
  ev.preventDefault();
  handleMenu(id);
}

// The pane the zoom keys act on: where the mouse was last pressed.
export let zoomTarget = 'editor';

const ZOOM_KEYS = {
  Equal: 'in', NumpadAdd: 'in', Minus: 'out', NumpadSubtract: 'out', Digit0: 'reset', Numpad0: 'reset',
};
const ZOOM_BUTTONS = {
  viewer: { in: 'mv-in', out: 'mv-out', reset: 'mv-reset' },
  preview: { in: 'pz-in', out: 'pz-out', reset: 'pz-lvl' },
  editor: { in: 'ez-in', out: 'ez-out', reset: 'ez-lvl' },
};

/** Ctrl/Cmd with = - 0 (physical keys): zoom the diagram viewer, or the pane last pressed. */
export function onZoomKey(ev) {
  if (!(ev.ctrlKey || ev.metaKey)) return;
  const step = Object.hasOwn(ZOOM_KEYS, ev.code) ? ZOOM_KEYS[ev.code] : null;
  if (!step) return;
  ev.preventDefault();
  const viewer = $('mermaid-viewer');
  const where = viewer && !viewer.hasAttribute('hidden') ? 'viewer'
    : zoomTarget === 'preview' ? 'preview' : 'editor';
  $(ZOOM_BUTTONS[where][step])?.click();
}

/** Alt+Left / Alt+Right walk the navigation history; Ctrl+Shift+B toggles the sidebar without the bridge. */
export function onNavKey(ev) {
  if (ev.altKey && !ev.shiftKey && !ev.ctrlKey && !ev.metaKey) {
    if (ev.key === 'ArrowLeft') {
      ev.preventDefault();
      navBack();
    } else if (ev.key === 'ArrowRight') {
      ev.preventDefault();
      navFwd();
    }
    return;
  }
  if ((ev.ctrlKey || ev.metaKey) && ev.shiftKey && !ev.altKey && !hasBridge
      && shortcutLetter(ev) === 'b') {
    ev.preventDefault();
    callHook('toggleWorkspace');
  }
}

function hide(id) {
  $(id)?.setAttribute('hidden', '');
}

/** Escape, whatever has focus: closes the bibliography pop-up, the colour palette and the citation picker. */
export function onEscapeKey(ev) {
  if (ev.key !== 'Escape') return;
  if (hooks.closeBibPop) callHook('closeBibPop');
  else hide('bib-pop');
  closeColorPop();
  if (hooks.closeCiteJump) callHook('closeCiteJump');
  else hide('cite-jump-mask');
}

// ---- Toolbar ----

// The file group's buttons run the menu items of the same ids; Save passes
// no argument, so the click event is never taken for the tab to save.
const TOOLBAR_ACTS = new Set(['new', 'open', 'close-file', 'save', 'save-as']);

/** Binds the toolbar's file buttons. */
export function initToolbar() {
  for (const btn of document.querySelectorAll('[data-act]')) {
    const act = btn.dataset.act;
    if (TOOLBAR_ACTS.has(act)) btn.addEventListener('click', () => handleMenu(act));
  }
}

// ---- Native events ----

function onMenuAction({ payload }) {
  handleMenu(payload);
}

function onFileDrop({ payload }) {
  if (!Array.isArray(payload)) return;
  const paths = payload.filter((p) => typeof p === 'string' && p !== '');
  if (paths.length > 0) callHook('handleDropPaths', paths);
}

function onFocusFile({ payload }) {
  // A draft's path is empty: an empty payload must not raise it.
  if (typeof payload !== 'string' || payload === '') return;
  const tab = state.tabs.find((t) => t.path === payload);
  if (tab) callHook('switchTab', tab.id);
}

function onLangChanged({ payload }) {
  if (typeof payload !== 'string') return;
  // Unknown codes become Chinese; the choice is stored and applied.
  adoptLang(payload);
  callHook('initMermaid');
  callHook('scheduleRender');
  // No change_language here: the native side has already switched.
}

/** Wraps a listener so that one bad event never breaks the bridge's dispatch. */
function guarded(name, fn) {
  return (ev) => {
    try {
      fn(ev ?? {});
    } catch (err) {
      console.error(`${name} listener failed:`, err);
    }
  };
}

/** Installs the listeners for this window's native events, in order; none without the bridge. */
export function initEventListeners() {
  if (!T || typeof T.listen !== 'function') return;
  T.listen('menu-action', guarded('menu-action', onMenuAction));
  T.listen('file-drop', guarded('file-drop', onFileDrop));
  T.listen('focus-file', guarded('focus-file', onFocusFile));
  const label = state.winLabel;
  if (!label.startsWith('mermaid-') && !label.startsWith('ai-panel-')) callHook('installCloseGuard');
  T.listen('lang-changed', guarded('lang-changed', onLangChanged));
}

/** Binds the document-wide keys, the zoom target, the toolbar and the native events. */
export function initActions() {
  document.addEventListener('keydown', onShortcutKey);
  document.addEventListener('keydown', onZoomKey);
  document.addEventListener('keydown', onNavKey);
  document.addEventListener('keydown', onEscapeKey);
  // A press, not focus: a click in the preview moves the focus to the editor.
  $('pane-editor')?.addEventListener('mousedown', () => { zoomTarget = 'editor'; }, true);
  $('pane-preview')?.addEventListener('mousedown', () => { zoomTarget = 'preview'; }, true);
  initToolbar();
  initEventListeners();
  hooks.handleMenu = handleMenu;
}

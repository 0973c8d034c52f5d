// The shell's own controls: view modes, theme and sync switches, the split
// gutter, the per-pane font zoom, the window title and link handling.
import { T, hasBridge } from './bridge.js';
import { $, keepPageIds, tr } from './helpers.js';
import { activeTab, callHook, hooks, state } from './state.js';

// ---- View modes ----------------------------------------------------------------

export const VIEW_MODES = ['split', 'editor', 'preview'];
const VIEW_LABEL_KEYS = { split: 'split', editor: 'editorOnly', preview: 'previewOnly' };

/** The mode after this one on the view-mode button: split → editor → preview → split. */
export function nextViewMode(mode) {
  const i = VIEW_MODES.indexOf(mode);
  return VIEW_MODES[(i + 1) % VIEW_MODES.length];
}

/** Shows "split", "editor" or "preview". */
export function setViewMode(mode) {
  if (!VIEW_MODES.includes(mode)) return;
  // A render cancelled here is made up for below when the preview shows.
  const hadPending = state.renderTimer != null;
  clearTimeout(state.renderTimer);
  state.renderTimer = null;
  const wasEditor = state.curViewMode === 'editor';
  state.curViewMode = mode;
  const main = state.main || $('main');
  if (main) {
    main.classList.remove('view-split', 'view-editor', 'view-preview');
    main.classList.add('view-' + mode);
  }
  applyGridColumns();
  refreshViewLabel();
  if (mode !== 'editor' && (hadPending || (wasEditor && callHook('previewDirty')))) callHook('render');
}

/**
 * Writes the theme button's label; its leading symbol goes into a span of
 * its own, set in the emoji fonts, so the label's script does not send the
 * engine through every script font to find a glyph for it.
 */
export function setThemeLabel(btn, label) {
  const m = /^([^\p{L}\p{N}\s]+)(\s.*)$/su.exec(label);
  if (!m) {
    btn.textContent = label;
    return;
  }
  const sym = btn.ownerDocument.createElement('span');
  sym.className = 'sym';
  sym.textContent = m[1];
  btn.replaceChildren(sym, m[2]);
}

/** The view-mode button's text for the current mode. */
export function refreshViewLabel() {
  const btn = $('view-mode');
  if (btn) btn.textContent = tr(VIEW_LABEL_KEYS[state.curViewMode] || 'split');
}

// ---- Theme and sync ----------------------------------------------------------------

const THEME_BG = { dark: '#0d1117', light: '#ffffff' };

function refreshShellLabels() {
  if (typeof hooks.refreshDynamicLabels === 'function') {
    hooks.refreshDynamicLabels();
    return;
  }
  const btn = $('theme-btn');
  if (btn) setThemeLabel(btn, tr(document.documentElement.classList.contains('dark') ? 'themeLight' : 'themeDark'));
  refreshViewLabel();
}

/**
 * Tells the shell the page's theme, so that this window and those of later
 * runs show its background before their pages paint.
 */
export function tellShellTheme(dark) {
  const nubo = globalThis.window?.__NUBO__;
  if (nubo && typeof nubo.setTheme === 'function') nubo.setTheme(dark).catch(() => {});
}

/** Switches between the light and the dark theme and remembers the choice. */
export function toggleTheme() {
  const root = document.documentElement;
  const dark = root.classList.toggle('dark');
  const theme = dark ? 'dark' : 'light';
  root.style.backgroundColor = THEME_BG[theme];
  try {
    localStorage.setItem('md-theme', theme);
  } catch { /* no storage */ }
  tellShellTheme(dark);
  refreshShellLabels();
  // Diagrams keep the colours they were drawn with.
  callHook('initMermaid');
  callHook('scheduleRender');
}

/** Turns scroll synchronisation on or off (not remembered). */
export function toggleSync() {
  state.syncScroll = !state.syncScroll;
  refreshShellLabels();
}

// ---- Split gutter ---------------------------------------------------------------------

export const GUTTER_MIN = 15;
export const GUTTER_MAX = 85;

/**
 * The editor's share of the grid, in percent, for a pointer at clientX:
 * measured from the grid's start edge (the right one in right-to-left
 * layout), clamped to 15 … 85.
 */
export function gutterPercent(clientX, rect, rtl = false) {
  if (!(rect.width > 0)) return 50;
  const fromStart = rtl ? rect.right - clientX : clientX - rect.left;
  const p = (fromStart / rect.width) * 100;
  return Math.min(Math.max(p, GUTTER_MIN), GUTTER_MAX);
}

/** The grid's column template for an editor share in percent. */
export function splitColumns(percent) {
  return `${percent}fr 5px ${100 - percent}fr`;
}

// The dragged ratio holds in split view only; the single-pane views keep their classes.
function applyGridColumns() {
  const main = state.main || $('main');
  if (!main) return;
  main.style.gridTemplateColumns = state.curViewMode === 'split' && state.splitRatio != null
    ? splitColumns(state.splitRatio) : '';
}

function initGutter() {
  const gutter = $('gutter');
  const main = state.main || $('main');
  if (!gutter || !main) return;
  const body = document.body;
  const move = (e) => {
    const rtl = getComputedStyle(main).direction === 'rtl';
    state.splitRatio = gutterPercent(e.clientX, main.getBoundingClientRect(), rtl);
    applyGridColumns();
  };
  const up = () => {
    gutter.classList.remove('dragging');
    body.style.cursor = '';
    body.style.userSelect = '';
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
  };
  gutter.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    gutter.classList.add('dragging');
    body.style.cursor = 'col-resize';
    body.style.userSelect = 'none';
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  });
}

// ---- Font zoom ---------------------------------------------------------------------------

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2.5;
export const ZOOM_STEP = 0.1;
export const EDITOR_BASE_PX = 14;
export const PREVIEW_BASE_PX = 16;
export const EDITOR_ZOOM_KEY = 'md-editor-zoom';
export const PREVIEW_ZOOM_KEY = 'md-preview-zoom';

/** A factor kept within 0.5 … 2.5. */
export function clampZoom(f) {
  return Math.min(Math.max(f, ZOOM_MIN), ZOOM_MAX);
}

/** The factor one step in (dir 1) or out (dir −1), on exact hundredths. */
export function stepZoom(f, dir) {
  return clampZoom(Math.round((f + dir * ZOOM_STEP) * 100) / 100);
}

/** A stored factor: 1 when missing, unreadable or 0, else clamped. */
export function parseZoom(text) {
  const n = parseFloat(text);
  return Number.isNaN(n) || n === 0 ? 1 : clampZoom(n);
}

/** The level label of a factor, e.g. "110%". */
export function zoomLabel(f) {
  return Math.round(f * 100) + '%';
}

function store(key, value) {
  try {
    localStorage.setItem(key, String(value));
  } catch { /* no storage */ }
}

function load(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Applies the editor's font factor, re-measures its lines and stores it.
 * With `measure` false the measuring is left to the next render, which
 * measures a font it has not measured yet (start-up: no forced layout
 * before the first frame).
 */
export function applyEditorZoom(f, measure = true) {
  state.editorZoom = clampZoom(f);
  const el = callHook('editorElement') || $('editor');
  if (el) el.style.fontSize = EDITOR_BASE_PX * state.editorZoom + 'px';
  const lvl = $('ez-lvl');
  if (lvl) lvl.textContent = zoomLabel(state.editorZoom);
  if (measure) {
    callHook('measureEditorFont');
    callHook('computeEditorMap');
  } else {
    callHook('forgetEditorFont');
  }
  store(EDITOR_ZOOM_KEY, state.editorZoom);
}

/** Applies the preview's font factor, re-measures its blocks and stores it. */
export function applyPreviewZoom(f, measure = true) {
  state.previewZoom = clampZoom(f);
  const el = state.preview || $('preview');
  if (el) el.style.fontSize = PREVIEW_BASE_PX * state.previewZoom + 'px';
  const lvl = $('pz-lvl');
  if (lvl) lvl.textContent = zoomLabel(state.previewZoom);
  if (measure) {
    callHook('buildPreviewBlockY');
    if (callHook('isVirtualized')) callHook('scheduleRenderVisible');
  }
  store(PREVIEW_ZOOM_KEY, state.previewZoom);
}

/**
 * Applies the stored zoom factors of both panes, before anything is
 * rendered: the first render measures both.
 */
export function initFontZoom() {
  applyEditorZoom(parseZoom(load(EDITOR_ZOOM_KEY)), false);
  applyPreviewZoom(parseZoom(load(PREVIEW_ZOOM_KEY)), false);
}

function initZoomControls() {
  const bind = (id, fn) => $(id)?.addEventListener('click', fn);
  bind('ez-in', () => applyEditorZoom(stepZoom(state.editorZoom, 1)));
  bind('ez-out', () => applyEditorZoom(stepZoom(state.editorZoom, -1)));
  bind('ez-lvl', () => applyEditorZoom(1));
  bind('pz-in', () => applyPreviewZoom(stepZoom(state.previewZoom, 1)));
  bind('pz-out', () => applyPreviewZoom(stepZoom(state.previewZoom, -1)));
  bind('pz-lvl', () => applyPreviewZoom(1));
}

// ---- Window title -------------------------------------------------------------------

/** Names the active tab (the "untitled" text when empty), titles the window, redraws the tabs. */
export function setFileName(name) {
  const shown = name || tr('untitled');
  const tab = activeTab();
  if (tab) tab.name = shown;
  document.title = shown + ' — Nubo';
  callHook('renderTabs');
}

// ---- Links -------------------------------------------------------------------------------

/**
 * What a click on a link does: "open" (http, https and mailto go to the
 * system's handler), "stay" (a same-page "#…" anchor) or "prevent" (anything
 * else would navigate the window away from the user's documents).
 */
export function linkAction(href) {
  const raw = String(href ?? '').trim();
  if (raw.startsWith('#')) return 'stay';
  if (/^(https?:\/\/|mailto:)/i.test(raw)) return 'open';
  return 'prevent';
}

function openExternal(url) {
  if (hasBridge) {
    if (typeof T?.openUrl !== 'function') return;
    try {
      Promise.resolve(T.openUrl(url)).catch(() => {});
    } catch { /* the opener failing shows nothing */ }
    return;
  }
  // In a plain browser: a new tab, never this one.
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** The document's click listener for links; handlers that ran first and prevented win. */
export function onLinkClick(e) {
  if (e.defaultPrevented) return;
  const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
  if (!a) return;
  const raw = a.getAttribute('href');
  const act = linkAction(raw);
  if (act === 'stay') return;
  e.preventDefault();
  if (act !== 'open') return;
  let url = raw.trim();
  try {
    url = new URL(url).href;
  } catch { /* keep the text as written */ }
  openExternal(url);
}

// ---- Wiring ---------------------------------------------------------------------------------

/** Keeps the elements that most modules address: the preview, the main grid, the file input. */
export function keepPageElements() {
  keepPageIds();
  state.preview = $('preview');
  state.main = $('main');
  state.fileInput = $('file-input');
}

/** Binds the view-mode and theme buttons, the gutter, the zoom controls and link clicks. */
export function initView() {
  $('view-mode')?.addEventListener('click', () => setViewMode(nextViewMode(state.curViewMode)));
  $('theme-btn')?.addEventListener('click', () => toggleTheme());
  initGutter();
  initZoomControls();
  document.addEventListener('click', onLinkClick);
  refreshShellLabels();
}

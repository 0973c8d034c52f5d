// Per-window start-up: what this window is for (viewer, AI panel, one queued
// file, or the editor with the last session), and the close guard that asks
// about unsaved tabs before an editor window closes.
import createDOMPurify from 'dompurify';
import { T, hasBridge, invoke } from '../shell/bridge.js';
import { state, activeTab, callHook, hooks } from '../shell/state.js';
import { $ } from '../shell/helpers.js';
import { initFontZoom, tellShellTheme } from '../shell/view.js';
import { applyLang, curLang, loadStoredLang } from '../i18n/i18n.js';
import { editor } from '../editor/editor.js';
import { confirmCloseDialog, loadText, openPath, renderTabs, restoreEditorScroll, saveFile, switchTab } from '../editor/tabs.js';
import { installSessionFlush, restoreSession, saveDraft, session, writeDraftNow } from './session.js';

// How long the session stays as written at a confirmed close.
const FINAL_WRITE_HOLD_MS = 5000;

// Neighbours reached through the page's hook table (each may be absent):
// initMermaid,
// initWorkspaceUi, restoreWorkspace, markEdProg, renderAfterPaint,
// renderIfFormulasLate, updateCursor,
// resetUndo, openViewer, mermaidI18n.

const SECOND_RENDER_MS = 400;
const VIEWER_BUTTONS = [
  ['mv-in', 'zoomIn'],
  ['mv-out', 'zoomOut'],
  ['mv-reset', 'reset'],
  ['mv-center', 'center'],
  ['mv-fullscreen', 'fullscreen'],
  ['mv-close', 'close'],
];

// A command at start-up: a failure counts as no reply.
async function ask(cmd, args) {
  if (!hasBridge) return null;
  try {
    return (await invoke(cmd, args)) ?? null;
  } catch {
    return null;
  }
}

function quietly(fn) {
  try {
    return fn();
  } catch {
    return undefined;
  }
}

function readLocal(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The stored theme, else the system's preference; "dark" puts the class on the root. */
export function applyStoredTheme() {
  let theme = readLocal('md-theme');
  if (!theme) theme = quietly(() => matchMedia('(prefers-color-scheme: dark)').matches) ? 'dark' : 'light';
  document.documentElement.classList.toggle('dark', theme === 'dark');
  tellShellTheme(theme === 'dark');
  return theme;
}

/** Cleans viewer markup: SVG and HTML kept (diagram labels in foreignObject), scripts and handlers gone. */
export function sanitizeViewerContent(html) {
  const purify = quietly(() => createDOMPurify(globalThis.window));
  // This window may call every command: without the sanitiser nothing is shown.
  if (!purify || typeof purify.sanitize !== 'function' || !purify.isSupported) return '';
  // foreignObject holds the HTML of diagram labels: it must be an HTML
  // integration point, or the sanitiser empties it.
  return purify.sanitize(html, {
    USE_PROFILES: { svg: true, html: true },
    ADD_TAGS: ['foreignObject'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
  });
}

/** Turns the page into a viewer of one diagram or image (nothing shown for empty content). */
export function initViewerWindow(contentHtml) {
  state.isViewerWindow = true;
  document.documentElement.classList.add('mv-win');
  const texts = callHook('mermaidI18n') || {};
  for (const [id, key] of VIEWER_BUTTONS) {
    const el = $(id);
    if (el && texts[key]) el.title = texts[key];
  }
  const hint = $('mv-hint');
  if (hint && texts.hint) hint.textContent = texts.hint;
  const clean = sanitizeViewerContent(String(contentHtml ?? '').trim());
  const box = document.createElement('div');
  box.innerHTML = clean;
  const el = box.firstElementChild;
  if (el) callHook('openViewer', el);
}

/**
 * The start-up routine. Resolves the window's role: "viewer", "ai-panel",
 * "document" (a queued file) or "editor" (the session).
 */
export async function init() {
  applyStoredTheme();
  quietly(loadStoredLang);
  installCloseGuard();
  installSessionFlush();
  state.appIconPath = String((await ask('app_icon_path')) ?? '');
  ask('app_version').then((v) => {
    if (typeof v === 'string' && v) state.appVersion = v;
  });
  const label = state.winLabel || 'main';
  const content = await ask('take_viewer_content');
  if (typeof content === 'string' && content) {
    initViewerWindow(content);
    return 'viewer';
  }
  // A viewer whose content was already taken shows an empty viewer, never
  // an editor that nothing would guard.
  if (label.startsWith('mermaid-')) {
    initViewerWindow('');
    return 'viewer';
  }
  if (label.startsWith('ai-panel-')) {
    quietly(applyLang);
    return 'ai-panel';
  }
  let role = 'editor';
  const file = await ask('take_window_file');
  if (typeof file === 'string' && file) {
    state.isFileWindow = true;
    role = 'document';
    await openPath(file);
  } else {
    await restoreSession();
  }
  const tab = activeTab();
  // A queued file is in the editor already (openPath loaded it); loading it
  // again would move a caret the user may have placed meanwhile.
  if (tab && role === 'editor') {
    loadText(tab.content);
    if (tab.selStart || tab.selEnd) editor.setSelectionRange(tab.selStart, tab.selEnd);
    callHook('resetUndo');
    document.title = tab.name + ' — Nubo';
  }
  quietly(applyLang);
  initFontZoom();
  quietly(() => callHook('initMermaid'));
  quietly(() => callHook('initWorkspaceUi'));
  Promise.resolve(quietly(() => callHook('restoreWorkspace'))).catch(() => {});
  if (tab && tab.scrollTop) {
    // Through the scroll synchronisation when it is there, so it reads as a programmatic scroll.
    const mark = typeof hooks.markEdProg === 'function' ? hooks.markEdProg : (fn) => fn();
    restoreEditorScroll(tab, (y) => mark(() => {
      editor.scrollTop = y;
    }));
  }
  renderTabs();
  // The native menus follow the stored language.
  if (hasBridge && curLang !== 'zh') invoke('change_language', { lang: curLang }).catch(() => {});
  callHook('renderAfterPaint');
  callHook('updateCursor');
  setTimeout(() => callHook('renderIfFormulasLate'), SECOND_RENDER_MS);
  return role;
}

// ---- the close guard ----

let guardedBridge = null;

/** Registers the close guard in editor and document windows (once per bridge). */
export function installCloseGuard() {
  const label = state.winLabel || 'main';
  if (guardedBridge === T || label.startsWith('mermaid-') || label.startsWith('ai-panel-')) return false;
  if (!T || typeof T.listen !== 'function' || typeof T.onCloseRequested !== 'function') return false;
  T.onCloseRequested(onCloseRequested);
  guardedBridge = T;
  return true;
}

/** Publishes the start-up pieces that other modules call. */
export function initStartupHooks() {
  Object.assign(hooks, { installCloseGuard, initViewerWindow, sanitizeViewerContent, writeDraftNow, saveDraft });
}

async function setPanelsOnTop(onTop) {
  try {
    await invoke('set_ai_panels_on_top', { onTop });
  } catch (e) {
    if (!onTop) console.warn('set_ai_panels_on_top failed:', e);
  }
}

/**
 * A close request: passes when nothing is unsaved; otherwise asks about each
 * dirty tab in turn and closes only when every answer let it.
 */
export async function onCloseRequested(ev) {
  const label = state.winLabel || 'main';
  if (state.isViewerWindow || label.startsWith('mermaid-') || session.windowCloseConfirmed) return;
  if (!state.tabs.some((tab) => tab.dirty)) return;
  if (!ev || typeof ev.preventDefault !== 'function') return;
  ev.preventDefault();
  await setPanelsOnTop(false);
  try {
    for (const tab of state.tabs.filter((x) => x.dirty)) {
      // The list may have changed while a prompt was open.
      if (!state.tabs.includes(tab) || !tab.dirty) continue;
      if (state.activeId !== tab.id) switchTab(tab.id);
      const answer = await confirmCloseDialog(tab);
      if (answer === 'save') {
        const ok = await saveFile(tab);
        if (!ok || tab.dirty) return;
      } else if (answer !== 'discard') {
        return;
      }
    }
    session.windowCloseConfirmed = true;
    writeDraftNow();
    session.finalWritten = true;
    // Still here a while later: the close did not happen, keep writing.
    setTimeout(() => { session.finalWritten = false; }, FINAL_WRITE_HOLD_MS);
    // Closed again once this request has been turned down, so the shell
    // sees a new request, which now passes.
    setTimeout(() => {
      Promise.resolve()
        .then(() => T.close())
        .catch(() => {});
    }, 0);
  } finally {
    setPanelsOnTop(true);
  }
}

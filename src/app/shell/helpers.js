// Small helpers that every page module uses.
import { hooks } from './state.js';

/** How long a toast stays, in ms. */
export const TOAST_MS = 1800;

// The page's own elements by id, kept from the skeleton at start-up (per
// document): a rendered document may hold elements with the same ids, and a
// prompt must never open in one of them.
const pageElements = new WeakMap();

/** Keeps a reference to every element with an id that the page has now. */
export function keepPageIds(doc = document) {
  const ids = new Map();
  for (const el of doc.querySelectorAll('[id]')) if (!ids.has(el.id)) ids.set(el.id, el);
  pageElements.set(doc, ids);
  return ids;
}

// Inside the rendered document: not one of the page's own elements.
function inDocument(el, ids) {
  const preview = ids.get('preview');
  return (preview && preview !== el && preview.contains(el)) || !!el.closest('.mermaid-wrap');
}

/**
 * The page's own element with that id, or null: the one kept at start-up
 * while it is in the page, else one the page made later, never an element of
 * a rendered document.
 */
export function $(id) {
  const doc = document;
  const ids = pageElements.get(doc) ?? keepPageIds(doc);
  const kept = ids.get(id);
  if (kept?.isConnected) return kept;
  let found = doc.getElementById(id);
  if (found && inDocument(found, ids)) {
    found = [...doc.querySelectorAll('[id]')].find((el) => el.id === id && !inDocument(el, ids)) ?? null;
  }
  if (found) ids.set(id, found);
  return found;
}

let toastTimer = null;

/** Shows a message in the toast; a new one replaces it and restarts the time. */
export function toast(msg) {
  const el = $('toast');
  if (!el) return;
  el.textContent = String(msg ?? '');
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    el.classList.remove('show');
  }, TOAST_MS);
}

/** The part of a path after its last "/" or "\", or the whole path. */
export function baseName(path) {
  const s = String(path ?? '');
  return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

/** The part of a path before its last "/" or "\", or "". */
export function dirOf(path) {
  const s = String(path ?? '');
  const i = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  return i < 0 ? '' : s.slice(0, i);
}

/** A window label safe for folder names: A-Z a-z 0-9 _ - kept, the rest "_"; empty gives "main". */
export function cleanLabel(label) {
  if (typeof label !== 'string') return 'main';
  const s = label.replace(/[^A-Za-z0-9_-]/g, '_');
  return s || 'main';
}

/** The window label from the bridge object, "main" without one or on any failure. */
export function winLabelOf(bridge) {
  try {
    return bridge ? cleanLabel(bridge.label) : 'main';
  } catch {
    return 'main';
  }
}

/**
 * The letter of a shortcut key in small letters: the typed character when it
 * is an ASCII letter, else the physical key, so that shortcuts work under
 * Cyrillic, Arabic, Devanagari, Hangul and other layouts. Null for any other key.
 */
export function shortcutLetter(ev) {
  const key = typeof ev.key === 'string' ? ev.key : '';
  if (/^[A-Za-z]$/.test(key)) return key.toLowerCase();
  const code = typeof ev.code === 'string' ? ev.code : '';
  const m = /^Key([A-Z])$/.exec(code);
  return m ? m[1].toLowerCase() : null;
}

/** The string-table text of a key; the Chinese table or the key itself until the table module is up. */
export function tr(key) {
  if (typeof hooks.t === 'function') return hooks.t(key);
  const zh = globalThis.I18N?.zh;
  return zh && Object.hasOwn(zh, key) ? zh[key] : key;
}

const FATAL_HTML = '<b>Nubo 编辑器核心加载失败</b><br><br>CodeMirror (<code>vendor/codemirror</code>) 未加载 —— 安装包不完整（app 与 vendor/codemirror 版本不匹配）。<br>请重新下载安装包，或将此截图反馈给开发者。';

/** Covers the window with the start-up failure box (reusing an existing one). */
export function showStartupFatal(doc = document) {
  let box = doc.getElementById('startup-fatal');
  if (!box) {
    box = doc.createElement('div');
    box.id = 'startup-fatal';
    (doc.body || doc.documentElement).appendChild(box);
  }
  // Inline too, so the box shows even when the style sheet is what broke.
  box.style.cssText = 'position:fixed;inset:0;z-index:2147483647;padding:32px;background:#fff5f5;color:#9b1c1c;font-size:15px;text-align:center';
  box.innerHTML = FATAL_HTML;
  return box;
}

/**
 * The key under which this window compares file paths: separators collapsed,
 * "." and ".." resolved, so one file under two spellings is one tab.
 */
export function pathKey(path) {
  const s = String(path ?? '');
  if (!s) return '';
  const abs = s.startsWith('/');
  const out = [];
  for (const part of s.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (out.length && out[out.length - 1] !== '..') out.pop();
      else if (!abs) out.push('..');
      continue;
    }
    out.push(part);
  }
  return (abs ? '/' : '') + out.join('/');
}

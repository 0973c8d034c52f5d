// Interface language: the string table lookup `t`, the side tables' lookups,
// and the language switch that rewrites the page's texts in place.
//
// Markup contract: an element names its texts by string key and `applyLang`
// fills them on every switch:
//   data-i18n        the element's text (replaces whatever it held)
//   data-i18n-title  its tooltip (title)
//   data-i18n-ph     its placeholder
// e.g. <button data-act="save" data-i18n="save" data-i18n-title="save">.
// Controls whose text also depends on state (theme button, view-mode button,
// zoom and viewer tooltips, colour button) are relabelled by
// `refreshDynamicLabels` instead.
import { hasBridge, invoke } from '../shell/bridge.js';
import { activeTab, callHook, hooks as shellHooks } from '../shell/state.js';
import { refreshViewLabel, setFileName, setThemeLabel } from '../shell/view.js';
import { COLOR_I18N, IMG_I18N, MERMAID_I18N, ZOOM_I18N } from './side-tables.js';

/** The interface languages, in table order; "zh" is default and fallback. */
export const LANGS = ['zh', 'en', 'fr', 'de', 'ru', 'it', 'ja', 'ko', 'es', 'pt', 'ar', 'hi', 'pa', 'vi', 'id', 'ur', 'mn'];
export const RTL_LANGS = new Set(['ar', 'ur']);
/** Local-storage key of the chosen language, shared by all windows. */
export const LANG_KEY = 'md-lang';
const FALLBACK = 'zh';
const SIDE_FALLBACK = 'en';

/** The current interface language code. */
export let curLang = FALLBACK;

/** The string table placed on the window by the page's data script ({lang: {key: text}}). */
export function i18nTable() {
  const table = globalThis.I18N;
  return table && typeof table === 'object' ? table : {};
}

function ownText(record, key) {
  if (!record || typeof record !== 'object' || !Object.hasOwn(record, key)) return undefined;
  const v = record[key];
  return typeof v === 'string' ? v : undefined;
}

/**
 * The text of `key` in the current language; else the Chinese text; else the
 * key itself. A text that is present but empty stays empty.
 */
export function t(key) {
  const table = i18nTable();
  return ownText(table[curLang], key) ?? ownText(table[FALLBACK], key) ?? String(key);
}

/** `code` when the string table has that language, else "zh". */
export function normLang(code) {
  const table = i18nTable();
  if (typeof code !== 'string' || !Object.hasOwn(table, code)) return FALLBACK;
  return table[code] && typeof table[code] === 'object' ? code : FALLBACK;
}

function sideRecord(table) {
  return Object.hasOwn(table, curLang) ? table[curLang] : table[SIDE_FALLBACK];
}

/** Colour button texts of the current language ({color, coloredText}). */
export const colorI18n = () => sideRecord(COLOR_I18N);
/** Viewer texts of the current language. */
export const mermaidI18n = () => sideRecord(MERMAID_I18N);
/** Font zoom tooltips of the current language ({zoomIn, zoomOut, reset}). */
export const zoomI18n = () => sideRecord(ZOOM_I18N);
/** Image folder notice of the current language ({renamed}). */
export const imgI18n = () => sideRecord(IMG_I18N);

/** The help record of the current language, else the English one, else null. */
export function helpI18n() {
  const data = globalThis.HELP_DATA;
  if (!data || typeof data !== 'object') return null;
  const records = data.HELP_STRINGS && typeof data.HELP_STRINGS === 'object' ? data.HELP_STRINGS : data;
  return (Object.hasOwn(records, curLang) ? records[curLang] : records[SIDE_FALLBACK]) ?? null;
}

function store(lang) {
  try {
    globalThis.localStorage.setItem(LANG_KEY, lang);
  } catch { /* storage unavailable or full: the choice lasts for this page */ }
}

/**
 * Reads the stored language into `curLang` (start-up). An unknown stored
 * code gives Chinese and is stored as such, so it is not read again.
 */
export function loadStoredLang() {
  let raw = null;
  try {
    raw = globalThis.localStorage.getItem(LANG_KEY);
  } catch { /* no storage: default */ }
  curLang = normLang(raw);
  if (raw !== null && raw !== curLang) store(curLang);
  return curLang;
}

/** Sets `curLang` to `code` (Chinese when unknown) without storing or applying it. */
export function setCurLang(code) {
  curLang = normLang(code);
  return curLang;
}

/**
 * Takes a language announced by another window ("lang-changed"): sets,
 * stores and applies it without telling the native side again.
 */
export function adoptLang(code) {
  setCurLang(code);
  store(curLang);
  applyLang();
  return curLang;
}

/** Switches this window to `code` and brings the native menus and other windows along. */
export function setLang(code) {
  const lang = adoptLang(code);
  if (hasBridge) {
    // The page's language changes whatever the native side answers.
    Promise.resolve()
      .then(() => invoke('change_language', { lang }))
      .catch(() => {});
  }
  callHook('scheduleRender');
  return lang;
}

function each(doc, attr, fn) {
  for (const el of doc.querySelectorAll(`[${attr}]`)) fn(el, t(el.getAttribute(attr)));
}

function setTitle(doc, id, text) {
  const el = doc.getElementById(id);
  if (el) el.title = text;
}

/** Applies `curLang` to the whole page: direction, texts, tooltips, placeholders, title. */
export function applyLang() {
  const doc = globalThis.document;
  const root = doc.documentElement;
  root.lang = curLang;
  root.dir = RTL_LANGS.has(curLang) ? 'rtl' : 'ltr';
  each(doc, 'data-i18n', (el, text) => { el.textContent = text; });
  each(doc, 'data-i18n-title', (el, text) => { el.title = text; });
  each(doc, 'data-i18n-ph', (el, text) => { el.placeholder = text; });
  refreshDynamicLabels();
  const tab = activeTab();
  if (tab) {
    setFileName(tab.name);
  } else {
    // setFileName renames the active tab and redraws the (empty) tab bar;
    // with no tab open only the window title follows the language.
    doc.title = t('untitled') + ' — Nubo';
  }
  callHook('updateStats');
  // The line and column readout is written only on a caret move otherwise.
  callHook('updateCursor');
}

/** Relabels the controls whose texts depend on state as well as on the language. */
export function refreshDynamicLabels() {
  const doc = globalThis.document;
  const themeBtn = doc.getElementById('theme-btn');
  if (themeBtn) setThemeLabel(themeBtn, t(doc.documentElement.classList.contains('dark') ? 'themeLight' : 'themeDark'));

  setTitle(doc, 'color-btn', colorI18n().color);

  const mv = mermaidI18n();
  setTitle(doc, 'mv-in', mv.zoomIn);
  setTitle(doc, 'mv-out', mv.zoomOut);
  setTitle(doc, 'mv-reset', mv.reset);
  setTitle(doc, 'mv-center', mv.center);
  setTitle(doc, 'mv-close', mv.close);
  const fullscreen = doc.getElementById('mermaid-viewer')?.classList.contains('mv-fs');
  setTitle(doc, 'mv-fullscreen', fullscreen ? mv.exitFullscreen : mv.fullscreen);
  const hint = doc.getElementById('mv-hint');
  if (hint) hint.textContent = mv.hint;

  const zoom = zoomI18n();
  for (const pane of ['ez', 'pz']) {
    setTitle(doc, pane + '-in', zoom.zoomIn);
    setTitle(doc, pane + '-out', zoom.zoomOut);
    setTitle(doc, pane + '-lvl', zoom.reset);
  }

  refreshViewLabel();
  callHook('labelAiPop');
}

/**
 * Start-up: publishes the lookups and the switch to the other modules and
 * reads the stored language. `applyLang` then runs once the page is set up.
 */
export function initI18n() {
  Object.assign(shellHooks, {
    t, refreshDynamicLabels, applyLang, setLang, setCurLang,
    colorI18n, mermaidI18n, zoomI18n, imgI18n, helpI18n,
  });
  return loadStoredLang();
}

// Editing commands on the active tab's text: the formatting table MD, the
// text colour palette, the Tab key, and the editor's own events (input,
// key presses and releases, clicks).
import { activeTab, callHook, hooks } from '../shell/state.js';
import { $, shortcutLetter } from '../shell/helpers.js';
import { T, hasBridge } from '../shell/bridge.js';
import { colorI18n } from '../i18n/i18n.js';
import { editor, editorSelectionListeners } from './editor.js';
import { commitUndo, doRedo, doUndo, noteSelection, recordEdit, resetUndo, undoSnapshot } from './undo.js';
import { navOnEdit, navPrune, navPush } from './nav.js';
import { updateCursor, updateStats } from './stats.js';

function editState(ed) {
  return { v: ed.value, s: ed.selectionStart, e: ed.selectionEnd };
}

/** Selects, records the step, focuses and re-renders after a formatting write. */
function finishEdit(ed, before, selStart, selEnd) {
  ed.setSelectionRange(selStart, selEnd);
  commitUndo(before);
  ed.focus();
  callHook('scheduleRender');
}

/**
 * Wraps the selection's core (without its surrounding white space, which
 * inline markers must not touch) in `before` and `after`; an empty core
 * becomes `placeholder`. The inner text ends up selected.
 */
export function wrapSelection(before, after, placeholder) {
  const ed = editor;
  if (!ed) return;
  const snap = editState(ed);
  const { v, s, e } = snap;
  const sel = v.slice(s, e);
  const lead = sel.match(/^\s*/)[0];
  const rest = sel.slice(lead.length);
  const trail = rest.match(/\s*$/)[0];
  const core = rest.slice(0, rest.length - trail.length);
  const inner = core || placeholder;
  const close = after ?? '';
  ed.value = v.slice(0, s) + lead + before + inner + close + trail + v.slice(e);
  const innerStart = s + lead.length + before.length;
  finishEdit(ed, snap, innerStart, innerStart + inner.length);
}

/** Inserts `prefix` at the start of the line holding the selection start. */
export function linePrefix(prefix) {
  const ed = editor;
  if (!ed) return;
  const snap = editState(ed);
  const { v, s } = snap;
  const lineStart = s === 0 ? 0 : v.lastIndexOf('\n', s - 1) + 1;
  ed.value = v.slice(0, lineStart) + prefix + v.slice(lineStart);
  const at = s + prefix.length;
  finishEdit(ed, snap, at, at);
}

/**
 * Inserts `text` at the selection start, on a line of its own, and selects
 * from `selFrom` to `selTo` within it; the selected text stays after it,
 * a blank line apart.
 */
export function insertBlock(text, selFrom, selTo) {
  const ed = editor;
  if (!ed) return;
  const snap = editState(ed);
  const { v, s } = snap;
  const lead = s > 0 && v[s - 1] !== '\n' ? '\n' : '';
  // Text right after the block would join it (a table takes it as a row): a
  // blank line ends the block first.
  const trail = s < v.length && v[s] !== '\n' ? '\n' : '';
  ed.value = v.slice(0, s) + lead + text + trail + v.slice(s);
  const blockStart = s + lead.length;
  finishEdit(ed, snap, blockStart + selFrom, blockStart + selTo);
}

const TABLE_BLOCK = '\n'
  + '| 列1 | 列2 | 列3 |\n'
  + '| --- | --- | --- |\n'
  + '| A | B | C |\n'
  + '| D | E | F |\n';
const FORMULA_BLOCK = '\n$$\nE = mc^2\n$$\n';
// Right after the "E" of the sample formula.
const FORMULA_CURSOR = 5;

/** The formatting commands by key (toolbar data-md, menu ids, shortcuts). */
export const MD = Object.freeze({
  bold: () => wrapSelection('**', '**', '加粗文本'),
  italic: () => wrapSelection('*', '*', '斜体文本'),
  strike: () => wrapSelection('~~', '~~', '删除线'),
  code: () => wrapSelection('`', '`', 'code'),
  h1: () => linePrefix('# '),
  h2: () => linePrefix('## '),
  h3: () => linePrefix('### '),
  quote: () => linePrefix('> '),
  ul: () => linePrefix('- '),
  ol: () => linePrefix('1. '),
  task: () => linePrefix('- [ ] '),
  link: () => wrapSelection('[', '](https://)', '链接文字'),
  image: () => callHook('pickImage'),
  table: () => insertBlock(TABLE_BLOCK, 0, 0),
  formula: () => insertBlock(FORMULA_BLOCK, FORMULA_CURSOR, FORMULA_CURSOR),
  hr: () => insertBlock('\n---\n', 0, 0),
});

/** Runs the formatting command `key`; false when there is no such command. */
export function runMd(key) {
  if (typeof key !== 'string' || !Object.hasOwn(MD, key)) return false;
  // With no tab open the editor is hidden: text written there would be lost.
  if (!activeTab()) return false;
  MD[key]();
  return true;
}

// ---- Text colour ----

export const COLORS = Object.freeze([
  '#e03131', '#f08c00', '#e8a317', '#2f9e44', '#0c8599', '#1971c2',
  '#9c36b5', '#d6336c', '#a0522d', '#868e96', '#1098ad', '#1a1a1a',
]);
const HEX_COLOR = /^#[0-9a-fA-F]{3,8}$/;

/** Wraps the selection in a colour span; anything but "#" and 3-8 hex digits is ignored. */
export function applyColor(color) {
  if (typeof color !== 'string' || !HEX_COLOR.test(color) || !activeTab()) return;
  wrapSelection(`<span style="color: ${color};">`, '</span>', colorI18n().coloredText);
}

function colorPop() {
  return $('color-pop');
}

export function closeColorPop() {
  colorPop()?.setAttribute('hidden', '');
}

function closeBibPop() {
  if (hooks.closeBibPop) callHook('closeBibPop');
  else $('bib-pop')?.setAttribute('hidden', '');
}

/** Fills the palette and binds the colour button, its swatches and outside clicks. */
export function initColorPicker() {
  const btn = $('color-btn');
  const pop = colorPop();
  if (!btn || !pop) return;
  pop.replaceChildren(...COLORS.map((c) => {
    const sw = document.createElement('button');
    sw.type = 'button';
    sw.className = 'color-sw';
    sw.style.background = c;
    sw.title = c;
    sw.setAttribute('aria-label', c);
    sw.dataset.color = c;
    return sw;
  }));
  pop.setAttribute('hidden', '');
  btn.title = colorI18n().color;
  btn.addEventListener('click', (ev) => {
    ev.stopPropagation();
    closeBibPop();
    if (pop.hasAttribute('hidden')) pop.removeAttribute('hidden');
    else pop.setAttribute('hidden', '');
  });
  pop.addEventListener('click', (ev) => {
    const sw = ev.target.closest?.('.color-sw');
    if (!sw) return;
    applyColor(sw.dataset.color);
    closeColorPop();
  });
  document.addEventListener('click', (ev) => {
    if (pop.hasAttribute('hidden')) return;
    if (pop.contains(ev.target) || btn.contains(ev.target)) return;
    closeColorPop();
  });
}

// ---- Keys and events of the editor ----

/** Replaces the selection by two spaces (Tab, with any modifiers; no outdent). */
export function insertTab() {
  const ed = editor;
  if (!ed) return;
  const v = ed.value;
  const s = ed.selectionStart;
  ed.value = v.slice(0, s) + '  ' + v.slice(ed.selectionEnd);
  ed.setSelectionRange(s + 2, s + 2);
  callHook('scheduleRender');
}

// Without the bridge the window-wide shortcuts are not installed; the editor
// serves these itself. Ctrl+W has no fallback: a browser tab would close.
const FALLBACK_LETTERS = new Set(['s', 'o', 'n', 'b', 'i', 'k', 'e', 'f', 'h']);

/** Key presses in the editor: the page's undo and redo, the fallback shortcuts, Tab. */
export function onEditorKeydown(ev) {
  // Shift+Tab arrives as an unidentified key with the Tab key's code.
  if (ev.key === 'Tab' || ev.code === 'Tab') {
    ev.preventDefault();
    insertTab();
    return;
  }
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey) return;
  const letter = shortcutLetter(ev);
  if (letter === 'z' && !ev.shiftKey) {
    ev.preventDefault();
    doUndo();
  } else if (letter === 'y' || (letter === 'z' && ev.shiftKey)) {
    ev.preventDefault();
    doRedo();
  } else if (!hasBridge && !ev.shiftKey && FALLBACK_LETTERS.has(letter)) {
    ev.preventDefault();
    callHook('handleMenu', MENU_OF_LETTER[letter]);
  }
}

const MENU_OF_LETTER = {
  s: 'save', o: 'open', n: 'new', b: 'bold', i: 'italic', k: 'link', e: 'code', f: 'find', h: 'replace',
};

/** The browser's own undo and redo requests go to the page's undo. */
export function onHistoryInput(ev) {
  const run = ev.inputType === 'historyUndo' ? doUndo : ev.inputType === 'historyRedo' ? doRedo : null;
  if (!run) return;
  ev.preventDefault();
  ev.stopPropagation();
  run();
}

/**
 * Every change of the text: coalesce it into an undo step, render, and mark
 * the tab dirty (the tab logic leaves the flag alone while it loads a text).
 */
export function onEditorInput() {
  undoSnapshot();
  callHook('scheduleRender');
  callHook('markDirty');
}

/** Binds the editor's events and the editing buttons of the toolbar. */
export function initEditing() {
  // What the tab logic, the jumps and the AI module call here.
  Object.assign(hooks, { resetUndo, recordEdit, navPush, navPrune, updateStats, updateCursor });
  const ed = editor;
  if (ed) {
    ed.addEventListener('input', onEditorInput);
    ed.addEventListener('keydown', onEditorKeydown);
    ed.addEventListener('keyup', () => {
      updateCursor();
      navOnEdit();
    });
    ed.addEventListener('click', navOnEdit);
    // Toolbar commands, undo, jumps and mouse drags move the caret without a key.
    editorSelectionListeners.add(updateCursor);
    editorSelectionListeners.add(noteSelection);
    // The Edit menu's Undo and Redo run the web view's editing commands; they
    // reach the page's undo here, before the editor component's own history.
    ed.addEventListener('beforeinput', onHistoryInput, true);
  }
  const bindClick = (id, fn) => $(id)?.addEventListener('click', (ev) => {
    ev.preventDefault();
    fn();
  });
  // The native Edit menu's Undo and Redo: the page's undo, unless another
  // text field (search, a dialog) has the focus and keeps its own.
  T?.onEditCommand?.((name) => {
    const el = document.activeElement;
    const otherField = el && !el.closest?.('.cm-editor')
      && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
    if (otherField || !activeTab()) return false;
    if (name === 'undo') doUndo();
    else if (name === 'redo') doRedo();
    else return false;
    return true;
  });
  bindClick('undo-btn', doUndo);
  bindClick('redo-btn', doRedo);
  for (const btn of document.querySelectorAll('[data-md]')) {
    btn.addEventListener('click', () => runMd(btn.dataset.md));
  }
  initColorPicker();
}

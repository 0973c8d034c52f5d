// The status-bar readouts: word count with the document path, and the
// cursor's line and column.
import { activeTab } from '../shell/state.js';
import { $, tr } from '../shell/helpers.js';
import { editor } from './editor.js';

const HAN_FIRST = 0x4e00;
const HAN_LAST = 0x9fa5;

function isWordChar(c) {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}

/**
 * Chinese characters count one word each; runs of ASCII letters, digits and
 * underscores one each. One pass without allocations: it runs after every
 * render, on documents of megabytes.
 */
export function countWords(text) {
  let n = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (isWordChar(c)) {
      if (!inWord) n++;
      inWord = true;
    } else {
      if (c >= HAN_FIRST && c <= HAN_LAST) n++;
      inWord = false;
    }
  }
  return n;
}

// Counts of the component's text tree by node: an edit replaces only the
// nodes on its path, so the count after a keystroke recounts a few lines.
const docCounts = new WeakMap();

/**
 * The word count of the editor component's text tree, the same as
 * countWords of its string. Lines never share a word (a line break is no
 * word character), so every node is counted on its own.
 */
export function countDocWords(doc) {
  let n = docCounts.get(doc);
  if (n !== undefined) return n;
  if (doc.children) {
    n = 0;
    for (const child of doc.children) n += countDocWords(child);
  } else {
    n = countWords(doc.sliceString(0));
  }
  docCounts.set(doc, n);
  return n;
}

/** The editor's word count, from its text tree when it has one. */
function editorWords(ed) {
  const doc = ed.doc;
  return doc && typeof doc.sliceString === 'function' ? countDocWords(doc) : countWords(ed.value);
}

/** 1-based line and column of offset `p` in `text`. */
export function lineCol(text, p) {
  const at = Math.max(0, Math.min(p, text.length));
  let line = 1;
  let lastBreak = -1;
  for (let i = text.indexOf('\n'); i !== -1 && i < at; i = text.indexOf('\n', i + 1)) {
    line++;
    lastBreak = i;
  }
  return { line, col: at - lastBreak };
}

// Writes only a changed text: every write lays the window out again, and
// this runs after every render.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

/** Refreshes the word count and the document path. */
export function updateStats() {
  const wc = $('wc');
  if (wc && editor) setText(wc, editorWords(editor) + ' ' + tr('wUnit'));
  const sp = $('s-path');
  if (sp) {
    const tab = activeTab();
    // With no tab open there is no file to name.
    const label = tab ? tab.path || tab.name || tr('untitled') : '';
    setText(sp, label);
    if (sp.title !== label) sp.title = label;
  }
}

/** Refreshes the line and column readout for the selection start; empty with no tab open. */
export function updateCursor() {
  const el = $('s-cursor');
  if (!editor || !el) return;
  if (!activeTab()) {
    el.textContent = '';
    return;
  }
  const { line, col } = editor.lineColAt ? editor.lineColAt(editor.selectionStart) : lineCol(editor.value, editor.selectionStart);
  el.textContent = tr('lnCol').replace('{l}', String(line)).replace('{c}', String(col));
}

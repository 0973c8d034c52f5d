// The status-bar readouts: word count with the document path, and the
// cursor's line and column.
import { activeTab } from '../shell/state.js';
import { $, tr } from '../shell/helpers.js';
import { editor } from './editor.js';

const HAN = /[\u4e00-\u9fa5]/g;
const WORD = /[A-Za-z0-9_]+/g;

/** Chinese characters count one word each; runs of ASCII word characters one each. */
export function countWords(text) {
  const han = text.match(HAN)?.length ?? 0;
  const words = text.replace(HAN, ' ').match(WORD)?.length ?? 0;
  return han + words;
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

/** Refreshes the word count and the document path. */
export function updateStats() {
  const wc = $('wc');
  if (wc && editor) wc.textContent = countWords(editor.value) + ' ' + tr('wUnit');
  const sp = $('s-path');
  if (sp) {
    const tab = activeTab();
    const label = tab?.path || tab?.name || tr('untitled');
    sp.textContent = label;
    sp.title = label;
  }
}

/** Refreshes the line and column readout for the selection start. */
export function updateCursor() {
  const el = $('s-cursor');
  if (!editor || !el) return;
  const { line, col } = lineCol(editor.value, editor.selectionStart);
  el.textContent = tr('lnCol').replace('{l}', String(line)).replace('{c}', String(col));
}

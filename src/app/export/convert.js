// HTML ⇄ Markdown: the in-place conversions of a tab, and the converter the
// LaTeX export uses for HTML tabs. Formulas pass through both ways as the
// TeX that was written.
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';
import { marked } from 'marked';
import { state, activeTab, callHook } from '../shell/state.js';
import { toast, tr as t } from '../shell/helpers.js';
import { editor } from '../editor/editor.js';
import { recordEdit } from '../editor/undo.js';
import { initMarked } from '../render/markdown.js';
import { protectCode, extractMath } from '../render/protect.js';
import { ZWSP, restoreTokens } from '../render/placeholders.js';
import { escapeHtml, decodeEntities } from '../render/escape.js';

export const TURNDOWN_OPTIONS = Object.freeze({
  headingStyle: 'atx',
  codeBlockStyle: 'fenced',
  bulletListMarker: '-',
  emDelimiter: '*',
  strongDelimiter: '**',
  linkStyle: 'inlined',
});

let turndown = null;
function converter() {
  if (!turndown && typeof TurndownService === 'function') {
    turndown = new TurndownService(TURNDOWN_OPTIONS);
    if (typeof gfm === 'function') turndown.use(gfm);
  }
  return turndown;
}

// "$$…$$" (shortest, across lines), or "$…$" within one line.
const MATH_SEGMENT_RE = /\$\$[\s\S]+?\$\$|\$[^$\n]+\$/g;
const TAG_RE = /(<[^>]*>)/;
const MATH_KIND = 'XMATH';
// The converter's escapes at line starts: "\-", "\+", "\#", "\>", "\=", "\~" and "1\.".
const LINE_START_ESC_RE = /(^|\n)(\d*)\\(?=[-+#>=~.])/g;

function decodeText(s) {
  if (!s.includes('&')) return s;
  const doc = globalThis.document;
  if (doc) {
    const ta = doc.createElement('textarea');
    ta.innerHTML = s;
    return ta.value;
  }
  return decodeEntities(s);
}

// Formulas in the HTML's text become tokens before the converter runs, so
// none of its escapes or its white-space folding reaches them.
function protectHtmlMath(html) {
  const store = [];
  if (!html.includes('$')) return { html, store };
  const parts = html.split(TAG_RE);
  for (let i = 0; i < parts.length; i += 2) {
    if (parts[i].includes('$')) {
      parts[i] = parts[i].replace(MATH_SEGMENT_RE, (m) => ZWSP + MATH_KIND + (store.push(decodeText(m)) - 1) + ZWSP);
    }
  }
  return { html: parts.join(''), store };
}

/** Markdown for an HTML text; the text itself when there is no converter. */
export function htmlToMd(html) {
  const td = converter();
  const src = String(html ?? '');
  if (!td) return src;
  const { html: protectedHtml, store } = protectHtmlMath(src);
  let md = td.turndown(protectedHtml);
  // A formula that crossed a tag was not protected: undo the escapes the
  // converter put into it.
  md = md.replace(MATH_SEGMENT_RE, (m) => m.replace(/\\([\\_*`[\]])/g, '$1').replace(LINE_START_ESC_RE, '$1$2'));
  return restoreTokens(md, MATH_KIND, store);
}

/**
 * HTML for a Markdown text with formulas left as their TeX (HTML-escaped)
 * and code as written; the text itself when the parser fails.
 */
export function markdownToRawHtml(text) {
  const src = String(text ?? '');
  const code = protectCode(src);
  const math = extractMath(code.text);
  const body = restoreTokens(math.text, 'CODE', code.codes);
  initMarked();
  let html;
  try {
    html = marked.parse(body);
  } catch {
    return src;
  }
  return restoreTokens(html, 'MATH', (i) => (math.store[i] ? escapeHtml(math.store[i].raw) : ''));
}

// Writes the converted text as one undo step and gives the tab its new type.
function replaceDocument(text, type, msgKey) {
  const tab = activeTab();
  if (!tab || !editor) return;
  recordEdit(0, editor.value.length, text);
  editor.setSelectionRange(0, 0);
  tab.type = type;
  tab.dirty = true;
  callHook('renderTabs');
  clearTimeout(state.renderTimer);
  state.renderTimer = null;
  Promise.resolve(callHook('render')).catch((e) => console.error('render', e));
  toast(t(msgKey));
}

/** Converts the active tab's text from HTML to Markdown in place. */
export function convertToMd() {
  if (!activeTab() || !editor) return;
  replaceDocument(htmlToMd(editor.value), 'md', 'convertedMd');
}

/** Converts the active tab's text from Markdown to HTML in place. */
export function convertToHtml() {
  if (!activeTab() || !editor) return;
  replaceDocument(markdownToRawHtml(editor.value), 'html', 'convertedHtml');
}

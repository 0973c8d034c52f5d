// The text-to-HTML stage of a Markdown document, callable without mounting.
import { marked } from 'marked';
import { escapeHtml } from './escape.js';
import { restoreTokens, ZWSP, SOURCE_TOKEN_RE } from './placeholders.js';
import { protectCode, extractMath } from './protect.js';
import { scanCitations, scanWikilinks } from './refs.js';
import { sanitizeHtml } from './sanitize.js';
import { substituteMath } from './math.js';
import { blockOffsets, offsetsFromTokens } from './offsets.js';
import { runStep } from './hooks.js';

/** Above this many characters (after code protection) raw HTML in the prose is shown as text. */
export const LARGE_TEXT = 200000;

let markedConfigured = false;

/** Sets the parser's global options: GitHub-flavoured, no line breaks from single newlines. */
export function initMarked() {
  marked.setOptions({ gfm: true, breaks: false });
  markedConfigured = true;
}

const parseError = (e) => `<p style="color:#d33">渲染错误: ${escapeHtml(e && e.message ? e.message : e)}</p>`;

/**
 * Turns Markdown text (embedded bibliographies already blanked) into
 * sanitised HTML with formulas, citations and wikilinks in place; diagrams
 * are still code blocks. Returns {html, offsets}: `offsets` are the source
 * offsets of the top-level blocks.
 */
export function markdownToHtml(text, { bibDB = null } = {}) {
  const code = protectCode(text);
  const math = extractMath(code.text);
  const cites = scanCitations(math.text);
  const wikis = scanWikilinks(cites.src);
  let src = wikis.src;
  // The parser's matching of "<" as tags is slow on very long texts. Only
  // "<" is escaped: ">" starts block quotes.
  const escaped = code.text.length > LARGE_TEXT;
  if (escaped) src = src.replace(/</g, '&lt;');
  src = restoreTokens(src, 'CODE', code.codes);

  const lists = { CODE: code.codes.map((c) => ({ raw: c })), MATH: math.store, CITE: cites.citeList, WIKI: wikis.wikiList };
  // Source text with its tokens expanded (a citation may hold a formula or a
  // code span), and the text a token stood for.
  const expand = (s) => (s.includes(ZWSP) ? s.replace(SOURCE_TOKEN_RE, (_, k, j) => rawOf(k, Number(j))) : s);
  const rawOf = (kind, i) => expand(lists[kind][i]?.raw ?? '');
  const toRaw = (s) => (escaped ? expand(s).replace(/&lt;/g, '<') : expand(s));

  // One lex serves the parser and the block offsets.
  if (!markedConfigured) initMarked();
  let html;
  let offsets;
  try {
    const tokens = marked.lexer(src);
    offsets = offsetsFromTokens(tokens, text, toRaw);
    html = marked.parser(tokens);
  } catch (e) {
    html = parseError(e);
    offsets = blockOffsets(text);
  }
  html = sanitizeHtml(html, rawOf);
  html = substituteMath(html, math.store);
  if (cites.citeList.length) html = runStep('renderCitations', html, html, cites.citeList, bibDB);
  if (wikis.wikiList.length) html = runStep('renderWikilinks', html, html, wikis.wikiList);
  // Whatever no renderer took comes back as the text it stood for.
  for (const kind of ['CITE', 'WIKI']) {
    if (lists[kind].length) html = restoreTokens(html, kind, (i) => escapeHtml(rawOf(kind, i)));
  }
  return { html, offsets };
}

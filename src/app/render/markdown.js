// The text-to-HTML stage of a Markdown document, callable without mounting.
import { marked, Lexer } from 'marked';
import { escapeHtml } from './escape.js';
import { ownZwsp, restoreTokens, ZWSP, ZWSP_STAND_IN, SOURCE_TOKEN_RE } from './placeholders.js';

const ZWSP_ALL = new RegExp(ZWSP, 'g');
import { protectCode, extractMath } from './protect.js';
import { scanCitations, scanWikilinks } from './refs.js';
import { sanitizeHtml } from './sanitize.js';
import { substituteMath } from './math.js';
import { blockOffsets, offsetsFromTokens } from './offsets.js';
import { runStep } from './hooks.js';
import { renderWindowCitations } from './window-cites.js';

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
 * The steps before the parser: code protected, formulas, citations and
 * wikilinks taken out, code put back. `escaped` (whether raw HTML in the
 * prose shows as text) defaults to the text's own length test.
 */
export function prepareMarkdown(text, escaped) {
  // A zero-width space of the document itself must never read as a token.
  const own = text.includes(ZWSP) ? text.replace(ZWSP_ALL, ZWSP_STAND_IN) : text;
  const code = protectCode(own);
  const math = extractMath(code.text);
  const cites = scanCitations(math.text);
  const wikis = scanWikilinks(cites.src);
  if (escaped === undefined) escaped = code.text.length > LARGE_TEXT;
  // The parser's input, made when first read: cutting a text into pieces
  // needs only its tokenized form.
  let src = null;
  const parserText = () => {
    if (src !== null) return src;
    src = wikis.src;
    // The parser's matching of "<" as tags is slow on very long texts. Only
    // "<" is escaped: ">" starts block quotes.
    if (escaped) src = src.replace(/</g, '&lt;');
    src = restoreTokens(src, 'CODE', code.codes);
    return src;
  };

  const lists = { CODE: code.codes.map((c) => ({ raw: c })), MATH: math.store, CITE: cites.citeList, WIKI: wikis.wikiList };
  // Source text with its tokens expanded (a citation may hold a formula or a
  // code span), and the text a token stood for.
  const expand = (s) => (s.includes(ZWSP) ? s.replace(SOURCE_TOKEN_RE, (_, k, j) => rawOf(k, Number(j))) : s);
  const rawOf = (kind, i) => expand(lists[kind][i]?.raw ?? '');
  const toRaw = (s) => ownZwsp(escaped ? expand(s).replace(/&lt;/g, '<') : expand(s));
  // `expand` keeps the stand-ins: its text may go back into markup before
  // the tokens are replaced.
  return { text, get src() { return parserText(); }, lists, rawOf, toRaw, escaped, tokenized: wikis.src, expand };
}

/** Lexes the blocks of prepared text; their inline parts wait for `finishLex`. */
export function lexBlocks(prep) {
  if (!markedConfigured) initMarked();
  const lexer = new Lexer(marked.defaults);
  const tokens = lexer.blockTokens(prep.src.replace(/\r\n|\r/g, '\n'), []);
  return { lexer, tokens };
}

// Where each top-level block's HTML begins, so that the mount can give every
// element the range of the block it came from (a raw HTML block may yield no
// element or several). A random name, so that a document cannot forge one;
// an element while sanitising (comments are dropped), a comment after.
const MARK_ID = 'nb' + Math.random().toString(36).slice(2, 10);
const MARK_TAG = `<i data-${MARK_ID}=""></i>`;
/** The comment text that marks the start of a block's HTML. */
export const BLOCK_MARK_DATA = MARK_ID;
/** After the last block: what follows (a bibliography) came from no block. */
export const BLOCKS_END_MARK = `<!--${MARK_ID}-end-->`;

/**
 * Lexes the inline parts with the link definitions `links` and parses: the
 * parser's HTML; `marks`: each counted block (as the block offsets count
 * them) preceded by a block mark.
 */
export function finishLex({ lexer, tokens }, links, marks = false) {
  // The tokenizer is shared by every lexer of the same options: point it back at this one.
  lexer.tokenizer.lexer = lexer;
  lexer.tokenizer.options = lexer.options;
  if (links) lexer.tokens.links = links;
  for (const next of lexer.inlineQueue) lexer.inlineTokens(next.src, next.tokens);
  lexer.inlineQueue = [];
  tokens.links = lexer.tokens.links;
  if (!marks) return marked.parser(tokens);
  let out = '';
  for (const t of tokens) out += (t.type === 'space' || !t.raw ? '' : MARK_TAG) + marked.parser([t]);
  return out;
}

/**
 * The parser's HTML sanitised, formulas in place; "CITE" and "WIKI" tokens
 * still in. `inBody`: the HTML continues a document.
 */
export function afterParse(prep, html, inBody = false) {
  let out = sanitizeHtml(html, prep.rawOf, inBody);
  if (out.includes(MARK_TAG)) out = out.split(MARK_TAG).join(`<!--${MARK_ID}-->`);
  return substituteMath(out, prep.lists.MATH);
}

/**
 * Citations and wikilinks rendered; what no renderer took comes back as its
 * text. A window of a longer text passes `citeOrder` (the whole text's cited
 * keys in order) and `bibliography` (whether the window reaches the end);
 * `forExport` asks for links without interaction, for a file of its own.
 * The last step of the text-to-HTML stage: the document's own zero-width
 * spaces come back here.
 */
export function renderRefs(html, citeList, wikiList, bibDB, rawOf, { citeOrder = null, bibliography = true, forExport = false } = {}) {
  const opts = { forExport };
  if (citeOrder) html = renderWindowCitations(html, citeList, bibDB, citeOrder, bibliography);
  else html = runStep('renderCitations', html, html, citeList, bibDB, opts);
  if (wikiList.length) html = runStep('renderWikilinks', html, html, wikiList, opts);
  const lists = { CITE: citeList, WIKI: wikiList };
  for (const kind of ['CITE', 'WIKI']) {
    if (lists[kind].length) html = restoreTokens(html, kind, (i) => escapeHtml(rawOf(kind, i)));
  }
  return ownZwsp(html);
}

/**
 * The whole document in one parse: the reference that block-wise rendering
 * (blocks.js) must equal. Returns {html, offsets}.
 */
export function markdownToHtmlWhole(text, { bibDB = null, blockMarks = false, ...refs } = {}) {
  const prep = prepareMarkdown(text);
  let html;
  let offsets;
  try {
    // One lex serves the parser and the block offsets.
    const lexed = lexBlocks(prep);
    html = finishLex(lexed, null, blockMarks);
    offsets = offsetsFromTokens(lexed.tokens, text, prep.toRaw);
  } catch (e) {
    html = parseError(e);
    offsets = blockOffsets(text);
  }
  html = afterParse(prep, html) + (blockMarks ? BLOCKS_END_MARK : '');
  html = renderRefs(html, prep.lists.CITE, prep.lists.WIKI, bibDB, prep.rawOf, refs);
  return { html, offsets };
}

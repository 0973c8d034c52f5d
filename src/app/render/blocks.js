// Block-wise rendering of a Markdown document: the text is cut at blank
// lines where no construct can span the cut, each piece is rendered on its
// own and kept, so typing re-renders only the pieces it changed. The result
// equals one parse of the whole text (markdown.js).
import { ownZwsp, ZWSP, PIECE_MARK, SOURCE_TOKEN_RE } from './placeholders.js';
import { prepareMarkdown, lexBlocks, finishLex, afterParse, renderRefs, markdownToHtmlWhole, BLOCKS_END_MARK } from './markdown.js';
import { offsetsFromTokens } from './offsets.js';
import { runStep } from './hooks.js';

// A blank-line run, then the first character of the next line.
const BLANK_RUN_RE = /\n[ \t]*\n(?:[ \t]*\n)*(?=([^\n]))/g;
// A line that may continue a block across blank lines: indented (code, list
// content) or a list item (a loose list).
const CONTINUES_RE = /^(?:[ \t]|[-*+](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/;
// Raw HTML blocks that end at their closing marker, not at a blank line.
const HTML_OPEN_RE = /^ {0,3}(?:<(script|pre|style|textarea)(?=[\s>]|$)|(<!--)|(<\?)|(<!\[CDATA\[)|(<![A-Za-z]))/gim;
const HTML_CLOSE = ['', null, '-->', '?>', ']]>', '>'];
// Link reference definitions, wherever a block may hold one.
const LINK_DEF_RE = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)*\[[^\]\n]+\]:/m;

/** The [start, end) ranges of the tokenized text that blank lines must not cut: raw HTML blocks. */
function htmlRanges(s) {
  const ranges = [];
  if (!s.includes('<')) return ranges;
  HTML_OPEN_RE.lastIndex = 0;
  for (let m; (m = HTML_OPEN_RE.exec(s));) {
    const kind = m.slice(2).findIndex((g) => g !== undefined) + 2;
    const close = m[1] ? `</${m[1].toLowerCase()}>` : HTML_CLOSE[kind];
    const from = m.index + m[0].length;
    const at = m[1] ? s.toLowerCase().indexOf(close, from) : s.indexOf(close, from);
    const end = at < 0 ? s.length : at + close.length;
    ranges.push([m.index, end]);
    HTML_OPEN_RE.lastIndex = Math.max(end, m.index + 1);
  }
  return ranges;
}

/**
 * Cuts `text` into pieces at blank lines outside code, formulas, citations,
 * wikilinks and raw HTML blocks, before a line that cannot continue the
 * block above. The pieces join to `text`. Returns {pieces, escaped}:
 * `escaped` tells whether the whole text is long enough to show raw HTML as text.
 */
export function splitBlocks(text) {
  const prep = prepareMarkdown(text);
  const s = prep.tokenized; // code, formulas and references are tokens without newlines
  const html = htmlRanges(s);
  const pieces = [];
  let last = 0;
  let h = 0;
  // A piece is the text a stretch of `s` stands for: its length grows by
  // what each of its tokens stands for (no token spans a cut).
  const tokens = new RegExp(SOURCE_TOKEN_RE.source, 'g');
  let token = tokens.exec(s);
  let from = 0;
  const upTo = (cut) => {
    let to = from + cut - last;
    for (; token && token.index < cut; token = tokens.exec(s)) to += prep.rawOf(token[1], Number(token[2])).length - token[0].length;
    pieces.push(text.slice(from, to));
    from = to;
    last = cut;
  };
  BLANK_RUN_RE.lastIndex = 0;
  for (let m; (m = BLANK_RUN_RE.exec(s));) {
    const cut = m.index + m[0].length;
    while (h < html.length && html[h][1] <= cut) h++;
    if (h < html.length && html[h][0] < cut) continue;
    if (CONTINUES_RE.test(s.slice(cut, cut + 11))) continue;
    upTo(cut);
  }
  upTo(s.length);
  return { pieces, escaped: prep.escaped };
}

const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr', 'keygen']);
const TAG_RE = /<!--[\s\S]*?-->|<(\/?)([A-Za-z][\w:-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;

/**
 * Feeds the tags of `html` to an open-element stack; false once a tag does
 * not close the innermost open element (the browser would then repair the
 * tree across pieces).
 */
function scanTags(html, stack) {
  if (!html.includes('<')) return true;
  TAG_RE.lastIndex = 0;
  for (let m; (m = TAG_RE.exec(html));) {
    if (!m[2]) continue;
    const name = m[2].toLowerCase();
    if (m[1]) {
      if (stack.pop() !== name) return false;
    } else if (!VOID.has(name) && !(m[3] && (name === 'svg' || name === 'math' || stack.includes('svg') || stack.includes('math')))) {
      stack.push(name);
    }
  }
  return true;
}

// Rendered pieces by source (and render options), from recent renders.
const cache = new Map();
const CACHE_SLACK = 64;

function lexPiece(raw, escaped) {
  const prep = prepareMarkdown(raw, escaped);
  const lexed = lexBlocks(prep);
  return { prep, lexed, links: { ...lexed.lexer.tokens.links } };
}

/** Renders one piece with the document's link definitions; null when the parser throws. */
function renderPiece(raw, first, escaped, links, linksKey, lexedPiece, marks) {
  const key = (first ? 'F' : 'B') + (escaped ? 'E' : 'P') + (marks ? 'M' : '') + (globalThis.katex ? 'K' : '') + linksKey + ZWSP + raw;
  const hit = cache.get(key);
  if (hit) return hit;
  const { prep, lexed } = lexedPiece || lexPiece(raw, escaped);
  const parsed = finishLex(lexed, links ? { ...links } : null, marks);
  const entry = {
    key,
    html: afterParse(prep, parsed, !first),
    parsed,
    offsets: offsetsFromTokens(lexed.tokens, raw, prep.toRaw),
    cites: prep.lists.CITE,
    wikis: prep.lists.WIKI,
    rawOf: prep.rawOf,
  };
  cache.set(key, entry);
  return entry;
}

const renumber = (html, kind, base) => (base
  ? html.replace(new RegExp(ZWSP + kind + '(\\d+)' + ZWSP, 'g'), (_, i) => ZWSP + kind + (Number(i) + base) + ZWSP)
  : html);

/**
 * Turns Markdown text (embedded bibliographies already blanked) into
 * sanitised HTML with formulas, citations and wikilinks in place; diagrams
 * are still code blocks. Returns {html, offsets}: `offsets` are the source
 * offsets of the top-level blocks. Unchanged pieces come from the cache;
 * `pieceMarks` puts PIECE_MARK between the pieces for the mount;
 * `blockMarks` a block mark before each block's HTML. `asParts` returns
 * {parts, offsets} instead: the HTML of each piece (they join to the HTML),
 * so that no step after needs the whole; a failure of the block-wise path
 * still returns {html, offsets}.
 */
export function markdownToHtml(text, { bibDB = null, pieceMarks = false, blockMarks = false, asParts = false, ...refs } = {}) {
  try {
    return byBlocks(text, bibDB, refs, pieceMarks, blockMarks, asParts);
  } catch (e) {
    // A parser failure shows in place of the whole document, as one parse
    // would; a fault of the block-wise path itself must not hide behind it.
    console.warn('block-wise render failed; rendering the whole text', e);
    return markdownToHtmlWhole(text, { bibDB, blockMarks, ...refs });
  }
}

// Whether citations and wikilinks can be rendered piece by piece: there are
// none, and the citation renderer adds nothing to a text without them.
function refsPiecewise(citeList, wikiList, bibDB, { citeOrder = null, forExport = false }) {
  if (citeList.length || wikiList.length) return false;
  if (citeOrder) return !citeOrder.length;
  return runStep('renderCitations', '', '', citeList, bibDB, { forExport }) === '';
}

function byBlocks(text, bibDB, refs, pieceMarks, blockMarks, asParts) {
  const { pieces: raws, escaped } = splitBlocks(text);
  // Link definitions apply to the whole document, the first of a label winning.
  let links = null;
  let linksKey = '';
  const lexedPieces = new Map();
  if (LINK_DEF_RE.test(text)) {
    links = Object.create(null);
    for (const raw of raws) {
      let own = cache.get('L' + (escaped ? 'E' : 'P') + raw);
      if (!own) {
        const lp = lexPiece(raw, escaped);
        lexedPieces.set(raw, lp);
        own = lp.links;
        cache.set('L' + (escaped ? 'E' : 'P') + raw, own);
      }
      for (const label of Object.keys(own)) if (!(label in links)) links[label] = own[label];
    }
    linksKey = JSON.stringify(links);
  }
  const used = new Set();
  const take = (raw, first) => {
    const entry = renderPiece(raw, first, escaped, links, linksKey, lexedPieces.get(raw), blockMarks);
    lexedPieces.delete(raw);
    used.add(entry.key);
    if (links) used.add('L' + (escaped ? 'E' : 'P') + raw);
    return entry;
  };

  const parts = [];
  const entries = [];
  const offsets = [];
  const citeList = [];
  const wikiList = [];
  const rawOf = { CITE: [], WIKI: [] }; // the text each joined token stood for
  let pos = 0;
  for (let i = 0; i < raws.length;) {
    let raw = raws[i];
    let entry = take(raw, i === 0);
    let j = i + 1;
    if (raw.includes('<')) {
      // Raw HTML left open: the pieces up to where it closes go as one.
      const stack = [];
      let ok = scanTags(entry.parsed, stack);
      while ((!ok || stack.length) && j < raws.length) {
        ok = ok && scanTags(take(raws[j], false).parsed, stack);
        raw += raws[j++];
      }
      if (j > i + 1) entry = take(raw, i === 0);
    }
    let html = renumber(entry.html, 'CITE', citeList.length);
    html = renumber(html, 'WIKI', wikiList.length);
    parts.push(html);
    entries.push(entry);
    for (const o of entry.offsets) offsets.push(o + pos);
    entry.cites.forEach((c, k) => { citeList.push(c); rawOf.CITE.push(entry.rawOf('CITE', k)); });
    entry.wikis.forEach((w, k) => { wikiList.push(w); rawOf.WIKI.push(entry.rawOf('WIKI', k)); });
    pos += raw.length;
    i = j;
  }
  if (cache.size > used.size * 2 + CACHE_SLACK) {
    for (const k of cache.keys()) if (!used.has(k)) cache.delete(k);
  }
  const end = blockMarks ? BLOCKS_END_MARK : '';
  if (asParts && refsPiecewise(citeList, wikiList, bibDB, refs)) {
    // The last step of the whole text's path, piece by piece: the document's
    // own zero-width spaces back (once per kept piece).
    const own = entries.map((e) => (e.own ??= ownZwsp(e.html)));
    own[own.length - 1] += end;
    return { parts: own, offsets };
  }
  const joined = parts.join(pieceMarks || asParts ? PIECE_MARK : '') + end;
  const html = renderRefs(joined, citeList, wikiList, bibDB, (kind, i) => rawOf[kind][i] ?? '', refs);
  return asParts ? { parts: html.split(PIECE_MARK), offsets } : { html, offsets };
}

// Code protection and formula extraction: the first steps of the Markdown
// path. Code goes first, so that a dollar sign, a citation or a wikilink
// inside code stays literal.
import { token, tokenMaker } from './placeholders.js';

const FENCE_OPEN_RE = /^([ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)*)(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE_RE = /^[ \t>]*(`{3,}|~{3,})[ \t]*$/;
const LIST_ITEM_RE = /^([ \t]*)([-*+]|\d{1,9}[.)])([ \t]+|$)/;
const HEADING_RE = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const BLANK_RE = /^[ \t]*$/;

/** Width of the leading white space, tabs stopping at multiples of four. */
export function indentOf(line) {
  let col = 0;
  for (const c of line) {
    if (c === ' ') col += 1;
    else if (c === '\t') col += 4 - (col % 4);
    else break;
  }
  return col;
}

/**
 * A line-by-line finder of fenced code (backticks or tildes, with or without
 * an info string; an unclosed fence runs to the end, as the parser reads it)
 * and of indented code blocks. `line(text, start, end)` takes each line in
 * order and says whether it is code; `finish(length)` ends the text.
 * `onRange(start, end)` gets each block's range, in order.
 */
export function codeLineScanner(onRange) {
  let fence = null; // {ch, len, start}
  let indented = null; // {start, end}
  let prevBlank = true;
  let prevParagraph = false;
  let listIndent = -1; // content column of the innermost open list item, -1 outside lists
  return {
    /** Whether a fence is open (the next line is inside it). */
    get inFence() { return fence !== null; },
    line(line, ls, le) {
      if (fence) {
        const m = FENCE_CLOSE_RE.exec(line);
        if (m && m[1][0] === fence.ch && m[1].length >= fence.len) {
          onRange(fence.start, le);
          fence = null;
          prevBlank = false;
          prevParagraph = false;
        }
        return true;
      }
      const blank = BLANK_RE.test(line);
      const cols = blank ? 0 : indentOf(line);
      const codeIndent = listIndent >= 0 ? listIndent + 4 : 4;
      if (indented) {
        if (blank) return false;
        if (cols >= codeIndent) {
          indented.end = le;
          return true;
        }
        onRange(indented.start, indented.end);
        indented = null;
        prevBlank = true;
      }
      if (blank) {
        prevBlank = true;
        prevParagraph = false;
        return false;
      }
      if (cols >= codeIndent && (prevBlank || !prevParagraph)) {
        indented = { start: ls, end: le };
        return true;
      }
      const f = (line.includes('```') || line.includes('~~~')) && FENCE_OPEN_RE.exec(line);
      if (f && !(f[2][0] === '`' && f[3].includes('`'))
        && (indentOf(f[1]) < codeIndent || /[>*+\-\d]/.test(f[1]))) {
        fence = { ch: f[2][0], len: f[2].length, start: ls };
        return true;
      }
      const item = LIST_ITEM_RE.exec(line);
      if (item && indentOf(item[1]) < codeIndent) {
        listIndent = indentOf(item[1]) + item[2].length + Math.max(1, Math.min(item[3].length, 4));
      } else if (prevBlank && listIndent >= 0 && cols < listIndent) {
        listIndent = -1;
      }
      prevParagraph = !HEADING_RE.test(line);
      prevBlank = false;
      return false;
    },
    finish(n) {
      if (fence) onRange(fence.start, n);
      if (indented) onRange(indented.start, indented.end);
      fence = null;
      indented = null;
    },
  };
}

/** The [start, end) ranges of fenced and indented code in `src` (see codeLineScanner). */
export function codeBlockRanges(src) {
  const ranges = [];
  const scan = codeLineScanner((a, b) => ranges.push([a, b]));
  for (let ls = 0; ls <= src.length;) {
    let le = src.indexOf('\n', ls);
    if (le < 0) le = src.length;
    scan.line(src.slice(ls, le), ls, le);
    ls = le + 1;
  }
  scan.finish(src.length);
  return ranges;
}

/**
 * Code spans in a stretch of prose: a run of N backticks up to the next run
 * of exactly N, within one paragraph. A backslash before the run escapes its
 * first backtick. Calls `onSpan(start, end)` for each.
 */
function scanCodeSpans(s, onSpan) {
  const blankLine = /\n[ \t]*\n/g;
  let i = 0;
  for (;;) {
    const j = s.indexOf('`', i);
    if (j < 0) return;
    if (j > 0 && s[j - 1] === '\\') { i = j + 1; continue; }
    let k = j;
    while (s[k] === '`') k++;
    const n = k - j;
    blankLine.lastIndex = k;
    const bm = blankLine.exec(s);
    const limit = bm ? bm.index : s.length;
    let p = k;
    let close = -1;
    for (;;) {
      p = s.indexOf('`', p);
      if (p < 0 || p >= limit) break;
      let q = p;
      while (s[q] === '`') q++;
      if (q - p === n) { close = q; break; }
      p = q;
    }
    if (close < 0) { i = k; continue; }
    onSpan(j, close);
    i = close;
  }
}

/**
 * Replaces code (blocks and spans) by "CODE" tokens.
 * Returns {text, codes}: `codes[i]` is the verbatim text of token i.
 */
export function protectCode(src) {
  const codes = [];
  const mark = tokenMaker('CODE', codes);
  let out = '';
  const prose = (seg) => {
    let last = 0;
    scanCodeSpans(seg, (a, b) => {
      out += seg.slice(last, a) + mark(seg.slice(a, b));
      last = b;
    });
    out += seg.slice(last);
  };
  let pos = 0;
  for (const [a, b] of codeBlockRanges(src)) {
    prose(src.slice(pos, a));
    out += mark(src.slice(a, b));
    pos = b;
  }
  prose(src.slice(pos));
  return { text: out, codes };
}

// Display: $$…$$ or \[…\], shortest, across lines.
const DISPLAY_RE = /\$\$([\s\S]+?)\$\$|\\\[([\s\S]+?)\\\]/g;
// Inline: $…$ on one line whose inner text neither begins nor ends with white
// space (so "$5 and $10" stays prose), or \(…\) across lines. An escaped
// dollar sign opens nothing: the check is made on each match, as a look-behind
// in the pattern makes the web view's engine run it many times slower.
const INLINE_RE = /\$([^\s$](?:[^$\n]*?[^\s$])?)\$|\\\(([\s\S]+?)\\\)/g;

// `text` with every inline formula replaced by mark(false, tex, raw); a "$"
// right after a backslash is passed over, and the search goes on after it.
function replaceInline(text, mark) {
  const out = [];
  let last = 0;
  INLINE_RE.lastIndex = 0;
  for (let m; (m = INLINE_RE.exec(text));) {
    if (m[1] !== undefined && m.index > 0 && text[m.index - 1] === '\\') {
      INLINE_RE.lastIndex = m.index + 1;
      continue;
    }
    out.push(text.slice(last, m.index), mark(false, m[1] ?? m[2], m[0]));
    last = INLINE_RE.lastIndex;
  }
  if (!last) return text;
  out.push(text.slice(last));
  return out.join('');
}

/**
 * Replaces formulas by "MATH" tokens, display ones first.
 * Returns {text, store, mark}: store entries are {display, tex, raw}, where
 * `raw` is the formula as written, delimiters included.
 */
export function extractMath(src) {
  const store = [];
  const mark = (display, tex, raw) => token('MATH', store.push({ display, tex: tex.trim(), raw }) - 1);
  let text = src;
  if (text.includes('$$') || text.includes('\\[')) {
    text = text.replace(DISPLAY_RE, (m, a, b) => mark(true, a ?? b, m));
  }
  if (text.includes('$') || text.includes('\\(')) {
    text = replaceInline(text, mark);
  }
  return { text, store, mark };
}

// The skeleton of a long document: its paragraphs (split at blank lines
// before an unindented line, outside code, display formulas and raw HTML
// blocks), each with an estimated or measured height, and the mapping
// between offsets and document Y it gives.
// Kept current from each edit: only the paragraphs of the changed range are
// scanned again, and those after it are not touched: from the index `gap`
// on, entries (and from `sgap` on, spans) count their offsets from the text
// end, which an edit before them does not move.
import { diffRange } from './text-diff.js';
import { codeLineScanner, indentOf } from './protect.js';

const BLANK_RE = /^[ \t\r]*$/;
const INLINE_CODE_RE = /(`+)[^`\n]+?\1/g;

/** A bound moves at most this many characters to reach a paragraph's edge; past it the paragraph is cut. */
export const MAX_BOUND_MOVE = 12000;
// How far back a cut looks for a line that does not start indented.
const CUT_LOOKBACK_LINES = 60;
// Time a build may spend asking KaTeX about display formulas; later ones are taken as fine.
const PROBE_BUDGET_MS = 60;

// Raw HTML blocks that end at a closing marker rather than at a blank line,
// by the marker that ends each.
const HTML_OPEN_RE = /^ {0,3}(?:<(?:script|pre|style|textarea)(?=[\s>]|$)|(<!--)|(<\?)|(<!\[CDATA\[)|(<![A-Za-z]))/i;
const HTML_CLOSERS = [/<\/(?:script|pre|style|textarea)>/gi, /-->/g, /\?>/g, /\]\]>/g, />/g];

// Where the raw HTML block opening the line at `ls` ends: the end of the
// line holding its closing marker; -1 when the line opens none, -2 - kind
// when it opens one that nothing closes (kind: the index of its marker in
// HTML_CLOSERS). `memo` keeps the last search per kind
// ([from, closer or -1]), so that many openers cost one pass.
function htmlBlockEnd(text, ls, line, memo) {
  if (!line.includes('<')) return -1;
  const m = HTML_OPEN_RE.exec(line);
  if (!m) return -1;
  const kind = m.slice(1).findIndex((g) => g !== undefined) + 1;
  const from = ls + m[0].length;
  const seen = memo[kind];
  let at;
  if (seen && from >= seen[0] && (seen[1] < 0 || from <= seen[1])) at = seen[1];
  else {
    const re = HTML_CLOSERS[kind];
    re.lastIndex = from;
    const c = re.exec(text);
    at = c ? c.index : -1;
    memo[kind] = [from, at];
  }
  if (at < 0) return -2 - kind;
  const le = text.indexOf('\n', at);
  return le < 0 ? text.length : le;
}

/**
 * Scans `text` from `from` (a paragraph start, or the text start) and calls
 * onPara(start, end) for each paragraph, onSpan(start, end, kind) for each
 * fenced or indented code block ("code"), display formula ("math") and raw
 * HTML block that runs to a closing marker ("html"), and onLone(p, kind) for
 * such an HTML opener that nothing closes; onPara returning false stops the scan.
 * A paragraph ends at blank lines followed by a line that starts unindented
 * outside those spans, so it never splits a code block, a formula, an HTML
 * block or a list item's indented part. `last` gives the last "$$" and "\]"
 * of the text: an opener with no closer after it opens nothing (the formula
 * extraction pairs it with nothing either); an HTML opener with no closer
 * opens nothing here either.
 */
export function scanParagraphs(text, from, onPara, onSpan, last = lastClosers(text), onLone = () => {}) {
  const code = codeLineScanner((a, b) => onSpan(a, b, 'code'));
  let math = null; // {close, start}
  let htmlEnd = -1;
  const htmlMemo = [];
  let para = -1;
  let paraEnd = -1;
  let gap = false;
  const n = text.length;
  for (let ls = from; ls < n;) {
    let le = text.indexOf('\n', ls);
    if (le < 0) le = n;
    const next = le + 1;
    let line = text.slice(ls, le);
    const raw = math !== null || ls < htmlEnd;
    const inFence = !raw && code.inFence;
    if (!inFence && BLANK_RE.test(line)) {
      if (!raw) code.line(line, ls, le);
      if (para >= 0) gap = true;
      ls = next;
      continue;
    }
    if (gap && !raw && !inFence && indentOf(line) === 0) {
      if (onPara(para, paraEnd) === false) return;
      para = -1;
    }
    gap = false;
    if (para < 0) para = ls;
    paraEnd = le;
    if (!raw && code.line(line, ls, le)) {
      ls = next;
      continue;
    }
    if (!raw) {
      const h = htmlBlockEnd(text, ls, line, htmlMemo);
      if (h <= -2) onLone(ls, -2 - h);
      else if (h > le) {
        onSpan(ls, h, 'html');
        htmlEnd = h;
        ls = next;
        continue;
      }
    }
    if (ls < htmlEnd) {
      ls = next;
      continue;
    }
    if (line.includes('`')) line = line.replace(INLINE_CODE_RE, (m) => ' '.repeat(m.length));
    // Display formula delimiters on this line, in order.
    for (let i = 0; i < line.length;) {
      if (math) {
        const j = line.indexOf(math.close, i);
        if (j < 0) break;
        onSpan(math.start, ls + j + 2, 'math');
        math = null;
        i = j + 2;
        continue;
      }
      const d = line.indexOf('$$', i);
      const b = line.indexOf('\\[', i);
      if (d < 0 && b < 0) break;
      const isD = d >= 0 && (b < 0 || d < b);
      const j = isD ? d : b;
      const at = ls + j;
      if ((isD ? last.dd : last.br) > at + 2) math = { close: isD ? '$$' : '\\]', start: at };
      i = j + 2;
    }
    ls = next;
  }
  const fenceOpen = code.inFence;
  code.finish(n);
  if (para >= 0) onPara(para, fenceOpen ? n : paraEnd);
}

/** The positions of the last "$$" and the last "\]" of `text` (-1 when none). */
export function lastClosers(text) {
  return { dd: text.lastIndexOf('$$'), br: text.lastIndexOf('\\]') };
}

// The last `needle` of `text` after a change, from `p`, the last one before
// it: only the changed stretch is searched (a search of a whole long text
// that has none costs milliseconds).
function lastAfterChange(p, needle, text, { start, endA, endB }) {
  if (p >= endA) return p + (endB - endA);
  const from = Math.max(0, start - needle.length + 1);
  const local = text.slice(from, Math.min(text.length, endB + needle.length - 1)).lastIndexOf(needle);
  if (local >= 0) return from + local;
  if (p < 0 || p + needle.length <= start) return p;
  return from > 0 ? text.lastIndexOf(needle, from - 1) : -1;
}

/** lastClosers of `text` from those of the text before `change`. */
export function closersAfterChange(last, text, change) {
  return { dd: lastAfterChange(last.dd, '$$', text, change), br: lastAfterChange(last.br, '\\]', text, change) };
}

// Whether `stretch` (around a change at `start`) holds a closing marker for
// an unclosed HTML opener before the change.
function closesLone(lone, start, stretch) {
  const kinds = new Set();
  for (const [p, k] of lone) {
    if (p >= start) break;
    kinds.add(k);
  }
  for (const k of kinds) {
    const re = HTML_CLOSERS[k];
    re.lastIndex = 0;
    if (re.test(stretch)) return true;
  }
  return false;
}

// ---- Raw height estimates -------------------------------------------------------

const WIDE_RE = /[\u3000-\u9fff\uac00-\ud7af\uff00-\uffef]/g;

/** Display width: CJK and full-width characters count twice. */
export function displayWidth(s) {
  const m = s.match(WIDE_RE);
  return s.length + (m ? m.length : 0);
}

const countNewlines = (s) => {
  let c = 0;
  for (let i = s.indexOf('\n'); i >= 0; i = s.indexOf('\n', i + 1)) c++;
  return c;
};

/** Height estimate of a code block's text. */
export function estCode(s) {
  let extra = 0;
  for (const line of s.split('\n')) {
    const w = displayWidth(line);
    if (w > 60) extra += Math.ceil(w / 60) - 1;
  }
  return 40 + 18 * (Math.max(1, countNewlines(s)) + extra);
}

const LIST_LINE_RE = /^[ \t]*(?:[-*+]|\d+\.)[ \t]/;
const probeCache = new Map();
let probeDeadline = Infinity;

/** Whether KaTeX parses a formula body, cached by a short key. */
function katexProbe(body) {
  const key = '\u200BK' + body.length + ':' + body.slice(0, 40) + body.slice(-24);
  if (probeCache.has(key)) return true;
  const katex = globalThis.katex;
  if (!katex || performance.now() > probeDeadline) return true;
  try {
    if (typeof katex.__parse === 'function') katex.__parse(body, { throwOnError: true, strict: false, trust: false });
    else katex.renderToString(body, { throwOnError: true, strict: false, trust: false, displayMode: true });
    probeCache.set(key, true);
    return true;
  } catch {
    return false;
  }
}

/** The estimated height in pixels of a paragraph's raw text. */
export function estBlockByRaw(raw) {
  const s = raw.trim();
  if (s.startsWith('# ')) return 52;
  if (s.startsWith('## ')) return 42;
  if (s.startsWith('### ')) return 34;
  if (/^#{4,6} /.test(s)) return 30;
  if (s.startsWith('```') || s.startsWith('~~~')) return estCode(s);
  const nl = s.indexOf('\n');
  const first = nl < 0 ? s : s.slice(0, nl);
  if (s.startsWith('|') && first.indexOf('|', 1) > 0 && nl >= 0) return 20 + 30 * (countNewlines(s) + 1);
  const lines = s.split('\n');
  if (LIST_LINE_RE.test(s)) return 20 + 28 * Math.max(1, lines.filter((l) => LIST_LINE_RE.test(l)).length);
  if (s.startsWith('> ')) return 36 + 28 * Math.max(1, lines.filter((l) => l.trim()).length);
  if (/^!\[[^\]]*\]\(/.test(s) || /<img/i.test(s)) return 312;
  if (s.length >= 4 && s.startsWith('$$') && s.endsWith('$$')) {
    const body = s.slice(2, -2);
    if (!katexProbe(body)) {
      const L = body.split('\n').length + Math.floor(body.length / 90);
      const rows = Math.max(1, Math.ceil(displayWidth(body) / 91));
      return Math.max(Math.min(1600, 96 + 24 * L), 16 + 18 * rows + 12);
    }
    const breaks = (body.match(/\\\\(?![A-Za-z0-9])/g) || []).length;
    return 24 + 46 * Math.max(1, 1 + breaks) + 12;
  }
  return 28 + 26 * Math.max(1, lines.length) + (s.length > 200 ? 24 * Math.floor((s.length - 200) / 40) : 0);
}

// ---- The skeleton -----------------------------------------------------------------

/**
 * A skeleton of `text`: {entries, spans, prefix, len, last}. An entry is
 * {off, end, est, measured}; spans are [start, end, kind] of fenced code
 * and display formulas, in order.
 */
export function buildSkeleton(text) {
  const entries = [];
  const spans = [];
  const lone = [];
  const last = lastClosers(text);
  probeDeadline = performance.now() + PROBE_BUDGET_MS;
  scanParagraphs(text, 0, (a, b) => {
    entries.push({ off: a, end: b, est: estBlockByRaw(text.slice(a, b)), measured: null });
  }, (a, b, kind) => spans.push([a, b, kind]), last, (p, kind) => lone.push([p, kind]));
  probeDeadline = Infinity;
  const skel = { entries, spans, prefix: null, len: text.length, last, gap: entries.length, sgap: spans.length, lone };
  rebuildPrefix(skel);
  return skel;
}

/** The start offset of entry `i`. */
export const entryOff = (skel, i) => (i < skel.gap ? skel.entries[i].off : skel.entries[i].off + skel.len);
/** The end offset of entry `i`. */
export const entryEnd = (skel, i) => (i < skel.gap ? skel.entries[i].end : skel.entries[i].end + skel.len);
/** Span `k` as [start, end, kind]. */
export function spanOf(skel, k) {
  const sp = skel.spans[k];
  return k < skel.sgap ? sp : [sp[0] + skel.len, sp[1] + skel.len, sp[2]];
}
const spanStart = (skel, k) => (k < skel.sgap ? skel.spans[k][0] : skel.spans[k][0] + skel.len);
const spanEnd = (skel, k) => (k < skel.sgap ? skel.spans[k][1] : skel.spans[k][1] + skel.len);

// Moves the point from which offsets count from the text end to entry `g`
// and span `sg`: only the entries in between are rewritten.
function moveGaps(skel, g, sg) {
  const E = skel.entries;
  const n = skel.len;
  for (let i = skel.gap; i < g; i++) {
    E[i].off += n;
    E[i].end += n;
  }
  for (let i = g; i < skel.gap; i++) {
    E[i].off -= n;
    E[i].end -= n;
  }
  skel.gap = g;
  const S = skel.spans;
  for (let k = skel.sgap; k < sg; k++) {
    S[k][0] += n;
    S[k][1] += n;
  }
  for (let k = sg; k < skel.sgap; k++) {
    S[k][0] -= n;
    S[k][1] -= n;
  }
  skel.sgap = sg;
}

/**
 * The skeleton of `text` from the skeleton of `old`: the paragraphs from
 * the one holding the change up to the first unchanged paragraph start are
 * scanned again; later ones are shifted and keep their measured heights.
 */
export function updateSkeleton(skel, old, text, change = diffRange(old, text)) {
  const { start, endA, endB } = change;
  if (start === endA && start === endB) return skel;
  const last = closersAfterChange(skel.last, text, change);
  // An opener that had no closer may have one now, or the reverse: the
  // pairing after it changes, so the whole text is scanned again.
  const delta = endB - endA;
  const shift = (p) => (p >= endA ? p + delta : p);
  if ((skel.last.dd >= 0 ? shift(skel.last.dd) : -1) !== last.dd || (skel.last.br >= 0 ? shift(skel.last.br) : -1) !== last.br) {
    return buildSkeleton(text);
  }
  // Likewise an HTML opener that nothing closed, when a closing marker may have come after it.
  if (skel.lone.length && skel.lone[0][0] < start && closesLone(skel.lone, start, text.slice(Math.max(0, start - 12), endB + 12))) {
    return buildSkeleton(text);
  }
  const E = skel.entries;
  // The paragraph at or before the change, and the one before it (joining
  // two paragraphs removes the blank line between them).
  let i0 = Math.max(0, upperBoundOff(skel, start) - 1);
  if (i0 > 0 && entryOff(skel, i0) >= start) i0--;
  const from = E.length ? Math.min(entryOff(skel, i0), start) : 0;
  const scanFrom = lineStartAtOrBefore(text, from);
  // Old paragraphs that start after the change, by their new offset.
  const resync = new Map();
  for (let j = upperBoundOff(skel, endA); j < E.length && resync.size < 64; j++) resync.set(entryOff(skel, j) + delta, j);
  const mid = [];
  const midSpans = [];
  const midLone = [];
  let stopAt = -1;
  let stopOff = Infinity;
  probeDeadline = performance.now() + PROBE_BUDGET_MS;
  scanParagraphs(text, scanFrom, (a, b) => {
    if (a > endB && resync.has(a)) {
      stopAt = resync.get(a);
      stopOff = a;
      return false;
    }
    mid.push({ off: a, end: b, est: estBlockByRaw(text.slice(a, b)), measured: null });
    return true;
  }, (a, b, kind) => midSpans.push([a, b, kind]), last, (p, kind) => midLone.push([p, kind]));
  probeDeadline = Infinity;
  // The paragraph the scan stopped at has reported its spans already; they are kept ones.
  while (midSpans.length && midSpans[midSpans.length - 1][0] >= stopOff) midSpans.pop();
  while (midLone.length && midLone[midLone.length - 1][0] >= stopOff) midLone.pop();
  const tailFrom = stopAt >= 0 ? stopAt : E.length;
  const head = upperBoundOff(skel, scanFrom - 1);
  // Spans: those ending before the rescan stay, the rescanned ones are
  // replaced, those from where the rescan stopped on are kept.
  const resumeOld = stopAt >= 0 ? entryOff(skel, stopAt) : Infinity;
  const S = skel.spans;
  let keep = 0;
  for (let hi = S.length; keep < hi;) {
    const m = (keep + hi) >> 1;
    if (spanEnd(skel, m) < scanFrom) keep = m + 1;
    else hi = m;
  }
  let resume = keep;
  while (resume < S.length && spanStart(skel, resume) < resumeOld) resume++;
  // What follows the change keeps its distance to the text end.
  moveGaps(skel, tailFrom, resume);
  // (Many new paragraphs would pass too many arguments to splice.)
  const entries = mid.length > 1000 ? E.slice(0, head).concat(mid, E.slice(tailFrom)) : E;
  if (entries === E) entries.splice(head, tailFrom - head, ...mid);
  const spans = midSpans.length > 1000 ? S.slice(0, keep).concat(midSpans, S.slice(resume)) : S;
  if (spans === S) S.splice(keep, resume - keep, ...midSpans);
  const lone = skel.lone.filter(([p]) => p < scanFrom)
    .concat(midLone, skel.lone.filter(([p]) => p >= resumeOld).map(([p, k]) => [p + delta, k]));
  const out = { entries, spans, prefix: null, len: text.length, last, gap: head + mid.length, sgap: keep + midSpans.length, lone };
  out.prefix = splicePrefix(skel.prefix, head, tailFrom, mid);
  return out;
}

// The prefix sums after entries [head, tailFrom) became `mid`: those before
// stay, those after move by one difference.
function splicePrefix(P, head, tailFrom, mid) {
  const n = P.length - 1;
  const Q = new Float64Array(head + mid.length + (n - tailFrom) + 1);
  Q.set(P.subarray(0, head + 1));
  for (let k = 0; k < mid.length; k++) Q[head + k + 1] = Q[head + k] + entryHeight(mid[k]);
  const base = head + mid.length;
  const dh = Q[base] - P[tailFrom];
  for (let i = tailFrom + 1; i <= n; i++) Q[base + i - tailFrom] = P[i] + dh;
  return Q;
}

// The first index whose entry starts after `off`.
function upperBoundOff(skel, off) {
  let lo = 0;
  let hi = skel.entries.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (entryOff(skel, mid) > off) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

function lineStartAtOrBefore(text, p) {
  return p <= 0 ? 0 : text.lastIndexOf('\n', p - 1) + 1;
}

/** Heights of the entries: measured where known, else estimated. */
export const entryHeight = (e) => (e.measured != null ? e.measured : e.est);

/** Rebuilds the prefix sums of the skeleton's heights. */
export function rebuildPrefix(skel) {
  const E = skel.entries;
  const prefix = new Float64Array(E.length + 1);
  for (let i = 0; i < E.length; i++) prefix[i + 1] = prefix[i] + entryHeight(E[i]);
  skel.prefix = prefix;
}

/** The index of the last paragraph starting at or before `off`, or -1. */
export function entryAt(skel, off) {
  return upperBoundOff(skel, off) - 1;
}

/** The Y of the top of the paragraph holding `off` (0 for an empty skeleton). */
export function skelPrefixOf(skel, off) {
  if (!skel || !skel.entries.length) return 0;
  return skel.prefix[Math.max(0, entryAt(skel, off))];
}

/** The document Y of offset `off`. */
export function skelOffToY(skel, off) {
  if (!skel || !skel.entries.length) return 0;
  const i = Math.max(0, entryAt(skel, off));
  const a = entryOff(skel, i);
  const len = entryEnd(skel, i) - a;
  const f = len > 0 ? Math.min(1, Math.max(0, (off - a) / len)) : 0;
  return skel.prefix[i] + entryHeight(skel.entries[i]) * f;
}

/** The offset at document Y `y`. */
export function skelYToOff(skel, y) {
  if (!skel || !skel.entries.length) return 0;
  const P = skel.prefix;
  const E = skel.entries;
  // First paragraph whose bottom lies beyond y.
  let lo = 0;
  let hi = E.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (P[mid + 1] > y) hi = mid;
    else lo = mid + 1;
  }
  const h = entryHeight(E[lo]) || 1;
  const f = Math.min(1, Math.max(0, (y - P[lo]) / h));
  const a = entryOff(skel, lo);
  return a + Math.round(f * (entryEnd(skel, lo) - a));
}

/** The skeleton's total height. */
export const skelHeight = (skel) => (skel && skel.prefix ? skel.prefix[skel.prefix.length - 1] : 0);

// ---- Window bounds ---------------------------------------------------------------

/** The span [start, end, kind] that holds `p` strictly inside, or null. */
export function spanAt(skel, p) {
  const k = spansBefore(skel, p) - 1;
  if (k < 0) return null;
  const s = spanOf(skel, k);
  return p > s[0] && p < s[1] ? s : null;
}

// The number of spans starting before `p`.
function spansBefore(skel, p) {
  let lo = 0;
  let hi = skel.spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spanStart(skel, mid) < p) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Whether `p` lies in fenced code (from its opening line to its closing one). */
export function inCodeSpan(skel, p) {
  const k = spansBefore(skel, p + 1) - 1;
  if (k < 0) return false;
  const s = spanOf(skel, k);
  return s[2] === 'code' && p < s[1];
}

// Code longer than this may be cut inside, at a line start; a cut fenced
// block repeats its opening line.
const CUT_CODE_SPAN = 2 * MAX_BOUND_MOVE;
const FENCE_LINE_RE = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)*(?:`{3,}|~{3,})/;

// The span a cut at `p` must move out of: one holding it, unless that is long code.
function blockingSpanAt(skel, p) {
  const s = spanAt(skel, p);
  return s && !(s[2] === 'code' && s[1] - s[0] > CUT_CODE_SPAN) ? s : null;
}

const TABLE_SEP_RE = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

// A cut start inside a paragraph: a line start at or before p, outside the
// spans, preferring a line that does not start indented (a list item, not
// its continuation).
function cutStart(text, skel, p, floor) {
  let s = lineStartAtOrBefore(text, p);
  for (let span = blockingSpanAt(skel, s); span; span = blockingSpanAt(skel, s)) s = lineStartAtOrBefore(text, span[0]);
  let t = s;
  for (let k = 0; k < CUT_LOOKBACK_LINES && t > floor && /^[ \t]/.test(text.slice(t, t + 1)); k++) {
    t = lineStartAtOrBefore(text, t - 1);
    if (spanAt(skel, t)) break;
  }
  return /^[ \t]/.test(text.slice(t, t + 1)) || spanAt(skel, t) ? s : t;
}

// A cut end inside a paragraph: the line start after p, outside the spans.
function cutEnd(text, skel, p) {
  let e = p <= 0 || text[p - 1] === '\n' ? p : text.indexOf('\n', p);
  if (e < 0) return text.length;
  if (text[e] === '\n') e += 1;
  for (let span = blockingSpanAt(skel, e); span; span = blockingSpanAt(skel, e)) {
    const nl = text.indexOf('\n', span[1]);
    e = nl < 0 ? text.length : nl + 1;
  }
  return e;
}

/**
 * Window bounds around [a, b): each bound moves outward to a paragraph's
 * edge (never into fenced code or a display formula), or, when that edge is
 * more than MAX_BOUND_MOVE away, to a line start outside them. Returns
 * {start, end, prefix}: `prefix` is text that the slice must begin with
 * (the header rows of a table cut below them), else "".
 */
export function windowBounds(text, skel, a, b) {
  const n = text.length;
  a = Math.max(0, Math.min(n, a));
  b = Math.max(a, Math.min(n, b));
  let start = a;
  let end = b;
  const i = entryAt(skel, a);
  if (i >= 0 && a > entryOff(skel, i) && a < entryEnd(skel, i)) {
    const off = entryOff(skel, i);
    start = a - off <= MAX_BOUND_MOVE ? off : cutStart(text, skel, a, off);
  } else if (i < 0 && skel.entries.length) start = 0;
  const j = entryAt(skel, b - 1);
  if (j >= 0 && b > entryOff(skel, j) && b < entryEnd(skel, j)) {
    const e = entryEnd(skel, j);
    end = e - b <= MAX_BOUND_MOVE ? e : cutEnd(text, skel, b);
  }
  if (end < start) end = start;
  return { start, end, prefix: slicePrefix(text, skel, start) };
}

/**
 * Text a slice starting at `p` must begin with: a cut table's header rows,
 * or the opening line of a cut fenced code block.
 */
export function slicePrefix(text, skel, p) {
  const i = entryAt(skel, p);
  if (i < 0 || p <= entryOff(skel, i) || p >= entryEnd(skel, i)) return '';
  const code = spanAt(skel, p);
  if (code && code[2] === 'code') {
    const nl = text.indexOf('\n', code[0]);
    const first = text.slice(code[0], nl < 0 ? text.length : nl);
    return FENCE_LINE_RE.test(first) && code[0] + first.length < p ? first + '\n' : '';
  }
  return tableHeader(text, entryOff(skel, i), p);
}

// The header and separator rows of a table paragraph at `off` when `cut`
// lies below them, so that a cut table keeps its columns.
function tableHeader(text, off, cut) {
  const l1 = text.indexOf('\n', off);
  if (l1 < 0 || l1 >= cut) return '';
  const l2 = text.indexOf('\n', l1 + 1);
  const sepEnd = l2 < 0 ? text.length : l2;
  if (sepEnd >= cut) return '';
  const first = text.slice(off, l1);
  const sep = text.slice(l1 + 1, sepEnd);
  if (!first.includes('|') || !TABLE_SEP_RE.test(sep)) return '';
  return text.slice(off, sepEnd) + '\n';
}

/** Window bounds of [a, b) in `text`, for callers without a skeleton. */
export function expandToBlockBounds(text, a, b, skel = buildSkeleton(text)) {
  return windowBounds(text, skel, a, b);
}

// Citations and wikilinks in the protected Markdown text become "CITE" and
// "WIKI" tokens. Every list entry keeps the text it stood for (`raw`), so a
// token that no renderer takes comes back as that text.
import { tokenMaker } from './placeholders.js';

/**
 * Splits the text of a citation group after its first "@" into
 * {keys, locator}: pieces at ";", the locator after a "," in the last piece.
 */
export function parseCiteInner(inner) {
  const pieces = inner.split(';').map((p) => p.trim()).filter(Boolean);
  const keys = [];
  let locator = '';
  pieces.forEach((piece, i) => {
    let key = piece;
    if (i === pieces.length - 1) {
      const comma = piece.indexOf(',');
      if (comma >= 0) {
        key = piece.slice(0, comma);
        locator = piece.slice(comma + 1).trim();
      }
    }
    key = key.replace(/^-/, '').replace(/^@/, '').trim();
    if (key) keys.push(key);
  });
  return { keys, locator };
}

// A group "[@…]" or "\cite…{…}" ends at its first "]" or "}" and spans no
// blank line; a group followed by "(" is a Markdown link ("[@user](…)").
const NO_BLANK = '(?:[^\\n]|\\n(?![ \\t]*\\n))';
const GAP = '[ \\t]*(?:\\n[ \\t]*)?';
/** Both citation forms; group 1 is a group's text after "@", group 2 a \cite's keys. */
export const CITE_SCAN_RE = new RegExp(
  '\\[' + GAP + '@(' + NO_BLANK.replace('[^', '[^\\]') + '*)\\](?!\\()'
  + '|\\\\cite[A-Za-z]*' + GAP + '\\{(' + NO_BLANK.replace('[^', '[^}') + '*)\\}', 'g');

/** The keys of a match of CITE_SCAN_RE, in written order. */
export function citeKeysOf(m) {
  if (m[1] != null) return parseCiteInner(m[1]).keys;
  return m[2].split(',').map((k) => k.trim().replace(/^@/, '')).filter(Boolean);
}

/** Replaces citation groups by "CITE" tokens: {src, citeList}. */
export function scanCitations(src) {
  const citeList = [];
  if (!src.includes('@') && !src.includes('\\cite')) return { src, citeList };
  const mark = tokenMaker('CITE', citeList);
  const out = src.replace(CITE_SCAN_RE, (raw, bracket, braces) => {
    const m = [raw, bracket, braces];
    const keys = citeKeysOf(m);
    const locator = bracket != null ? parseCiteInner(bracket).locator : '';
    return keys.length ? mark({ raw, keys, locator }) : raw;
  });
  return { src: out, citeList };
}

// "[[target]]" or "[[target|alias]]"; not after "!", "\" or "[" (checked on
// each match: a look-behind makes the web view's engine far slower), not before "(".
const WIKI_RE = /\[\[([^[\]|\n]+)(?:\|([^[\]\n]*))?\]\](?!\()/g;
const NOT_AFTER = '!\\[';

/**
 * Replaces wikilinks by "WIKI" tokens: {src, wikiList}. An entry is
 * {raw, heading} for "[[#heading]]" or {raw, page} for a page, plus `alias`
 * (null when none).
 */
export function scanWikilinks(src) {
  const wikiList = [];
  if (!src.includes('[[')) return { src, wikiList };
  const mark = tokenMaker('WIKI', wikiList);
  const out = [];
  let last = 0;
  WIKI_RE.lastIndex = 0;
  for (let m; (m = WIKI_RE.exec(src));) {
    if (m.index > 0 && NOT_AFTER.includes(src[m.index - 1])) {
      WIKI_RE.lastIndex = m.index + 1;
      continue;
    }
    const [raw, target, alias] = m;
    const t = target.trim();
    if (!t || t === '#') continue;
    const entry = t.startsWith('#') ? { raw, heading: t.slice(1).trim() } : { raw, page: t };
    entry.alias = alias ? alias : null;
    out.push(src.slice(last, m.index), mark(entry));
    last = WIKI_RE.lastIndex;
  }
  out.push(src.slice(last));
  return { src: out.join(''), wikiList };
}

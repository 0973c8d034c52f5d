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

const CITE_RE = /\[\s*@([^\]]*)\]|\\cite[A-Za-z]*\s*\{([^}]*)\}/g;

/** Replaces citation groups by "CITE" tokens: {src, citeList}. */
export function scanCitations(src) {
  const citeList = [];
  if (!src.includes('@') && !src.includes('\\cite')) return { src, citeList };
  const mark = tokenMaker('CITE', citeList);
  const out = src.replace(CITE_RE, (raw, bracket, braces) => {
    let keys;
    let locator = '';
    if (bracket != null) ({ keys, locator } = parseCiteInner(bracket));
    else keys = braces.split(',').map((k) => k.trim().replace(/^@/, '')).filter(Boolean);
    return keys.length ? mark({ raw, keys, locator }) : raw;
  });
  return { src: out, citeList };
}

// "[[target]]" or "[[target|alias]]"; not after "!", "\" or "[", not before "(".
const WIKI_RE = /(?<![!\\[])\[\[([^[\]|\n]+)(?:\|([^[\]\n]*))?\]\](?!\()/g;

/**
 * Replaces wikilinks by "WIKI" tokens: {src, wikiList}. An entry is
 * {raw, heading} for "[[#heading]]" or {raw, page} for a page, plus `alias`
 * (null when none).
 */
export function scanWikilinks(src) {
  const wikiList = [];
  if (!src.includes('[[')) return { src, wikiList };
  const mark = tokenMaker('WIKI', wikiList);
  const out = src.replace(WIKI_RE, (raw, target, alias) => {
    const t = target.trim();
    if (!t || t === '#') return raw;
    const entry = t.startsWith('#') ? { raw, heading: t.slice(1).trim() } : { raw, page: t };
    entry.alias = alias ? alias : null;
    return mark(entry);
  });
  return { src: out, wikiList };
}

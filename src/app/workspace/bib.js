// BibTeX for the citations: the document's own "bibtex" blocks, the parse
// of a tab's bibliography (cached by text), and the formatting of an entry
// as the preview lists it. Every field is shown as text.
import { parse as parseBibtex } from '@retorquere/bibtex-parser';
import { escapeHtml } from '../render/escape.js';

/** Parsed maps by BibTeX text; emptied when it holds more than CACHE_MAX. */
export const _bibCache = new Map();
const CACHE_MAX = 8;

const OPEN_RE = /(^|\n)[ \t]*(```|~~~)[ \t]*bibtex[ \t]*\r?\n/g;

/**
 * The document with its "bibtex" code blocks blanked in place (every
 * character but line breaks becomes a space, so offsets and lines hold) and
 * their bodies joined by blank lines: {text, embedded}.
 */
export function extractEmbeddedBib(text) {
  const src = String(text ?? '');
  if (!src.includes('bibtex')) return { text: src, embedded: '' };
  const bodies = [];
  const cuts = [];
  OPEN_RE.lastIndex = 0;
  for (let m; (m = OPEN_RE.exec(src));) {
    const start = m.index + m[1].length;
    const bodyStart = m.index + m[0].length;
    const close = new RegExp('^[ \\t]*' + (m[2][0] === '`' ? '```' : '~~~') + '[ \\t]*\\r?$', 'm');
    const rest = src.slice(bodyStart);
    const c = close.exec(rest);
    if (!c) break;  // unclosed: a code block like any other
    bodies.push(rest.slice(0, c.index).trim());
    const end = bodyStart + c.index + c[0].length;
    cuts.push([start, end]);
    OPEN_RE.lastIndex = end;
  }
  if (!cuts.length) return { text: src, embedded: '' };
  let out = '';
  let pos = 0;
  for (const [a, b] of cuts) {
    out += src.slice(pos, a) + src.slice(a, b).replace(/[^\r\n]/g, ' ');
    pos = b;
  }
  out += src.slice(pos);
  return { text: out, embedded: bodies.filter(Boolean).join('\n\n') };
}

/** {map, error}: the entries of a BibTeX text by key, or the first parse error. */
export function parseBibDetailed(text) {
  const src = String(text ?? '');
  if (!src.trim()) return { map: null, error: '' };
  const hit = _bibCache.get(src);
  if (hit) return { map: hit, error: '' };
  let lib;
  try {
    lib = parseBibtex(src, { sentenceCase: false, unsupported: 'ignore' });
  } catch (e) {
    return { map: null, error: String(e && e.message ? e.message : e) };
  }
  const errors = lib && Array.isArray(lib.errors) ? lib.errors : [];
  if (errors.length) return { map: null, error: String(errors[0].error ?? errors[0].message ?? errors[0]) };
  const map = new Map();
  for (const entry of (lib && Array.isArray(lib.entries) ? lib.entries : [])) {
    if (entry && typeof entry.key === 'string' && entry.key) map.set(entry.key, entry);
  }
  if (_bibCache.size > CACHE_MAX) _bibCache.clear();
  _bibCache.set(src, map);
  return { map, error: '' };
}

/** The entries of a BibTeX text by key, or null when it is blank or does not parse. */
export function parseBib(text) {
  return parseBibDetailed(text).map;
}

/** The map of a tab's loaded bibliography and the document's embedded one (which wins per key). */
export function buildBibDB(tab, embedded) {
  const parts = [tab && typeof tab.bibText === 'string' ? tab.bibText : '', String(embedded ?? '')]
    .filter((p) => p.trim());
  if (!parts.length) return null;
  return parseBib(parts.join('\n\n'));
}

/** How many entries a BibTeX text holds (0 when blank or when it does not parse). */
export function countBibEntries(text) {
  const map = parseBib(text);
  return map ? map.size : 0;
}

// ---- formatting ----

let inertDoc = null;

/** The text of the parser's HTML, parsed in a document that runs and loads nothing. */
export function fieldText(value) {
  if (value == null) return '';
  if (Array.isArray(value)) return value.map(fieldText).filter(Boolean).join(', ');
  if (typeof value === 'object') return fieldText(value.name ?? '');
  const s = String(value);
  if (!/[<&]/.test(s)) return s;
  inertDoc ??= globalThis.document?.implementation?.createHTMLDocument('');
  if (!inertDoc) return s.replace(/<[^>]*>/g, '');
  const box = inertDoc.createElement('div');
  box.innerHTML = s;
  return box.textContent;
}

function initials(first) {
  return fieldText(first).split(/[\s.\-]+/).filter(Boolean).map((p) => p[0].toUpperCase() + '.').join(' ');
}

function personName(p) {
  if (p == null) return '';
  if (typeof p !== 'object') return fieldText(p).trim();
  if (p.name != null) return fieldText(p.name).trim();
  const last = [fieldText(p.prefix ?? ''), fieldText(p.lastName ?? '')].filter(Boolean).join(' ');
  return [initials(p.firstName ?? ''), last].filter(Boolean).join(' ').trim();
}

/** "A", "A and B", or "A et al.". */
export function fmtAuthors(author) {
  if (author == null) return '';
  if (!Array.isArray(author)) return fieldText(author);
  const names = author.map(personName).filter(Boolean);
  if (names.length === 0) return '';
  if (names.length === 1) return names[0];
  if (names.length === 2) return names[0] + ' and ' + names[1];
  return names[0] + ' et al.';
}

/** One bibliography entry as markup; every text escaped. */
export function fmtEntry(entry) {
  const f = (entry && entry.fields) || {};
  const txt = (k) => fieldText(f[k]).trim();
  const parts = [];
  const authors = fmtAuthors(f.author).trim();
  if (authors) parts.push(escapeHtml(authors));
  const title = txt('title');
  if (title) parts.push(`<span class="bib-title">${escapeHtml(title)}</span>`);
  const venue = [];
  if (txt('journal')) venue.push(`<i>${escapeHtml(txt('journal'))}</i>`);
  else if (txt('booktitle')) venue.push(`<i>${escapeHtml(txt('booktitle'))}</i>`);
  else if (txt('publisher')) venue.push(escapeHtml(txt('publisher')));
  const volume = txt('volume');
  const number = txt('number');
  if (volume) venue.push(escapeHtml(volume) + (number ? `(${escapeHtml(number)})` : ''));
  if (txt('pages')) venue.push(escapeHtml(txt('pages')));
  if (venue.length) parts.push(venue.join(', '));
  const year = txt('year');
  if (year) parts.push(escapeHtml(year));
  // Runs of dots collapse, also across the end of the title's markup.
  let out = parts.map((p) => p.trim()).filter(Boolean).join('. ')
    .replace(/\.{2,}/g, '.').replace(/\.((?:<\/(?:span|i)>)+)\./g, '.$1');
  if (out && !/[.!?]$/.test(out.replace(/<[^>]*>/g, ''))) out += '.';
  return out;
}

// The LaTeX export's bibliography: every entry of the tab's loaded BibTeX
// and the document's own bibtex blocks, as a thebibliography environment.
import { parse as parseBibtex } from '@retorquere/bibtex-parser';
import { runStep } from '../render/hooks.js';
import { safeTexKey } from './latex.js';

const clean = (v) => String(v ?? '').replace(/\s+/g, ' ').trim();

function text(v) {
  if (Array.isArray(v)) return v.map(clean).filter(Boolean).join(', ');
  return clean(v);
}

function authors(v) {
  if (typeof v === 'string') return clean(v);
  if (!Array.isArray(v)) return text(v);
  return v.map((a) => {
    if (typeof a === 'string') return clean(a);
    if (a && typeof a === 'object') {
      const first = clean(a.firstName);
      const last = clean(a.lastName || a.name);
      return first && last ? first + ' ' + last : first || last;
    }
    return '';
  }).filter(Boolean).join(', ');
}

/** One entry's \bibitem line. */
export function texBibItem(entry) {
  const f = entry.fields || {};
  const parts = [];
  const who = authors(f.author);
  if (who) parts.push(who);
  const title = text(f.title);
  if (title) parts.push('\\textit{' + title + '}');
  const venue = [];
  const journal = text(f.journal);
  const book = text(f.booktitle);
  const publisher = text(f.publisher);
  if (journal) venue.push('\\textit{' + journal + '}');
  else if (book) venue.push('In ' + book);
  else if (publisher) venue.push(publisher);
  const volume = text(f.volume);
  if (volume) venue.push(volume);
  const pages = text(f.pages);
  // The parser turns "--" into an en dash.
  if (pages) venue.push('pp. ' + pages.replace(/--|-|\u2013/g, '-'));
  if (venue.length) parts.push(venue.join(', '));
  const year = text(f.year);
  if (year) parts.push(year);
  return '\\bibitem{' + entry.key + '} ' + parts.join(', ') + '.';
}

/** The BibTeX text of a tab and a source: the loaded text, then the embedded blocks. */
export function bibSourceText(src, tab) {
  try {
    let bib = String((tab && tab.bibText) || '');
    const ex = runStep('extractEmbeddedBib', null, String(src ?? ''));
    if (ex && typeof ex.embedded === 'string' && ex.embedded.trim()) bib += '\n' + ex.embedded;
    return bib.trim();
  } catch {
    return '';
  }
}

/** The thebibliography block of a source and its tab, or "" when there is nothing to list. */
export function buildTexBibliography(src, tab) {
  const bib = bibSourceText(src, tab);
  if (!bib) return '';
  let lib;
  try {
    // Raw values: what the .bib holds is LaTeX already; converted ones would
    // bring "&", "%" and the parser's own markup into the document.
    lib = parseBibtex(bib, { sentenceCase: false, unsupported: 'ignore', raw: true });
  } catch {
    return '';
  }
  // As in the preview: a text with errors does not parse.
  if (lib && Array.isArray(lib.errors) && lib.errors.length) return '';
  // A key that would break out of \bibitem{…} cannot be cited either.
  const entries = (lib && Array.isArray(lib.entries) ? lib.entries : []).filter((e) => safeTexKey(e && e.key));
  if (!entries.length) return '';
  return '\\begin{thebibliography}{99}\n' + entries.map(texBibItem).join('\n') + '\n\\end{thebibliography}';
}

// Source ranges of list items and table rows, so that a click or a scroll
// position inside a long list or table maps to its own source line.
import { editorMap } from './editor-map.js';

const ITEM_RE = /^[ \t]*(?:[-*+]|\d+\.)[ \t]/;
const SEP_RE = /^[ \t|:-]*$/;
const isSep = (line) => SEP_RE.test(line) && line.includes('-');

/**
 * The offsets of the units of the source [s, e): every list item line
 * (nested ones too) when there is one; else, when a line separates a table
 * header, every line with "|" that is no separator; else none.
 */
export function fineUnitOffsets(s, e, text = editorMap.text || '') {
  const lines = [];
  for (let p = s; p < e;) {
    let nl = text.indexOf('\n', p);
    if (nl < 0 || nl > e) nl = e;
    lines.push([p, text.slice(p, nl)]);
    p = nl + 1;
  }
  const items = lines.filter(([, l]) => ITEM_RE.test(l));
  if (items.length) return items.map(([o]) => o);
  if (lines.some(([, l]) => isSep(l))) return lines.filter(([, l]) => l.includes('|') && !isSep(l)).map(([o]) => o);
  return [];
}

/** Tags the items of a list block, or the rows of a table (also in its .table-wrap), with their ranges. */
export function tagFineInBlock(el, s, e, text) {
  if (!el || !(e > s)) return;
  let units;
  if (el.tagName === 'UL' || el.tagName === 'OL') units = el.querySelectorAll('li');
  else {
    const table = el.tagName === 'TABLE' ? el : el.querySelector('table');
    if (!table) return;
    units = table.querySelectorAll('tr');
  }
  const offs = fineUnitOffsets(s, e, text);
  const n = Math.min(units.length, offs.length);
  for (let i = 0; i < n; i++) {
    units[i].setAttribute('data-src-offset', String(offs[i]));
    units[i].setAttribute('data-src-end', String(i + 1 < offs.length ? offs[i + 1] : e));
  }
}

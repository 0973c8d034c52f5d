// The search bar: a literal, case-sensitive search in the active tab's
// text, marked in the editor and in the preview, with replace and replace all.
import { callHook, hooks } from '../shell/state.js';
import { $, toast, tr as t } from '../shell/helpers.js';
import { cm, editor, setSearchMarks } from '../editor/editor.js';
import { commitUndo } from '../editor/undo.js';

const TYPE_DELAY_MS = 80;
// Editor marks are drawn for the visible text and this much around it.
const MARK_MARGIN = 2000;
const SHOW_TEXT = 4; // NodeFilter.SHOW_TEXT

/** The search's state: the matches' start offsets, the current index, the query they were found for. */
export const search = {
  matches: [],
  idx: -1,
  query: '',
  doc: null, // the editor document the matches belong to
  timer: null,
  marks: [], // the preview's marks of the last highlightPreview
};

/** Start offsets of every non-overlapping occurrence of `query` in `text`. */
export function findAll(text, query) {
  const out = [];
  if (!query) return out;
  const n = query.length;
  for (let i = text.indexOf(query); i >= 0; i = text.indexOf(query, i + n)) out.push(i);
  return out;
}

/** Index of the first match at or after `pos` (binary search); matches.length when none. */
export function firstAtOrAfter(matches, pos) {
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (matches[mid] < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The index a step lands on: forwards from the selection's end, backwards from its start, wrapping. */
export function stepIndex(matches, dir, selStart, selEnd) {
  if (!matches.length) return -1;
  if (dir >= 0) {
    const i = firstAtOrAfter(matches, selEnd);
    return i < matches.length ? i : 0;
  }
  const i = firstAtOrAfter(matches, selStart) - 1;
  return i >= 0 ? i : matches.length - 1;
}

const bar = () => $('search-bar');
const shown = () => !!bar() && !bar().hidden;
const query = () => $('search-input')?.value ?? '';

function setCount() {
  const el = $('search-count');
  if (el) el.textContent = search.idx >= 0 ? `${search.idx + 1}/${search.matches.length}` : '0/0';
}

/** Finds every match in the editor's text again; the first becomes current. */
export function updateSearchMatches() {
  const q = query();
  search.query = q;
  search.doc = cm ? cm.state.doc : null;
  search.matches = q ? findAll(editor.value, q) : [];
  search.idx = search.matches.length ? 0 : -1;
  setCount();
}

// The matches of the current text and query, found again only when either changed.
function freshMatches() {
  if (search.query !== query() || !cm || search.doc !== cm.state.doc) updateSearchMatches();
}

/** Sends the current marks to the editor: the visible part of the matches, the current one flagged. */
export function renderEditorHighlight() {
  if (!cm) return;
  const marks = [];
  const q = search.query;
  if (shown() && q && search.matches.length) {
    const { from, to } = cm.viewport;
    const n = q.length;
    const m = search.matches;
    const first = firstAtOrAfter(m, Math.max(0, from - MARK_MARGIN - n));
    let i = first;
    for (; i < m.length && m[i] <= to + MARK_MARGIN; i++) marks.push({ start: m[i], end: m[i] + n, current: i === search.idx });
    // The current match may lie where the view is only about to scroll.
    const cur = search.idx;
    if (cur >= 0 && (cur < first || cur >= i)) {
      const mark = { start: m[cur], end: m[cur] + n, current: true };
      if (cur < first) marks.unshift(mark);
      else marks.push(mark);
    }
  }
  cm.dispatch({ effects: setSearchMarks.of(marks) });
}

function unmark(root) {
  const parents = new Set();
  for (const mk of root.querySelectorAll('mark.search-mark')) {
    const parent = mk.parentNode;
    if (!parent) continue;
    parent.replaceChild(document.createTextNode(mk.textContent), mk);
    parents.add(parent);
  }
  for (const p of parents) p.normalize();
  search.marks = [];
}

// Text that is no visible HTML text: SVG drawings (a mark there is not
// drawn and the word vanishes; foreignObject labels are HTML again) and
// KaTeX's hidden copy of the formula source.
function markable(node) {
  for (let el = node.parentElement; el; el = el.parentElement) {
    const tag = el.localName;
    if (tag === 'script' || tag === 'style' || tag === 'mark' || tag === 'annotation' || tag === 'semantics') return false;
    if (el.classList?.contains('katex-mathml')) return false;
    if (tag === 'foreignobject' || tag === 'foreignObject') return true;
    if (el.namespaceURI === 'http://www.w3.org/2000/svg') return false;
    if (el.id === 'preview') return true;
  }
  return true;
}

/** Marks the query in the preview; the occurrence numbered like the current match is "current". */
export function highlightPreview() {
  const root = $('preview');
  if (!root) return;
  unmark(root);
  const q = query();
  if (!shown() || !q) return;
  const walker = document.createTreeWalker(root, SHOW_TEXT);
  const hits = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data.includes(q) && markable(n)) hits.push(n);
  }
  let count = 0;
  for (const node of hits) {
    const frag = document.createDocumentFragment();
    const text = node.data;
    let at = 0;
    for (let i = text.indexOf(q); i >= 0; i = text.indexOf(q, at)) {
      if (i > at) frag.appendChild(document.createTextNode(text.slice(at, i)));
      const mk = document.createElement('mark');
      mk.className = count === search.idx ? 'search-mark current' : 'search-mark';
      mk.textContent = q;
      frag.appendChild(mk);
      search.marks.push(mk);
      count++;
      at = i + q.length;
    }
    if (at < text.length) frag.appendChild(document.createTextNode(text.slice(at)));
    node.parentNode.replaceChild(frag, node);
  }
}

// Moves the preview's current mark when the marks are still those shown; else marks anew.
function moveCurrentMark(prev) {
  const marks = search.marks;
  if (marks.length && marks[0].isConnected && query() === search.query) {
    marks[prev]?.classList.remove('current');
    marks[search.idx]?.classList.add('current');
    return;
  }
  highlightPreview();
}

function editorYOf(offset) {
  const y = hooks.offToEditorY ? Number(callHook('offToEditorY', offset)) : cm.lineBlockAt(offset).top;
  return Number.isFinite(y) ? y : -1;
}

/** Selects the current match without focusing the editor, centred in it. */
export function selectMatch(prev = -1) {
  if (search.idx < 0 || !cm) return;
  const start = search.matches[search.idx];
  editor.setSelectionRange(start, start + search.query.length);
  const y = editorYOf(start);
  if (y >= 0) editor.scrollTop = y - editor.clientHeight / 2;
  setCount();
  renderEditorHighlight();
  moveCurrentMark(prev);
}

/** One step forwards (1) or backwards (-1) from the selection, wrapping. */
export function doSearch(dir = 1) {
  freshMatches();
  if (!search.matches.length) {
    search.idx = -1;
    setCount();
    renderEditorHighlight();
    highlightPreview();
    return;
  }
  const prev = search.idx;
  search.idx = stepIndex(search.matches, dir, editor.selectionStart, editor.selectionEnd);
  selectMatch(prev);
}

/** Shows the bar (with the replace row when asked), selects the query and searches forwards. */
export function openSearch(withReplace = false) {
  const el = bar();
  if (!el) return;
  el.hidden = false;
  const row = $('replace-row');
  if (row) row.hidden = !withReplace;
  const input = $('search-input');
  input?.focus();
  input?.select();
  search.doc = null;
  doSearch(1);
}

/** Hides the bar and every mark; the editor takes the focus back. */
export function closeSearch() {
  const el = bar();
  if (el) el.hidden = true;
  clearTimeout(search.timer);
  search.timer = null;
  search.matches = [];
  search.idx = -1;
  renderEditorHighlight();
  const root = $('preview');
  if (root) unmark(root);
  editor?.focus();
}

/** Replaces the current match and selects the replacement; the first remaining match becomes current. */
export function doReplace() {
  freshMatches();
  if (search.idx < 0) return;
  const start = search.matches[search.idx];
  const rep = $('replace-input')?.value ?? '';
  editor.setSelectionRange(start, start + search.query.length);
  writeText(editor.value.slice(0, start) + rep + editor.value.slice(start + search.query.length));
  editor.setSelectionRange(start, start + rep.length);
  callHook('scheduleRender');
  updateSearchMatches();
  if (search.idx >= 0) selectMatch();
  else renderEditorHighlight();
}

/** Replaces every occurrence at once (one undo step); nothing is written when nothing matched. */
export function doReplaceAll() {
  const q = query();
  if (!q) return;
  freshMatches();
  if (!search.matches.length) {
    setCount();
    return;
  }
  const rep = $('replace-input')?.value ?? '';
  const text = editor.value;
  let out = '';
  let at = 0;
  for (const i of search.matches) {
    out += text.slice(at, i) + rep;
    at = i + q.length;
  }
  writeText(out + text.slice(at));
  callHook('scheduleRender');
  search.matches = [];
  search.idx = -1;
  search.doc = cm ? cm.state.doc : null;
  setCount();
  renderEditorHighlight();
  toast(t('replaceAll') + ' ✓');
}

// A whole-text write as one undo step, like the other editing commands.
function writeText(text) {
  const before = { v: editor.value, s: editor.selectionStart, e: editor.selectionEnd };
  editor.value = text;
  commitUndo(before);
}

function onQueryInput() {
  clearTimeout(search.timer);
  search.timer = setTimeout(() => {
    search.timer = null;
    doSearch(1);
  }, TYPE_DELAY_MS);
}

function onQueryKey(ev) {
  if (ev.key === 'Enter') {
    ev.preventDefault();
    clearTimeout(search.timer);
    doSearch(ev.shiftKey ? -1 : 1);
  } else if (ev.key === 'Escape') {
    ev.preventDefault();
    closeSearch();
  }
}

// While the bar is shown, every change of the text finds the matches again.
// The change is still being applied when this runs: the marks follow after it.
function onTextChange() {
  if (!shown()) return;
  updateSearchMatches();
  queueMicrotask(renderEditorHighlight);
}

let viewportFrame = 0;
function onEditorScroll() {
  if (!shown() || viewportFrame) return;
  viewportFrame = requestAnimationFrame(() => {
    viewportFrame = 0;
    renderEditorHighlight();
  });
}

/** Binds the bar and publishes its hooks. */
export function initSearch() {
  Object.assign(hooks, { openSearch, closeSearch, highlightPreview, renderEditorHighlight });
  $('search-input')?.addEventListener('input', onQueryInput);
  $('search-input')?.addEventListener('keydown', onQueryKey);
  $('replace-input')?.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      closeSearch();
    }
  });
  $('search-prev')?.addEventListener('click', () => doSearch(-1));
  $('search-next')?.addEventListener('click', () => doSearch(1));
  $('search-close')?.addEventListener('click', closeSearch);
  $('replace-btn')?.addEventListener('click', doReplace);
  $('replace-all-btn')?.addEventListener('click', doReplaceAll);
  editor?.addEventListener('input', onTextChange);
  cm?.scrollDOM.addEventListener('scroll', onEditorScroll, { passive: true });
}


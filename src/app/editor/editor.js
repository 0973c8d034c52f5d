// The document editor: a CodeMirror view, published to the rest of the page
// as a textarea-like adapter (its scroller element with value, selection and
// an "input" event), with the page's own mouse guards, column selection and
// scrollbar.
import { Compartment, EditorSelection, EditorState, RangeSetBuilder, StateEffect, StateField, Transaction } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, drawSelection, dropCursor, keymap } from '@codemirror/view';
import { cursorDocEnd, cursorDocStart, history, selectDocEnd, selectDocStart } from '@codemirror/commands';
import { $ } from '../shell/helpers.js';
import { hooks } from '../shell/state.js';
import { trackerOf } from './text-cache.js';

/** The CodeMirror view (positions, coordinates, effects). */
export let cm = null;
/** The textarea-like adapter every page module reads and writes the text through. */
export let editor = null;
/** True while a primary-button gesture in the text or a scrollbar drag is under way. */
export let cmGestureActive = false;
/** Callbacks called with {type: "input"} after every change of the document. */
export const editorInputListeners = new Set();
/** Callbacks called after every change of the selection or the document, however made. */
export const editorSelectionListeners = new Set();
/**
 * Callbacks called with the changes of every document change, after the
 * input and selection callbacks. (Adding one costs nothing; a listener
 * added to the editor's configuration rebuilds the whole state.)
 */
export const editorChangeListeners = new Set();

const DEFAULT_LINE_H = 24;
const FAR_OUTSIDE_PX = 60;
const SCROLL_LINES = 3;
const MIN_SPAN_LIMIT = 2000;
const DRAG_SLOP_PX = 4;
const ALIGN_DELAY_MS = 60;
const SB_MIN_THUMB = 28;
const SB_MIN_OVER = 4;
const SB_PAGE = 0.9;

function setGesture(on) {
  cmGestureActive = on;
}

// Hooks that the scroll synchronisation defines on the window, when it is there.
function winHook(name, ...args) {
  const fn = globalThis[name];
  if (typeof fn !== 'function') return;
  try {
    fn(...args);
  } catch (e) {
    console.error(e);
  }
}

/** Whether the editor library is present; without it the page cannot start. */
export function editorLibraryLoaded(lib = { EditorView, EditorState }) {
  return typeof lib.EditorView === 'function' && typeof lib.EditorState?.create === 'function';
}

// ---- Line separators ----------------------------------------------------
// The view joins lines with "\n" whatever the text had. A document read from a
// file keeps its own separator beside it and gets it back when written out.

/** The line separator of a text: its first line break, "\n" when it has none. */
export function lineSepOf(text) {
  const m = /\r\n|\r|\n/.exec(String(text ?? ''));
  return m ? m[0] : '\n';
}

/** The text with every line break as "\n", as the editor holds it. */
export function normalizeLineSep(text) {
  return String(text ?? '').replace(/\r\n?/g, '\n');
}

/** The text with every line break replaced by sep (for writing a file). */
export function withLineSep(text, sep) {
  const s = String(text ?? '');
  return !sep || sep === '\n' ? normalizeLineSep(s) : s.replace(/\r\n|\r|\n/g, sep);
}

// ---- Decorations -----------------------------------------------------------

/** Effect: the search marks, a list of {start, end, current}. */
export const setSearchMarks = StateEffect.define();
/** Field: the search marks of the last setSearchMarks effect. */
export const searchMarkField = StateField.define({
  create: () => [],
  update(marks, tr) {
    for (const e of tr.effects) if (e.is(setSearchMarks)) marks = Array.isArray(e.value) ? e.value : [];
    return marks;
  },
});

/** Effect: the AI target, {start, end} or null. */
export const setAiSel = StateEffect.define();
/** Field: the AI target of the last setAiSel effect. */
export const aiSelField = StateField.define({
  create: () => null,
  update(sel, tr) {
    // The target follows the edits around it, so an edit lands where it was asked for.
    if (sel && tr.docChanged && Number.isFinite(sel.start) && Number.isFinite(sel.end)) {
      const len = tr.startState.doc.length;
      const start = tr.changes.mapPos(clampTo(sel.start, len), 1);
      sel = { start, end: Math.max(start, tr.changes.mapPos(clampTo(sel.end, len), -1)) };
    }
    for (const e of tr.effects) if (e.is(setAiSel)) sel = e.value ?? null;
    return sel;
  },
});

const clampTo = (n, len) => Math.min(Math.max(Math.trunc(n), 0), len);

const searchMark = Decoration.mark({ class: 'search-mark' });
const searchMarkCurrent = Decoration.mark({ class: 'search-mark current' });

function searchDecorations(state) {
  const len = state.doc.length;
  const ranges = [];
  for (const m of state.field(searchMarkField)) {
    if (!m || !Number.isFinite(m.start) || !Number.isFinite(m.end)) continue;
    const from = clampTo(m.start, len);
    const to = clampTo(m.end, len);
    if (from < to) ranges.push((m.current ? searchMarkCurrent : searchMark).range(from, to));
  }
  return Decoration.set(ranges, true);
}

class AiCaret extends WidgetType {
  toDOM() {
    const span = document.createElement('span');
    span.className = 'ai-sel';
    return span;
  }
  eq() {
    return true;
  }
  ignoreEvent() {
    return true;
  }
}
const aiMark = Decoration.mark({ class: 'ai-sel' });
const aiCaret = Decoration.widget({ widget: new AiCaret(), side: -1 });

function aiDecorations(state) {
  const sel = state.field(aiSelField);
  if (!sel || !Number.isFinite(sel.start) || !Number.isFinite(sel.end)) return Decoration.none;
  const len = state.doc.length;
  const from = clampTo(Math.min(sel.start, sel.end), len);
  const to = clampTo(Math.max(sel.start, sel.end), len);
  return Decoration.set([from === to ? aiCaret.range(from) : aiMark.range(from, to)]);
}

// ---- Look --------------------------------------------------------------------

const editorTheme = EditorView.theme({
  '&': { height: '100%', backgroundColor: 'transparent' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: 'var(--mono)',
    fontSize: '14px',
    lineHeight: '1.7',
    overflowY: 'auto',
    scrollbarGutter: 'stable',
    scrollbarWidth: 'none',
  },
  '.cm-scroller::-webkit-scrollbar': { width: '0', height: '0', display: 'none' },
  // The side padding sits on the lines: the component draws a selected line
  // break out to the content box's edge, which would otherwise run through it.
  '.cm-content': { padding: '20px 0', color: 'var(--fg)', caretColor: 'var(--fg)', tabSize: '2' },
  '.cm-line': { padding: '0 24px' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--fg)' },
  '.cm-gutters': { display: 'none' },
});

// Each line takes its direction from its own text, whatever the interface's:
// an English document stays left-to-right under Arabic, and the other way round.
const autoDirLine = Decoration.line({ attributes: { dir: 'auto' } });

function lineDirDecorations(view) {
  const b = new RangeSetBuilder();
  const { doc } = view.state;
  const { from, to } = view.viewport;
  for (let pos = from; pos <= to;) {
    const line = doc.lineAt(pos);
    b.add(line.from, line.from, autoDirLine);
    pos = line.to + 1;
  }
  return b.finish();
}

const lineDirections = ViewPlugin.fromClass(class {
  constructor(view) {
    this.decorations = lineDirDecorations(view);
  }
  update(u) {
    if (u.docChanged || u.viewportChanged) this.decorations = lineDirDecorations(u.view);
  }
}, { decorations: (v) => v.decorations });

// ---- Input callbacks -----------------------------------------------------------

function fireInput(ev) {
  for (const cb of [...editorInputListeners]) {
    try {
      if (typeof cb === 'function') cb.call(editor, ev);
      else if (cb && typeof cb.handleEvent === 'function') cb.handleEvent(ev);
    } catch (e) {
      console.error(e);
    }
  }
}

function fireSelection() {
  for (const cb of [...editorSelectionListeners]) {
    try {
      cb();
    } catch (e) {
      console.error(e);
    }
  }
}

// ---- Position lookups -----------------------------------------------------------

function lineHeightOf(view) {
  return view.defaultLineHeight || DEFAULT_LINE_H;
}

// The offset interpolated in the rendered line element under (x, y), or null.
function posInRenderedLine(view, x, y) {
  const el = document.elementFromPoint(x, y);
  const line = el && el.closest ? el.closest('.cm-line') : null;
  if (!line || !view.contentDOM.contains(line)) return null;
  const start = view.posAtDOM(line, 0);
  const len = view.state.doc.lineAt(start).length;
  const r = line.getBoundingClientRect();
  const frac = r.height > 0 ? Math.min(Math.max((y - r.top) / r.height, 0), 1) : 0;
  return start + Math.round(frac * len);
}

function tryPos(fn) {
  try {
    const p = fn();
    return Number.isFinite(p) ? p : null;
  } catch {
    return null;
  }
}

// Where a press at (x, y) aims, read from the rendered lines first because
// right after fast scrolling the component's own estimates can be far off.
function aimPosByTree(view, x, y) {
  const sr = view.scrollDOM.getBoundingClientRect();
  if (y < sr.top || y > sr.bottom) return null;
  return tryPos(() => posInRenderedLine(view, x, y))
    ?? tryPos(() => {
      const cy = sr.top + sr.height / 2;
      const el = document.elementFromPoint(sr.left + sr.width / 2, cy);
      const line = el && el.closest ? el.closest('.cm-line') : null;
      return line && view.contentDOM.contains(line) ? view.posAtDOM(line, 0) : null;
    })
    ?? tryPos(() => {
      const h = y - sr.top + view.scrollDOM.scrollTop;
      const block = view.lineBlockAtHeight(h);
      const frac = block.height > 0 ? Math.min(Math.max((h - block.top) / block.height, 0), 1) : 0;
      return block.from + Math.round(frac * (block.to - block.from));
    })
    ?? tryPos(() => view.posAtCoords({ x, y }));
}

// ---- Selection guard on ordinary drags -------------------------------------------

// Keeps a drag from selecting far beyond what the user sees: when the view
// scrolled a lot and the span is large, or the span is huge, the selection
// collapses to the press point.
function guardedMouseSelection(view, event) {
  if (event.button !== 0 || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return null;
  // Double and triple clicks keep the component's word and line selection.
  if (event.detail > 1) return null;
  const startTop = view.scrollDOM.scrollTop;
  const lineH = lineHeightOf(view);
  let startSel = view.state.selection;
  let anchor = tryPos(() => view.posAtCoords({ x: event.clientX, y: event.clientY }))
    ?? tryPos(() => posInRenderedLine(view, event.clientX, event.clientY))
    ?? 0;
  return {
    get(cur, extend, multiple) {
      const moved = Math.abs(view.scrollDOM.scrollTop - startTop) > SCROLL_LINES * lineH;
      let hit = null;
      try {
        // Estimated where nothing is rendered (the pointer off the text while
        // auto-scrolling); the span limit below catches estimates gone wrong.
        hit = view.posAndSideAtCoords({ x: cur.clientX, y: cur.clientY }, false);
      } catch { /* no position under the pointer */ }
      const span = hit ? Math.abs(hit.pos - anchor) : Infinity;
      const limit = Math.max(MIN_SPAN_LIMIT, 3 * (view.viewport.to - view.viewport.from));
      if ((moved && span > limit) || span > 4 * limit) {
        return EditorSelection.create([EditorSelection.cursor(Math.round(anchor))]);
      }
      const range = hit.pos !== anchor && !extend
        ? EditorSelection.range(Math.min(anchor, hit.pos), Math.max(anchor, hit.pos))
        : EditorSelection.cursor(hit.pos, hit.assoc);
      if (extend) return startSel.replaceRange(startSel.main.extend(range.from, range.to));
      if (multiple) return startSel.addRange(range);
      return EditorSelection.create([range]);
    },
    update(u) {
      if (!u.docChanged) return;
      anchor = u.changes.mapPos(anchor);
      startSel = startSel.map(u.changes);
    },
  };
}

// ---- Click guard ------------------------------------------------------------------

// After a click (not a drag) the cursor goes back to where the user pressed
// when the component put it far outside the visible area, or when the view
// jumped by more than a few lines during the click.
function installClickGuard(view) {
  const sc = view.scrollDOM;
  const ms = { active: false, top: 0, scrollBig: false, downPos: null, x: 0, y: 0, dragged: false };

  view.contentDOM.addEventListener('mousedown', (e) => {
    const primary = e.button === 0;
    ms.active = primary;
    setGesture(primary);
    if (!primary) return;
    ms.top = sc.scrollTop;
    ms.scrollBig = false;
    ms.dragged = false;
    ms.x = e.clientX;
    ms.y = e.clientY;
    ms.downPos = aimPosByTree(view, e.clientX, e.clientY);
  }, true);

  sc.addEventListener('scroll', () => {
    if (ms.active && Math.abs(sc.scrollTop - ms.top) > SCROLL_LINES * lineHeightOf(view)) ms.scrollBig = true;
  }, { passive: true });

  document.addEventListener('mousemove', (e) => {
    if (ms.active && !ms.dragged && Math.hypot(e.clientX - ms.x, e.clientY - ms.y) > DRAG_SLOP_PX) ms.dragged = true;
  }, { passive: true, capture: true });

  document.addEventListener('mouseup', () => {
    if (!ms.active) return;
    ms.active = false;
    setGesture(false);
    const downPos = ms.downPos;
    // A drag keeps what it selected, also when the view auto-scrolled under it.
    if (!ms.dragged && downPos != null && (ms.scrollBig || selectionFarOutside(view))) {
      setTimeout(() => {
        const pos = clampTo(downPos, view.state.doc.length);
        view.dispatch({ selection: EditorSelection.cursor(pos) });
      }, 0);
    }
    setTimeout(() => winHook('__sbClickAlign'), ALIGN_DELAY_MS);
  }, true);
}

function selectionFarOutside(view) {
  try {
    const block = view.lineBlockAt(view.state.selection.main.from);
    const sr = view.scrollDOM.getBoundingClientRect();
    const top = view.documentTop + block.top;
    const bottom = top + block.height;
    return bottom < sr.top - FAR_OUTSIDE_PX || top > sr.bottom + FAR_OUTSIDE_PX;
  } catch {
    return false;
  }
}

// ---- Column selection ----------------------------------------------------------

/** The ranges of a column selection over the screen rectangle between two points. */
export function columnRanges(view, ax, ay, bx, by) {
  const x0 = Math.min(ax, bx);
  const x1 = Math.max(ax, bx);
  const y0 = Math.min(ay, by);
  const y1 = Math.max(ay, by);
  const step = lineHeightOf(view);
  const ranges = [];
  let lastStart = null;
  for (let y = y0; y < y1 + step; y += step) {
    // The last step lands on the pointer's own line, never past it.
    const yy = Math.min(y, y1);
    const a = tryPos(() => view.posAtCoords({ x: x0, y: yy }));
    const b = tryPos(() => view.posAtCoords({ x: x1, y: yy }));
    if (a == null || b == null) continue;
    const from = Math.min(a, b);
    if (from === lastStart) continue;
    ranges.push(EditorSelection.range(from, Math.max(a, b)));
    lastStart = from;
  }
  return ranges;
}

function installColumnSelection(view) {
  view.contentDOM.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !e.altKey) return;
    e.preventDefault();
    e.stopPropagation();
    const x0 = e.clientX;
    const y0 = e.clientY;
    const apply = (x, y) => {
      const ranges = columnRanges(view, x0, y0, x, y);
      if (ranges.length) view.dispatch({ selection: EditorSelection.create(ranges, 0) });
    };
    // The press was taken from the component, so focus the text here.
    view.focus();
    const move = (ev) => apply(ev.clientX, ev.clientY);
    const up = () => {
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', up, true);
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', up, true);
    apply(x0, y0);
  }, true);
}

// ---- Scrollbar ---------------------------------------------------------------------

// The scroller's native bar is hidden; this one feeds scroll synchronisation.
function installScrollbar(view) {
  const sc = view.scrollDOM;
  const host = view.dom.parentElement?.parentElement;
  if (!host) return;
  const track = document.createElement('div');
  track.className = 'nubo-sb';
  const thumb = document.createElement('div');
  thumb.className = 'nubo-sb-thumb';
  track.appendChild(thumb);
  host.appendChild(track);

  const metrics = () => {
    const sh = sc.scrollHeight;
    const ch = sc.clientHeight;
    return { ch, over: sh - ch, h: sh > 0 ? Math.max(SB_MIN_THUMB, (ch * ch) / sh) : SB_MIN_THUMB };
  };
  // The track is placed against the host; checked in the first frame, where
  // the style is resolved anyway (at start-up it would force a style pass).
  let placed = false;
  const layout = () => {
    if (!placed) {
      placed = true;
      if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
    }
    const m = metrics();
    if (m.over <= SB_MIN_OVER) {
      track.style.display = 'none';
      return;
    }
    track.style.display = '';
    thumb.style.height = m.h + 'px';
    thumb.style.top = (sc.scrollTop / m.over) * (m.ch - m.h) + 'px';
  };
  let frame = 0;
  const request = () => {
    if (!frame) frame = requestAnimationFrame(() => { frame = 0; layout(); });
  };
  sc.addEventListener('scroll', request, { passive: true });
  if (typeof ResizeObserver === 'function') {
    const ro = new ResizeObserver(request);
    ro.observe(sc);
    ro.observe(view.contentDOM);
  }
  request();

  let drag = null;
  track.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    try { track.setPointerCapture(e.pointerId); } catch { /* synthetic pointer */ }
    track.classList.add('dragging');
    setGesture(true);
    winHook('__setSyncDragPaused', true);
    const tr = track.getBoundingClientRect();
    const th = thumb.getBoundingClientRect();
    let grabOffset;
    if (e.target === thumb) {
      grabOffset = e.clientY - th.top;
    } else {
      sc.scrollTop += (e.clientY < th.top ? -1 : 1) * SB_PAGE * sc.clientHeight;
      winHook('__sbDragTick');
      grabOffset = (th.height || SB_MIN_THUMB) / 2;
    }
    drag = { grabOffset, barTop: tr.top, barH: tr.height };
  });
  track.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const m = metrics();
    if (m.over <= SB_MIN_OVER) return;
    const range = m.ch - m.h;
    const y = Math.min(Math.max(e.clientY - drag.barTop - drag.grabOffset, 0), Math.max(range, 0));
    sc.scrollTop = range > 0 ? (y / range) * m.over : 0;
    winHook('__sbDragTick');
  });
  const end = (e) => {
    if (!drag) return;
    drag = null;
    track.classList.remove('dragging');
    try { track.releasePointerCapture(e.pointerId); } catch { /* already released */ }
    setGesture(false);
    winHook('__setSyncDragPaused', false);
  };
  track.addEventListener('pointerup', end);
  track.addEventListener('pointercancel', end);
  track.addEventListener('lostpointercapture', end);
}

// ---- Keys the engine gets wrong -----------------------------------------------------------
// Every command key belongs to the page; these two only repair native editing.

// WebKitGTK's own Enter in the editable text adds a second, phantom line at
// the end of the document.
function insertLineBreak(view) {
  view.dispatch(view.state.update(view.state.replaceSelection('\n'), { scrollIntoView: true, userEvent: 'input' }));
  return true;
}

// The engine's select-all reaches only the lines the component has rendered.
function selectWholeText(view) {
  view.dispatch({ selection: EditorSelection.single(0, view.state.doc.length), userEvent: 'select' });
  return true;
}

// Runs a caret command, then scrolls all the way to that end of the text,
// its padding included.
const END_MARGIN = 24;
const toEnd = (cmd, y) => (view) => {
  cmd(view);
  view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y, yMargin: END_MARGIN }) });
  return true;
};

const editingKeys = keymap.of([
  { key: 'Enter', run: insertLineBreak, shift: insertLineBreak },
  { key: 'Mod-a', run: selectWholeText },
  // The engine's own keys reach only the rendered lines, not the text's ends.
  { key: 'Mod-Home', run: toEnd(cursorDocStart, 'start'), shift: toEnd(selectDocStart, 'start') },
  { key: 'Mod-End', run: toEnd(cursorDocEnd, 'end'), shift: toEnd(selectDocEnd, 'end') },
]);

// ---- Building ------------------------------------------------------------------------

// With no document open the editor is hidden and must take no keys.
const editableConf = new Compartment();
const editableExt = (on) => [EditorView.editable.of(on), EditorState.readOnly.of(!on)];

/** Lets the editor take the focus and input, or not (no tab open). */
export function setEditorEnabled(on) {
  if (!cm) return;
  const enabled = on === true;
  if (cm.state.facet(EditorView.editable) !== enabled) {
    cm.dispatch({ effects: editableConf.reconfigure(editableExt(enabled)) });
  }
  if (!enabled && cm.hasFocus) cm.contentDOM.blur();
}

/** Builds the editor view in place of the host textarea and returns it. */
export function createCMEditor(host) {
  const el = document.createElement('div');
  el.id = 'editor';
  el.spellcheck = false;
  el.style.padding = '0';
  el.style.overflow = 'visible';
  el.style.resize = 'none';
  host.replaceWith(el);
  const view = new EditorView({
    parent: el,
    state: EditorState.create({
      doc: '',
      extensions: [
        EditorView.lineWrapping,
        EditorView.perLineTextDirection.of(true),
        lineDirections,
        EditorState.allowMultipleSelections.of(true),
        history(),
        drawSelection(),
        dropCursor(),
        editorTheme,
        editableConf.of(editableExt(true)),
        searchMarkField,
        aiSelField,
        EditorView.decorations.compute([searchMarkField, 'doc'], searchDecorations),
        EditorView.decorations.compute([aiSelField, 'doc'], aiDecorations),
        EditorView.updateListener.of((u) => {
          if (u.docChanged) {
            trackerOf(u.view).update(u);
            fireInput({ type: 'input' });
          }
          if (u.docChanged || u.selectionSet) fireSelection();
          if (u.docChanged) {
            for (const cb of [...editorChangeListeners]) {
              try {
                cb(u.changes);
              } catch (e) {
                console.error(e);
              }
            }
          }
        }),
        EditorView.mouseSelectionStyle.of(guardedMouseSelection),
        editingKeys,
      ],
    }),
  });
  installColumnSelection(view);
  installClickGuard(view);
  installScrollbar(view);
  return view;
}

// An offset for the selection: truncated, NaN as 0, clamped to the document.
function selOffset(n, len) {
  const v = Math.trunc(Number(n));
  return Number.isNaN(v) ? 0 : Math.min(Math.max(v, 0), len);
}

// Replaces the whole text. Only the part that differs goes into the
// transaction, so the component keeps its scroll position and the selection
// where the text around it is unchanged; a write of the same text still
// counts as a change for the input callbacks.
function writeText(view, value) {
  const text = normalizeLineSep(value);
  const old = trackerOf(view).text();
  if (text === old) {
    if (old) fireInput({ type: 'input' });
    return;
  }
  const { pre, suf } = changedRange(old, text);
  view.dispatch({
    changes: { from: pre, to: old.length - suf, insert: text.slice(pre, text.length - suf) },
    // A programmatic write (tab switch, load, snapshot) is no undo step of the component.
    annotations: Transaction.addToHistory.of(false),
  });
}

const isHighSurrogate = (c) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c) => c >= 0xdc00 && c <= 0xdfff;

/**
 * Where two texts differ: the lengths of their common prefix and of their
 * common suffix after it; never splits a surrogate pair.
 */
export function changedRange(a, b) {
  const max = Math.min(a.length, b.length);
  let pre = 0;
  while (pre < max && a.charCodeAt(pre) === b.charCodeAt(pre)) pre++;
  let suf = 0;
  while (suf < max - pre && a.charCodeAt(a.length - 1 - suf) === b.charCodeAt(b.length - 1 - suf)) suf++;
  if (pre > 0 && isHighSurrogate(a.charCodeAt(pre - 1))) pre--;
  if (suf > 0 && isLowSurrogate(a.charCodeAt(a.length - suf))) suf--;
  return { pre, suf };
}

/** Gives the view's scroller the members of a textarea and returns it. */
export function cmAdapter(view) {
  const el = view.scrollDOM;
  const nativeAdd = EventTarget.prototype.addEventListener;
  const nativeRemove = EventTarget.prototype.removeEventListener;
  const nativeDispatch = EventTarget.prototype.dispatchEvent;
  Object.defineProperties(el, {
    value: {
      configurable: true,
      get: () => trackerOf(view).text(),
      set(v) {
        writeText(view, v == null ? '' : String(v));
      },
    },
    // What changed from one string read from `value` to a later one, or null.
    changeBetween: { configurable: true, value: (a, b) => trackerOf(view).changeBetween(a, b) },
    // Read from the component's state, without building the whole text.
    textLength: { configurable: true, get: () => view.state.doc.length },
    doc: { configurable: true, get: () => view.state.doc },
    lineColAt: {
      configurable: true,
      value(offset) {
        const doc = view.state.doc;
        const at = selOffset(offset, doc.length);
        const line = doc.lineAt(at);
        return { line: line.number, col: at - line.from + 1 };
      },
    },
    selectionStart: { configurable: true, get: () => view.state.selection.main.from },
    selectionEnd: { configurable: true, get: () => view.state.selection.main.to },
    setSelectionRange: {
      configurable: true,
      value(s, e, scroll) {
        const len = view.state.doc.length;
        const anchor = selOffset(s, len);
        const head = e == null ? anchor : selOffset(e, len);
        view.dispatch({ selection: EditorSelection.single(anchor, head), scrollIntoView: scroll === true });
      },
    },
    focus: { configurable: true, value: () => { if (view.state.facet(EditorView.editable)) view.focus(); } },
    addEventListener: {
      configurable: true,
      value(type, cb, opts) {
        if (type === 'input') {
          if (cb) editorInputListeners.add(cb);
        } else {
          nativeAdd.call(el, type, cb, opts);
        }
      },
    },
    removeEventListener: {
      configurable: true,
      value(type, cb, opts) {
        if (type === 'input') editorInputListeners.delete(cb);
        else nativeRemove.call(el, type, cb, opts);
      },
    },
    dispatchEvent: {
      configurable: true,
      value(ev) {
        if (ev && ev.type === 'input') fireInput(ev);
        return nativeDispatch.call(el, ev);
      },
    },
  });
  return el;
}

/** Builds the editor over the textarea "editor" and publishes cm and editor. */
export function initEditor() {
  cm = createCMEditor($('editor'));
  editor = cmAdapter(cm);
  hooks.editorElement = () => editor;
  return editor;
}

// The editor side of the editor–preview mapping: the line-start table of the
// editor text, the editor's line height, and conversions between the
// editor's content Y and text offsets.
import { cm, editor } from '../editor/editor.js';
import { diffRange } from './text-diff.js';

const DEFAULT_LH = 23.8;
const MEASURE_LINES = 10;

export const editorMap = {
  /** Offset of each line start of the editor text. */
  lineStarts: [0],
  /** The editor's line height in pixels. */
  lh: DEFAULT_LH,
  fontMeasured: false,
  /** The text the table was built for (kept to update it from the next edit). */
  text: null,
};

/** Measures the editor's line height from a hidden span of ten lines. */
export function measureEditorFont() {
  editorMap.fontMeasured = true;
  const doc = globalThis.document;
  if (!doc || !doc.body) return;
  let span = doc.getElementById('editor-measure');
  if (!span) {
    span = doc.createElement('span');
    span.id = 'editor-measure';
    span.setAttribute('aria-hidden', 'true');
    span.style.cssText = 'position:fixed;left:-9999px;top:0;visibility:hidden;white-space:pre;'
      + 'font-family:var(--mono);line-height:1.7';
    doc.body.append(span);
  }
  let size = '14px';
  try {
    const el = (cm && cm.contentDOM) || editor;
    if (el) size = getComputedStyle(el).fontSize || size;
  } catch { /* keep the default */ }
  span.style.fontSize = size;
  span.textContent = Array(MEASURE_LINES).fill('M').join('\n');
  const h = span.getBoundingClientRect().height / MEASURE_LINES;
  editorMap.lh = h > 0 ? h : DEFAULT_LH;
}

/** Makes the next table build measure the font again (its size changed). */
export function forgetEditorFont() {
  editorMap.fontMeasured = false;
}

/** Line starts of `text`, in one pass. */
export function lineStartsOf(text) {
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

// The first index of `arr` (ascending) whose value is greater than `v`.
export function upperBound(arr, v) {
  let lo = 0;
  let hi = arr.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (arr[mid] > v) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * The changed range from `old` to `text`: the editor's record of its edits
 * when both are its strings, else found by comparing.
 */
export function textChange(old, text) {
  return (editor && typeof editor.changeBetween === 'function' && editor.changeBetween(old, text)) || diffRange(old, text);
}

/**
 * The line starts of `text` from those of `old`: only the lines of the
 * changed range are scanned, the later ones shifted.
 */
export function updateLineStarts(starts, old, text, change = diffRange(old, text)) {
  const { start, endA, endB } = change;
  if (start === endA && start === endB) return starts;
  const delta = endB - endA;
  const head = upperBound(starts, start);
  const tail = upperBound(starts, endA);
  const mid = [];
  for (let i = text.indexOf('\n', start); i >= 0 && i < endB; i = text.indexOf('\n', i + 1)) mid.push(i + 1);
  // In place: most edits change no line break, and the lines after them are many.
  for (let i = tail; i < starts.length; i++) starts[i] += delta;
  if (mid.length > 1000) return starts.slice(0, head).concat(mid, starts.slice(tail));
  if (mid.length || tail > head) starts.splice(head, tail - head, ...mid);
  return starts;
}

/** Rebuilds the editor's line-start table (measuring the font on the first call). */
export function computeEditorMap(text) {
  if (!editorMap.fontMeasured) measureEditorFont();
  const t = typeof text === 'string' ? text : (editor ? editor.value : '');
  if (editorMap.text != null && editorMap.text !== t && Math.abs(t.length - editorMap.text.length) < t.length / 2) {
    editorMap.lineStarts = updateLineStarts(editorMap.lineStarts, editorMap.text, t, textChange(editorMap.text, t));
  } else if (editorMap.text !== t) {
    editorMap.lineStarts = lineStartsOf(t);
  }
  editorMap.text = t;
}

/** The index of the last line starting at or before `off` (0 when none). */
export function lineOfOffset(off) {
  return Math.max(0, upperBound(editorMap.lineStarts, off) - 1);
}

/** The start of line `i`, or -1 when the text has no such line. */
export function lineStart(i) {
  const s = editorMap.lineStarts;
  return i >= 0 && i < s.length ? s[i] : -1;
}

/** The offset at the editor's content Y, or -1; 0 without the editor view. */
export function editorYToOff(y) {
  if (!cm) return 0;
  if (!Number.isFinite(y)) return -1;
  const sc = cm.scrollDOM;
  const r = sc.getBoundingClientRect();
  const vy = r.top + y - sc.scrollTop;
  for (const dx of [8, 30]) {
    let p = null;
    try {
      p = cm.posAtCoords({ x: r.left + dx, y: vy }, false);
    } catch { /* outside the view */ }
    if (p != null && p >= 0) return p;
  }
  return -1;
}

/** The editor's content Y of offset `off`, or -1; 0 without the editor view. */
export function offToEditorY(off) {
  if (!cm) return 0;
  const len = cm.state.doc.length;
  const p = Math.max(0, Math.min(len, Math.round(Number(off) || 0)));
  let yL = -1;
  let bh = 0;
  try {
    const b = cm.lineBlockAt(p);
    bh = b.height;
    const frac = b.length > 0 ? (p - b.from) / b.length : 0;
    yL = b.top + b.height * frac;
  } catch { /* no height map */ }
  let c = null;
  try {
    c = cm.coordsAtPos(p);
  } catch { /* off-screen */ }
  if (!c) return yL;
  const sc = cm.scrollDOM;
  const yC = c.top - sc.getBoundingClientRect().top + sc.scrollTop;
  if (yL >= 0 && Math.abs(yC - yL) >= (bh || 26)) return yL;
  return yC;
}

/** Offsets of the line blocks at the top and the bottom of the editor's viewport, or null. */
export function editorViewportOffsets() {
  if (!cm) return null;
  try {
    const sc = cm.scrollDOM;
    const top = cm.lineBlockAtHeight(sc.scrollTop);
    const bottom = cm.lineBlockAtHeight(sc.scrollTop + sc.clientHeight);
    return { top: top.from, bottom: bottom.to };
  } catch {
    return null;
  }
}

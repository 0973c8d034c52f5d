// The preview side of the editor–preview mapping: block positions measured
// once per render (so that scrolling reads no layout), the live-page
// mappings, and the page's own writes of the preview's position.
import { renderState } from './render-state.js';
import { win, virt, sync, isWindowed, previewEl } from './large-state.js';
import { blockContainer, updateWindowSpacers, winMeasuresFill, winYToOff } from './window-layout.js';
import { editorMap } from './editor-map.js';

const measured = { previewBlockY: [], fineYCache: [], lastPreviewH: 0 };
// A plain preview's positions are measured when first read, or once the
// frame after the mount has painted: measuring them before would keep that
// frame waiting.
let unmeasured = false;
let measureSoon = 0;

function settle() {
  if (!unmeasured) return;
  unmeasured = false;
  measureNow();
}

const field = (name) => ({
  get() { settle(); return measured[name]; },
  set(v) { unmeasured = false; measured[name] = v; },
  enumerable: true,
});

export const pmap = Object.defineProperties({}, {
  /** Content Y of each tagged top-level block of a plain preview. */
  previewBlockY: field('previewBlockY'),
  /** Every tagged element: {off, end, top, h}, by document order. */
  fineYCache: field('fineYCache'),
  /** The preview's scroll height when the caches were measured. */
  lastPreviewH: field('lastPreviewH'),
});

const now = () => performance.now();
const range = (el) => Math.max(0, el.scrollHeight - el.clientHeight);
const textLength = () => (editorMap.text != null ? editorMap.text.length : 0);
const isVirtualized = () => virt.blocks.length > 0;

function num(el, name) {
  const v = el.getAttribute(name);
  if (v == null || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

/** Content Y of an element: its box top below the preview's, plus the scroll top. */
export function contentY(pv, el, pvRect = pv.getBoundingClientRect()) {
  return el.getBoundingClientRect().top - pvRect.top + pv.scrollTop;
}

function fineEntries(pv, root) {
  const out = [];
  const pr = pv.getBoundingClientRect();
  for (const el of root.querySelectorAll('[data-src-offset]')) {
    const off = num(el, 'data-src-offset');
    if (off == null) continue;
    const r = el.getBoundingClientRect();
    out.push({ off, end: num(el, 'data-src-end'), top: r.top - pr.top + pv.scrollTop, h: r.height });
  }
  return out;
}

/** Re-measures the block tops and the fine cache (a plain preview's when they are next needed). */
export function buildPreviewBlockY() {
  const pv = previewEl();
  unmeasured = false;
  measured.previewBlockY = [];
  measured.fineYCache = [];
  if (!pv) return;
  if (!isVirtualized() && !(isWindowed() && win.skel) && typeof requestAnimationFrame === 'function') {
    unmeasured = true;
    measureSoon ||= requestAnimationFrame(() => setTimeout(() => { measureSoon = 0; settle(); }, 0));
    return;
  }
  measureNow();
}

function measureNow() {
  const pv = previewEl();
  measured.previewBlockY = [];
  measured.fineYCache = [];
  if (!pv) return;
  measured.lastPreviewH = pv.scrollHeight;
  if (isVirtualized()) return;
  if (isWindowed() && win.skel) {
    winMeasuresFill();
    updateWindowSpacers();
    const c = blockContainer();
    if (c) measured.fineYCache = fineEntries(pv, c);
    return;
  }
  const offs = renderState.srcBlockOffsets;
  if (!offs.length) return;
  const pr = pv.getBoundingClientRect();
  const kids = pv.children;
  for (let i = 0; i < kids.length && i < offs.length; i++) measured.previewBlockY.push(contentY(pv, kids[i], pr));
  measured.fineYCache = fineEntries(pv, pv);
}

/** Top of block i: the virtual prefix sums, else the measured tops; 0 when missing. */
function pby(i) {
  const v = isVirtualized() ? virt.prefix[i] : pmap.previewBlockY[i];
  return Number.isFinite(v) ? v : 0;
}

const blockCount = () => (isVirtualized() ? virt.blocks.length : pmap.previewBlockY.length);

// The last index of the ascending `offs` at or before `off` (0 at least).
function blockAt(offs, off, n) {
  let lo = 0;
  let hi = Math.min(n, offs.length) - 1;
  if (hi < 0) return -1;
  if (off < offs[0]) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offs[mid] <= off) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The preview content Y of `off` from the caches, or null. */
export function offToPreviewY(off) {
  const offs = renderState.srcBlockOffsets;
  if (isWindowed()) {
    if (win.skel) off = Math.min(Math.max(off, win.start), win.end);
    else if (offs.length) off = Math.min(Math.max(off, offs[0]), offs[offs.length - 1]);
  }
  let best = null;
  for (const f of pmap.fineYCache) {
    if (f.off > off || (f.end != null && off >= f.end)) continue;
    if (!best || f.off > best.off || (f.off === best.off && best.end == null && f.end != null)) best = f;
  }
  if (best) {
    const span = best.end != null ? best.end - best.off : 0;
    return best.top + (span > 0 && best.h > 0 ? best.h * ((off - best.off) / span) : 0);
  }
  const n = blockCount();
  if (!n || !offs.length) return null;
  const i = blockAt(offs, off, n);
  const top = pby(i);
  const nextTop = i + 1 < n ? pby(i + 1) : top;
  const s = offs[i];
  const e = i + 1 < offs.length ? offs[i + 1] : textLength();
  const text = editorMap.text || '';
  if (text.startsWith('```', s)) {
    // The block's own lines, without the blank ones before the next block.
    let ce = e;
    while (ce > s && /\s/.test(text[ce - 1])) ce--;
    const lines = countLines(text, s, ce);
    const upto = countLines(text, s, Math.min(off, ce));
    const f = lines > 1 ? (upto - 1) / (lines - 1) : 0;
    return top + (nextTop - top) * Math.min(1, Math.max(0, f));
  }
  const f = e > s ? (off - s) / (e - s) : 0;
  return top + (nextTop - top) * Math.min(1, Math.max(0, f));
}

function countLines(text, s, e) {
  let c = 1;
  for (let i = text.indexOf('\n', s); i >= 0 && i < e; i = text.indexOf('\n', i + 1)) c++;
  return c;
}

/** The offset at preview content Y `y` from the caches, or -1. */
export function previewYToOff(y) {
  let best = null;
  for (const f of pmap.fineYCache) {
    if (!(y >= f.top && y < f.top + f.h)) continue;
    if (!best || f.off > best.off || (f.off === best.off && best.end == null && f.end != null)) best = f;
  }
  if (best) {
    if (best.end == null) return best.off;
    const fr = Math.min(1, Math.max(0, (y - best.top) / best.h));
    return best.off + Math.round(fr * (best.end - best.off));
  }
  if (isWindowed() && win.skel) return winYToOff(y);
  const offs = renderState.srcBlockOffsets;
  const n = Math.min(blockCount(), offs.length);
  if (!n) return -1;
  if (y <= pby(0)) return offs[0];
  if (y >= pby(n - 1)) return n < offs.length ? offs[n - 1] : offs[n - 1];
  let i = 0;
  while (i + 1 < n && pby(i + 1) <= y) i++;
  const top = pby(i);
  const nextTop = pby(i + 1);
  const s = offs[i];
  const e = i + 1 < offs.length ? offs[i + 1] : textLength();
  const fr = nextTop > top ? (y - top) / (nextTop - top) : 0;
  return Math.round(s + fr * (e - s));
}

/** The content Y of `off` measured on the live page; else from the caches (null when none). */
export function previewOffsetToY(off) {
  const pv = previewEl();
  if (!pv) return null;
  let best = null;
  let bs = -1;
  for (const el of pv.querySelectorAll('[data-src-offset]')) {
    const s = num(el, 'data-src-offset');
    if (s == null || s > off) continue;
    const e = num(el, 'data-src-end');
    if (e != null && e <= off) continue;
    if (s > bs) {
      best = el;
      bs = s;
    }
  }
  if (!best) return offToPreviewY(off);
  const y = contentY(pv, best);
  const e = num(best, 'data-src-end');
  const h = best.getBoundingClientRect().height;
  return y + (e != null && e > bs && h > 0 ? ((off - bs) / (e - bs)) * h : 0);
}

function taggedAncestor(pv, el) {
  for (let n = el; n && n !== pv; n = n.parentElement) {
    if (n.hasAttribute && n.hasAttribute('data-src-offset') && num(n, 'data-src-offset') != null) return n;
  }
  return null;
}

function inElement(el, vy) {
  const r = el.getBoundingClientRect();
  const s = num(el, 'data-src-offset');
  const e = num(el, 'data-src-end');
  if (e == null || e <= s || !(r.height > 0)) return s;
  const f = Math.min(1, Math.max(0, (vy - r.top) / r.height));
  return s + f * (e - s);
}

/** The offset at preview content Y `y`, measured on the live page (not rounded), or -1. */
export function previewYToOffDom(y) {
  const pv = previewEl();
  if (!pv || !Number.isFinite(y)) return -1;
  const pr = pv.getBoundingClientRect();
  const vy = y - pv.scrollTop + pr.top;
  const doc = pv.ownerDocument;
  if (typeof doc.elementFromPoint === 'function') {
    for (const fx of [0.5, 0.25, 0.75]) {
      const hit = doc.elementFromPoint(pr.left + pr.width * fx, vy);
      if (!hit || !pv.contains(hit)) continue;
      const t = taggedAncestor(pv, hit);
      if (t) return inElement(t, vy);
    }
  }
  let inside = null;
  let above = null;
  let below = null;
  for (const el of pv.querySelectorAll('[data-src-offset]')) {
    const s = num(el, 'data-src-offset');
    if (s == null) continue;
    const r = el.getBoundingClientRect();
    if (!(r.height > 0)) continue;
    if (vy >= r.top && vy < r.bottom) {
      if (!inside || s > inside.s) inside = { el, s };
    } else if (r.top <= vy) {
      if (!above || r.top > above.r.top) above = { el, s, r };
    } else if (!below || r.top < below.r.top) below = { el, s, r };
  }
  if (inside) return inElement(inside.el, vy);
  const endOf = (a) => {
    const e = num(a.el, 'data-src-end');
    return e != null ? e : a.s;
  };
  if (above && below) {
    const from = endOf(above);
    const gap = below.r.top - above.r.bottom;
    const f = gap > 0 ? Math.min(1, Math.max(0, (vy - above.r.bottom) / gap)) : 0;
    return from + f * (below.s - from);
  }
  if (above) return endOf(above);
  if (below) return below.s;
  return -1;
}

// Near either end of the driving pane the other goes to its own end: middle
// to middle alone leaves one pane at its top while the other, whose content
// is taller, shows its second block. Blended over half a viewport, so that
// the other pane moves on smoothly.
export function towardEnds(from, to, top) {
  const t = from.scrollTop;
  const r = range(from);
  const half = from.clientHeight / 2 || 1;
  if (t <= r - t) return top * Math.min(1, t / half);
  const w = Math.min(1, (r - t) / half);
  return top * w + range(to) * (1 - w);
}

/** Writes the preview's scroll position (the page's own write): finite values only. */
export function setPvScroll(y) {
  const pv = previewEl();
  if (!pv || !Number.isFinite(y)) return;
  sync.pvProgAt = now();
  pv.scrollTop = Math.max(0, y);
}

/** Runs a write of the preview's position, stamped as the page's own. */
export function markPvProg(write) {
  sync.pvProgAt = now();
  try {
    write();
  } catch { /* a failed write moves nothing */ }
}

/** Runs a write of the editor's position, stamped as the page's own. */
export function markEdProg(write) {
  sync.edProgAt = now();
  try {
    write();
  } catch { /* a failed write moves nothing */ }
}

// Virtualized preview: a render of many top-level blocks is parsed once and
// only the blocks near the viewport are mounted; the rest are spacers, whose
// estimated heights give way to measured ones as blocks come into view.
import { hasBridge } from '../shell/bridge.js';
import { runStep } from './hooks.js';
import { renderMathAuto } from './math.js';
import { virt, win, isWindowed, previewEl } from './large-state.js';
import { ensureParts } from './window-layout.js';
import { estCode } from './skeleton.js';
import { buildPreviewBlockY, markPvProg } from './preview-map.js';
import { highlightOne, stopLazyHighlight } from './lazy-highlight.js';
import { canMorph, morphInto } from './morph.js';
import { flushBlockTags } from './mount.js';

const BUFFER_PX = 320;
const DEFAULT_CLIENT_H = 600;

/** Whether the preview is virtualized. */
export const isVirtualized = () => virt.blocks.length > 0;

let mountCtx = { isHtml: false, dir: '' };

/** The estimated height in pixels of a detached block. */
export function estimateFromNode(el) {
  const tag = el.tagName;
  switch (tag) {
    case 'H1': return 52;
    case 'H2': return 42;
    case 'H3': return 34;
    case 'H4': case 'H5': case 'H6': return 30;
    case 'HR': return 24;
    case 'PRE': return estCode(el.textContent || '');
    case 'UL': case 'OL': return 20 + 28 * Math.max(1, el.querySelectorAll('li').length);
    case 'TABLE': return 20 + 30 * Math.max(1, el.querySelectorAll('tr').length);
    case 'BLOCKQUOTE': return 36 + 28 * Math.max(1, el.querySelectorAll('p').length);
    default: break;
  }
  if (el.classList && el.classList.contains('table-wrap')) return 20 + 30 * Math.max(1, el.querySelectorAll('tr').length);
  const len = (el.textContent || '').length;
  return 28 + 26 * Math.max(1, el.querySelectorAll('p, br').length) + (len > 200 ? 24 * Math.floor((len - 200) / 40) : 0);
}

function rebuildPrefix() {
  const p = [0];
  for (let i = 0; i < virt.heights.length; i++) p.push(p[i] + virt.heights[i]);
  virt.prefix = p;
}

const finite = (v) => (Number.isFinite(v) ? v : 0);

/**
 * Empties the preview and resets virtualization; a windowed preview keeps
 * its three parts (the window mount refills the container).
 */
export function vClear() {
  stopLazyHighlight();
  const pv = previewEl();
  const keepWindow = isWindowed() && win.skel && pv && pv.querySelector(':scope > .vcontent');
  if (pv && !keepWindow) pv.replaceChildren();
  virt.blocks = [];
  virt.heights = [];
  virt.prefix = [0];
  virt.rangeStart = -1;
  virt.rangeEnd = -1;
  virt.spacerTop = null;
  virt.content = null;
  virt.spacerBottom = null;
  if (virt.scrollRaf) cancelAnimationFrame(virt.scrollRaf);
  virt.scrollRaf = 0;
}

/** Mounts a parsed template (or a list of detached blocks) virtualized; `ctx` {isHtml, dir}. */
export function mountVirtual(tpl, ctx = {}) {
  const pv = previewEl();
  if (!pv) return;
  mountCtx = { isHtml: !!ctx.isHtml, dir: ctx.dir || '' };
  const top = pv.scrollTop;
  vClear();
  pv.replaceChildren();
  virt.blocks = Array.isArray(tpl) ? tpl : Array.from(tpl.content.children);
  virt.heights = virt.blocks.map(estimateFromNode);
  rebuildPrefix();
  virt.content = ensureParts(pv);
  virt.spacerTop = virt.content.previousElementSibling;
  virt.spacerBottom = virt.content.nextElementSibling;
  const total = virt.prefix[virt.prefix.length - 1];
  virt.spacerTop.style.height = '0px';
  virt.spacerBottom.style.height = finite(total) + 'px';
  const max = Math.max(0, total - (pv.clientHeight || 0));
  markPvProg(() => { pv.scrollTop = Math.min(top, max); });
  renderVisible();
}

/** Whether the virtualized preview shows the block list `blocks`. */
export function virtualShows(blocks) {
  return virt.blocks === blocks && !!virt.content && virt.content.isConnected;
}

/**
 * Gives a virtualized preview a new block list in which the blocks kept
 * from the last one keep their measured heights; the scroll position and
 * the spacers stay, the visible blocks are mounted again.
 */
export function patchVirtual(blocks, ctx = {}) {
  mountCtx = { isHtml: !!ctx.isHtml, dir: ctx.dir || '' };
  const known = new Map(virt.blocks.map((b, i) => [b, virt.heights[i]]));
  // The copies on screen, by the block they copy.
  const copies = new Map();
  const kids = virt.content && virt.rangeStart >= 0 ? virt.content.children : [];
  for (let k = 0; k < kids.length; k++) copies.set(virt.blocks[virt.rangeStart + k], kids[k]);
  virt.blocks = blocks;
  virt.heights = blocks.map((b) => known.get(b) ?? estimateFromNode(b));
  rebuildPrefix();
  virt.rangeStart = -1;
  virt.rangeEnd = -1;
  shownCopies = copies;
  try {
    renderVisible();
  } finally {
    shownCopies = null;
  }
}

// Puts `want` into `c` in order, leaving the copies that stay in place: a
// copy taken out and put back would have its styles worked out again. A
// copy no longer wanted takes the content of a new one (`made`) that comes
// in at its place, and stands for it in `want` and `made`.
function placeCopies(c, want, made) {
  const keep = new Set(want);
  const isNew = new Set(made);
  let ref = c.firstElementChild;
  for (let i = 0; i < want.length; i++) {
    while (ref && !keep.has(ref)) {
      const next = ref.nextElementSibling;
      if (isNew.has(want[i]) && canMorph(ref, want[i])) {
        morphInto(ref, want[i]);
        made[made.indexOf(want[i])] = ref;
        want[i] = ref;
        break;
      }
      ref.remove();
      ref = next;
    }
    if (want[i] === ref) ref = ref.nextElementSibling;
    else c.insertBefore(want[i], ref);
  }
  while (ref) {
    const next = ref.nextElementSibling;
    if (!keep.has(ref)) ref.remove();
    ref = next;
  }
}

// While a patch mounts: the copies on screen before it, by block.
let shownCopies = null;
const SRC_ATTRS = ['data-src-offset', 'data-src-end'];

const sameRange = (x, y) => SRC_ATTRS.every((a) => x.getAttribute(a) === y.getAttribute(a));

// Gives the copy of a kept block (same content, moved by an edit above it)
// the block's ranges, its own and its items' and rows'; false when the two
// do not pair up element for element.
function retagCopy(copy, b) {
  const to = copy.querySelectorAll('[data-src-offset]');
  const from = b.querySelectorAll('[data-src-offset]');
  if (to.length !== from.length) return false;
  const pairs = [[copy, b]];
  for (let i = 0; i < to.length; i++) pairs.push([to[i], from[i]]);
  for (const [x, y] of pairs) {
    for (const a of SRC_ATTRS) {
      const v = y.getAttribute(a);
      if (x.getAttribute(a) === v) continue;
      if (v === null) x.removeAttribute(a);
      else x.setAttribute(a, v);
    }
  }
  return true;
}

// The copy of `b` to mount: the one on screen when its block was kept (its
// content is the same; a moved one takes the new ranges), else a new one,
// recorded in `made`. A kept copy keeps its highlighting and fitted formulas.
function copyOf(b, made) {
  flushBlockTags(b);
  const old = shownCopies?.get(b);
  if (old && (sameRange(old, b) || retagCopy(old, b))) return old;
  const copy = b.cloneNode(true);
  made.push(copy);
  return copy;
}

// The first block whose bottom lies beyond y.
function firstBelow(y) {
  const p = virt.prefix;
  let lo = 0;
  let hi = virt.blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (p[mid + 1] > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Mounts the blocks within the buffer around the preview's viewport. */
export function renderVisible() {
  const pv = previewEl();
  const c = virt.content;
  if (!pv || !c || !virt.blocks.length) return;
  const n = virt.blocks.length;
  const st = pv.scrollTop;
  const ch = pv.clientHeight || DEFAULT_CLIENT_H;
  const s = Math.min(n - 1, firstBelow(st - BUFFER_PX));
  let e = s;
  while (e < n && virt.prefix[e] < st + ch + BUFFER_PX) e++;
  if (e <= s) e = Math.min(n, s + 1);
  if (s === virt.rangeStart && e === virt.rangeEnd) return;
  virt.rangeStart = s;
  virt.rangeEnd = e;
  const total = () => virt.prefix[n];
  virt.spacerTop.style.height = finite(virt.prefix[s]) + 'px';
  const made = [];
  const want = virt.blocks.slice(s, e).map((b) => copyOf(b, made));
  if (!shownCopies) c.replaceChildren(...want);
  else placeCopies(c, want, made);
  virt.spacerBottom.style.height = finite(total() - virt.prefix[e]) + 'px';
  // Kept copies were fitted when they were mounted.
  runStep('wrapDisplayMath', undefined, shownCopies ? made : c);
  let changed = false;
  const kids = Array.from(c.children);
  const rects = kids.map((el) => el.getBoundingClientRect());
  for (let k = 0; k < kids.length; k++) {
    const h = k + 1 < kids.length ? rects[k + 1].top - rects[k].top : rects[k].height;
    if (h > 0 && Math.abs(h - virt.heights[s + k]) > 1) {
      virt.heights[s + k] = h;
      changed = true;
    }
  }
  if (changed) {
    rebuildPrefix();
    virt.spacerTop.style.height = finite(virt.prefix[s]) + 'px';
    virt.spacerBottom.style.height = finite(total() - virt.prefix[e]) + 'px';
  }
  c.querySelectorAll('pre code:not([data-hl])').forEach(highlightOne);
  if (mountCtx.isHtml) renderMathAuto(c);
  if (hasBridge) runStep('resolveImages', undefined, c, mountCtx.dir);
  buildPreviewBlockY();
  runStep('highlightPreview');
  runStep('syncViewerWindows');
}

/** Mounts the visible blocks in the next animation frame (at most one pending). */
export function scheduleRenderVisible() {
  if (!isVirtualized() || virt.scrollRaf) return;
  virt.scrollRaf = requestAnimationFrame(() => {
    virt.scrollRaf = 0;
    renderVisible();
  });
}

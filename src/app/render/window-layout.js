// The windowed preview's layout: the three parts (top spacer, block
// container, bottom spacer), measured heights fed back into the skeleton,
// and the skeleton mapping between offsets and whole-document Y.
import { win, previewEl } from './large-state.js';
import { entryAt, entryEnd, entryOff, rebuildPrefix, skelHeight, skelOffToY, skelPrefixOf, skelYToOff, entryHeight } from './skeleton.js';

/** The Y of the top of the paragraph holding `off`. */
export const winPrefixOf = (off) => skelPrefixOf(win.skel, off);
/** The whole-document Y of `off` by the skeleton. */
export const winOffToY = (off) => skelOffToY(win.skel, off);
/** The offset at whole-document Y `y` by the skeleton. */
export const winYToOff = (y) => skelYToOff(win.skel, y);

/** The block container of the windowed or virtualized preview, or null. */
export function blockContainer() {
  const pv = previewEl();
  return pv ? pv.querySelector(':scope > .vcontent') : null;
}

/** Makes the preview hold the three parts (emptying it); returns the block container. */
export function ensureParts(pv) {
  let c = pv.querySelector(':scope > .vcontent');
  if (c && pv.children.length === 3) return c;
  const doc = pv.ownerDocument;
  const top = doc.createElement('div');
  top.className = 'vspacer vspacer-top';
  c = doc.createElement('div');
  c.className = 'vcontent';
  const bottom = doc.createElement('div');
  bottom.className = 'vspacer vspacer-bottom';
  pv.replaceChildren(top, c, bottom);
  return c;
}

const finite = (v) => (Number.isFinite(v) ? v : 0);

/**
 * Stores the heights of the mounted blocks as measured heights of their
 * paragraphs: the blocks of one paragraph add up, each counted from its top
 * to the next block's top (so margins count); paragraphs the window cuts
 * are left estimated.
 */
export function winMeasuresFill() {
  const skel = win.skel;
  const c = blockContainer();
  if (!skel || !c) return false;
  const kids = Array.from(c.children);
  const tops = kids.map((el) => el.getBoundingClientRect());
  const sums = new Map();
  for (let k = 0; k < kids.length; k++) {
    const off = Number(kids[k].getAttribute('data-src-offset'));
    if (!kids[k].hasAttribute('data-src-offset') || !Number.isFinite(off)) continue;
    const i = entryAt(skel, off);
    if (i < 0) continue;
    if (entryOff(skel, i) < win.start || entryEnd(skel, i) > win.end) continue;
    const h = k + 1 < kids.length ? tops[k + 1].top - tops[k].top : tops[k].height;
    sums.set(i, (sums.get(i) || 0) + Math.max(0, h));
  }
  let changed = false;
  for (const [i, h] of sums) {
    const e = skel.entries[i];
    if (h > 0 && Math.abs(h - entryHeight(e)) > 1) {
      e.measured = h;
      changed = true;
    }
  }
  if (changed) rebuildPrefix(skel);
  return changed;
}

/** Sizes the spacers so that the preview spans the whole document. */
export function updateWindowSpacers() {
  const pv = previewEl();
  const c = blockContainer();
  if (!pv || !c || !win.skel) return;
  const top = finite(winOffToY(win.start));
  const bottom = win.end >= win.skel.len ? 0 : Math.max(0, finite(skelHeight(win.skel) - winOffToY(win.end)));
  c.previousElementSibling.style.height = top + 'px';
  c.nextElementSibling.style.height = bottom + 'px';
}

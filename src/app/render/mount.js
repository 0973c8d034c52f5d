// Mounting: the one way rendered HTML reaches the preview.
import { highlightOne } from './lazy-highlight.js';
import { renderState } from './render-state.js';
import { hasStep, runStep } from './hooks.js';
import { hasBridge } from '../shell/bridge.js';
import { renderMathAuto } from './math.js';
import { PIECE_MARK } from './placeholders.js';
import { BLOCK_MARK_DATA } from './markdown.js';
import { commonEnds, morphPairs } from './morph.js';

/** More top-level blocks than this are mounted virtualized. */
export const VIRT_THRESHOLD = 300;


/** Puts every table into a horizontally scrolling .table-wrap. */
export function wrapTables(html) {
  if (!html.includes('<table')) return html;
  return html.replace(/<table[\s>][\s\S]*?<\/table>/g, (t) => `<div class="table-wrap">${t}</div>`);
}

const isFine = (el) => /^(UL|OL)$/.test(el.tagName) || el.classList.contains('table-wrap');
const isMark = (n) => n.nodeType === 8 && n.data === BLOCK_MARK_DATA;

function marksIn(el) {
  let c = 0;
  const walk = el.ownerDocument.createTreeWalker(el, 128 /* comments */);
  while (walk.nextNode()) if (isMark(walk.currentNode)) c++;
  return c;
}

/**
 * The source range of each top-level element of `nodes`: [el, start, end].
 * With block marks an element takes the range of the block it came from (a
 * raw HTML block may yield no element or several, which then share it);
 * without, elements pair with `offsets` by position.
 */
export function blockRanges(nodes, offsets, endOff) {
  const list = Array.from(nodes);
  const out = [];
  if (!offsets.length) {
    for (const n of list) if (n.nodeType === 1) out.push([n, null, null]);
    return out;
  }
  let top = 0;
  for (const n of list) if (isMark(n)) top++;
  if (!top) {
    let i = 0;
    for (const n of list) {
      if (n.nodeType !== 1) continue;
      out.push(i < offsets.length ? [n, offsets[i], i + 1 < offsets.length ? offsets[i + 1] : endOff] : [n, null, null]);
      i++;
    }
    return out;
  }
  // Marks inside an element (raw HTML left open) belong to blocks it holds.
  const nested = top !== offsets.length;
  const last = offsets.length - 1;
  let k = -1;
  const spans = [];
  let ended = false;
  for (const n of list) {
    if (isMark(n)) k++;
    else if (n.nodeType === 8 && n.data === BLOCK_MARK_DATA + '-end') ended = true;
    if (n.nodeType !== 1) continue;
    if (ended) {
      spans.push([n, -1, -1]);
      continue;
    }
    const first = Math.min(Math.max(k, 0), last);
    if (nested) k += marksIn(n);
    spans.push([n, first, Math.max(k, first)]);
  }
  for (const [el, first, end] of spans) {
    out.push(first < 0 ? [el, null, null] : [el, offsets[first], end + 1 <= last ? offsets[end + 1] : endOff]);
  }
  return out;
}

/**
 * Tags the top-level elements of `nodes` with their source ranges and lets
 * each take its direction from its own text. Returns the start of each
 * tagged element, in order: the block offsets the preview's maps index by.
 */
export function tagBlocks(nodes, offsets, endOff) {
  const starts = [];
  for (const [el, start, end] of blockRanges(nodes, offsets, endOff)) {
    if (!el.hasAttribute('dir')) el.setAttribute('dir', 'auto');
    if (start === null) continue;
    el.setAttribute('data-src-offset', String(start));
    el.setAttribute('data-src-end', String(end));
    starts.push(start);
    if (isFine(el)) runStep('tagFineInBlock', undefined, el, start, end);
  }
  return starts;
}

// The source range a kept block of a virtualized preview is still to take:
// an edit moves every block after it, and only the copies put on screen
// need their tags.
const pendingRange = new WeakMap();

/**
 * The same tags as tagBlocks over the whole node list, written only where
 * they change: `fresh` elements were just parsed, the others kept. With
 * `later`, kept elements take theirs when flushBlockTags asks.
 */
function retagBlocks(nodes, offsets, endOff, fresh, later = false) {
  const starts = [];
  for (const [el, s, e] of blockRanges(nodes, offsets, endOff)) {
    const isNew = fresh.has(el);
    if (isNew && !el.hasAttribute('dir')) el.setAttribute('dir', 'auto');
    pendingRange.delete(el);
    if (s === null) {
      el.removeAttribute('data-src-offset');
      el.removeAttribute('data-src-end');
      continue;
    }
    starts.push(s);
    if (later && !isNew) pendingRange.set(el, [s, e]);
    else writeRange(el, s, e, isNew);
  }
  return starts;
}

function writeRange(el, s, e, isNew) {
  const start = String(s);
  const end = String(e);
  const was = isNew ? null : el.getAttribute('data-src-offset');
  const wasEnd = isNew ? null : el.getAttribute('data-src-end');
  if (was === start && wasEnd === end) return;
  el.setAttribute('data-src-offset', start);
  el.setAttribute('data-src-end', end);
  if (!isFine(el)) return;
  // A kept block that only moved: its items and rows move with it.
  const d = s - Number(was);
  if (was !== null && wasEnd !== null && e - Number(wasEnd) === d) shiftFine(el, d);
  else runStep('tagFineInBlock', undefined, el, s, e);
}

/** Gives a block of a virtualized preview the source ranges the last patch left it to take. */
export function flushBlockTags(el) {
  const r = pendingRange.get(el);
  if (!r) return;
  pendingRange.delete(el);
  writeRange(el, r[0], r[1], false);
}

function shiftFine(el, d) {
  for (const u of el.querySelectorAll('[data-src-offset]')) {
    for (const a of ['data-src-offset', 'data-src-end']) {
      const v = u.getAttribute(a);
      if (v !== null && v !== '') u.setAttribute(a, String(Number(v) + d));
    }
  }
}

/** Highlights every code block at once; stands in until lazy highlighting is registered. */
export function highlightAllCode(root) {
  for (const el of root.querySelectorAll('pre code:not([data-hl])')) highlightOne(el);
}

// What a plain preview shows: one key per top-level node (its HTML before
// tagging) and the node, so the next mount can keep the unchanged ones.
const shownIn = new WeakMap();

const nodeKey = (n) => (n.nodeType === 1 ? n.outerHTML : n.nodeType + ':' + n.nodeValue);

/** Whether `preview` still holds exactly the nodes of the last plain mount. */
function stillShown(preview) {
  const shown = shownIn.get(preview);
  const nodes = preview.childNodes;
  // A virtualized mount keeps its blocks off the preview.
  if (!shown || !shown.nodes) return false;
  if (!shown.nodes.length || nodes.length !== shown.nodes.length) return false;
  for (let i = 0; i < nodes.length; i++) if (nodes[i] !== shown.nodes[i]) return false;
  return true;
}

const SRC_ATTRS = ['data-src-offset', 'data-src-end'];

/**
 * Replaces only the nodes between the unchanged head and tail of the
 * preview by the template's; kept blocks take the template's source range.
 * Nothing is measured before the writes. Returns the new elements.
 */
function patchPreview(preview, tpl, keys) {
  const shown = shownIn.get(preview);
  const next = [...tpl.content.childNodes];
  const old = shown.nodes;
  const n = next.length;
  const m = old.length;
  const [head, tail] = commonEnds(shown.keys, keys);
  const nodes = [...old.slice(0, head), ...next.slice(head, n - tail), ...old.slice(m - tail)];
  for (let i = head; i < m - tail; i++) old[i].remove();
  const before = tail ? old[m - tail] : null;
  const added = next.slice(head, n - tail);
  const frag = preview.ownerDocument.createDocumentFragment();
  frag.append(...added);
  preview.insertBefore(frag, before);
  for (const i of [...Array(head).keys(), ...Array.from({ length: tail }, (_, k) => n - tail + k)]) {
    const el = nodes[i];
    const fresh = next[i];
    if (el.nodeType !== 1) continue;
    let moved = false;
    for (const a of SRC_ATTRS) {
      const v = fresh.getAttribute(a);
      if (el.getAttribute(a) === v) continue;
      moved = true;
      if (v === null) el.removeAttribute(a);
      else el.setAttribute(a, v);
    }
    if (moved && isFine(el)) {
      runStep('tagFineInBlock', undefined, el, Number(el.getAttribute('data-src-offset')), Number(el.getAttribute('data-src-end')));
    }
  }
  shownIn.set(preview, { keys, nodes });
  return elementsOf(added);
}

/**
 * Puts the template's nodes into `host` (the window's block container),
 * keeping the unchanged nodes of the last such mount. Returns the new
 * elements when some were kept, else null.
 */
export function patchInto(host, tpl, keys) {
  if (keys && stillShown(host) && shownIn.get(host).keys) return patchPreview(host, tpl, keys);
  if (keys) shownIn.set(host, { keys, nodes: [...tpl.content.childNodes] });
  else shownIn.delete(host);
  host.replaceChildren(tpl.content);
  return null;
}

const elementsOf = (nodes) => nodes.filter((n) => n.nodeType === 1);

// The HTML of each element of a piece of several blocks, as parsed (before
// tagging): a changed piece keeps its elements that did not change.
const parsedAs = new WeakMap();

// A piece's HTML is given as rendered; its tables are wrapped when it is parsed.
const parsePart = (doc, html) => {
  const tpl = doc.createElement('template');
  tpl.innerHTML = wrapTables(html);
  const nodes = [...tpl.content.childNodes];
  const elements = elementsOf(nodes);
  if (elements.length > 1) for (const el of elements) parsedAs.set(el, el.outerHTML);
  return nodes;
};

// Whether the mounted node `was` shows what the parsed node `now` does.
function sameNode(was, now) {
  if (was.nodeType !== now.nodeType) return false;
  if (now.nodeType !== 1) return was.nodeValue === now.nodeValue;
  const key = parsedAs.get(was);
  return key !== undefined && key === (parsedAs.get(now) ?? now.outerHTML);
}

/**
 * In place of the parsed nodes of the changed pieces (`made`, per piece),
 * the nodes they replace (`gone`) where the two agree at the start and the
 * end: a piece of many blocks (a window's first or last) keeps the ones an
 * edit left alone. Returns {made, kept}: the nodes per piece, and the kept.
 */
function keepEqualNodes(made, gone) {
  const now = made.flat();
  const was = gone.flat();
  const [h, t] = commonEnds(was, now, sameNode);
  if (!h && !t) return { made, kept: new Set() };
  const swap = new Map();
  for (let i = 0; i < h; i++) swap.set(now[i], was[i]);
  for (let i = 1; i <= t; i++) swap.set(now[now.length - i], was[was.length - i]);
  return { made: made.map((nodes) => nodes.map((x) => swap.get(x) ?? x)), kept: new Set(swap.values()) };
}

// Whether `preview` still shows the last mount by pieces: its nodes, or
// for a virtualized preview its block list.
function piecesShown(preview, shown) {
  if (!shown || !shown.parts) return false;
  return shown.blocks ? runStep('virtualShows', false, shown.blocks) : stillShown(preview);
}

const isVirtualList = (elements) => elements.length > VIRT_THRESHOLD && hasStep('mountVirtual');

/**
 * Patches a preview that shows the pieces of the last mount: kept pieces
 * keep their nodes, changed ones alone are parsed; a virtualized preview
 * keeps its blocks (and their measured heights) the same way. Returns the
 * new elements of a plain preview, "virtual", or false (nothing written)
 * when the preview holds something else or the result changes between the two.
 */
function patchPieces(preview, parts, endOff, ctx, virtualOk = true) {
  const shown = shownIn.get(preview);
  if (!piecesShown(preview, shown)) return false;
  const old = shown.parts;
  const n = parts.length;
  const m = old.length;
  const [head, tail] = commonEnds(old, parts);
  const doc = preview.ownerDocument;
  const gone = shown.partNodes.slice(head, m - tail);
  const { made, kept } = keepEqualNodes(parts.slice(head, n - tail).map((p) => parsePart(doc, p)), gone);
  const partNodes = [...shown.partNodes.slice(0, head), ...made, ...shown.partNodes.slice(m - tail)];
  const nodes = partNodes.flat();
  const elements = elementsOf(nodes);
  const virtual = virtualOk && isVirtualList(elements);
  if (virtual !== !!shown.blocks) return false;
  const added = made.flat().filter((x) => !kept.has(x));
  if (virtual) {
    renderState.srcBlockOffsets = retagBlocks(nodes, renderState.srcBlockOffsets, endOff, new Set(elementsOf(added)), true);
    runStep('patchVirtual', undefined, elements, ctx);
    shownIn.set(preview, { parts, partNodes, nodes: null, keys: null, blocks: elements });
    return 'virtual';
  }
  const removed = gone.flat().filter((x) => !kept.has(x));
  // The first blocks taken out show the first ones put in, changed in place.
  const swap = morphPairs(removed, added);
  const morphed = new Set(swap.values());
  for (const node of removed) if (!morphed.has(node)) node.remove();
  for (const [now, was] of swap) {
    const key = parsedAs.get(now);
    if (key === undefined) parsedAs.delete(was);
    else parsedAs.set(was, key);
  }
  const placed = swap.size ? made.map((list) => list.map((x) => swap.get(x) ?? x)) : made;
  const shownParts = [...shown.partNodes.slice(0, head), ...placed, ...shown.partNodes.slice(m - tail)];
  const stays = (x) => kept.has(x) || morphed.has(x);
  // Before the first node kept after them (a piece may have no node).
  const mid = placed.flat();
  const at = mid.findIndex((x, i) => stays(x) && i > 0 && !stays(mid[i - 1]));
  const before = (at >= 0 ? mid[at] : null) ?? shown.partNodes.slice(m - tail).flat()[0] ?? null;
  const frag = doc.createDocumentFragment();
  frag.append(...added.filter((x) => !swap.has(x)));
  preview.insertBefore(frag, before);
  const fresh = new Set(elementsOf(added.map((x) => swap.get(x) ?? x)));
  const shownNodes = shownParts.flat();
  renderState.srcBlockOffsets = retagBlocks(shownNodes, renderState.srcBlockOffsets, endOff, fresh);
  shownIn.set(preview, { parts, partNodes: shownParts, nodes: shownNodes, keys: null });
  return fresh;
}

/**
 * Mounts a render by pieces into a preview that shows something else: each
 * piece parsed on its own, so that the next mount can keep it.
 */
function mountPieces(preview, parts, { isHtml, textLength, dir }) {
  const partNodes = parts.map((p) => parsePart(preview.ownerDocument, p));
  const nodes = partNodes.flat();
  const elements = elementsOf(nodes);
  renderState.srcBlockOffsets = tagBlocks(nodes, renderState.srcBlockOffsets, textLength);
  if (isVirtualList(elements)) {
    runStep('mountVirtual', undefined, elements, { isHtml, dir });
    shownIn.set(preview, { parts, partNodes, nodes: null, keys: null, blocks: elements });
    return;
  }
  if (hasStep('vClear')) runStep('vClear');
  else preview.replaceChildren();
  shownIn.set(preview, { parts, partNodes, nodes, keys: null });
  preview.append(...nodes);
  afterPlainMount(preview, isHtml, dir);
}

/**
 * Puts the pieces of a render into `host` (the window's block container),
 * keeping the nodes of the pieces that the last such mount put there.
 * Returns the new elements when some were kept, else null.
 */
export function mountPartsInto(host, parts, endOff) {
  const made = patchPieces(host, parts, endOff, null, false);
  if (made instanceof Set) return [...made];
  const partNodes = parts.map((p) => parsePart(host.ownerDocument, p));
  const nodes = partNodes.flat();
  renderState.srcBlockOffsets = tagBlocks(nodes, renderState.srcBlockOffsets, endOff);
  shownIn.set(host, { parts, partNodes, nodes, keys: null });
  host.replaceChildren(...nodes);
  return null;
}

/**
 * Mounts finished HTML into `preview`: a string, or the HTML of each piece
 * (as markdownToHtml's `asParts` gives it). `ctx`: {isHtml, textLength,
 * dir}: whether the tab is an HTML document, the editor text's length (the
 * end of the last block) and the tab's folder for local images.
 */
export function mountHtml(preview, html, { isHtml = false, textLength = 0, dir = '' } = {}) {
  let parts = null;
  if (Array.isArray(html)) parts = html;
  else if (html.includes(PIECE_MARK)) parts = html.split(PIECE_MARK);
  const winEnd = runStep('windowEnd', -1);
  if (parts && !isHtml && winEnd >= 0 && hasStep('mountWindowParts')) {
    shownIn.delete(preview);
    if (hasStep('vClear')) runStep('vClear');
    if (runStep('mountWindowParts', false, parts, winEnd)) {
      renderState.setLastPieces(parts, wrapTables);
      afterMount();
      return;
    }
  }
  if (parts && !isHtml && winEnd < 0) {
    renderState.setLastPieces(parts, wrapTables);
    const made = patchPieces(preview, parts, textLength, { isHtml, dir });
    // Kept blocks were fitted when they were mounted: only the new ones are.
    if (made instanceof Set) afterPlainMount(preview, isHtml, dir, [...made]);
    else if (!made) mountPieces(preview, parts, { isHtml, textLength, dir });
    afterMount();
    return;
  }
  const wrapped = parts ? parts.map(wrapTables).join('') : wrapTables(html);
  renderState.lastFullHtml = wrapped;
  const tpl = preview.ownerDocument.createElement('template');
  tpl.innerHTML = wrapped;
  // A window is never virtualized: its size bounds its element count.
  const virtual = winEnd < 0 && tpl.content.children.length > VIRT_THRESHOLD && hasStep('mountVirtual');
  // Only a plain Markdown preview is patched; the auto-render of an HTML
  // document would run again over kept formulas.
  const plain = !virtual && winEnd < 0 && !isHtml;
  const keys = plain || winEnd >= 0 ? [...tpl.content.childNodes].map(nodeKey) : null;
  renderState.srcBlockOffsets = tagBlocks(tpl.content.childNodes, renderState.srcBlockOffsets, winEnd >= 0 ? winEnd : textLength);

  if (plain && stillShown(preview) && shownIn.get(preview).keys) {
    // Kept blocks were fitted when they were mounted.
    afterPlainMount(preview, isHtml, dir, patchPreview(preview, tpl, keys));
  } else if (virtual) {
    shownIn.delete(preview);
    runStep('mountVirtual', undefined, tpl, { isHtml, dir });
  } else {
    shownIn.delete(preview);
    if (hasStep('vClear')) runStep('vClear');
    else preview.replaceChildren();
    if (!runStep('mountWindow', false, tpl, keys)) {
      if (plain) shownIn.set(preview, { keys, nodes: [...tpl.content.childNodes] });
      preview.append(tpl.content);
      afterPlainMount(preview, isHtml, dir);
    }
  }
  afterMount();
}

// In every mode, once the preview holds the new HTML.
function afterMount() {
  runStep('updateStats');
  runStep('buildPreviewBlockY');
  runStep('highlightPreview');
  runStep('syncViewerWindows');
}

function afterPlainMount(preview, isHtml, dir, fresh = null) {
  if (hasStep('highlightCodeLazy')) runStep('highlightCodeLazy', undefined, fresh);
  else highlightAllCode(preview);
  runStep('wrapDisplayMath', undefined, fresh ?? preview);
  if (isHtml) renderMathAuto(preview);
  if (hasBridge) runStep('resolveImages', undefined, preview, dir);
}

// Windowed rendering of a long Markdown text: only a window of source around
// the editor's centre goes through the pipeline; a skeleton of the whole text
// sizes the spacers so that the preview's scroll bar spans the document.
import { cm, cmGestureActive, editor } from '../editor/editor.js';
import { hasBridge } from '../shell/bridge.js';
import { markdownToHtml } from './blocks.js';
import { renderMermaidInHtml, renderMermaidInParts } from './mermaid.js';
import { mountHtml, mountPartsInto, patchInto, tagBlocks, wrapTables } from './mount.js';
import { renderState, takeGeneration } from './render-state.js';
import { runStep } from './hooks.js';
import { win, sync, isWindowed, previewEl } from './large-state.js';
import { buildSkeleton, updateSkeleton, windowBounds, slicePrefix } from './skeleton.js';
import { editorMap, editorViewportOffsets, editorYToOff, lineOfOffset, lineStart, textChange } from './editor-map.js';
import { blockContainer, ensureParts, updateWindowSpacers, winMeasuresFill, winYToOff } from './window-layout.js';
import { buildPreviewBlockY, previewOffsetToY, previewYToOffDom, setPvScroll, towardEnds } from './preview-map.js';
import { citeOrderOf } from './window-cites.js';

const MAX_HALF_WINDOW = 400;
const MAX_HALF_LAZY = 200;
const MAX_HALF_AT_OFF = 300;
/** A centre further than this many half windows (in lines) outside the window replaces it. */
const FAR_JUMP_HALVES = 3;
const LAZY_SLACK_CHARS = 500;
const PREVIEW_INPUT_HOLD_MS = 250;
const DEFAULT_CLIENT_H = 600;

const now = () => performance.now();
const visibleLines = (ch) => Math.max(20, Math.round((ch || DEFAULT_CLIENT_H) / editorMap.lh));

/** The editor's centre: {off, line}, or null when it cannot be mapped. */
function editorCentre() {
  const ed = editor;
  const y = ed ? ed.scrollTop + ed.clientHeight / 2 : 0;
  const off = editorYToOff(y);
  if (off < 0) return null;
  return { off, line: lineOfOffset(off) };
}

// Whether the editor view mapped its centre believably: within one viewport
// (counted in lines, like the far-jump distance) of its visible lines.
function plausible(off) {
  const vp = editorViewportOffsets();
  if (!vp) return true;
  const margin = visibleLines(editor ? editor.clientHeight : 0);
  const l = lineOfOffset(off);
  return l >= lineOfOffset(vp.top) - margin && l <= lineOfOffset(vp.bottom) + margin;
}

// Source range from `half` lines above line `line` to `half` lines below it.
function linesAround(line, half, textLen) {
  const s = lineStart(Math.max(0, line - half));
  const e = lineStart(line + half + 1);
  return { s: Math.max(0, s), e: e < 0 ? textLen : e };
}

/** Keeps the skeleton (and the whole text's citation order) current for `text`. */
function ensureSkeleton(text) {
  if (win.skel && win.skelText === text) return win.skel;
  const old = win.skelText;
  if (win.skel && old != null) {
    const d = textChange(old, text);
    win.skel = updateSkeleton(win.skel, old, text, d);
    if (citationsMoved(old, text, d)) win.citeOrder = citeOrderOf(text, win.skel);
  } else {
    win.skel = buildSkeleton(text);
    win.citeOrder = citeOrderOf(text, win.skel);
  }
  win.skelText = text;
  win.skelDocLen = text.length;
  return win.skel;
}

// Whether an edit can change the whole text's citation order: the citations
// (and fences, which hide them) around the change differ.
const NEAR = 256;
const CITE_OR_FENCE_RE = /\[\s*@[^\]]*\]|\\cite[A-Za-z]*\s*\{[^}]*\}|```|~~~/g;
function citationsMoved(old, text, d) {
  const around = (t, end) => t.slice(Math.max(0, d.start - NEAR), end + NEAR).match(CITE_OR_FENCE_RE) || [];
  const a = around(old, d.endA);
  const b = around(text, d.endB);
  return a.length !== b.length || a.some((m, i) => m !== b[i]);
}

/**
 * Renders the source [start, end) of `text` (the slice begins with
 * `prefix`) with the whole text's citation numbering. Returns {html,
 * offsets}: the HTML and the absolute offsets of its blocks; with `asParts`
 * the HTML may be the HTML of each piece (see markdownToHtml).
 */
export async function runWindowPipeline(text, start, end, prefix = '', asParts = false) {
  const slice = prefix + text.slice(start, end);
  const { html, parts = null, offsets } = markdownToHtml(slice, {
    bibDB: win.bibDB,
    citeOrder: win.citeOrder,
    bibliography: end >= text.length,
    blockMarks: true,
    asParts,
  });
  const abs = offsets.map((o) => Math.max(start, start + o - prefix.length));
  return { html: parts ? await renderMermaidInParts(parts) : await renderMermaidInHtml(html), offsets: abs };
}

/**
 * Mounts the blocks of a slice into the window's container, before or after
 * those there. Returns the start of each mounted element.
 */
export function mountSliceBlocks(html, offsets, mode, endOff) {
  const pv = previewEl();
  if (!pv) return offsets;
  const host = (isWindowed() && win.skel && blockContainer()) || pv;
  const tpl = pv.ownerDocument.createElement('template');
  tpl.innerHTML = wrapTables(html);
  const starts = tagBlocks(tpl.content.childNodes, offsets, endOff);
  const added = Array.from(tpl.content.children);
  if (mode === 'prepend') host.prepend(tpl.content);
  else host.append(tpl.content);
  finishMount(host, added);
  if (host !== pv) {
    winMeasuresFill();
    updateWindowSpacers();
  }
  return starts;
}

// `added`: the elements new to `host`, when the others were mounted (and
// their formulas fitted) before.
function finishMount(host, added = null) {
  runStep('highlightCodeLazy', undefined, added);
  runStep('wrapDisplayMath', undefined, added ?? host);
  if (hasBridge) runStep('resolveImages', undefined, host, win.mount.dir || '');
  runStep('highlightPreview');
}

// Fills the window's block container with `fill(container)` (the new
// elements, or null when all are); true when there is a window to fill.
// Typing re-renders the window: the blocks it did not change stay.
function intoWindow(fill) {
  const pv = previewEl();
  if (!isWindowed() || !win.skel || !pv) return false;
  const c = ensureParts(pv);
  finishMount(c, fill(c));
  winMeasuresFill();
  updateWindowSpacers();
  return true;
}

/** The windowed mount of a parsed template: true when it mounted. */
export const mountWindow = (tpl, keys = null) => intoWindow((c) => patchInto(c, tpl, keys));

/** The windowed mount of a render's pieces: true when it mounted. */
export const mountWindowParts = (parts, endOff) => intoWindow((c) => mountPartsInto(c, parts, endOff));

/** Drops windowed mode: bounds, indicator, and (with `dropSkeleton`) the skeleton. */
export function leaveWindowed(dropSkeleton = false) {
  win.start = -1;
  win.end = -1;
  if (dropSkeleton) {
    win.skel = null;
    win.skelText = null;
    win.skelDocLen = -1;
    win.citeOrder = [];
  }
  const el = globalThis.document?.getElementById('s-winpos');
  if (el) el.textContent = '';
}

/** The window's end offset, or -1 when not windowed. */
export const windowEnd = () => (isWindowed() ? win.end : -1);

/** Shows the editor centre's line, the line count and the percentage. */
export function updateWindowPos(line) {
  const el = globalThis.document?.getElementById('s-winpos');
  if (!el) return;
  if (!isWindowed()) {
    el.textContent = '';
    return;
  }
  const L = line + 1;
  const N = Math.max(1, editorMap.lineStarts.length);
  el.textContent = `${L} / ${N} · ${Math.round((L / N) * 100)}%`;
}

/** Scrolls the preview so that `off` (else the editor centre) sits in its middle. */
export function positionWindow(off) {
  if (sync.scrollSrc === 'preview' || now() - sync.lastPreviewUser < PREVIEW_INPUT_HOLD_MS) return;
  const pv = previewEl();
  if (!pv) return;
  let o = off;
  if (o == null) {
    const c = editorCentre();
    if (!c) return;
    o = c.off;
  }
  sync.scrollSrc = 'editor';
  const y = previewOffsetToY(o);
  if (y == null || !Number.isFinite(y)) return;
  const top = y - (pv.clientHeight || DEFAULT_CLIENT_H) / 2;
  setPvScroll(editor ? towardEnds(editor, pv, top) : top);
}

// Removes blocks more than two half windows of lines from the centre.
function trimWindowFar(line, half) {
  const c = blockContainer();
  if (!c) return;
  const offOf = (el) => {
    const v = Number(el.getAttribute('data-src-offset'));
    return el.hasAttribute('data-src-offset') && Number.isFinite(v) ? v : null;
  };
  const topLine = line - 2 * half;
  const cutTop = topLine > 0 ? lineStart(topLine) : -1;
  if (cutTop > win.start) {
    const kids = Array.from(c.children);
    const k = kids.findIndex((el) => offOf(el) != null && offOf(el) >= cutTop);
    if (k > 0) {
      kids.slice(0, k).forEach((el) => el.remove());
      renderState.srcBlockOffsets = renderState.srcBlockOffsets.filter((o) => o >= cutTop);
      if (renderState.srcBlockOffsets.length) win.start = renderState.srcBlockOffsets[0];
    }
  }
  const cutBottom = lineStart(line + 2 * half);
  if (cutBottom >= 0 && cutBottom < win.end) {
    const kids = Array.from(c.children);
    const k = kids.findIndex((el) => offOf(el) != null && offOf(el) >= cutBottom);
    if (k > 0) {
      const first = offOf(kids[k]);
      kids.slice(k).forEach((el) => el.remove());
      renderState.srcBlockOffsets = renderState.srcBlockOffsets.filter((o) => o < cutBottom);
      win.end = first;
      // The last kept block now ends where the window does.
      const lastKept = kids[k - 1];
      if (lastKept && offOf(lastKept) != null) lastKept.setAttribute('data-src-end', String(first));
    }
  }
  updateWindowSpacers();
}

/**
 * Renders or moves the window around the editor's centre: `always` (a
 * render of the text) resets it; else it is extended towards the centre and
 * trimmed, or replaced after a far jump. `ctx` (from a render): {text,
 * bibDB, dir, preview}; `at`, when given, stands for the editor's centre.
 */
export async function renderWindow(always = false, ctx = null) {
  if (ctx && ctx.text != null) {
    win.text = ctx.text;
    win.bibDB = ctx.bibDB ?? null;
    win.mount = { dir: ctx.dir || '', preview: ctx.preview || null };
  }
  const text = win.text;
  if (!editorMap.lineStarts.length) return;
  let c = ctx && ctx.at >= 0 ? { off: ctx.at, line: lineOfOffset(ctx.at) } : editorCentre();
  if (!c) {
    if (!always) return;
    c = { off: 0, line: 0 };
  }
  if (!always && !(ctx && ctx.at >= 0) && !plausible(c.off)) return;
  const edH = editor ? editor.clientHeight : 0;
  const half = Math.min(MAX_HALF_WINDOW, Math.round(visibleLines(edH) * 3));
  const far = FAR_JUMP_HALVES * half;
  const windowed = isWindowed() && !!blockContainer();
  const reset = always || !windowed
    || c.line < lineOfOffset(win.start) - far || c.line > lineOfOffset(win.end) + far;
  win.renderActive++;
  try {
    const skel = ensureSkeleton(text);
    if (reset) {
      const want = linesAround(c.line, half, text.length);
      const b = windowBounds(text, skel, want.s, want.e);
      const current = takeGeneration();
      const r = await runWindowPipeline(text, b.start, b.end, b.prefix, true);
      if (!current()) return;
      win.start = b.start;
      win.end = b.end;
      renderState.srcBlockOffsets = r.offsets;
      mountHtml(win.mount?.preview || previewEl(), r.html, { isHtml: false, textLength: text.length, dir: win.mount?.dir || '' });
      positionWindow(c.off);
      updateWindowPos(c.line);
      return;
    }
    const quarter = (win.end - win.start) / 4;
    if (c.off >= win.start + quarter && c.off <= win.end - quarter) {
      updateWindowPos(c.line);
      return;
    }
    const current = takeGeneration();
    if (c.off > win.end - quarter) {
      const want = linesAround(c.line, half, text.length);
      const e = windowBounds(text, skel, want.e, want.e).end;
      if (e > win.end) {
        const from = win.end;
        const r = await runWindowPipeline(text, from, e, slicePrefix(text, skel, from));
        if (!current()) return;
        const starts = mountSliceBlocks(r.html, r.offsets, 'append', e);
        renderState.srcBlockOffsets = renderState.srcBlockOffsets.concat(starts);
        win.end = e;
      }
    } else {
      const want = linesAround(c.line, half, text.length);
      const b = windowBounds(text, skel, want.s, want.s);
      if (b.start < win.start) {
        const to = win.start;
        const r = await runWindowPipeline(text, b.start, to, b.prefix);
        if (!current()) return;
        const starts = mountSliceBlocks(r.html, r.offsets, 'prepend', to);
        renderState.srcBlockOffsets = starts.concat(renderState.srcBlockOffsets);
        win.start = b.start;
      }
    }
    trimWindowFar(c.line, half);
    buildPreviewBlockY();
    positionWindow(c.off);
    updateWindowPos(c.line);
  } catch (e) {
    console.error('renderWindow', e);
  } finally {
    win.renderActive--;
  }
}

/** Coalesces a move of the window into the next animation frame. */
export function scheduleWindowRecenter() {
  if (!isWindowed() || editorMap.lineStarts.length === 0 || cmGestureActive || win.recenterRaf) return;
  win.recenterRaf = requestAnimationFrame(() => {
    win.recenterRaf = 0;
    renderWindow(false).catch((e) => console.error('renderWindow', e));
  });
}

/** Coalesces a lazy parse of the part the preview shows into the next animation frame. */
export function scheduleWindowLazyParse() {
  if (!isWindowed() || win.lazyRaf) return;
  win.lazyRaf = requestAnimationFrame(() => {
    win.lazyRaf = 0;
    renderWindowLazy().catch((e) => console.error('renderWindowLazy', e));
  });
}

// Replaces the window by [b.start, b.end) and mounts it into the container.
async function replaceWindow(text, b, what) {
  win.renderActive++;
  try {
    const current = takeGeneration();
    const r = await runWindowPipeline(text, b.start, b.end, b.prefix);
    if (!current()) return false;
    const c = blockContainer();
    if (!c) return false;
    win.start = b.start;
    win.end = b.end;
    c.replaceChildren();
    renderState.srcBlockOffsets = mountSliceBlocks(r.html, r.offsets, 'append', b.end);
    buildPreviewBlockY();
    return true;
  } catch (e) {
    console.error(what, e);
    return false;
  } finally {
    win.renderActive--;
  }
}

const ready = () => isWindowed() && win.skel && blockContainer() && editorMap.lineStarts.length > 0;

/** Parses the part of the document that the preview shows, when the window does not cover it. */
export async function renderWindowLazy() {
  if (!ready()) return;
  const pv = previewEl();
  const text = win.text;
  const ch = pv.clientHeight || DEFAULT_CLIENT_H;
  const pr = pv.getBoundingClientRect();
  const probeY = pr.top + pr.height / 2;
  let covered = false;
  for (const el of blockContainer().children) {
    const r = el.getBoundingClientRect();
    if (r.height > 0 && probeY >= r.top && probeY < r.bottom) {
      covered = true;
      break;
    }
  }
  const target = winYToOff(pv.scrollTop + ch / 2);
  if (covered) {
    if (target >= win.start - LAZY_SLACK_CHARS && target <= win.end + LAZY_SLACK_CHARS) return;
    await renderWindowLazyAtOff(target);
    return;
  }
  const half = Math.min(MAX_HALF_LAZY, Math.round(visibleLines(ch) * 2));
  const want = linesAround(lineOfOffset(target), half, text.length);
  const b = windowBounds(text, win.skel, want.s, want.e);
  const before = pv.scrollTop;
  if (!(await replaceWindow(text, b, 'renderWindowLazy'))) return;
  sync.scrollSrc = 'preview';
  // Keep the place the reader looks at where it is in the new content.
  const mid = previewYToOffDom(before + ch / 2);
  if (mid >= win.start && mid <= win.end && !sync.syncDragPaused) {
    const y = previewOffsetToY(mid);
    const move = y - ch / 2 - pv.scrollTop;
    const limit = now() - sync.lastPreviewUser < PREVIEW_INPUT_HOLD_MS ? 0.3 * ch : ch;
    if (Number.isFinite(move) && Math.abs(move) <= limit) setPvScroll(pv.scrollTop + move);
  }
  updateWindowPos(lineOfOffset(target));
}

/** Re-parses the window around `off` without moving the preview. */
export async function renderWindowLazyAtOff(off) {
  if (!ready() || !(off >= 0)) return;
  const pv = previewEl();
  const half = Math.min(MAX_HALF_AT_OFF, Math.round(visibleLines(pv.clientHeight) * 3));
  const want = linesAround(lineOfOffset(off), half, win.text.length);
  if (win.start <= want.s && win.end >= want.e) return;
  const b = windowBounds(win.text, win.skel, want.s, want.e);
  if (await replaceWindow(win.text, b, 'renderWindowLazyAtOff')) updateWindowPos(lineOfOffset(off));
}

/** Re-parses the window around the editor's centre. */
export async function renderWindowLazyAtEditor() {
  const c = editorCentre();
  if (c) await renderWindowLazyAtOff(c.off);
}

/** Whether the editor view is there to follow (the tests run without it). */
export const hasEditorView = () => !!cm;

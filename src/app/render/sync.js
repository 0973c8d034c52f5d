// Scroll synchronisation: the offset under the middle of the pane the user
// moves is brought to the middle of the other. Which pane drives is decided
// from each pane's direct input (wheel, touch, pointer, keys), never from
// scroll events alone: the page's own writes cause late scroll events.
import { state } from '../shell/state.js';
import { cm, editor } from '../editor/editor.js';
import { sync, win, isWindowed, previewEl } from './large-state.js';
import { computeEditorMap, editorMap, editorYToOff, editorViewportOffsets, lineOfOffset, offToEditorY } from './editor-map.js';
import { buildPreviewBlockY, markPvProg, pmap, previewOffsetToY, previewYToOff, previewYToOffDom, setPvScroll, towardEnds } from './preview-map.js';
import { renderWindowLazyAtEditor, scheduleWindowLazyParse, scheduleWindowRecenter } from './window.js';
import { isVirtualized, scheduleRenderVisible } from './virtual.js';

const USER_MS = 600;
const SETTLE_MS = 300;
const SETTLE_TRIES = 5;
const BIG_STEP_PX = 800;
const SRC_RESET_MS = 120;
const NO_SCROLLEND_MS = 100;
const IMG_REALIGN_MS = 60;
const DRIFT_PX = 80;
const ALIGN_RETRY_MS = 150;
const ALIGN_TRIES = 9;
const DRAG_END_ALIGN_MS = 120;
const EDITOR_RESIZE_MS = 80;

const now = () => performance.now();
const on = () => state.syncScroll !== false;

/** Extra state of the synchronisation (the shared part is `sync`). */
const ss = {
  pvLastRaw: -1,
  edLastRaw: -1,
  sbDragging: false,
  sbSyncRaf: 0,
  sbAligning: false,
  lastPvSnapSt: -1,
  syncRaf: 0,
  syncDir: null,
  pvSettleT: null,
  edSettleT: null,
  imgLoadT: null,
};

const range = (el) => Math.max(0, el.scrollHeight - el.clientHeight);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const inWindow = (off) => !isWindowed() || (off >= win.start && off <= win.end);
const hasBlockTops = () => pmap.previewBlockY.length > 0 || isVirtualized() || pmap.fineYCache.length > 0;

/** Sets the driving pane; it falls back to null `ms` after the last call. */
export function setScrollSrc(src, ms = SRC_RESET_MS) {
  sync.scrollSrc = src;
  clearTimeout(sync.scrollReset);
  sync.scrollReset = setTimeout(() => { sync.scrollReset = null; sync.scrollSrc = null; }, ms);
}

function writeEditorTop(y) {
  if (!editor || !Number.isFinite(y)) return;
  sync.edProgAt = now();
  editor.scrollTop = clamp(y, 0, range(editor));
}

// Whether the editor view mapped `off` believably for its viewport.
function plausible(off) {
  const vp = editorViewportOffsets();
  if (!vp) return true;
  const margin = Math.max(20, Math.round((editor.clientHeight || 600) / editorMap.lh));
  const l = lineOfOffset(off);
  return l >= lineOfOffset(vp.top) - margin && l <= lineOfOffset(vp.bottom) + margin;
}

/** One synchronisation step from pane `src` ("editor" or "preview") to the other. */
export function syncAnchors(src) {
  const pv = previewEl();
  if (!on() || !pv || !editor) return;
  if (sync.syncDragPaused && !(ss.sbDragging && src === 'editor')) return;
  if (src === 'preview' && now() - sync.lastPreviewUser > USER_MS) return;
  if (src === 'editor' && win.renderActive > 0) return;
  if (pv.scrollHeight !== pmap.lastPreviewH) buildPreviewBlockY();
  if (!hasBlockTops() && !isWindowed()) {
    const from = src === 'editor' ? editor : pv;
    const to = src === 'editor' ? pv : editor;
    const f = from.scrollTop / (range(from) || 1);
    const y = f * range(to);
    if (to === pv) markPvProg(() => { pv.scrollTop = y; });
    else writeEditorTop(y);
    return;
  }
  if (src === 'editor') {
    const off = editorYToOff(editor.scrollTop + editor.clientHeight / 2);
    if (off < 0) return;
    if (ss.sbDragging && isWindowed() && !inWindow(off)) {
      renderWindowLazyAtEditor().catch(() => {});
      return;
    }
    if (!plausible(off)) return;
    const y = previewOffsetToY(off);
    if (y == null || !Number.isFinite(y) || y < 0) return;
    sync.scrollSrc = 'editor';
    const top = clamp(towardEnds(editor, pv, y - pv.clientHeight / 2), 0, range(pv));
    if (Number.isFinite(top)) setPvScroll(top);
    return;
  }
  const mid = pv.scrollTop + pv.clientHeight / 2;
  let off = previewYToOffDom(mid);
  if (off < 0) {
    if (win.renderActive > 0) return;
    off = previewYToOff(mid);
  }
  if (off < 0 || !inWindow(off)) return;
  const y = offToEditorY(off);
  if (y == null || !Number.isFinite(y) || y < 0) return;
  const want = clamp(towardEnds(pv, editor, y - editor.clientHeight / 2), 0, range(editor));
  const forwards = ss.lastPvSnapSt < 0 || mid >= ss.lastPvSnapSt - 2;
  const cur = editor.scrollTop;
  const behind = cur - want;
  ss.lastPvSnapSt = mid;
  // A late frame of the other direction: skip it, the next one is right.
  if (forwards ? behind > DRIFT_PX : -behind > DRIFT_PX) {
    if (Math.abs(behind) < editor.clientHeight) return;
  }
  writeEditorTop(want);
}

/** Runs one step in the next animation frame; the latest direction wins. */
export function scheduleSync(src) {
  ss.syncDir = src;
  if (ss.syncRaf) return;
  ss.syncRaf = requestAnimationFrame(() => {
    ss.syncRaf = 0;
    syncAnchors(ss.syncDir);
  });
}

// Aligns the editor to the preview once (after the preview settled).
function alignEditorToPreview() {
  const saved = sync.lastPreviewUser;
  sync.lastPreviewUser = now();
  syncAnchors('preview');
  sync.lastPreviewUser = saved;
}

function onPreviewScroll() {
  const pv = previewEl();
  const st = pv.scrollTop;
  if (ss.pvLastRaw >= 0 && Math.abs(st - ss.pvLastRaw) > BIG_STEP_PX && now() - sync.pvProgAt > 50) sync.syncDragPaused = true;
  ss.pvLastRaw = st;
  const t = now();
  const editorDrives = sync.scrollSrc === 'editor' && t - sync.lastEditorUser < USER_MS;
  const userPv = t - sync.lastPreviewUser < USER_MS;
  if (on() && !sync.syncDragPaused && userPv && !editorDrives) {
    setScrollSrc('preview');
    scheduleSync('preview');
  }
  if (isWindowed() && (sync.syncDragPaused || userPv)) scheduleWindowLazyParse();
  if (isVirtualized()) scheduleRenderVisible();
  clearTimeout(ss.pvSettleT);
  ss.pvSettleT = setTimeout(previewSettled, SETTLE_MS);
}

function previewSettled() {
  ss.pvSettleT = null;
  const t = now();
  const moved = t - sync.lastPreviewUser < 900
    || (sync.syncDragPaused && t - sync.pvProgAt > 1500 && ss.pvLastRaw >= 0);
  if (!moved || sync.scrollSrc === 'editor') return;
  sync.syncDragPaused = false;
  const pv = previewEl();
  const off = previewYToOffDom(pv.scrollTop + pv.clientHeight / 2);
  if (off >= 0 && inWindow(off)) {
    setScrollSrc('preview');
    alignEditorToPreview();
  }
}

function onEditorScroll() {
  const st = editor.scrollTop;
  if (ss.edLastRaw >= 0 && Math.abs(st - ss.edLastRaw) > BIG_STEP_PX && now() - sync.edProgAt > 50) sync.syncDragPaused = true;
  ss.edLastRaw = st;
  const t = now();
  const userEd = t - sync.lastEditorUser < USER_MS;
  const pvDrives = sync.scrollSrc === 'preview' || t - sync.lastPreviewUser < USER_MS;
  if (sync.syncDragPaused) {
    if (isWindowed()) scheduleWindowLazyParse();
    clearTimeout(ss.edSettleT);
    ss.edSettleT = setTimeout(() => editorSettled(), SETTLE_MS);
    return;
  }
  if (isWindowed() && userEd && !pvDrives) scheduleWindowRecenter();
  if (t < sync.pvAnchorUntil) return;
  if (on() && userEd && !pvDrives) {
    setScrollSrc('editor');
    scheduleSync('editor');
  }
}

function editorSettled(tries = 0) {
  ss.edSettleT = null;
  const t = now();
  if (!tries && !(t - sync.lastEditorUser < 900 && t - sync.lastPreviewUser > USER_MS)) return;
  const off = editorYToOff(editor.scrollTop + editor.clientHeight / 2);
  // Right after a far jump the editor view may not have laid out the new
  // place yet, and no further scroll event may come: look again.
  if (off < 0) {
    if (tries < SETTLE_TRIES) ss.edSettleT = setTimeout(() => editorSettled(tries + 1), SETTLE_MS);
    else sync.syncDragPaused = false;
    return;
  }
  sync.syncDragPaused = false;
  setScrollSrc('editor');
  // A window that does not cover the editor's place moves there first (and
  // positions the preview itself).
  if (isWindowed()) scheduleWindowRecenter();
  if (inWindow(off)) syncAnchors('editor');
}

// The editor-anchored alignment: the caret (or the editor's middle) centred
// in the preview, re-parsing the window while it does not cover it.
function editorAnchoredAlign() {
  if (ss.sbDragging || ss.sbAligning) return;
  ss.sbAligning = true;
  setScrollSrc('editor');
  sync.lastEditorUser = now();
  let tries = 0;
  const attempt = () => {
    if (ss.sbDragging) {
      ss.sbAligning = false;
      return;
    }
    tries++;
    const pv = previewEl();
    const caret = cm ? cm.state.selection.main.head : -1;
    const caretOk = caret >= 0 && inWindow(caret);
    const anchor = caretOk ? caret : editorYToOff(editor.scrollTop + editor.clientHeight / 2);
    const covered = anchor >= 0 && inWindow(anchor);
    if (on() && pv) {
      const y = caretOk ? previewOffsetToY(caret) : null;
      if (y != null && Number.isFinite(y)) setPvScroll(clamp(y - pv.clientHeight / 2, 0, range(pv)));
      else syncAnchors('editor');
    }
    if (covered || tries >= ALIGN_TRIES) {
      ss.sbAligning = false;
      return;
    }
    renderWindowLazyAtEditor().catch(() => {}).finally(() => setTimeout(attempt, ALIGN_RETRY_MS));
  };
  attempt();
}

function setSyncDragPaused(on2) {
  sync.lastEditorUser = now();
  if (on2) {
    sync.syncDragPaused = true;
    ss.sbDragging = true;
    sync.scrollSrc = 'editor';
    return;
  }
  sync.syncDragPaused = false;
  ss.sbDragging = false;
  if (ss.sbSyncRaf) cancelAnimationFrame(ss.sbSyncRaf);
  ss.sbSyncRaf = 0;
  setScrollSrc('editor');
  scheduleSync('editor');
  setTimeout(editorAnchoredAlign, DRAG_END_ALIGN_MS);
}

function sbDragTick() {
  sync.lastEditorUser = now();
  if (!ss.sbDragging || ss.sbSyncRaf) return;
  ss.sbSyncRaf = requestAnimationFrame(() => {
    ss.sbSyncRaf = 0;
    sync.scrollSrc = 'editor';
    scheduleSync('editor');
  });
}

function onImageLoad(e) {
  if (!e.target || e.target.tagName !== 'IMG') return;
  clearTimeout(ss.imgLoadT);
  ss.imgLoadT = setTimeout(() => {
    ss.imgLoadT = null;
    buildPreviewBlockY();
    if (sync.scrollSrc !== 'preview') {
      setScrollSrc('editor');
      syncAnchors('editor');
    }
  }, IMG_REALIGN_MS);
}

/** Binds both panes' input stamps and scroll handlers, and the editor's scroll-bar hooks. */
export function initSync() {
  const pv = previewEl();
  const hasScrollEnd = 'onscrollend' in window;
  const ended = () => setScrollSrc(sync.scrollSrc, SRC_RESET_MS);
  const endTimers = new WeakMap();
  const watchEnd = (el) => {
    if (hasScrollEnd) {
      el.addEventListener('scrollend', ended, { passive: true });
      return () => {};
    }
    // Without "scrollend": a pane's scroll ends after 100 ms without scroll events.
    return () => {
      clearTimeout(endTimers.get(el));
      endTimers.set(el, setTimeout(ended, NO_SCROLLEND_MS));
    };
  };
  // A first step of the preview is measured from where it starts (the top:
  // reading its position would force a layout before the first frame); the
  // editor's first scroll event only records its position (a far jump
  // from the start is still laid out then).
  if (pv) ss.pvLastRaw = 0;
  if (pv) {
    const stamp = () => { sync.lastPreviewUser = now(); };
    for (const t of ['wheel', 'touchstart', 'pointerdown']) pv.addEventListener(t, stamp, { passive: true });
    const endPv = watchEnd(pv);
    pv.addEventListener('scroll', () => { onPreviewScroll(); endPv(); }, { passive: true });
    pv.addEventListener('load', onImageLoad, true);
  }
  if (editor) {
    const stamp = () => { sync.lastEditorUser = now(); };
    for (const t of ['wheel', 'touchstart', 'pointerdown', 'keydown']) editor.addEventListener(t, stamp, { passive: true });
    const endEd = watchEnd(editor);
    editor.addEventListener('scroll', () => { onEditorScroll(); endEd(); }, { passive: true });
    if (typeof ResizeObserver === 'function') {
      let t = null;
      new ResizeObserver(() => {
        clearTimeout(t);
        t = setTimeout(() => computeEditorMap(), EDITOR_RESIZE_MS);
      }).observe(editor);
    }
  }
  window.addEventListener('resize', () => { if (isVirtualized()) scheduleRenderVisible(); });
  window.__setSyncDragPaused = setSyncDragPaused;
  window.__sbDragTick = sbDragTick;
  window.__sbClickAlign = editorAnchoredAlign;
}

// Click-to-locate both ways, and the steps it adds to the preview's click
// dispatcher: links after the viewer and reference steps, locating last.
import { callHook } from '../shell/state.js';
import { cm, editor } from '../editor/editor.js';
import { sync, win, isWindowed, virt, previewEl } from './large-state.js';
import { renderState } from './render-state.js';
import { editorMap } from './editor-map.js';
import { contentY, previewOffsetToY, previewYToOffDom, setPvScroll } from './preview-map.js';
import { renderWindowLazyAtEditor, scheduleWindowLazyParse } from './window.js';
import { winOffToY } from './window-layout.js';
import { isVirtualized } from './virtual.js';
import { setScrollSrc, syncAnchors } from './sync.js';
import { CLICK_ORDER, addPreviewClickStep } from './preview-click.js';

const EDITOR_CLICK_SRC_MS = 300;
const ANCHOR_HOLD_MS = 1300;
const CARET_DELAY_MS = 350;
const CENTRE_DELAY_MS = 60;
const FOLLOW_DELAY_MS = 80;
const WINDOW_ALIGN_MS = 180;
const WINDOW_RETRY_MS = 160;
const WINDOW_TRIES = 6;
const MAX_JUMP_HEIGHTS = 2.5;
const TOP_GAP = 20;

const now = () => performance.now();
const textLength = () => (cm ? cm.state.doc.length : editorMap.text ? editorMap.text.length : 0);
const num = (el, a) => {
  const v = el.getAttribute(a);
  const n = v == null || v === '' ? NaN : Number(v);
  return Number.isFinite(n) ? n : null;
};
const range = (el) => Math.max(0, el.scrollHeight - el.clientHeight);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const inWindow = (off) => !isWindowed() || (off >= win.start && off <= win.end);

// The last block offset at or before `off`: its index, or -1.
function blockIndexAt(off) {
  const offs = renderState.srcBlockOffsets;
  let i = -1;
  for (let k = 0; k < offs.length && offs[k] <= off; k++) i = k;
  return i;
}

/** An editor click: the clicked source in the middle of the preview. */
export function onEditorClick() {
  setTimeout(() => {
    callHook('updateCursor');
    setScrollSrc('editor', EDITOR_CLICK_SRC_MS);
    const pv = previewEl();
    if (!pv || !editor || !renderState.srcBlockOffsets.length) return;
    const caret = editor.selectionStart;
    if (isWindowed() && !inWindow(caret)) return;
    const y = previewOffsetToY(caret);
    if (y != null && Number.isFinite(y)) {
      const top = Math.max(0, y - pv.clientHeight / 2);
      if (Math.abs(top - pv.scrollTop) <= MAX_JUMP_HEIGHTS * pv.clientHeight) setPvScroll(top);
      return;
    }
    if (isWindowed()) return;
    const i = blockIndexAt(caret);
    if (i < 0) return;
    const offs = renderState.srcBlockOffsets;
    const s = offs[i];
    const e = i + 1 < offs.length ? offs[i + 1] : textLength();
    const f = e > s ? (caret - s) / (e - s) : 0;
    if (isVirtualized()) {
      setPvScroll(virt.prefix[i] + f * (virt.heights[i] || 0) - pv.clientHeight / 2);
      return;
    }
    const el = pv.children[i];
    if (!el) return;
    setPvScroll(contentY(pv, el) + f * el.getBoundingClientRect().height - pv.clientHeight / 2);
  }, 0);
}

/** Moves the editor to offset `p` of the preview's click; `tagged` runs the follow-up. */
export function jumpEditorTo(p, tagged = true) {
  if (!editor) return;
  // Where the clicked place sits in the preview's view: it stays there.
  const pv = previewEl();
  const at = pv ? previewOffsetToY(p) : null;
  const pin = at != null && Number.isFinite(at) ? at - pv.scrollTop : null;
  sync.scrollSrc = 'preview';
  sync.pvAnchorUntil = now() + ANCHOR_HOLD_MS;
  sync.lastPreviewUser = now();
  const len = textLength();
  const r = range(editor);
  if (len > 0 && r > 0) {
    sync.edProgAt = now();
    editor.scrollTop = (p / len) * r;
  }
  try {
    editor.focus();
  } catch { /* no focus */ }
  setTimeout(() => {
    try {
      editor.setSelectionRange(p, p, true);
    } catch { /* out of range */ }
    callHook('updateCursor');
    setTimeout(() => {
      try {
        const b = cm.lineBlockAt(Math.min(p, cm.state.doc.length));
        if (Number.isFinite(b.top)) {
          const want = clamp(b.top - editor.clientHeight / 2, 0, range(editor));
          if (Math.abs(want - editor.scrollTop) <= editor.clientHeight) {
            sync.edProgAt = now();
            editor.scrollTop = want;
          }
        }
      } catch { /* no view */ }
      if (!tagged) return;
      setTimeout(() => followEditor(p, pin), FOLLOW_DELAY_MS);
    }, CENTRE_DELAY_MS);
  }, CARET_DELAY_MS);
}

// The follow-up of a preview click: the clicked place back where it was
// clicked (a re-parsed window may have moved it), never centred: content
// that moves under the pointer after a click makes the next click miss.
function followEditor(p, pin) {
  // The editor's scrolling that follows is the jump's, not the user's: it
  // may come late (the editor lays out in a frame) and must not move the
  // preview then.
  sync.scrollSrc = 'editor';
  const hold = () => {
    const pv = previewEl();
    const y = pv && pin != null ? previewOffsetToY(p) : null;
    if (y == null || !Number.isFinite(y)) return false;
    const top = clamp(y - pin, 0, range(pv));
    if (Math.abs(top - pv.scrollTop) > 1) setPvScroll(top);
    return true;
  };
  if (!isWindowed()) {
    if (!hold()) syncAnchors('editor');
    return;
  }
  let tries = 0;
  const tryAlign = () => {
    tries++;
    const pv = previewEl();
    if (pv && inWindow(p)) {
      if (hold()) return;
      const y = previewOffsetToY(p);
      if (y != null && Number.isFinite(y)) setPvScroll(clamp(y - pv.clientHeight / 2, 0, range(pv)));
      else syncAnchors('editor');
      return;
    }
    if (tries >= WINDOW_TRIES) return;
    renderWindowLazyAtEditor().catch(() => {}).finally(() => setTimeout(tryAlign, WINDOW_RETRY_MS));
  };
  renderWindowLazyAtEditor().catch(() => {}).finally(() => setTimeout(tryAlign, WINDOW_ALIGN_MS));
}

/** Scrolls the preview to the block holding `offset`, 20 pixels below its top. */
export function scrollPreviewToSrcOffset(offset) {
  const pv = previewEl();
  const offs = renderState.srcBlockOffsets;
  if (!pv || (!offs.length && !win.skel) || !Number.isFinite(offset)) return;
  if (isWindowed()) {
    if (!inWindow(offset)) {
      sync.scrollSrc = 'editor';
      setPvScroll(winOffToY(offset) - TOP_GAP);
      scheduleWindowLazyParse();
      return;
    }
    const c = pv.querySelector(':scope > .vcontent');
    let best = null;
    for (const el of c ? c.children : []) {
      const s = num(el, 'data-src-offset');
      if (s != null && s <= offset) best = el;
    }
    setPvScroll((best ? contentY(pv, best) : winOffToY(offset)) - TOP_GAP);
    return;
  }
  const i = Math.max(0, blockIndexAt(offset));
  if (isVirtualized()) {
    setPvScroll((virt.prefix[i] || 0) - TOP_GAP);
    return;
  }
  const el = [...pv.children].find((k) => num(k, 'data-src-offset') === offs[i]) || pv.children[i];
  if (el) setPvScroll(contentY(pv, el) - TOP_GAP);
}

const WEB_RE = /^(https?:\/\/|mailto:)/i;

// The preview's own element for a "#id" link: "user-content-" + id, then id.
function previewTarget(pv, id) {
  const esc = (s) => (globalThis.CSS && CSS.escape ? CSS.escape(s) : s.replace(/["\\]/g, '\\$&'));
  return pv.querySelector(`[id="${esc('user-content-' + id)}"]`) || pv.querySelector(`[id="${esc(id)}"]`);
}

// Links: web and mail stay with the link opener; "#id" scrolls the preview;
// any other address opens as a document in a new tab.
function linkStep(e, t) {
  const pv = previewEl();
  const a = t.closest('a[href]');
  if (!a) return false;
  const href = a.getAttribute('href').trim();
  if (WEB_RE.test(href)) return true;
  e.preventDefault();
  if (href.startsWith('#')) {
    const id = href.slice(1);
    if (!id) return true;
    let dec = id;
    try {
      dec = decodeURIComponent(id);
    } catch { /* as written */ }
    const el = previewTarget(pv, dec);
    if (el) setPvScroll(contentY(pv, el));
    return true;
  }
  callHook('openLinkInNewTab', href);
  return true;
}

// Locating: the nearest tagged element, else the gap between blocks.
function locateStep(e, t) {
  const pv = previewEl();
  if (t.closest('a, button, .tab-close')) return true;
  const tagged = t.closest('[data-src-offset]');
  if (tagged && pv.contains(tagged)) {
    const s = num(tagged, 'data-src-offset');
    const end = num(tagged, 'data-src-end');
    if (s != null && s >= 0) {
      let p = s;
      const r = tagged.getBoundingClientRect();
      if (end != null && end > s) {
        const f = r.height > 0 ? clamp((e.clientY - r.top) / r.height, 0, 1) : 0;
        p = s + Math.round(f * (end - s));
      }
      jumpEditorTo(p, true);
      callHook('navPush');
      return true;
    }
  }
  const y = e.clientY - pv.getBoundingClientRect().top + pv.scrollTop;
  let p = previewYToOffDom(y);
  p = p >= 0 ? Math.round(p) : Math.round((y / (pv.scrollHeight || 1)) * textLength());
  if (Number.isFinite(p) && p >= 0) jumpEditorTo(Math.min(p, textLength()), false);
  return true;
}

/** Adds the link and locate steps to the preview's click dispatcher (the viewer's comes first); binds the editor's clicks. */
export function initLocate() {
  addPreviewClickStep('link', CLICK_ORDER.link, linkStep);
  addPreviewClickStep('locate', CLICK_ORDER.locate, locateStep);
  if (editor) editor.addEventListener('click', onEditorClick);
}

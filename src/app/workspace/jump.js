// Moves shared by the citation and wikilink jumps: the caret to an offset,
// the preview to an element or to the block of an offset, and a flash.
import { callHook, hooks, state } from '../shell/state.js';
import { editor } from '../editor/editor.js';

// Neighbours reached through the page's hook table (each may be absent):
// markEdProg, setPvScroll, scrollPreviewToSrcOffset, updateCursor, navPush.

const FLASH_MS = 1400;
const SOURCE_HOLD_MS = 300;

/** The preview element. */
export function previewEl() {
  return state.preview || document.getElementById('preview');
}

/** Focuses the editor and puts the caret at `offset`, its line in view; the editor drives the scroll. */
export function moveCaretTo(offset) {
  if (!editor) return;
  const move = () => {
    editor.focus();
    editor.setSelectionRange(offset, offset, true);
  };
  // The editor stays the scroll source for a moment, so the synchronisation
  // does not pull it back.
  if (typeof hooks.markEdProg === 'function') hooks.markEdProg(move, SOURCE_HOLD_MS);
  else move();
  callHook('updateCursor');
}

/** Scrolls the preview so that `el`'s top stands `gap` pixels below the preview's top edge. */
export function scrollPreviewTo(el, gap) {
  const preview = previewEl();
  if (!preview || !el) return;
  const top = el.getBoundingClientRect().top - preview.getBoundingClientRect().top + preview.scrollTop - gap;
  const y = Math.max(0, Math.round(top));
  if (typeof hooks.setPvScroll === 'function') hooks.setPvScroll(y);
  else preview.scrollTop = y;
}

/** Scrolls the preview to the block that holds source offset `offset`. */
export function scrollToOffset(offset) {
  if (typeof hooks.scrollPreviewToSrcOffset === 'function') {
    hooks.scrollPreviewToSrcOffset(offset);
    return;
  }
  const preview = previewEl();
  if (!preview) return;
  let best = null;
  for (const el of preview.querySelectorAll('[data-src-offset]')) {
    if (el.parentElement !== preview) continue;
    if (Number(el.getAttribute('data-src-offset')) <= offset) best = el;
  }
  if (best) scrollPreviewTo(best, 20);
}

/** Lights `el` up briefly in the border colour. */
export function flashEl(el) {
  if (!el) return;
  const before = el.style.background;
  el.style.transition = 'background 0.2s';
  el.style.background = 'var(--border)';
  setTimeout(() => {
    el.style.background = before;
  }, FLASH_MS);
}

// Wires the large-document modes, the mapping and the finishing steps of the
// mount into the page: the hook table entries the pipeline and the shell
// call, and the pane listeners that move the window and the visible blocks.
import { hooks } from '../shell/state.js';
import { editor } from '../editor/editor.js';
import { sync, previewEl } from './large-state.js';
import { computeEditorMap, measureEditorFont, editorYToOff, offToEditorY, lineOfOffset } from './editor-map.js';
import {
  buildPreviewBlockY, markEdProg, markPvProg, offToPreviewY, previewOffsetToY, previewYToOff,
  previewYToOffDom, setPvScroll,
} from './preview-map.js';
import {
  leaveWindowed, mountWindow, renderWindow, renderWindowLazyAtEditor, renderWindowLazyAtOff,
  scheduleWindowLazyParse, scheduleWindowRecenter, windowEnd,
} from './window.js';
import { winOffToY, winYToOff, winPrefixOf, winMeasuresFill, updateWindowSpacers } from './window-layout.js';
import { isVirtualized, mountVirtual, renderVisible, scheduleRenderVisible, vClear } from './virtual.js';
import { highlightCodeLazy } from './lazy-highlight.js';
import { watchWrapResize, wrapDisplayMath } from './fit-math.js';

const USER_INPUT_MS = 600;
const EDITOR_RESIZE_MS = 80;

const now = () => performance.now();

/** Publishes the large-document steps in the hook table. */
export function registerLargeDocHooks(table = hooks) {
  Object.assign(table, {
    leaveWindowed, dropWindowSkeleton: () => leaveWindowed(true), renderWindow, windowEnd, mountWindow, mountVirtual, vClear,
    highlightCodeLazy, wrapDisplayMath, isVirtualized, scheduleRenderVisible, renderVisible,
    computeEditorMap, measureEditorFont, buildPreviewBlockY,
    editorYToOff, offToEditorY, lineOfOffset, previewOffsetToY, previewYToOffDom, offToPreviewY, previewYToOff,
    setPvScroll, markPvProg, markEdProg,
    scheduleWindowRecenter, scheduleWindowLazyParse, renderWindowLazyAtEditor, renderWindowLazyAtOff,
    winOffToY, winYToOff, winPrefixOf, winMeasuresFill, updateWindowSpacers,
  });
}

// The panes' input stamps and scrolling, as far as the large-document modes
// need them: the window follows the editor and the preview, a virtualized
// preview mounts what comes into view.
function bindPanes() {
  const pv = previewEl();
  const stampPv = () => { sync.lastPreviewUser = now(); };
  const stampEd = () => { sync.lastEditorUser = now(); };
  if (pv) {
    for (const t of ['wheel', 'touchstart', 'pointerdown']) pv.addEventListener(t, stampPv, { passive: true });
    pv.addEventListener('scroll', () => {
      if (now() - sync.lastPreviewUser < USER_INPUT_MS) scheduleWindowLazyParse();
      scheduleRenderVisible();
    }, { passive: true });
  }
  if (editor) {
    for (const t of ['wheel', 'touchstart', 'pointerdown', 'keydown']) editor.addEventListener(t, stampEd, { passive: true });
    editor.addEventListener('scroll', () => {
      if (sync.scrollSrc === 'preview' || now() - sync.lastPreviewUser < USER_INPUT_MS) return;
      scheduleWindowRecenter();
    }, { passive: true });
    if (typeof ResizeObserver === 'function') {
      let t = null;
      new ResizeObserver(() => {
        clearTimeout(t);
        t = setTimeout(() => computeEditorMap(), EDITOR_RESIZE_MS);
      }).observe(editor);
    }
  }
  window.addEventListener('resize', () => scheduleRenderVisible());
}

/** Registers the hooks and binds the panes. */
export function initLargeDocs() {
  registerLargeDocHooks();
  bindPanes();
  watchWrapResize();
}

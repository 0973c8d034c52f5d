// Wires the large-document modes, the mapping and the finishing steps of the
// mount into the page: the hook table entries the pipeline and the shell
// call, and the pane listeners that move the window and the visible blocks.
import { hooks } from '../shell/state.js';
import { computeEditorMap, forgetEditorFont, measureEditorFont, editorYToOff, offToEditorY, lineOfOffset } from './editor-map.js';
import {
  buildPreviewBlockY, markEdProg, markPvProg, offToPreviewY, previewOffsetToY, previewYToOff,
  previewYToOffDom, setPvScroll,
} from './preview-map.js';
import {
  leaveWindowed, mountWindow, mountWindowParts, renderWindow, renderWindowLazyAtEditor, renderWindowLazyAtOff,
  scheduleWindowLazyParse, scheduleWindowRecenter, windowEnd,
} from './window.js';
import { winOffToY, winYToOff, winPrefixOf, winMeasuresFill, updateWindowSpacers } from './window-layout.js';
import { isVirtualized, mountVirtual, patchVirtual, renderVisible, scheduleRenderVisible, vClear, virtualShows } from './virtual.js';
import { highlightCodeLazy } from './lazy-highlight.js';
import { watchWrapResize, wrapDisplayMath } from './fit-math.js';
import { tagFineInBlock } from './fine-tags.js';
import { initSync, syncAnchors } from './sync.js';
import { initLocate, scrollPreviewToSrcOffset } from './locate.js';


/** Publishes the large-document steps in the hook table. */
export function registerLargeDocHooks(table = hooks) {
  Object.assign(table, {
    leaveWindowed, dropWindowSkeleton: () => leaveWindowed(true), renderWindow, windowEnd, mountWindow, mountWindowParts, mountVirtual, patchVirtual, virtualShows, vClear,
    highlightCodeLazy, wrapDisplayMath, isVirtualized, scheduleRenderVisible, renderVisible,
    computeEditorMap, forgetEditorFont, measureEditorFont, buildPreviewBlockY,
    editorYToOff, offToEditorY, lineOfOffset, previewOffsetToY, previewYToOffDom, offToPreviewY, previewYToOff,
    setPvScroll, markPvProg, markEdProg,
    scheduleWindowRecenter, scheduleWindowLazyParse, renderWindowLazyAtEditor, renderWindowLazyAtOff,
    winOffToY, winYToOff, winPrefixOf, winMeasuresFill, updateWindowSpacers,
    tagFineInBlock, scrollPreviewToSrcOffset, syncAnchors,
  });
}

/** Registers the hooks and binds the panes. */
export function initLargeDocs() {
  registerLargeDocHooks();
  initSync();
  initLocate();
  watchWrapResize();
}

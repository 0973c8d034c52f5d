// The window's page state: one named place for what the page modules share.

/** Capacity of the preview's image cache. */
export const IMG_CACHE_CAP = 200;

/** The version of the sample templates that sample tabs record. */
export const SAMPLE_VER = 2;

/**
 * A fresh page state. Fields:
 * tabs (Tab[]), activeId (number|null), nextId, syncScroll, renderTimer,
 * curViewMode ("split" | "editor" | "preview"), splitRatio (the dragged
 * editor share in percent, null until the gutter is dragged), editorZoom and
 * previewZoom (font factors), isFileWindow,
 * isViewerWindow, appVersion, appIconPath, winLabel, imgCache, and the
 * elements kept at start: preview, main, fileInput.
 */
export function newState() {
  return {
    tabs: [],
    activeId: null,
    nextId: 1,
    syncScroll: true,
    renderTimer: null,
    curViewMode: 'split',
    splitRatio: null,
    editorZoom: 1,
    previewZoom: 1,
    isFileWindow: false,
    isViewerWindow: false,
    appVersion: '',
    appIconPath: '',
    winLabel: 'main',
    imgCache: new Map(),
    preview: null,
    main: null,
    fileInput: null,
  };
}

/** The page state of this window. */
export const state = newState();

/** The Tab whose id is activeId, or null. */
export function activeTab() {
  return state.tabs.find((tab) => tab.id === state.activeId) ?? null;
}

/**
 * Functions of other page modules that the shell calls when they are there.
 * Each module sets its entries in its own init; a missing entry is skipped.
 * Entries: t, refreshDynamicLabels, renderTabs, render, scheduleRender,
 * previewDirty (a function returning the flag), initMermaid,
 * measureEditorFont, computeEditorMap, buildPreviewBlockY,
 * isVirtualized (a function returning the flag), scheduleRenderVisible,
 * handleMenu, saveDraft, editorElement (a function returning the editor's element).
 */
export const hooks = {};

/** Calls hooks[name] with args when it is set; returns its result or undefined. */
export function callHook(name, ...args) {
  const fn = hooks[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}

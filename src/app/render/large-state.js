// Page state of the large-document modes and of the scroll coordination
// they share with the mapping, in one place.

/** Windowed rendering of a long Markdown text. */
export const win = {
  /** The rendered source range [start, end); -1 and -1 when not windowed. */
  start: -1,
  end: -1,
  /** Window renders in flight. */
  renderActive: 0,
  recenterRaf: 0,
  lazyRaf: 0,
  /** The skeleton (see skeleton.js), or null. */
  skel: null,
  /** The text the skeleton was built for. */
  skelText: null,
  /** The text length the skeleton was built for (-1 before the first build). */
  skelDocLen: -1,
  /** The blanked text and bibliography of the last render. */
  text: '',
  bibDB: null,
  /** Cited keys of the whole text in order of first citation. */
  citeOrder: [],
};

/** Virtualization of a long list of top-level blocks. */
export const virt = {
  blocks: [],
  heights: [],
  prefix: [0],
  rangeStart: -1,
  rangeEnd: -1,
  scrollRaf: 0,
  spacerTop: null,
  content: null,
  spacerBottom: null,
};

/** Who moves the panes, and when the page itself last wrote a position. */
export const sync = {
  /** The pane that drives: "editor", "preview" or null. */
  scrollSrc: null,
  scrollReset: null,
  lastPreviewUser: -Infinity,
  lastEditorUser: -Infinity,
  pvProgAt: -Infinity,
  edProgAt: -Infinity,
  pvAnchorUntil: -Infinity,
  syncDragPaused: false,
};

/** Whether the preview shows a window of a long text. */
export const isWindowed = () => win.start >= 0;

/** The preview element. */
export const previewEl = () => globalThis.document?.getElementById('preview') || null;

// The render pipeline's own page state, in one place. Windowed rendering
// reads and advances it too (the generation, the block offsets).

// The last mounted HTML, or its pieces until it is first read: joining a
// long document's pieces on every keystroke costs milliseconds, and only
// printing reads it.
let lastHtml = '';
let lastPieces = null;
let wrapPiece = (html) => html;

export const renderState = {
  /** Render generation: taken by every render before it awaits; only the latest may mount. */
  renderGen: 0,
  /** Source offset of each top-level rendered block, in order. */
  srcBlockOffsets: [],
  /** The last HTML handed to the mount (tables wrapped). */
  get lastFullHtml() {
    if (lastPieces) {
      lastHtml = lastPieces.map(wrapPiece).join('');
      lastPieces = null;
    }
    return lastHtml;
  },
  set lastFullHtml(html) {
    lastHtml = html;
    lastPieces = null;
  },
  /** Sets lastFullHtml to the pieces of `parts`, each as `wrap` gives it, joined. */
  setLastPieces(parts, wrap = (html) => html) {
    lastPieces = parts;
    wrapPiece = wrap;
  },
  /** Whether the diagram library is configured. */
  mermaidReady: false,
  /** Whether the last render ran without the formula library. */
  withoutKatex: false,
  /** Counter of diagram render ids ("mmd-" + n). */
  mermaidSeq: 0,
};

/** Takes a new render generation; returns a test for whether it is still the latest. */
export function takeGeneration() {
  const gen = ++renderState.renderGen;
  return () => gen === renderState.renderGen;
}

// The render pipeline's own page state, in one place. Windowed rendering
// reads and advances it too (the generation, the block offsets).

export const renderState = {
  /** Render generation: taken by every render before it awaits; only the latest may mount. */
  renderGen: 0,
  /** Source offset of each top-level rendered block, in order. */
  srcBlockOffsets: [],
  /** The last HTML handed to the mount (tables wrapped). */
  lastFullHtml: '',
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

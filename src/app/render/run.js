// One render of a document into the preview, given its text: the steps
// after the view-mode check. The page's `render` feeds it the active tab.
import { markdownToHtml } from './blocks.js';
import { sanitizeHtml } from './sanitize.js';
import { renderMermaidInHtml, renderMermaidInParts } from './mermaid.js';
import { mountHtml } from './mount.js';
import { renderState, takeGeneration } from './render-state.js';
import { hasStep, runStep } from './hooks.js';

/** Markdown documents longer than this are rendered as a window while browsing. */
export const WINDOW_THRESHOLD = 200000;

/**
 * The text with its bibtex blocks blanked, and the tab's bibliography with
 * those blocks: {blanked, bibDB}; the text itself and null without them.
 */
export function withEmbeddedBib(text, tab) {
  if (hasStep('extractEmbeddedBib')) {
    const bib = runStep('extractEmbeddedBib', null, text);
    if (bib && typeof bib.text === 'string') return { blanked: bib.text, bibDB: runStep('buildBibDB', null, tab, bib.embedded) };
  }
  return { blanked: text, bibDB: null };
}

/**
 * Renders `text` into `preview` as a Markdown ("md") or HTML ("html")
 * document. Resolves true when it mounted, false when a newer render took
 * over while it waited for the diagrams (or a window render took the job).
 */
export async function renderDocument({ preview, text, type = 'md', tab = null, force = false }) {
  runStep('leaveWindowed');
  renderState.withoutKatex = !globalThis.katex;
  const ctx = { isHtml: type === 'html', textLength: text.length, dir: (tab && tab.dir) || '' };
  let html;
  let parts = null;
  let offsets;
  if (type === 'html') {
    // A received document has no block offsets: synchronisation falls back
    // to proportional scrolling.
    html = sanitizeHtml(text);
    offsets = [];
    renderState.srcBlockOffsets = [];
  } else {
    runStep('computeEditorMap', undefined, text);
    const { blanked, bibDB } = withEmbeddedBib(text, tab);
    if (blanked.length > WINDOW_THRESHOLD && !force && hasStep('renderWindow')) {
      await runStep('renderWindow', undefined, true, { text: blanked, bibDB, dir: ctx.dir, preview });
      return false;
    }
    runStep('dropWindowSkeleton');
    renderState.srcBlockOffsets = [];
    // Piece by piece, so that the mount parses only changed ones.
    ({ html, parts = null, offsets } = markdownToHtml(blanked, { bibDB, asParts: true, blockMarks: true }));
  }
  const current = takeGeneration();
  html = parts ? await renderMermaidInParts(parts) : await renderMermaidInHtml(html);
  if (!current()) return false;
  renderState.srcBlockOffsets = offsets;
  mountHtml(preview, html, ctx);
  return true;
}

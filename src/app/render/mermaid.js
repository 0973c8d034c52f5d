// Diagrams: mermaid code blocks of rendered HTML become SVG before mounting.
import { escapeHtml, decodeEntities } from './escape.js';
import { renderState } from './render-state.js';
import { sanitizeDiagram } from './sanitize.js';
import { PIECE_MARK } from './placeholders.js';

const MERMAID_OPEN = '<pre><code class="language-mermaid">';
const MERMAID_CLOSE = '</code></pre>';

// Drawn diagrams by source, for the current library and theme (a new
// configuration empties it). Failures are not kept: they are tried again.
const DRAWN_CACHE_MAX = 256;
const drawnCache = new Map();
let drawnBy = null;

// The page runs the diagram library only when `window.mermaid` is first read;
// configuring must not be what loads it.
function loadedMermaid() {
  const d = Object.getOwnPropertyDescriptor(globalThis, 'mermaid');
  return d && 'value' in d ? d.value : null;
}

/**
 * Configures the diagram library for the current theme; sets and returns
 * `mermaidReady`. A library not loaded yet is configured on first use.
 */
export function initMermaid() {
  const mermaid = loadedMermaid();
  renderState.mermaidReady = false;
  drawnCache.clear();
  if (!mermaid || typeof mermaid.initialize !== 'function') return false;
  try {
    const dark = globalThis.document?.documentElement.classList.contains('dark');
    mermaid.initialize({
      startOnLoad: false,
      theme: dark ? 'dark' : 'default',
      securityLevel: 'strict',
      // Not known to mermaid 10, which draws its own error diagram: the
      // failed render's leftovers are removed by cleanupMermaidTemp.
      suppressErrorRendering: true,
      flowchart: { htmlLabels: true, curve: 'basis' },
    });
    renderState.mermaidReady = true;
  } catch (e) {
    console.error('initMermaid', e);
  }
  return renderState.mermaidReady;
}

/**
 * Removes what the diagram library leaves in the page after rendering `id`:
 * its container "d" + id (holding the error drawing when the render failed)
 * and the sandbox frame "i" + id, wherever they are.
 */
export function cleanupMermaidTemp(id) {
  const doc = globalThis.document;
  if (!doc) return;
  for (const tmp of ['d' + id, 'i' + id]) {
    for (let el = doc.getElementById(tmp); el; el = doc.getElementById(tmp)) el.remove();
  }
}

const errorText = (e) => String((e && (e.message || e.str)) || e);

/** Renders one diagram source to the HTML that replaces its code block. */
async function renderDiagram(mermaid, source) {
  if (drawnBy !== mermaid) {
    drawnCache.clear();
    drawnBy = mermaid;
  }
  const kept = drawnCache.get(source);
  if (kept !== undefined) {
    drawnCache.delete(source);
    drawnCache.set(source, kept);
    return kept;
  }
  const id = 'mmd-' + renderState.mermaidSeq++;
  try {
    const res = await mermaid.render(id, source);
    // The library's output goes into the page like a document: sanitised.
    const drawn = `<div class="mermaid-wrap">${sanitizeDiagram((res && res.svg) || '')}</div>`;
    if (drawnCache.size >= DRAWN_CACHE_MAX) drawnCache.delete(drawnCache.keys().next().value);
    drawnCache.set(source, drawn);
    return drawn;
  } catch (e) {
    return `<div class="mermaid-wrap"><pre class="mermaid-err">${escapeHtml(source.replace(/\n+$/, ''))}\n\n⚠ ${escapeHtml(errorText(e))}</pre></div>`;
  } finally {
    cleanupMermaidTemp(id);
  }
}

// The [open, source start, source end] of each diagram code block of
// `html`; `open`: one is left without its end. Found by plain search and
// spliced: a pattern over the whole HTML costs milliseconds of every
// keystroke's render in a long document.
function diagramSpans(html) {
  const spans = [];
  for (let at = html.indexOf(MERMAID_OPEN); at >= 0; at = html.indexOf(MERMAID_OPEN, at)) {
    const from = at + MERMAID_OPEN.length;
    const to = html.indexOf(MERMAID_CLOSE, from);
    if (to < 0) return { spans, open: true };
    spans.push([at, from, to]);
    at = to + MERMAID_CLOSE.length;
  }
  return { spans, open: false };
}

/**
 * renderMermaidInHtml over the HTML of consecutive pieces, piece by piece:
 * pieces without diagrams stay the same strings. A diagram block that does
 * not end in its own piece is left to the joined HTML.
 */
export async function renderMermaidInParts(parts) {
  const withDiagrams = [];
  for (let i = 0; i < parts.length; i++) if (parts[i].includes('language-mermaid')) withDiagrams.push(i);
  if (!withDiagrams.length) return parts;
  if (withDiagrams.some((i) => diagramSpans(parts[i]).open)) return (await renderMermaidInHtml(parts.join(PIECE_MARK))).split(PIECE_MARK);
  const out = parts.slice();
  for (const i of withDiagrams) out[i] = await renderMermaidInHtml(parts[i]);
  return out;
}

/**
 * The HTML with every mermaid code block replaced by its SVG or its error
 * block. Diagrams render one after another: the library keeps shared state.
 */
export async function renderMermaidInHtml(html) {
  if (!html.includes('language-mermaid')) return html;
  // The library's text comes into the page after its first frame.
  await globalThis.pageLibrariesReady;
  const mermaid = globalThis.mermaid;
  if (!mermaid) return html;
  if (!renderState.mermaidReady && !initMermaid()) return html;
  const { spans } = diagramSpans(html);
  if (!spans.length) return html;
  const out = [];
  let last = 0;
  for (const [at, from, to] of spans) {
    out.push(html.slice(last, at), await renderDiagram(mermaid, decodeEntities(html.slice(from, to))));
    last = to + MERMAID_CLOSE.length;
  }
  out.push(html.slice(last));
  return out.join('');
}

// Formulas: KaTeX rendering of the math store, and auto-render for HTML
// documents.
import { escapeHtml } from './escape.js';
import { restoreTokens } from './placeholders.js';

export const KATEX_OPTIONS = Object.freeze({ throwOnError: false, trust: false, strict: false });
const DEFUNCT_MIN_HEIGHT = 96;
const DEFUNCT_LINE_HEIGHT = 24;
const DEFUNCT_MAX_HEIGHT = 1600;
const CHARS_PER_LINE = 90;

const errorText = (e) => String(e && e.message ? e.message : e);

/** The HTML of one math store entry {display, tex}. */
function renderFormula(katex, entry) {
  let html;
  try {
    html = katex.renderToString(entry.tex, { ...KATEX_OPTIONS, displayMode: entry.display });
  } catch (e) {
    html = `<span class="katex-error" title="${escapeHtml(errorText(e))}">${escapeHtml(entry.tex)}</span>`;
  }
  if (!entry.display) return html;
  let attrs = `class="mdmath" data-tex="${escapeHtml(encodeURIComponent(entry.tex))}"`;
  if (html.includes('katex-error')) {
    // A formula that does not parse keeps about the height of its source.
    const lines = entry.tex.split('\n').length + Math.floor(entry.tex.length / CHARS_PER_LINE);
    const h = Math.min(DEFUNCT_MAX_HEIGHT, DEFUNCT_MIN_HEIGHT + DEFUNCT_LINE_HEIGHT * lines);
    attrs = `class="mdmath defunct" data-tex="${escapeHtml(encodeURIComponent(entry.tex))}" style="min-height:${h}px"`;
  }
  return `<span ${attrs}>${html}</span>`;
}

// Rendered formulas of recent renders: typing re-renders the whole document,
// whose formulas are mostly unchanged.
const FORMULA_CACHE_MAX = 2000;
const formulaCache = new Map();
let cacheKatex = null;

function cachedFormula(katex, entry) {
  if (cacheKatex !== katex) {
    formulaCache.clear();
    cacheKatex = katex;
  }
  const key = (entry.display ? 'D' : 'I') + entry.tex;
  let html = formulaCache.get(key);
  if (html !== undefined) {
    formulaCache.delete(key);
  } else {
    html = renderFormula(katex, entry);
    if (formulaCache.size >= FORMULA_CACHE_MAX) formulaCache.delete(formulaCache.keys().next().value);
  }
  formulaCache.set(key, html);
  return html;
}

/**
 * Replaces the "MATH" tokens of sanitised HTML by the rendered formulas;
 * without KaTeX, by the formulas as written.
 */
export function substituteMath(html, store) {
  if (!store.length) return html;
  const katex = globalThis.katex;
  if (!katex) return restoreTokens(html, 'MATH', (i) => (store[i] ? escapeHtml(store[i].raw) : ''));
  return restoreTokens(html, 'MATH', (i) => (store[i] ? cachedFormula(katex, store[i]) : ''));
}

/** KaTeX auto-render over an element: $$…$$ display, $…$ inline. Errors are ignored. */
export function renderMathAuto(root) {
  const auto = globalThis.renderMathInElement;
  if (!auto || !root) return;
  try {
    auto(root, {
      delimiters: [
        { left: '$$', right: '$$', display: true },
        { left: '$', right: '$', display: false },
      ],
      ...KATEX_OPTIONS,
    });
  } catch { /* a document the auto-render cannot walk keeps its text */ }
}

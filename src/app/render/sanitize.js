// Sanitising of rendered and received HTML. The preview keeps its own
// DOMPurify instance so that its hook never runs for other callers.
import createDOMPurify from 'dompurify';
import { ZWSP, TEXT_TOKEN_RE } from './placeholders.js';
import { escapeHtml } from './escape.js';

export const PURIFY_CONFIG = Object.freeze({
  ADD_ATTR: ['target', 'colspan', 'rowspan', 'align', 'loading', 'aria-hidden', 'encoding'],
  // A received document must not restyle the page, shadow its ids
  // ("toast", "preview", …: ids and names get the "user-content-" prefix) or
  // reload it through a form (the form's content stays).
  FORBID_TAGS: ['style', 'form'],
  SANITIZE_NAMED_PROPS: true,
});

let purifier; // undefined: not made yet; null: no DOM to make one with
let attrText = null; // (kind, index) => text, while a Markdown render sanitises

function getPurifier() {
  if (purifier === undefined) {
    const win = globalThis.window;
    purifier = win && win.document ? createDOMPurify(win) : null;
    if (purifier && !purifier.isSupported) purifier = null;
    // Tokens inside attribute values become the text they stood for before
    // the attribute is checked, so the restored value is sanitised too.
    purifier?.addHook('uponSanitizeAttribute', (_node, data) => {
      if (attrText && data.attrValue.includes(ZWSP)) data.attrValue = restoreText(data.attrValue, attrText);
    });
  }
  return purifier;
}

function restoreText(s, text) {
  return s.replace(TEXT_TOKEN_RE, (m, kind, i) => text(kind, Number(i)) ?? '');
}

/**
 * Sanitises `html` with the preview's settings; returns it unchanged when no
 * sanitiser is available. `tokenText(kind, index)`, when given, turns "MATH",
 * "CITE" and "WIKI" tokens inside attribute values into plain text.
 */
export function sanitizeHtml(html, tokenText = null) {
  const p = getPurifier();
  if (!p) return tokenText ? restoreInTags(html, tokenText) : html;
  attrText = tokenText;
  try {
    return p.sanitize(html, PURIFY_CONFIG);
  } finally {
    attrText = null;
  }
}

// Without a sanitiser there is no parse to hook into: tokens inside tags are
// replaced by their escaped text directly.
function restoreInTags(html, tokenText) {
  if (!html.includes(ZWSP)) return html;
  return html.replace(/<[a-zA-Z][^>]*>/g, (tag) => (tag.includes(ZWSP)
    ? restoreText(tag, (k, i) => escapeHtml(tokenText(k, i) ?? ''))
    : tag));
}

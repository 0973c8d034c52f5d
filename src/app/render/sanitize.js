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
  // Nothing of a document may reach the top layer, where no containment of
  // the preview holds it: popovers and their invokers (a dialog's "open" is
  // dropped by the hook below; "open" stays for details).
  FORBID_ATTR: ['popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor', 'interestfor'],
  SANITIZE_NAMED_PROPS: true,
});

/** The prefix that sanitising puts before every id and name of a document. */
export const ID_PREFIX = 'user-content-';

// A diagram's SVG: the preview's settings, with its HTML labels kept
// (foreignObject is where the parser takes HTML inside SVG).
const DIAGRAM_CONFIG = Object.freeze({
  ...PURIFY_CONFIG,
  ADD_TAGS: ['foreignobject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true, 'annotation-xml': true },
});

// For HTML that continues a document: parsed as the body's content, as it
// would be in place (a leading comment, white space or head element is kept).
const PURIFY_BODY_CONFIG = Object.freeze({ ...PURIFY_CONFIG, FORCE_BODY: true });

let purifier; // undefined: not made yet; null: no DOM to make one with
let attrText = null; // (kind, index) => text, while a Markdown render sanitises
let diagramCss = null; // the style sheets met, while a diagram is sanitised

function getPurifier() {
  if (purifier === undefined) {
    const win = globalThis.window;
    purifier = win && win.document ? createDOMPurify(win) : null;
    if (purifier && !purifier.isSupported) purifier = null;
    // Tokens inside attribute values become the text they stood for before
    // the attribute is checked, so the restored value is sanitised too.
    purifier?.addHook('uponSanitizeAttribute', (node, data) => {
      if (attrText && data.attrValue.includes(ZWSP)) data.attrValue = restoreText(data.attrValue, attrText);
      if (data.attrName === 'open' && node.nodeName === 'DIALOG') data.keepAttr = false;
      if (diagramCss) data.attrValue = prefixRefs(data.attrName, data.attrValue);
    });
    purifier?.addHook('uponSanitizeElement', (node, data) => {
      if (diagramCss && data.tagName === 'style') diagramCss.push(node.textContent);
      // Where markup cannot stand (SVG, MathML, text-only elements, comments)
      // a citation or wikilink comes back as its text; elsewhere its token
      // stays, in a text node, for the renderers.
      if (attrText && (node.nodeType === TEXT_NODE || node.nodeType === COMMENT_NODE)
          && node.data.includes(ZWSP) && (node.nodeType === COMMENT_NODE || inTextOnly(node))) {
        node.data = node.data.replace(REF_TOKEN_RE, (m, kind, i) => attrText(kind, Number(i)) ?? '');
      }
    });
  }
  return purifier;
}

const TEXT_NODE = 3;
const COMMENT_NODE = 8;
const REF_TOKEN_RE = new RegExp(ZWSP + '(CITE|WIKI)(\\d+)' + ZWSP, 'g');
// Elements whose content is text only, or foreign to HTML markup.
const TEXT_ONLY = new Set(['svg', 'math', 'textarea', 'title', 'option', 'script', 'style', 'noscript',
  'xmp', 'iframe', 'noembed', 'noframes', 'plaintext', 'select', 'optgroup']);

function inTextOnly(node) {
  for (let p = node.parentNode; p && p.nodeType === 1; p = p.parentNode) {
    if (TEXT_ONLY.has(p.nodeName.toLowerCase())) return true;
  }
  return false;
}

function restoreText(s, text) {
  return s.replace(TEXT_TOKEN_RE, (m, kind, i) => text(kind, Number(i)) ?? '');
}

/** Whether a sanitiser is available (callers that must fail closed ask first). */
export function canSanitize() {
  return getPurifier() !== null;
}

/**
 * Sanitises `html` with the preview's settings; returns it unchanged when no
 * sanitiser is available. `tokenText(kind, index)`, when given, turns "MATH",
 * "CITE" and "WIKI" tokens inside attribute values into plain text.
 * `inBody`: the HTML is a later part of a document, not its start.
 */
export function sanitizeHtml(html, tokenText = null, inBody = false) {
  const p = getPurifier();
  if (!p) return tokenText ? restoreInTags(html, tokenText) : html;
  attrText = tokenText;
  try {
    return p.sanitize(html, inBody ? PURIFY_BODY_CONFIG : PURIFY_CONFIG);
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

// A diagram refers to its own parts by id (markers, gradients, labels for
// assistive technology); those ids get the prefix, so the references must too.
function prefixRefs(name, value) {
  const ref = (id) => (id.startsWith(ID_PREFIX) ? id : ID_PREFIX + id);
  let v = value.replace(/url\(\s*(['"]?)#([^'")\s]+)\1\s*\)/g, (_, q, id) => `url(${q}#${ref(id)}${q})`);
  if ((name === 'href' || name === 'xlink:href') && v.startsWith('#')) v = '#' + ref(v.slice(1));
  if (name === 'aria-labelledby' || name === 'aria-describedby') v = v.split(/\s+/).filter(Boolean).map(ref).join(' ');
  return v;
}

// The parsed rules of a style sheet's text, applied nowhere. A constructed
// sheet loads no @import; where there is none, an inert element stands in.
function cssRules(text, doc) {
  const Sheet = doc.defaultView?.CSSStyleSheet;
  try {
    const sheet = new Sheet();
    sheet.replaceSync(text);
    return [...sheet.cssRules];
  } catch {
    const el = doc.createElement('style');
    el.media = 'not all';
    el.textContent = text;
    doc.head.append(el);
    try {
      return [...(el.sheet?.cssRules ?? [])];
    } finally {
      el.remove();
    }
  }
}

const isStyleRule = (rule) => typeof rule.selectorText === 'string' && rule.style;

/**
 * The rules of the diagram's own style sheets whose every selector starts at
 * the diagram's root `#rootId`, renamed to the prefixed root; anything else
 * (a rule that reaches the page, an at-rule) is dropped.
 */
function scopedDiagramCss(texts, rootId, doc) {
  if (!texts.length || !rootId) return '';
  const rules = cssRules(texts.join('\n'), doc);
  const root = '#' + rootId;
  const scoped = (sel) => sel.startsWith(root) && !/^[\w-]/.test(sel.slice(root.length));
  const out = [];
  for (const rule of rules) {
    if (!isStyleRule(rule)) continue;
    const sels = rule.selectorText.split(',').map((x) => x.trim());
    if (!sels.every(scoped)) continue;
    const text = `${sels.map((x) => '#' + ID_PREFIX + x.slice(1)).join(', ')} { ${rule.style.cssText} }`;
    if (!/[<&]/.test(text)) out.push(text);
  }
  return out.join('\n');
}

/**
 * Sanitises a diagram's SVG as the preview sanitises a document (ids and
 * names prefixed, HTML labels kept), keeping of its own style sheet only the
 * rules scoped to the diagram. Unchanged when no sanitiser is available.
 */
export function sanitizeDiagram(svg) {
  const p = getPurifier();
  if (!p || !svg) return svg;
  const css = [];
  diagramCss = css;
  let clean;
  try {
    clean = p.sanitize(svg, DIAGRAM_CONFIG);
  } finally {
    diagramCss = null;
  }
  const rootId = /^<svg\b[^>]*?\sid="([^"]+)"/.exec(svg)?.[1];
  const sheet = scopedDiagramCss(css, rootId, globalThis.document);
  if (!sheet) return clean;
  return clean.replace(/^(<svg\b[^>]*>)/, (open) => `${open}<style>${sheet}</style>`);
}

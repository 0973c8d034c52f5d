// Putting text into markup, and taking entity-escaped code text back out.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** The text with & < > " ' replaced by their entities, safe inside markup and quoted attributes. */
export function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

/**
 * The text of an escaped code block. "&amp;" goes last: decoding it first
 * would turn a written "&amp;lt;" into "<" instead of "&lt;".
 */
export function decodeEntities(s) {
  return s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

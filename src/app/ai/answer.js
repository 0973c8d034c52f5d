// Markdown of a reply (a chat answer, the edit zone's render view) through
// the preview's pipeline: the same parser, sanitiser, formulas and diagrams.
// A reply is outside input like a received document, and it must not load
// anything either: a remote image could carry the conversation away.
import { escapeHtml } from '../render/escape.js';
import { finishLex, lexBlocks, afterParse, prepareMarkdown } from '../render/markdown.js';
import { renderMermaidInHtml } from '../render/mermaid.js';
import { ownZwsp, restoreTokens } from '../render/placeholders.js';
import { canSanitize } from '../render/sanitize.js';

/**
 * The text as rendered: an odd number of "$$" gets one more at the end, then
 * an odd number of single "$" (counted without the "$$") one more.
 */
export function balanceMath(text) {
  let s = String(text ?? '');
  if ((s.split('$$').length - 1) % 2) s += '$$';
  if ((s.replace(/\$\$/g, '').split('$').length - 1) % 2) s += '$';
  return s;
}

/** Longer replies show as plain text: rendering them would hold the panel for seconds. */
export const MD_MAX_CHARS = 100000;
/** Replies with more formulas than this show as plain text, for the same reason. */
export const MD_MAX_FORMULAS = 1000;

const plain = (text) => `<p class="ai-plain">${escapeHtml(text)}</p>`;

// Attributes that fetch something by themselves, without a click.
const LOADING_ATTRS = ['src', 'srcset', 'poster', 'background', 'lowsrc', 'dynsrc'];
const isInline = (url) => /^\s*data:/i.test(url);

/** Removes every fetch of `root`'s elements that is not inline data. */
export function dropRemoteLoads(root) {
  for (const el of root.querySelectorAll('*')) {
    for (const name of LOADING_ATTRS) {
      const v = el.getAttribute(name);
      if (v !== null && !(name === 'src' && isInline(v))) el.removeAttribute(name);
    }
    for (const name of ['href', 'xlink:href']) {
      // SVG images and uses load what they name; links only on a click.
      const v = el.getAttribute(name);
      if (v !== null && el.namespaceURI === 'http://www.w3.org/2000/svg' && /^(image|use|feimage)$/i.test(el.localName)
          && !v.startsWith('#') && !isInline(v)) el.removeAttribute(name);
    }
    const style = el.getAttribute('style');
    if (style && /url\s*\(|image-set|@import/i.test(style)) el.removeAttribute('style');
  }
}

/**
 * The reply as sanitised HTML. Citations and wikilinks stay their text (a
 * reply has no bibliography and no documents); without a sanitiser the text
 * shows escaped.
 */
export async function answerHtml(text) {
  const src = balanceMath(text);
  if (!canSanitize() || src.length > MD_MAX_CHARS) return plain(String(text ?? ''));
  let html;
  try {
    const prep = prepareMarkdown(src);
    if (prep.lists.MATH.length > MD_MAX_FORMULAS) return plain(String(text ?? ''));
    html = afterParse(prep, finishLex(lexBlocks(prep)));
    for (const kind of ['CITE', 'WIKI']) {
      if (prep.lists[kind].length) html = restoreTokens(html, kind, (i) => escapeHtml(prep.rawOf(kind, i)));
    }
    html = ownZwsp(html);
  } catch {
    return plain(String(text ?? ''));
  }
  // Each diagram is sanitised as the preview sanitises its diagrams.
  return renderMermaidInHtml(html);
}

/**
 * Renders `text` as Markdown into `el` (class `ai-md`) unless `isCurrent()`
 * says a newer rendering took over meanwhile. Resolves whether it was put in.
 */
export async function renderMdInto(el, text, isCurrent = () => true) {
  let html;
  try {
    html = await answerHtml(text);
  } catch {
    html = plain(text);
  }
  if (!isCurrent() || !el) return false;
  const tpl = document.createElement('template');
  tpl.innerHTML = html;
  dropRemoteLoads(tpl.content);
  el.replaceChildren(tpl.content);
  el.classList.add('ai-md');
  return true;
}

/** Links in rendered replies: web and mail links go to the shell's opener, the rest go nowhere. */
export function guardAnswerLinks(root) {
  root?.addEventListener('click', (e) => {
    const a = e.target?.closest?.('.ai-md a[href]');
    if (a && !/^(https?:|mailto:)/i.test(a.getAttribute('href').trim())) e.preventDefault();
  });
}

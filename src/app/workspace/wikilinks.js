// Wikilinks in the preview: heading links and page links as markup, the
// heading a link names, and the jumps they make.
import { tr as t, toast } from '../shell/helpers.js';
import { callHook } from '../shell/state.js';
import { editor } from '../editor/editor.js';
import { escapeHtml } from '../render/escape.js';
import { restoreTokens } from '../render/placeholders.js';
import { codeBlockRanges } from '../render/protect.js';
import { resolveWikiPage } from './links.js';
import { activeRel, indexFiles, ws } from './workspace.js';
import { flashEl, moveCaretTo, previewEl, scrollPreviewTo, scrollToOffset } from './jump.js';

const HEADING_TOP_PX = 20;

function encoded(s) {
  try {
    return encodeURIComponent(s);
  } catch {
    return '';  // a lone surrogate
  }
}

/** The decoded attribute, or the attribute itself when it does not decode. */
export function decoded(s) {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

/** The "WIKI" tokens of `html` as links (resolved against the workspace's index) or pending marks. */
export function renderWikilinks(html, wikiList) {
  if (!wikiList || !wikiList.length) return html;
  const files = ws.root && ws.index ? indexFiles() : null;
  const curRel = activeRel();
  const pending = escapeHtml(t('wikiPending'));
  return restoreTokens(html, 'WIKI', (i) => {
    const w = wikiList[i];
    if (!w) return '';
    if (w.heading != null) {
      return `<a class="wiki-link" data-wiki-h="${escapeHtml(encoded(w.heading))}">${escapeHtml(w.alias ?? w.heading)}</a>`;
    }
    const label = escapeHtml(w.alias ?? w.page);
    if (files && resolveWikiPage(files, w.page, curRel)) {
      return `<a class="wiki-link wiki-page" data-wiki-p="${escapeHtml(encoded(w.page))}">${label}</a>`;
    }
    return `<span class="wiki-pending" title="${pending}">${label}</span>`;
  });
}

const HEADING_LINE_RE = /^#{1,6}\s+(.*)$/;
const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Offsets of the lines of `text` outside fenced and indented code. */
function proseLines(text) {
  const ranges = codeBlockRanges(text);
  const lines = [];
  let r = 0;
  for (let ls = 0; ls <= text.length;) {
    let le = text.indexOf('\n', ls);
    if (le < 0) le = text.length;
    while (r < ranges.length && ranges[r][1] < ls) r++;
    const inCode = r < ranges.length && ranges[r][0] <= ls && ls <= ranges[r][1];
    if (!inCode) lines.push([ls, text.slice(ls, le)]);
    ls = le + 1;
  }
  return lines;
}

/** The offset of the start of the heading line that `heading` names in `text`, or -1. */
export function findHeadingOffset(text, heading) {
  const h = String(heading ?? '');
  const lines = proseLines(String(text ?? ''));
  const exact = new RegExp('^#{1,6}\\s+' + escapeRe(h) + '\\s*$');
  const loose = new RegExp('^#{1,6}\\s+' + escapeRe(h) + '\\s*$', 'i');
  for (const re of [exact, loose]) {
    const hit = lines.find(([, line]) => re.test(line));
    if (hit) return hit[0];
  }
  const want = h.trim().toLowerCase();
  const titled = lines.map(([off, line]) => [off, HEADING_LINE_RE.exec(line)]).filter(([, m]) => m);
  const same = titled.find(([, m]) => m[1].trim().toLowerCase() === want);
  if (same) return same[0];
  const part = titled.find(([, m]) => m[1].toLowerCase().includes(want));
  return part ? part[0] : -1;
}

/** Caret and preview to a heading of the active document. */
export function jumpToHeading(heading) {
  const off = findHeadingOffset(editor ? editor.value : '', heading);
  if (off < 0) {
    toast(t('wikiNotFound').replace('{h}', heading));
    return;
  }
  moveCaretTo(off);
  callHook('navPush');
  const preview = previewEl();
  const el = preview && [...preview.querySelectorAll(`[data-src-offset="${off}"]`)].find((e) => /^H[1-6]$/.test(e.tagName));
  if (el) {
    scrollPreviewTo(el, HEADING_TOP_PX);
    flashEl(el);
  } else {
    scrollToOffset(off);
  }
}

// Mounting: the one way rendered HTML reaches the preview.
import hljs from 'highlight.js/lib/common';
import { renderState } from './render-state.js';
import { hasStep, runStep } from './hooks.js';
import { hasBridge } from '../shell/bridge.js';
import { renderMathAuto } from './math.js';

/** More top-level blocks than this are mounted virtualized. */
export const VIRT_THRESHOLD = 300;

/** Puts every table into a horizontally scrolling .table-wrap. */
export function wrapTables(html) {
  if (!html.includes('<table')) return html;
  return html.replace(/<table[\s>][\s\S]*?<\/table>/g, (t) => `<div class="table-wrap">${t}</div>`);
}

/** Tags the top-level elements with their source ranges, pairing by position. */
function tagBlocks(elements, offsets, endOff) {
  const n = Math.min(elements.length, offsets.length);
  for (let i = 0; i < n; i++) {
    const el = elements[i];
    const start = offsets[i];
    const end = i + 1 < offsets.length ? offsets[i + 1] : endOff;
    el.setAttribute('data-src-offset', String(start));
    el.setAttribute('data-src-end', String(end));
    if (/^(UL|OL)$/.test(el.tagName) || el.classList.contains('table-wrap')) {
      runStep('tagFineInBlock', undefined, el, start, end);
    }
  }
}

/** Highlights every code block at once; stands in until lazy highlighting is registered. */
export function highlightAllCode(root) {
  for (const el of root.querySelectorAll('pre code:not([data-hl])')) {
    el.setAttribute('data-hl', '1');
    const lang = /\blanguage-(\S+)/.exec(el.className);
    if (lang && !hljs.getLanguage(lang[1])) continue;
    try {
      hljs.highlightElement(el);
    } catch { /* the block stays plain */ }
  }
}

/**
 * Mounts finished HTML into `preview`. `ctx`: {isHtml, textLength, dir}:
 * whether the tab is an HTML document, the editor text's length (the end
 * of the last block) and the tab's folder for local images.
 */
export function mountHtml(preview, html, { isHtml = false, textLength = 0, dir = '' } = {}) {
  const wrapped = wrapTables(html);
  renderState.lastFullHtml = wrapped;
  const tpl = preview.ownerDocument.createElement('template');
  tpl.innerHTML = wrapped;
  const winEnd = runStep('windowEnd', -1);
  tagBlocks(tpl.content.children, renderState.srcBlockOffsets, winEnd >= 0 ? winEnd : textLength);

  if (tpl.content.children.length > VIRT_THRESHOLD && hasStep('mountVirtual')) {
    runStep('mountVirtual', undefined, tpl);
  } else {
    const top = preview.scrollTop;
    if (hasStep('vClear')) runStep('vClear');
    else preview.replaceChildren();
    if (!runStep('mountWindow', false, tpl)) {
      preview.append(tpl.content);
      if (preview.scrollTop !== top) preview.scrollTop = top;
      if (hasStep('highlightCodeLazy')) runStep('highlightCodeLazy');
      else highlightAllCode(preview);
      runStep('wrapDisplayMath', undefined, preview);
      if (isHtml) renderMathAuto(preview);
      if (hasBridge) runStep('resolveImages', undefined, preview, dir);
    }
  }
  runStep('updateStats');
  runStep('buildPreviewBlockY');
  runStep('highlightPreview');
  runStep('syncViewerWindows');
}

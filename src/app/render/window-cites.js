// Citations in a window of a long text: numbered as in the whole text, with
// the one bibliography only when the window reaches the text's end.
import { CITE_SCAN_RE, citeKeysOf } from './refs.js';
import { runStep } from './hooks.js';
import { token, ZWSP } from './placeholders.js';
import { inCodeSpan } from './skeleton.js';

const ORDER_TAG = 'x-cite-order';
const ORDER_RE = new RegExp(`<${ORDER_TAG}>[\\s\\S]*?</${ORDER_TAG}>`, 'g');
const BIB_RE = /<section[^>]*class="bibliography"[\s\S]*?<\/section>/g;
const CITE_TOKEN_RE = new RegExp(ZWSP + 'CITE(\\d+)' + ZWSP, 'g');

/** The cited keys of the whole text in order of first citation (citations in fenced code left out). */
export function citeOrderOf(text, skel) {
  if (!text.includes('@') && !text.includes('\\cite')) return [];
  const seen = new Set();
  const order = [];
  CITE_SCAN_RE.lastIndex = 0;
  for (let m; (m = CITE_SCAN_RE.exec(text));) {
    if (skel && inCodeSpan(skel, m.index)) continue;
    const keys = citeKeysOf(m);
    for (const k of keys) {
      if (!seen.has(k)) {
        seen.add(k);
        order.push(k);
      }
    }
  }
  return order;
}

/**
 * Renders the citations of a window's HTML numbered in the whole text's
 * order: a citation of every key in that order goes first (and is taken out
 * again), so the numbering renderer numbers the keys as the whole text does.
 * The bibliography stays only when `bibliography` is true.
 */
export function renderWindowCitations(html, citeList, bibDB, order, bibliography) {
  if (!order.length && !citeList.length) return html;
  const lead = order.length ? [{ raw: '', keys: order, locator: '' }] : [];
  const shifted = lead.length ? html.replace(CITE_TOKEN_RE, (_, i) => token('CITE', Number(i) + 1)) : html;
  const input = lead.length ? `<${ORDER_TAG}>${token('CITE', 0)}</${ORDER_TAG}>` + shifted : shifted;
  let out = runStep('renderCitations', null, input, lead.concat(citeList), bibDB);
  if (typeof out !== 'string') return html;
  out = out.replace(ORDER_RE, '');
  if (!bibliography) out = out.replace(BIB_RE, '');
  return out;
}

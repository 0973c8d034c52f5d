// Numbered citations in the preview: superscripts and the bibliography, the
// jumps between them, and a tab's loaded bibliography with its toolbar
// button, badge and pop-up.
import { hasBridge, invoke } from '../shell/bridge.js';
import { activeTab, callHook, hooks } from '../shell/state.js';
import { $, toast, tr as t } from '../shell/helpers.js';
import { editor } from '../editor/editor.js';
import { errorText } from '../editor/tabs.js';
import { escapeHtml } from '../render/escape.js';
import { restoreTokens } from '../render/placeholders.js';
import { CITE_SCAN_RE, citeKeysOf } from '../render/refs.js';
import { buildBibDB, countBibEntries, extractEmbeddedBib, fmtEntry, parseBibDetailed } from './bib.js';
import { flashEl, moveCaretTo, previewEl, scrollPreviewTo, scrollToOffset } from './jump.js';

// Neighbours reached through the page's hook table: render, isVirtualized.

const FLASH_MS = 1400;
const CITE_TOP_PX = 40;
const SNIPPET_MAX = 64;
const MOUNT_WAIT_MS = 80;
// The reason shown for a text that holds no entry at all.
const NO_ENTRIES = '未找到 BibTeX 条目';

/** The keys of the last rendered bibliography in numbering order. */
export let lastBibOrder = [];

function supMarkup(cite, numbers) {
  const parts = cite.keys.map((k) => {
    const n = numbers.get(k);
    return n ? `<a href="#ref-${n}">${n}</a>` : '?';
  });
  const loc = cite.locator ? ', ' + escapeHtml(cite.locator) : '';
  return `<sup class="cite">[${parts.join(', ')}${loc}]</sup>`;
}

/** The "CITE" tokens of `html` as numbered superscripts, and the bibliography after it. */
export function renderCitations(html, citeList, db) {
  if (!citeList || !citeList.length) {
    lastBibOrder = [];
    return html;
  }
  const numbers = new Map();
  const order = [];
  for (const cite of citeList) {
    for (const k of cite.keys) {
      if (db && db.has(k) && !numbers.has(k)) {
        order.push(k);
        numbers.set(k, order.length);
      }
    }
  }
  lastBibOrder = order;
  let out = restoreTokens(html, 'CITE', (i) => (citeList[i] ? supMarkup(citeList[i], numbers) : ''));
  if (!order.length) return out;
  const items = order.map((k, i) => `<li class="bibitem" id="ref-${i + 1}" dir="auto"><a class="bib-back" data-ref="${i + 1}" title="${escapeHtml(t('citeJumpTip'))}">[${i + 1}]</a> ${fmtEntry(db.get(k))}</li>`);
  out += `<section class="bibliography" id="refs"><h2 dir="auto">${escapeHtml(t('references'))}</h2><ol class="biblist">${items.join('')}</ol></section>`;
  return out;
}

// ---- jumps ----

/** Scrolls the preview to entry n and flashes it. */
export function scrollToCite(n) {
  const preview = previewEl();
  if (!preview) return;
  const id = 'ref-' + n;
  const flash = (el) => {
    el.classList.add('bib-flash');
    setTimeout(() => el.classList.remove('bib-flash'), FLASH_MS);
  };
  const el = preview.querySelector('#' + CSS.escape(id));
  if (el) {
    scrollPreviewTo(el, CITE_TOP_PX);
    flash(el);
    return;
  }
  // A virtualized preview: the block that holds the entry, then the entry once mounted.
  const block = [...preview.children].find((b) => b.id === id || b.querySelector?.('#' + CSS.escape(id)));
  if (!block) return;
  scrollPreviewTo(block, CITE_TOP_PX);
  setTimeout(() => {
    const mounted = preview.querySelector('#' + CSS.escape(id));
    if (mounted) flash(mounted);
  }, MOUNT_WAIT_MS);
}

/** The citations of key in `text`: [{offset, snippet}], code included. */
export function findCiteOccurrences(text, key) {
  const out = [];
  CITE_SCAN_RE.lastIndex = 0;
  for (let m; (m = CITE_SCAN_RE.exec(text));) {
    if (!citeKeysOf(m).includes(key)) continue;
    const ls = text.lastIndexOf('\n', m.index) + 1;
    let le = text.indexOf('\n', m.index);
    if (le < 0) le = text.length;
    const line = text.slice(ls, le).trim();
    out.push({ offset: m.index, snippet: line ? line.slice(0, SNIPPET_MAX) : '@' + key });
  }
  return out;
}

/** Caret to the i-th occurrence, the preview to its superscript. */
export function jumpToCitation(occ, i, n) {
  moveCaretTo(occ.offset);
  const preview = previewEl();
  const virtual = !!callHook('isVirtualized');
  if (preview && !virtual) {
    const sups = [...preview.querySelectorAll('sup.cite')].filter((s) => s.querySelector(`a[href="#ref-${n}"]`));
    const sup = sups[i];
    if (sup) {
      scrollPreviewTo(sup, Math.max(20, Math.floor(preview.clientHeight / 3)));
      flashEl(sup);
      return;
    }
  }
  scrollToOffset(occ.offset);
}

/** From entry n back to where it is cited: straight there, or through the picker. */
export function jumpBackToCitations(n) {
  const key = lastBibOrder[n - 1];
  if (!key) return;
  const occs = findCiteOccurrences(editor ? editor.value : '', key);
  if (!occs.length) {
    toast(t('citeJumpNone'));
    return;
  }
  if (occs.length === 1) {
    jumpToCitation(occs[0], 0, n);
    return;
  }
  openCiteJump(occs, n);
}

function openCiteJump(occs, n) {
  const mask = $('cite-jump-mask');
  const list = $('cite-jump-list');
  if (!mask || !list) return;
  $('cite-jump-title').textContent = t('citeJumpTitle').replace('{n}', String(occs.length));
  list.replaceChildren(...occs.map((occ, i) => {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'cite-jump-item';
    const idx = document.createElement('span');
    idx.className = 'cj-idx';
    idx.textContent = String(i + 1);
    const snip = document.createElement('span');
    snip.className = 'cj-snip';
    snip.textContent = occ.snippet;  // document text: never markup
    btn.append(idx, snip);
    btn.addEventListener('click', () => {
      closeCiteJump();
      jumpToCitation(occ, i, n);
    });
    return btn;
  }));
  mask.hidden = false;
}

/** Closes the citation picker. */
export function closeCiteJump() {
  const mask = $('cite-jump-mask');
  if (mask) mask.hidden = true;
}

// ---- the loaded bibliography ----

/** Shows the entry count on the toolbar button (nothing for 0). */
export function updateBibBadge(n) {
  const el = $('bib-count');
  if (el) el.textContent = n > 0 ? ' ' + n : '';
}

function renderNow() {
  Promise.resolve(callHook('render')).catch((e) => console.error('render', e));
}

function readViaInput() {
  return new Promise((resolve) => {
    const input = $('file-input');
    if (!input) {
      resolve(null);
      return;
    }
    input.accept = '.bib,.txt,text/x-bibtex';
    input.onchange = async () => {
      const file = input.files && input.files[0];
      input.value = '';
      input.onchange = null;
      resolve(file ? { name: file.name, path: '', content: await file.text() } : null);
    };
    input.click();
  });
}

/** Loads a .bib into the active tab. */
export async function loadBib() {
  const tab = activeTab();
  if (!tab) return;
  let picked;
  try {
    picked = hasBridge ? await invoke('pick_and_read_bib') : await readViaInput();
  } catch (e) {
    toast(t('bibLoadFail') + errorText(e));
    return;
  }
  if (!picked || typeof picked.content !== 'string') return;
  tab.bibText = picked.content;
  let count = 0;
  let error = '';
  if (picked.content.trim()) {
    const parsed = parseBibDetailed(picked.content);
    error = parsed.error || (parsed.map && parsed.map.size ? '' : NO_ENTRIES);
    count = error ? 0 : parsed.map.size;
  }
  if (activeTab() === tab) {
    updateBibBadge(count);
    renderNow();
  }
  callHook('saveDraft');
  toast(error ? t('bibLoadFail') + error : t('bibLoaded').replace('{n}', String(count)));
}

/** Drops the active tab's loaded bibliography; embedded blocks stay. */
export function unloadBib() {
  const tab = activeTab();
  if (!tab) return;
  if (!String(tab.bibText ?? '').trim()) {
    toast(t('bibEmpty'));
    return;
  }
  tab.bibText = '';
  updateBibBadge(0);
  renderNow();
  callHook('saveDraft');
  toast(t('bibUnloaded'));
}

/** Closes the bibliography pop-up. */
export function closeBibPop() {
  const pop = $('bib-pop');
  if (pop) pop.hidden = true;
}

function bindBibButton() {
  const btn = $('bib-btn');
  const pop = $('bib-pop');
  btn?.addEventListener('click', (ev) => {
    ev.stopPropagation();
    const tab = activeTab();
    if (tab && String(tab.bibText ?? '').trim()) {
      if (pop) pop.hidden = !pop.hidden;
    } else {
      closeBibPop();
      loadBib();
    }
  });
  $('bib-replace')?.addEventListener('click', () => {
    closeBibPop();
    loadBib();
  });
  $('bib-unload')?.addEventListener('click', () => {
    closeBibPop();
    unloadBib();
  });
  document.addEventListener('click', (ev) => {
    if (pop && !pop.hidden && !pop.contains(ev.target) && ev.target !== btn) closeBibPop();
  });
  $('cite-jump-cancel')?.addEventListener('click', closeCiteJump);
  $('cite-jump-mask')?.addEventListener('click', (ev) => {
    if (ev.target === $('cite-jump-mask')) closeCiteJump();
  });
}

/** Publishes the citation steps and binds the toolbar button. */
export function initCitations() {
  Object.assign(hooks, {
    extractEmbeddedBib, buildBibDB, renderCitations, countBibEntries, updateBibBadge,
    loadBib, unloadBib, closeBibPop, closeCiteJump, scrollToCite, jumpBackToCitations,
    lastBibOrder: () => lastBibOrder,
  });
  if (typeof document !== 'undefined') bindBibButton();
}

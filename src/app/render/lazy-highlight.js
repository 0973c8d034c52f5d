// Lazy highlighting: code blocks are handed to highlight.js only as they
// come within 200 pixels of the preview's viewport, once each.
import hljs from 'highlight.js/lib/common';
import { LibraryNotLoaded } from '../shell/lazy-lib.js';
import { previewEl } from './large-state.js';

const MARGIN = '200px 0px';
let hljsObserver = null;

/**
 * Highlights one code element and marks it; an unknown language or an error
 * leaves it plain. While the highlighter's text is not in the page yet the
 * element stays unmarked, for the next pass.
 */
export function highlightOne(el) {
  const lang = /\blanguage-(\S+)/.exec(el.className);
  try {
    if (!lang || hljs.getLanguage(lang[1])) hljs.highlightElement(el);
  } catch (e) {
    if (e instanceof LibraryNotLoaded) return;
    /* stays plain */
  }
  el.setAttribute('data-hl', '1');
}

/** Disconnects the observer. */
export function stopLazyHighlight() {
  watching = false;
  if (hljsObserver) hljsObserver.disconnect();
}

// Whether the observer watches the preview's code (until stopped).
let watching = false;

/**
 * (Re)starts lazy highlighting over the preview's code that is not yet
 * highlighted; given `added`, the elements a patch put in (the others being
 * watched already), watches their code alone.
 */
export function highlightCodeLazy(added = null) {
  const more = added && watching;
  if (!more) stopLazyHighlight();
  const pv = previewEl();
  if (!pv) return;
  watching = true;
  const els = more ? added.flatMap((el) => [...el.querySelectorAll('pre code:not([data-hl])')]) : pv.querySelectorAll('pre code:not([data-hl])');
  if (!els.length) return;
  if (typeof IntersectionObserver !== 'function') {
    els.forEach(highlightOne);
    return;
  }
  if (!hljsObserver) {
    hljsObserver = new IntersectionObserver((entries) => {
      for (const en of entries) {
        if (!en.target.isConnected) hljsObserver.unobserve(en.target);
        if (!en.isIntersecting) continue;
        hljsObserver.unobserve(en.target);
        if (!en.target.hasAttribute('data-hl')) highlightOne(en.target);
      }
    }, { root: pv, rootMargin: MARGIN });
  }
  els.forEach((el) => hljsObserver.observe(el));
}

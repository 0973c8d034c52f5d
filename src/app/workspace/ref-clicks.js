// The preview's reference clicks: a bibliography entry's back-link, a
// citation's number and a wikilink.
import { CLICK_ORDER, addPreviewClickStep } from '../render/preview-click.js';
import { jumpBackToCitations, scrollToCite } from './citations.js';
import { decoded, jumpToHeading } from './wikilinks.js';
import { jumpToWikiPage } from './workspace.js';

function backLink(ev, target) {
  const a = target.closest('a.bib-back');
  if (!a) return false;
  ev.preventDefault();
  jumpBackToCitations(Number(a.getAttribute('data-ref')) || 0);
  return true;
}

function citation(ev, target) {
  const a = target.closest('a[href^="#ref-"]');
  if (!a) return false;
  // Never the page's own link handling: the number is a jump, not a navigation.
  ev.preventDefault();
  scrollToCite(Number(a.getAttribute('href').slice(5)) || 0);
  return true;
}

function wikilink(ev, target) {
  const a = target.closest('.wiki-link');
  if (!a) return false;
  ev.preventDefault();
  if (a.classList.contains('wiki-page')) jumpToWikiPage(decoded(a.getAttribute('data-wiki-p') ?? ''));
  else jumpToHeading(decoded(a.getAttribute('data-wiki-h') ?? ''));
  return true;
}

/** Adds the reference steps to the preview's click dispatcher. */
export function initRefClicks() {
  addPreviewClickStep('backLink', CLICK_ORDER.backLink, backLink);
  addPreviewClickStep('citation', CLICK_ORDER.citation, citation);
  addPreviewClickStep('wikilink', CLICK_ORDER.wikilink, wikilink);
}

// Starts the workspace subsystem: the folder sidebar and its index, the
// wikilinks and the citations, and their clicks in the preview.
import { hooks } from '../shell/state.js';
import { publishWorkspace } from './workspace.js';
import { initCitations } from './citations.js';
import { jumpToHeading, renderWikilinks } from './wikilinks.js';
import { initRefClicks } from './ref-clicks.js';

/** Publishes the subsystem's hooks and adds its preview click steps. */
export function initWorkspace() {
  publishWorkspace();
  initCitations();
  Object.assign(hooks, { renderWikilinks, jumpToHeading });
  initRefClicks();
}

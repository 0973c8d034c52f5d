// Steps of other subsystems that the pipeline calls at fixed points, taken
// from the page's shared hook table (shell/state.js). Each is optional: its
// module sets it in its own init, and a missing one is skipped.
//
//   computeEditorMap()                    rebuild the editor's line starts (Markdown renders)
//   extractEmbeddedBib(text)              -> {text, embedded}: bibtex blocks blanked in place
//   buildBibDB(tab, embedded)             -> bibliography map or null
//   renderCitations(html, citeList, db, {forExport})  -> html with the "CITE" tokens replaced
//   renderWikilinks(html, wikiList, {forExport})      -> html with the "WIKI" tokens replaced
//                                         (forExport: a file of its own, links without interaction)
//   leaveWindowed()                       drop windowed mode (bounds, skeleton, indicator)
//   renderWindow(always)                  async: windowed render of a long document
//   dropWindowSkeleton()                 forget the skeleton kept for a long text
//   windowEnd()                           the window's end offset, or -1 when not windowed
//   mountWindow(template)                 -> true when it mounted into the window's container
//   mountWindowParts(parts, endOff)       -> the same for the HTML of each piece
//   mountVirtual(template)                virtualized mount of a long block list
//   patchVirtual(blocks, ctx)             a new block list for the virtualized preview
//   virtualShows(blocks)                  whether the virtualized preview shows that list
//   vClear()                              empty the preview and reset virtualization
//   tagFineInBlock(el, start, end)        tag list items and table rows
//   highlightCodeLazy()                   highlight code as it comes into view
//   wrapDisplayMath(root)                 fit display formulas to the pane (root: element or list)
//   resolveImages(root, dir)              load local images (called only with the bridge)
//   updateStats()                         word count and path
//   buildPreviewBlockY()                  measure block positions
//   highlightPreview()                    re-apply search marks when the search bar is open
//   syncViewerWindows()                   push diagrams to open viewer windows
//   saveDraft()                           schedule the session autosave
import { hooks } from '../shell/state.js';

/** Whether the hook `name` is set. */
export const hasStep = (name) => typeof hooks[name] === 'function';

/**
 * Calls the hook `name` when it is set. An exception is logged and yields
 * `fallback`, so one failing step never stops a render.
 */
export function runStep(name, fallback, ...args) {
  const fn = hooks[name];
  if (typeof fn !== 'function') return fallback;
  try {
    return fn(...args);
  } catch (e) {
    console.error(name, e);
    return fallback;
  }
}

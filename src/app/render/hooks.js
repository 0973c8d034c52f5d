// Steps of other subsystems that the pipeline calls at fixed points. Each is
// optional: the subsystem registers it with setRenderHooks when it starts,
// and a missing one is skipped.
//
//   computeEditorMap()                    rebuild the editor's line starts (Markdown renders)
//   extractEmbeddedBib(text)              -> {text, embedded}: bibtex blocks blanked in place
//   buildBibDB(tab, embedded)             -> bibliography map or null
//   renderCitations(html, citeList, db)   -> html with "CITE" tokens replaced
//   renderWikilinks(html, wikiList)       -> html with "WIKI" tokens replaced
//   leaveWindowed()                       drop windowed mode (bounds, skeleton, indicator)
//   renderWindow(always)                  async: windowed render of a long document
//   windowEnd()                           the window's end offset, or -1 when not windowed
//   mountWindow(template)                 -> true when it mounted into the window's container
//   mountVirtual(template)                virtualized mount of a long block list
//   vClear()                              empty the preview and reset virtualization
//   tagFineInBlock(el, start, end)        tag list items and table rows
//   highlightCodeLazy()                   highlight code as it comes into view
//   wrapDisplayMath(root)                 fit display formulas to the pane
//   resolveImages(root, dir)              load local images (registered only with the bridge)
//   updateStats()                         word count and path
//   buildPreviewBlockY()                  measure block positions
//   highlightPreview()                    re-apply search marks when the search bar is open
//   syncViewerWindows()                   push diagrams to open viewer windows
//   saveDraft()                           schedule the session autosave

export const renderHooks = {};

/** Registers (or, with null, removes) hooks by name. */
export function setRenderHooks(hooks) {
  for (const [name, fn] of Object.entries(hooks)) {
    if (fn == null) delete renderHooks[name];
    else renderHooks[name] = fn;
  }
}

/** Calls a hook when registered; an exception is logged and yields `fallback`. */
export function callHook(name, fallback, ...args) {
  const fn = renderHooks[name];
  if (!fn) return fallback;
  try {
    return fn(...args);
  } catch (e) {
    console.error(name, e);
    return fallback;
  }
}

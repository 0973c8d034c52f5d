/** A library whose text the page has not parsed yet: the caller may try again later. */
export class LibraryNotLoaded extends Error {}

// A library kept in the page as inert text (tools/build-html), run the first
// time one of its functions is called: its exports, by the page's id for it.
export function lazyLibrary(id) {
  const libs = () => globalThis.__nuboLibs || {};
  if (!libs()[id]) {
    const text = globalThis.pageLibraryText?.(id);
    if (text == null) throw new LibraryNotLoaded(`library ${id} is not available yet`);
    const s = document.createElement('script');
    s.textContent = text;
    document.head.appendChild(s);
    s.remove();
    if (!libs()[id]) throw new Error(`library ${id} did not load`);
  }
  return libs()[id];
}

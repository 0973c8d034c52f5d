// Libraries that the first paint does not need (the formula and diagram
// libraries, the BibTeX parser, the page capture of the LaTeX export) are
// kept as text at the end of the page, in pieces (one long element would
// cost the parser far more), and run the first time they are needed. The policy admits each new script
// element because its text hashes like the library's.
(function () {
  // The text of the pieces that begin with the element `id`; null while
  // some of them are not parsed yet.
  window.pageLibraryText = function (id) {
    var first = document.getElementById(id);
    if (!first) return null;
    var n = Number(first.getAttribute('data-parts')) || 1;
    var last = n > 1 ? document.getElementById(id + '-' + (n - 1)) : first;
    // The last piece is whole once the parser has gone past it.
    if (!last || (document.readyState === 'loading' && !last.nextSibling)) return null;
    var text = first.textContent;
    for (var i = 1; i < n; i++) text += document.getElementById(id + '-' + i).textContent;
    return text;
  };
  window.mermaidSourceText = function () {
    return window.pageLibraryText('mermaid-src');
  };
  // `name` on the window runs the library `id` the first time it is read;
  // the library's own assignment then replaces the getter by its value.
  function onFirstRead(name, id) {
    var loading = false;
    Object.defineProperty(window, name, {
      configurable: true,
      enumerable: true,
      get: function () {
        var text = loading ? null : window.pageLibraryText(id);
        if (text === null) return undefined;  // not parsed yet: read again later
        loading = true;
        var s = document.createElement('script');
        s.textContent = text;
        (document.head || document.documentElement).appendChild(s);
        var d = Object.getOwnPropertyDescriptor(window, name);
        return d && 'value' in d ? d.value : undefined;
      },
      set: function (v) {
        Object.defineProperty(window, name, { value: v, writable: true, configurable: true, enumerable: true });
      },
    });
  }
  onFirstRead('mermaid', 'mermaid-src');
  onFirstRead('katex', 'katex-src');
  onFirstRead('renderMathInElement', 'katex-autorender-src');
})();

// The diagram library is large and most documents have no diagram: it is
// kept as text at the end of the page, in pieces (one long element would
// cost the parser far more), and run the first time `window.mermaid` is
// read. The policy admits the new script element because its text hashes
// like the library's.
(function () {
  var loading = false;
  // The library's text, once every piece is parsed; null before.
  window.mermaidSourceText = function () {
    var first = document.getElementById('mermaid-src');
    if (!first || document.readyState === 'loading') return null;
    var n = Number(first.getAttribute('data-parts')) || 1;
    var text = first.textContent;
    for (var i = 1; i < n; i++) {
      var part = document.getElementById('mermaid-src-' + i);
      if (!part) return null;
      text += part.textContent;
    }
    return text;
  };
  Object.defineProperty(window, 'mermaid', {
    configurable: true,
    enumerable: true,
    get: function () {
      var text = loading ? null : window.mermaidSourceText();
      if (text === null) return undefined;  // not parsed yet: read again later
      loading = true;
      var s = document.createElement('script');
      s.textContent = text;
      (document.head || document.documentElement).appendChild(s);
      var d = Object.getOwnPropertyDescriptor(window, 'mermaid');
      return d && 'value' in d ? d.value : undefined;
    },
    set: function (v) {
      Object.defineProperty(window, 'mermaid', { value: v, writable: true, configurable: true, enumerable: true });
    },
  });
})();

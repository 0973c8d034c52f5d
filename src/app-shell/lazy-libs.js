// The diagram library is large and most documents have no diagram: it is
// kept as text at the end of the page and run the first time
// `window.mermaid` is read. The policy admits the new script element because
// its text hashes like the original.
(function () {
  var loading = false;
  Object.defineProperty(window, 'mermaid', {
    configurable: true,
    enumerable: true,
    get: function () {
      var src = document.getElementById('mermaid-src');
      if (loading || !src) return undefined;  // not parsed yet: read again later
      loading = true;
      var s = document.createElement('script');
      s.textContent = src.textContent;
      (document.head || document.documentElement).appendChild(s);
      var d = Object.getOwnPropertyDescriptor(window, 'mermaid');
      return d && 'value' in d ? d.value : undefined;
    },
    set: function (v) {
      Object.defineProperty(window, 'mermaid', { value: v, writable: true, configurable: true, enumerable: true });
    },
  });
})();

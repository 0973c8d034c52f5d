// The diagram library is large and most documents have no diagram: it is
// kept as text and run the first time `window.mermaid` is read. The policy
// admits the new script element because its text hashes like the original.
(function () {
  var loading = false;
  Object.defineProperty(window, 'mermaid', {
    configurable: true,
    enumerable: true,
    get: function () {
      if (loading) return undefined;
      loading = true;
      var src = document.getElementById('mermaid-src');
      var s = document.createElement('script');
      s.textContent = src ? src.textContent : '';
      (document.head || document.documentElement).appendChild(s);
      var d = Object.getOwnPropertyDescriptor(window, 'mermaid');
      return d && 'value' in d ? d.value : undefined;
    },
    set: function (v) {
      Object.defineProperty(window, 'mermaid', { value: v, writable: true, configurable: true, enumerable: true });
    },
  });
})();

// Libraries that the first paint does not need (the formula and diagram
// libraries with the formula styles, the BibTeX parser, the code highlighter,
// the page capture of the LaTeX export) are served beside the page as inert
// text in pieces (one long element would cost the parser far more), put into
// the page once it has loaded, and run the first time they are needed. The
// policy admits each new script element because its text hashes like the
// library's.
(function () {
  var arrived;
  // Settles once the texts are in the page, or could not be had.
  window.pageLibrariesReady = new Promise(function (resolve) { arrived = resolve; });
  var started = false;
  function loadTexts() {
    if (started) return;
    started = true;
    var x = new XMLHttpRequest();
    x.onload = function () {
      if ((x.status === 200 || x.status === 0) && x.responseText) {
        var t = document.createElement('template');
        t.innerHTML = x.responseText;
        var box = document.createElement('div');
        box.id = 'page-libraries';
        box.hidden = true;
        box.appendChild(t.content);
        document.body.appendChild(box);
      }
      arrived();
    };
    x.onerror = function () { arrived(); };
    x.open('GET', 'libraries.html');
    x.send();
  }
  // Asked for once the page has loaded and its first frame is drawn, so that
  // neither process is busy with them while that frame goes to the screen;
  // a window that draws no frame (hidden) asks a little later all the same.
  window.addEventListener('load', function () {
    setTimeout(loadTexts, 250);
    requestAnimationFrame(function () { setTimeout(loadTexts, 0); });
  });

  // The text of the pieces that begin with the element `id`; null while
  // they are not in the page.
  window.pageLibraryText = function (id) {
    var first = document.getElementById(id);
    if (!first) return null;
    var n = Number(first.getAttribute('data-parts')) || 1;
    var text = first.textContent;
    for (var i = 1; i < n; i++) {
      var piece = document.getElementById(id + '-' + i);
      if (!piece) return null;
      text += piece.textContent;
    }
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

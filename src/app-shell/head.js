// Sets the theme before the first paint, and the AI panel frame, so no
// window flashes the wrong colours.
(function () {
  var root = document.documentElement;
  try {
    var theme = localStorage.getItem('md-theme');
    if (!theme) theme = matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    if (theme === 'dark') root.classList.add('dark');
    root.style.backgroundColor = theme === 'dark' ? '#0d1117' : '#ffffff';
  } catch (e) { /* no storage: start light */ }
  try {
    var label = window.__NUBO__ && window.__NUBO__.label;
    if (typeof label === 'string' && label.indexOf('ai-panel-') === 0) root.classList.add('ai-panel-win');
  } catch (e) { /* no metadata: an ordinary window */ }
})();

// Sets the theme before the first paint, and the AI panel frame, so no
// window flashes the wrong colours. Kept free of modules: it runs in the head.
(function () {
  var root = document.documentElement;
  var theme = '';
  try {
    theme = localStorage.getItem('md-theme') || '';
  } catch (e) { /* no storage: follow the system */ }
  try {
    // Missing or empty follows the system; any other value but "dark" is light.
    if (!theme) theme = matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  } catch (e) { theme = 'light'; }
  if (theme === 'dark') root.classList.add('dark');
  root.classList.add('booting');
  root.style.backgroundColor = theme === 'dark' ? '#0d1117' : '#ffffff';
  try {
    // The font stacks without the families this machine lacks: the same
    // fonts, found without a lookup in vain for each family.
    var stacks = window.__NUBO__ && window.__NUBO__.fontStacks;
    if (stacks && typeof stacks === 'object') {
      Object.keys(stacks).forEach(function (name) {
        if (/^--[a-z-]+$/.test(name) && typeof stacks[name] === 'string' && stacks[name]) root.style.setProperty(name, stacks[name]);
      });
    }
  } catch (e) { /* the style's own stacks stand */ }
  try {
    var label = window.__NUBO__ && window.__NUBO__.label;
    if (typeof label === 'string' && label.indexOf('ai-panel-') === 0) root.classList.add('ai-panel-win');
  } catch (e) { /* no metadata: an ordinary window */ }
})();

// Injected at document start into the top frame of our page only. @KEY@ and
// @LABEL@ are filled in natively for each web view.
(() => {
  'use strict';
  const KEY = '@KEY@';
  const LABEL = '@LABEL@';
  const listeners = new Map();      // event name -> Set of handlers
  const closeHandlers = new Set();
  let editHandler = null;             // the page's undo and redo

  async function viaFallback(cmd, body) {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nubo;
    if (!h) throw 'bridge unavailable';
    const r = await h.postMessage(JSON.stringify({ cmd, key: KEY, body }));
    const reply = JSON.parse(r);
    if (reply.ok) return reply.value === '' ? null : JSON.parse(reply.value);
    throw reply.error;
  }

  async function invoke(cmd, args) {
    const body = JSON.stringify(args === undefined ? {} : args);
    let res;
    try {
      res = await fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Nubo-Key': KEY },
        body,
      });
    } catch (e) {
      return viaFallback(cmd, body);
    }
    const text = await res.text();
    if (res.ok) return text === '' ? null : JSON.parse(text);
    throw text;
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return () => {};
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (e) => handler(e);
    set.add(entry);
    return () => set.delete(entry);
  }

  // Called natively, with the key, to deliver an event.
  function dispatch(key, event, payloadJson) {
    if (key !== KEY) return false;
    const set = listeners.get(event);
    if (!set) return true;
    let payload;
    try { payload = JSON.parse(payloadJson); } catch (e) { return false; }
    for (const h of [...set]) {
      try { h({ event, payload }); } catch (e) { console.error(e); }
    }
    return true;
  }

  const win = (op, args) => invoke('__window_' + op, args || {});

  // Called natively when the window is asked to close: true when the page
  // takes the decision (it then destroys the window unless a handler
  // prevented the close).
  function closeRequested(key) {
    if (key !== KEY || closeHandlers.size === 0) return false;
    (async () => {
      let prevented = false;
      const ev = { preventDefault() { prevented = true; } };
      for (const h of [...closeHandlers]) {
        try { await h(ev); } catch (e) { console.error(e); }
      }
      if (!prevented) win('destroy');
      else win('close_cancelled');
    })();
    return true;
  }

  // Called natively for the menu's Undo and Redo: true when the page did it;
  // false leaves it to the web view's own editing command.
  function editCommand(key, name) {
    if (key !== KEY || !editHandler) return false;
    try { return editHandler(name) === true; } catch (e) { console.error(e); return false; }
  }

  const api = Object.freeze({
    invoke,
    listen,
    label: LABEL,
    // The page's font stacks without the families this machine lacks.
    fontStacks: Object.freeze(/*@FONTS@*/null),
    setSize: (width, height) => win('set_size', { width, height }),
    setMinSize: (width, height) => win('set_min_size', { width, height }),
    close: () => win('close'),
    destroy: () => win('destroy'),
    setFullscreen: (on) => win('set_fullscreen', { on: !!on }),
    isFullscreen: () => win('is_fullscreen'),
    startDragging: () => win('start_dragging'),
    setTheme: (dark) => win('set_theme', { dark: !!dark }),
    onCloseRequested(handler) {
      if (typeof handler !== 'function') return () => {};
      closeHandlers.add(handler);
      return () => closeHandlers.delete(handler);
    },
    onResized(handler) {
      if (typeof handler !== 'function') return () => {};
      const h = () => handler({ width: window.innerWidth, height: window.innerHeight });
      window.addEventListener('resize', h);
      return () => window.removeEventListener('resize', h);
    },
    onEditCommand(handler) {
      editHandler = typeof handler === 'function' ? handler : null;
    },
    openUrl: (url) => invoke('__open_url', { url: String(url) }),
    __dispatch: dispatch,
    __closeRequested: closeRequested,
    __editCommand: editCommand,
  });
  Object.defineProperty(window, '__NUBO__', { value: api, writable: false, configurable: false, enumerable: false });
})();

// The page's side of the command bridge.

/** The bridge object the shell injects, or null outside the shell. */
export function bridgeObject(win = globalThis) {
  const b = win.__NUBO__;
  return b && typeof b.invoke === 'function' ? b : null;
}

/** Whether the page runs inside the shell. */
export function detectBridge(win = globalThis) {
  return bridgeObject(win) !== null;
}

/** A command caller bound to a bridge object (or to none). */
export function makeInvoke(bridge) {
  if (!bridge) return () => Promise.resolve(null);
  return (cmd, args = {}) => bridge.invoke(cmd, args);
}

// Live bindings for the rest of the page, set once by initBridge.
/** The shell's bridge object, or null. */
export let T = null;
/** Whether the bridge offers its command call. */
export let hasBridge = false;
/** Calls a bridge command; resolves to null without the bridge. */
export let invoke = makeInvoke(null);

/** Takes the bridge from the window; run once at start. */
export function initBridge(win = globalThis) {
  T = bridgeObject(win);
  hasBridge = T !== null;
  invoke = makeInvoke(T);
}

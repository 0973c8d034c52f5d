// A page for the editing and dispatch modules: the real page skeleton in
// jsdom with the real editor (CodeMirror over the textarea), the shared page
// state, and optionally a bridge object as the shell injects it.
import { JSDOM } from 'jsdom';
import fs from 'node:fs';
import { hooks, newState, state } from '../../../src/app/shell/state.js';
import { initBridge } from '../../../src/app/shell/bridge.js';
import * as editorMod from '../../../src/app/editor/editor.js';
import { resetUndo } from '../../../src/app/editor/undo.js';
import { resetNav } from '../../../src/app/editor/nav.js';
import { setCurLang } from '../../../src/app/i18n/i18n.js';

const SKELETON = fs.readFileSync(new URL('../../../src/app-shell/index.html', import.meta.url), 'utf8');
const I18N_DIR = new URL('../../../src/i18n/', import.meta.url);
/** The real string table, as the page build places it on the window. */
export const I18N = Object.fromEntries(fs.readdirSync(I18N_DIR)
  .map((f) => [f.replace(/\.json$/, ''), JSON.parse(fs.readFileSync(new URL(f, I18N_DIR), 'utf8'))]));
const GLOBALS = ['document', 'navigator', 'HTMLElement', 'Element', 'Node', 'EventTarget', 'MutationObserver',
  'getComputedStyle', 'Event', 'KeyboardEvent', 'MouseEvent'];

function setGlobal(name, value) {
  Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
}

/** A bridge object like the shell's, recording what the page does with it; `emit` delivers an event. */
export function fakeBridge(label = 'main') {
  const listeners = new Map();
  const bridge = {
    label,
    order: [],
    calls: [],
    invoke(cmd, args) { bridge.calls.push(['invoke', cmd, args]); return Promise.resolve(null); },
    listen(ev, fn) { bridge.order.push(ev); listeners.set(ev, fn); return () => listeners.delete(ev); },
    close() { bridge.calls.push(['close']); return Promise.resolve(); },
    destroy() { bridge.calls.push(['destroy']); return Promise.resolve(); },
    onCloseRequested() { return () => {}; },
    emit(ev, payload) { listeners.get(ev)?.({ event: ev, payload }); },
  };
  return bridge;
}

/**
 * A fresh page: jsdom document and globals, the real editor, the page state
 * with `tabs` and `activeId`, the hook table holding only `hooks`, and the
 * bridge when one is given. Returns {win, doc, ed, state}.
 */
export function freshPage({ tabs = [{ id: 1, name: 'a.md', path: '/d/a.md' }], activeId = 1, hooks: given = {}, bridge = null } = {}) {
  const dom = new JSDOM(SKELETON, { url: 'https://app.test/index.html' });
  const win = dom.window;
  setGlobal('window', win);
  for (const g of GLOBALS) setGlobal(g, win[g]);
  // jsdom does no layout: the editor measures nothing and draws no frames.
  win.Range.prototype.getClientRects = () => [];
  win.Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
  win.requestAnimationFrame = () => 0;
  win.cancelAnimationFrame = () => {};
  setGlobal('requestAnimationFrame', win.requestAnimationFrame);
  setGlobal('localStorage', win.localStorage);
  setGlobal('I18N', I18N);
  setCurLang('zh');
  for (const k of Object.keys(hooks)) delete hooks[k];
  Object.assign(state, newState(), { tabs, activeId, winLabel: bridge?.label ?? 'main' });
  if (bridge) win.__NUBO__ = bridge;
  initBridge(win);
  const ed = editorMod.initEditor();
  // ...nor scrolling: the scroller keeps the position it is given.
  let top = 0;
  Object.defineProperty(ed, 'scrollTop', { configurable: true, get: () => top, set: (v) => { top = Number(v) || 0; } });
  Object.assign(hooks, given);
  resetUndo();
  resetNav();
  return { win, doc: win.document, ed, state };
}

/** Puts `text` into the editor with the selection s..e (a whole-text write, as loads do). */
export function setText(text, s = 0, e = s) {
  editorMod.editor.value = text;
  editorMod.editor.setSelectionRange(s, e);
}

/** Types `str` at the selection as a keystroke does: one transaction of the editor. */
export function type(str) {
  const { from, to } = editorMod.cm.state.selection.main;
  editorMod.cm.dispatch({ changes: { from, to, insert: str }, selection: { anchor: from + str.length }, userEvent: 'input.type' });
}

/** A keydown event with the given fields, dispatched on `target`; returns it. */
export function press(target, init) {
  const ev = new window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(ev);
  return ev;
}

/** A recorder of hook calls: hooks(names) gives the entries, calls lists [name, ...args]. */
export function recorder() {
  const calls = [];
  return {
    calls,
    hooks(names) {
      return Object.fromEntries(names.map((n) => [n, (...args) => { calls.push([n, ...args]); }]));
    },
  };
}

/**
 * Ends a test that mocked timers: the modules' pending timers are cancelled
 * while the mock that made them is still active (clearing a timer of an
 * earlier mock in a later one removes the wrong timer).
 */
export function endPage(mockTimers) {
  resetUndo();
  resetNav();
  mockTimers.reset();
}

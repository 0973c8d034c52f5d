// Navigation history across the window's tabs: points {tabId, offset,
// scrollTop} recorded at tab switches, jumps and edit positions, walked with
// Alt+Left and Alt+Right.
import { activeTab, callHook, state } from '../shell/state.js';
import { editor } from './editor.js';
import { lineCol } from './stats.js';

export const NAV_MAX_POINTS = 500;
export const NAV_EDIT_DELAY_MS = 350;
// Points this close to the current one are the same place.
const NEAR_CHARS = 2;
const NEAR_PIXELS = 4;

export let navStack = [];
export let navIdx = -1;
export let navSuppress = false;
let navEditTimer = null;

function tabExists(id) {
  return state.tabs.some((tab) => tab.id === id);
}

/** Records the active tab's cursor and scroll position as a new point. */
export function navPush() {
  if (navSuppress) return;
  const tab = activeTab();
  const ed = editor;
  if (!tab || !ed) return;
  const point = { tabId: tab.id, offset: ed.selectionStart, scrollTop: ed.scrollTop || 0 };
  const cur = navStack[navIdx];
  if (cur && cur.tabId === point.tabId && Math.abs(cur.offset - point.offset) <= NEAR_CHARS
      && Math.abs(cur.scrollTop - point.scrollTop) <= NEAR_PIXELS) return;
  navStack.splice(navIdx + 1);
  navStack.push(point);
  while (navStack.length > NAV_MAX_POINTS) navStack.shift();
  navIdx = navStack.length - 1;
}

/** Drops the points of tabs that no longer exist. */
export function navPrune() {
  const kept = navStack.filter((p) => tabExists(p.tabId));
  if (kept.length === navStack.length) return;
  navStack = kept;
  if (kept.length === 0) navIdx = -1;
  else if (navIdx > kept.length - 1) navIdx = kept.length - 1;
}

/** Moves to the point at `index`; nothing outside the list. */
export function navGo(index) {
  if (!Number.isInteger(index) || index < 0 || index >= navStack.length) return;
  const point = navStack[index];
  if (!tabExists(point.tabId)) {
    navPrune();
    return;
  }
  navSuppress = true;
  try {
    if (state.activeId !== point.tabId) callHook('switchTab', point.tabId);
    const ed = editor;
    if (ed) {
      // The text may have shrunk since the point was recorded.
      const at = Math.min(point.offset, ed.textLength ?? ed.value.length);
      ed.setSelectionRange(at, at, true);
      ed.scrollTop = point.scrollTop;
      ed.focus();
    }
  } catch (err) {
    console.error('navigation failed:', err);
  } finally {
    navIdx = index;
    navSuppress = false;
  }
}

export function navBack() {
  navGo(navIdx - 1);
}

export function navFwd() {
  navGo(navIdx + 1);
}

/**
 * After a key release or click in the editor: once the cursor has rested for
 * NAV_EDIT_DELAY_MS, record a point when it left the current point's line.
 */
export function navOnEdit() {
  if (navSuppress) return;
  if (navEditTimer !== null) clearTimeout(navEditTimer);
  navEditTimer = setTimeout(() => {
    navEditTimer = null;
    const tab = activeTab();
    const ed = editor;
    if (!tab || !ed) return;
    const cur = navStack[navIdx];
    if (cur && cur.tabId === tab.id) {
      const lineOf = (off) => (ed.lineColAt ? ed.lineColAt(off).line : lineCol(ed.value, off).line);
      if (lineOf(ed.selectionStart) === lineOf(cur.offset)) return;
    }
    navPush();
  }, NAV_EDIT_DELAY_MS);
}

/** Forgets the whole history (a fresh page in tests). */
export function resetNav() {
  if (navEditTimer !== null) clearTimeout(navEditTimer);
  navEditTimer = null;
  navStack = [];
  navIdx = -1;
  navSuppress = false;
}

// The page's own undo and redo over whole-text snapshots {v, s, e}: the text
// and the selection. A burst of edits with pauses under UNDO_DELAY_MS is one
// step. The lists belong to the text loaded in the editor; loading another
// text resets them.
import { callHook } from '../shell/state.js';
import { changedRange, editor } from './editor.js';

export const UNDO_MAX_STEPS = 500;
// Snapshots are whole texts, so the step cap alone would let a large document
// eat gigabytes: both lists are also held to this many characters.
export const UNDO_BYTE_BUDGET = 48 * 1024 * 1024;
export const UNDO_DELAY_MS = 200;

// Live bindings: callers read them fresh each time, since the lists may be
// replaced by new empty ones at any time.
export let undoStack = [];
export let redoStack = [];
export let undoLast = { v: '', s: 0, e: 0 };
let undoTimer = null;

/** The editor's current state as a snapshot (reads the text once). */
function currentSnapshot(ed) {
  return { v: ed.value, s: ed.selectionStart, e: ed.selectionEnd };
}

function cancelTimer() {
  if (undoTimer !== null) clearTimeout(undoTimer);
  undoTimer = null;
}

/** Drops the oldest snapshots while `list` holds more than one and exceeds the budget. */
export function trimUndoBytes(list) {
  let total = 0;
  for (const snap of list) total += snap.v.length;
  while (list.length > 1 && total > UNDO_BYTE_BUDGET) total -= list.shift().v.length;
  return list;
}

/** Appends a step to the undo list under both limits. */
function pushStep(snap) {
  undoStack.push(snap);
  if (undoStack.length > UNDO_MAX_STEPS) undoStack.shift();
  trimUndoBytes(undoStack);
}

/** Whether a typed burst has been seen but not yet recorded. */
export function undoPending() {
  return undoTimer !== null;
}

/**
 * Records the state reached since the last snapshot as one step, when the
 * text changed; `undoLast` becomes the current state in every case.
 */
export function pushUndo() {
  cancelTimer();
  const ed = editor;
  if (!ed) return;
  const now = currentSnapshot(ed);
  if (now.v !== undoLast.v) {
    pushStep(undoLast);
    redoStack = [];
  }
  undoLast = now;
}

/** Restarts the coalescing timer; called on every change of the text. */
export function undoSnapshot() {
  cancelTimer();
  undoTimer = setTimeout(pushUndo, UNDO_DELAY_MS);
}

/**
 * Records an edit that took `before` (the state just before it) as one step.
 * A burst typed just before the edit is kept as a step of its own.
 */
export function commitUndo(before) {
  cancelTimer();
  const ed = editor;
  if (!ed) return;
  const now = currentSnapshot(ed);
  if (before.v !== now.v) {
    if (undoLast.v !== before.v) pushStep(undoLast);
    pushStep(before);
    redoStack = [];
  }
  undoLast = now;
}

/**
 * Replaces [start, end) of the text by `insert` as exactly one undo step (the
 * recording used by edits made outside the editor, such as the AI's) and
 * selects the inserted text.
 */
export function recordEdit(start, end, insert) {
  const ed = editor;
  if (!ed) return;
  const text = String(insert ?? '');
  // A burst typed just before stays a step of its own.
  if (undoTimer !== null) pushUndo();
  const v = ed.value;
  const s = clampOffset(start, v.length);
  const e = Math.max(s, clampOffset(end, v.length));
  pushStep({ v, s, e });
  redoStack = [];
  const next = v.slice(0, s) + text + v.slice(e);
  ed.value = next;
  ed.setSelectionRange(s, s + text.length);
  undoLast = { v: next, s, e: s + text.length };
}

function clampOffset(n, max) {
  const x = Math.trunc(Number(n));
  if (!Number.isFinite(x) || x < 0) return 0;
  return Math.min(x, max);
}

/**
 * The selection to show after `from` becomes snapshot `snap`: the stored one
 * when it lies on the lines of the changed range, else the caret at the
 * range's end. A snapshot's selection may be much older than its text (the
 * one taken on load is 0..0), and the caret belongs where the text changed.
 */
export function restoredSelection(from, snap) {
  const v = snap.v;
  const s = snap.s;
  const e = snap.e || snap.s;
  if (from === v) return { s, e };
  const { pre, suf } = changedRange(from, v);
  const end = v.length - suf;
  const lineStart = pre === 0 ? 0 : v.lastIndexOf('\n', pre - 1) + 1;
  const nl = v.indexOf('\n', end);
  const lineEnd = nl < 0 ? v.length : nl;
  if (s < lineStart || e > lineEnd) return { s: end, e: end };
  return { s, e };
}

/** Writes a snapshot into the editor and shows the changed place. */
function restore(ed, from, snap) {
  const sel = restoredSelection(from, snap);
  ed.value = snap.v;
  ed.setSelectionRange(sel.s, sel.e, true);
  undoLast = { v: snap.v, s: sel.s, e: sel.e };
  ed.focus();
  callHook('scheduleRender');
}

/**
 * A selection move between edits: the base snapshot takes it, so that the
 * step the next edit records remembers where the caret stood before it.
 * Mid-burst (timer armed) the text is ahead of the base and is left alone.
 */
export function noteSelection() {
  const ed = editor;
  if (!ed || undoTimer !== null) return;
  undoLast = { v: undoLast.v, s: ed.selectionStart, e: ed.selectionEnd };
}

/** Undoes the newest step; nothing when there is none. */
export function doUndo() {
  const ed = editor;
  if (!ed) return;
  // The burst typed in the last 200 ms is a step too: record it first, or
  // this undo would skip it and the next one would lose two states.
  if (undoTimer !== null) pushUndo();
  if (undoStack.length === 0) return;
  const now = currentSnapshot(ed);
  redoStack.push(now);
  trimUndoBytes(redoStack);
  restore(ed, now.v, undoStack.pop());
}

/** Redoes the newest undone step; nothing when there is none. */
export function doRedo() {
  const ed = editor;
  if (!ed) return;
  // A burst typed after the undo empties the redo list once recorded.
  if (undoTimer !== null) pushUndo();
  if (redoStack.length === 0) return;
  const now = currentSnapshot(ed);
  pushStep(now);
  restore(ed, now.v, redoStack.pop());
}

/** Forgets every step; the current text becomes the base. */
export function resetUndo() {
  cancelTimer();
  undoStack = [];
  redoStack = [];
  const ed = editor;
  undoLast = ed ? currentSnapshot(ed) : { v: '', s: 0, e: 0 };
}

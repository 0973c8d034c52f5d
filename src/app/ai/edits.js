// Where a reply goes (an edit or an answer), and the edits an AI panel sends
// back to the editor window that opened it.
import { cm, editor, setAiSel } from '../editor/editor.js';
import { recordEdit } from '../editor/undo.js';
import { $, toast } from '../shell/helpers.js';
import { callHook, state } from '../shell/state.js';
import { t } from '../i18n/i18n.js';

const EDIT_MARK = 'EDIT:';

/** "unknown" while the reply may still become "EDIT:", else "edit" or "chat". */
export function routeOf(acc) {
  const s = String(acc ?? '');
  if (s.length < EDIT_MARK.length && EDIT_MARK.startsWith(s)) return 'unknown';
  return s.startsWith(EDIT_MARK) ? 'edit' : 'chat';
}

/** The edit text of an edit reply: without "EDIT:" and one line feed after it. */
export function editTextOf(acc) {
  const s = String(acc ?? '').slice(EDIT_MARK.length);
  return s.startsWith('\n') ? s.slice(1) : s;
}

function isOffset(n) {
  return Number.isInteger(n) && n >= 0;
}

/**
 * An edit request's text read: {start, end, text, tabId, passage}, or null
 * when it is not a JSON object of a known kind with whole, ordered offsets.
 * tabId and passage are present when the panel echoes them.
 */
export function parseEditRequest(json) {
  if (typeof json !== 'string') return null;
  let req;
  try {
    req = JSON.parse(json);
  } catch {
    return null;
  }
  if (!req || typeof req !== 'object' || Array.isArray(req)) return null;
  const extra = {
    tabId: Number.isInteger(req.tabId) ? req.tabId : null,
    passage: typeof req.passage === 'string' ? req.passage : null,
  };
  if (req.kind === 'apply') {
    if (!isOffset(req.start) || !isOffset(req.end) || req.start > req.end) return null;
    const text = typeof req.newText === 'string' ? req.newText : '';
    return { start: req.start, end: req.end, text, ...extra };
  }
  if (req.kind === 'insert') {
    if (!isOffset(req.pos)) return null;
    return { start: req.pos, end: req.pos, text: typeof req.text === 'string' ? req.text : '', ...extra, passage: null };
  }
  return null;
}

/**
 * Applies an edit request in this editor window as one undo step: only in
 * the tab it was made for (switching to it), and for a replacement only
 * while the range still holds the passage. Offsets past the end act as the
 * end. Returns whether it was applied.
 */
export function applyEditRequest(json) {
  const req = parseEditRequest(json);
  if (!req || !editor) return false;
  if (req.tabId !== null) {
    const tab = state.tabs.find((x) => x.id === req.tabId);
    if (!tab) {
      toast(t('aiEditTargetChanged'));
      return false;
    }
    if (state.activeId !== tab.id) callHook('switchTab', tab.id);
  }
  const text = editor.value;
  const start = Math.min(req.start, text.length);
  const end = Math.min(req.end, text.length);
  if (req.passage !== null && text.slice(start, end) !== req.passage) {
    toast(t('aiEditTargetChanged'));
    return false;
  }
  recordEdit(start, end, req.text);
  editor.focus?.();
  callHook('scheduleRender');
  toast(t('aiApplied'));
  return true;
}

/** An AI panel closed: its target marks go. */
export function onPanelClosed() {
  callHook('renderEditorHighlight');
  cm?.dispatch({ effects: setAiSel.of(null) });
  $('ai-ctx')?.setAttribute('hidden', '');
}

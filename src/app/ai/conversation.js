// The conversation: an editor window asks for an AI panel with the passage;
// the panel's page holds the pop-over, sends the turns, routes each reply
// into the edit zone (shown as a word diff) or the chat, and sends finished
// edits back to the window that opened it.
import { T, hasBridge, invoke } from '../shell/bridge.js';
import { $, toast } from '../shell/helpers.js';
import { activeTab, callHook, state } from '../shell/state.js';
import { aiSelField, cm, editor, setAiSel } from '../editor/editor.js';
import { t } from '../i18n/i18n.js';
import { ai, nextJobId } from './state.js';
import { setTurnHandlers } from './events.js';
import { aiDiff } from './diff.js';
import { applyEditRequest, editTextOf, routeOf } from './edits.js';
import { guardAnswerLinks, renderMdInto } from './answer.js';
import { bindPanelSizing, initialFit, layoutEditBody, layoutInput, requestFitFrame, resetManualHeight, scheduleFit } from './panel-size.js';
import { cfg, currentApiLabel, hasCfg, openSettings } from './settings.js';

/** Characters of context sent on each side of the passage. */
export const CONTEXT_CHARS = 600;

// The conversation's state (in `ai`): the target and the turns.
function resetConversation(target) {
  Object.assign(ai, {
    selRange: target.selRange, cursorPos: target.cursorPos, cursorMode: !target.selRange,
    origSelText: target.origSelText, editText: target.origSelText,
    tabId: target.tabId, ctxBefore: target.ctxBefore, ctxAfter: target.ctxAfter,
    editHistory: [], editFuture: [], messages: [], editViewMode: 'diff',
    acc: '', job: null, routeMode: 'unknown', curInstruction: '', curBubble: null,
  });
}

// ---- in an editor window ----

/**
 * The payload for a target: the selection form with up to 600 characters
 * of context on each side, or the cursor form; with the tab and the passage,
 * which the panel echoes with each edit so it lands only where it was made.
 */
export function buildPayload(text, start, end, tabId) {
  const s = Math.max(0, Math.min(start, text.length));
  const e = Math.max(s, Math.min(end, text.length));
  if (s === e) return { cursorPos: s, ctxBefore: '', ctxAfter: '', tabId };
  return {
    start: s, end: e, selText: text.slice(s, e),
    ctxBefore: text.slice(Math.max(0, s - CONTEXT_CHARS), s),
    ctxAfter: text.slice(e, e + CONTEXT_CHARS),
    tabId,
  };
}

/** ✨, Ctrl+J and the editor's menu with a usable configuration: opens or re-targets a panel. */
export async function openAiEntryPoint(range) {
  if (state.winLabel.startsWith('ai-panel-') || !editor) return;
  if (state.curViewMode === 'preview') {
    toast(t('aiPreviewOnly'));
    return;
  }
  if (!hasCfg()) {
    toast(t('aiNotConfigured'));
    openSettings();
    return;
  }
  let start = editor.selectionStart;
  let end = editor.selectionEnd;
  if (range && Number.isInteger(range.start) && Number.isInteger(range.end) && range.end > range.start) {
    ({ start, end } = range);
  }
  const text = editor.value;
  const payload = buildPayload(text, start, end, activeTab()?.id ?? null);
  const len = text.length;
  cm?.dispatch({ effects: setAiSel.of({ start: Math.min(start, len), end: Math.min(end, len) }) });
  if (!hasBridge) {
    openPop(payload);
    return;
  }
  try {
    await invoke('open_ai_panel', { payload: JSON.stringify(payload), dark: document.documentElement.classList.contains('dark') });
  } catch (e) {
    toast(t('aiErrPrefix') + String(e?.message ?? e));
  }
}

// ---- in a panel ----

/** A payload text read into a target, or null when it is not a JSON object. */
export function readPayload(json) {
  let p;
  try {
    p = JSON.parse(json);
  } catch {
    return null;
  }
  if (!p || typeof p !== 'object' || Array.isArray(p)) return null;
  const str = (v) => (typeof v === 'string' ? v : '');
  const whole = (v) => Number.isInteger(v) && v >= 0;
  const tabId = Number.isInteger(p.tabId) ? p.tabId : null;
  if (whole(p.start) && whole(p.end) && p.start < p.end) {
    return { selRange: { start: p.start, end: p.end }, cursorPos: 0, origSelText: str(p.selText),
      ctxBefore: str(p.ctxBefore), ctxAfter: str(p.ctxAfter), tabId };
  }
  return { selRange: null, cursorPos: whole(p.cursorPos) ? p.cursorPos : 0, origSelText: '', ctxBefore: '', ctxAfter: '', tabId };
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

/** Builds the pop-over's markup into #ai-pop. */
export function buildPop() {
  const pop = $('ai-pop');
  if (!pop || $('ai-edit-zone')) return pop;
  pop.innerHTML = `
    <div id="ai-edit-zone" class="ai-zone">
      <div class="ai-zone-label">
        <span id="ai-active-name" class="ai-active-name"></span>
        <span class="ai-zone-actions">
          <button class="btn icon" id="ai-edit-undo">↶</button>
          <button class="btn icon" id="ai-edit-redo">↷</button>
          <button class="btn" id="ai-edit-view"></button>
          <button class="btn primary" id="ai-apply"></button>
          <button class="btn" id="ai-insert"></button>
          <button class="btn icon" id="ai-pop-close">×</button>
        </span>
      </div>
      <div id="ai-edit-body" class="ai-edit-body"></div>
    </div>
    <div class="ai-dialog">
      <div id="ai-chat" class="ai-chat"></div>
      <div id="ai-status" class="ai-status"></div>
      <div class="ai-input-row">
        <textarea id="ai-input" rows="1"></textarea>
        <button class="btn primary" id="ai-send"></button>
      </div>
    </div>`;
  $('ai-edit-undo').addEventListener('click', () => stepEdit(-1));
  $('ai-edit-redo').addEventListener('click', () => stepEdit(1));
  $('ai-edit-view').addEventListener('click', () => {
    ai.editViewMode = ai.editViewMode === 'render' ? 'diff' : 'render';
    renderEditZone();
  });
  $('ai-apply').addEventListener('click', () => { applyEdit('apply'); });
  $('ai-insert').addEventListener('click', () => { applyEdit('insert'); });
  $('ai-pop-close').addEventListener('click', closePop);
  $('ai-send').addEventListener('click', send);
  $('ai-input').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      send();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closePop();
    }
  });
  $('ai-input').addEventListener('input', () => {
    layoutInput();
    scheduleFit();
  });
  bindLabelDrag($('ai-edit-zone').querySelector('.ai-zone-label'));
  bindDialogFocus(pop.querySelector('.ai-dialog'));
  guardAnswerLinks(pop);
  labelPop();
  return pop;
}

/** The pop-over's texts in the current language. */
export function labelPop() {
  if (!$('ai-send')) return;
  $('ai-edit-undo').title = t('aiEditUndo');
  $('ai-edit-redo').title = t('aiEditRedo');
  $('ai-apply').textContent = t('aiApply');
  $('ai-insert').textContent = t('aiInsert');
  $('ai-send').textContent = t('aiSend');
  $('ai-input').placeholder = t('aiPh');
  $('ai-edit-view').textContent = ai.editViewMode === 'render' ? t('aiViewSrc') : t('aiViewRender');
}

const isPanel = () => state.winLabel.startsWith('ai-panel-');

// A press in the dialog away from the input and Send puts the caret at the
// end of the input.
function bindDialogFocus(dialog) {
  dialog?.addEventListener('mousedown', (e) => {
    if (e.target.closest('#ai-input, #ai-send, .ai-to-edit')) return;
    e.preventDefault();
    const input = $('ai-input');
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  });
}

// The label row moves the panel window, or the pop-over inside the editor window.
function bindLabelDrag(row) {
  row?.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target.closest('button')) return;
    e.preventDefault();
    if (isPanel()) {
      Promise.resolve(T?.startDragging?.()).catch(() => {});
      return;
    }
    const pop = $('ai-pop');
    const box = pop.getBoundingClientRect();
    const dx = e.clientX - box.left;
    const dy = e.clientY - box.top;
    const move = (ev) => {
      const left = Math.min(Math.max(0, ev.clientX - dx), Math.max(0, window.innerWidth - 40));
      const top = Math.min(Math.max(0, ev.clientY - dy), Math.max(0, window.innerHeight - 40));
      pop.style.left = `${left}px`;
      pop.style.top = `${top}px`;
    };
    const up = () => {
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', up, true);
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', up, true);
  });
}

function setStatus(text) {
  const s = $('ai-status');
  if (!s) return;
  s.textContent = text;
  s.hidden = !text;
}

function showSend(on) {
  const b = $('ai-send');
  if (b) b.hidden = !on;
}

// The answer's text as it streams, put in at most once per frame: a long
// answer comes in many pieces.
let bubblePending = false;
function scheduleBubble() {
  if (bubblePending) return;
  bubblePending = true;
  requestAnimationFrame(() => {
    bubblePending = false;
    if (ai.routeMode !== 'chat' || !ai.curBubble) return;
    ai.curBubble.textContent = ai.acc;
    requestFitFrame();
  });
}

let redrawPending = false;

/** Redraws the edit zone at most once per frame: a streamed edit sends many pieces. */
export function scheduleEditZone() {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(() => {
    redrawPending = false;
    renderEditZone();
  });
}

/** Draws the edit zone: the diff of the passage and the edit text, or the edit text alone. */
export function renderEditZone() {
  const zone = $('ai-edit-zone');
  const body = $('ai-edit-body');
  if (!zone || !body) return;
  const hasEdit = !!ai.selRange || !!ai.editText || ai.cursorMode;
  zone.classList.toggle('has-edit', hasEdit);
  ai.editBodyGen = (ai.editBodyGen ?? 0) + 1;
  if (hasEdit && ai.editViewMode === 'render') {
    const gen = ai.editBodyGen;
    renderMdInto(body, ai.editText ?? '', () => gen === ai.editBodyGen).then((put) => {
      if (put) layoutEditBody();
    });
  } else {
    body.classList.remove('ai-md');
    if (ai.selRange && ai.origSelText) body.innerHTML = aiDiff(ai.origSelText, ai.editText);
    else body.textContent = ai.editText ?? '';
  }
  $('ai-edit-view').textContent = ai.editViewMode === 'render' ? t('aiViewSrc') : t('aiViewRender');
  $('ai-apply').hidden = !ai.selRange;
  $('ai-insert').hidden = !!ai.selRange;
  $('ai-insert').disabled = !ai.editText;
  $('ai-apply').disabled = !ai.editText;
  $('ai-edit-undo').disabled = !ai.editHistory?.length;
  $('ai-edit-redo').disabled = !ai.editFuture?.length;
  $('ai-active-name').textContent = currentApiLabel();
  layoutEditBody();
}

function addMessage(kind, text) {
  const chat = $('ai-chat');
  const m = el('div', `ai-msg ai-msg-${kind}`);
  if (kind === 'user') m.appendChild(el('b', '', '我：'));
  if (kind === 'ai') m.appendChild(el('b', 'ai-who', 'AI：'));
  const body = el('span', 'ai-msg-text', text);
  m.appendChild(body);
  chat?.appendChild(m);
  if (chat) chat.scrollTop = chat.scrollHeight;
  return body;
}

/** Starts a conversation from a payload text (a panel's start or "ai-panel-payload"). */
export function applyAiPanelData(json) {
  const target = readPayload(json);
  if (!target) return false;
  // The turn left behind would stream on unseen.
  cancelCurrentJob();
  resetConversation(target);
  showConversation();
  return true;
}

// A new conversation on screen: empty input and chat, its edit zone, Send.
function showConversation() {
  buildPop();
  resetManualHeight();
  $('ai-input').value = '';
  $('ai-chat').textContent = '';
  renderEditZone();
  showSend(true);
  setStatus('');
  layoutInput();
  $('ai-input').focus();
  scheduleFit();
}

function cancelCurrentJob() {
  if (ai.job && !ai.testing) invoke('ai_cancel', { jobId: ai.job }).catch(() => {});
}

/** Sends the instruction in the input as a new turn. */
export async function send() {
  const input = $('ai-input');
  const instruction = input.value.trim();
  if (!instruction) return;
  cancelCurrentJob();
  input.value = '';
  layoutInput();
  ai.curInstruction = instruction;
  addMessage('user', instruction);
  scheduleFit();
  ai.acc = '';
  ai.routeMode = 'unknown';
  ai.curBubble = null;
  const job = nextJobId('ai-');
  ai.job = job;
  showSend(false);
  setStatus(t('aiThinking'));
  const c = cfg();
  const ctx = turnContext();
  try {
    await invoke('ai_rewrite', {
      jobId: job, provider: c.provider, endpoint: c.endpoint, presetId: c.presetId ?? null,
      model: c.model, temperature: c.temp, selected: ai.editText ?? '', instruction,
      contextBefore: ctx.before, contextAfter: ctx.after,
      history: ai.messages.slice(),
    });
  } catch (e) {
    if (ai.job !== job) return;
    ai.job = null;
    ai.curInstruction = '';
    setStatus(t('aiErrPrefix') + String(e?.message ?? e));
    showSend(true);
  }
}

// The context of a turn: a panel's came with its payload; inside the editor
// window it is read around the passage now.
function turnContext() {
  if (!ai.selRange) return { before: '', after: '' };
  if (isPanel() || !editor) return { before: ai.ctxBefore ?? '', after: ai.ctxAfter ?? '' };
  const range = currentRange() ?? ai.selRange;
  const text = editor.value;
  return {
    before: text.slice(Math.max(0, range.start - CONTEXT_CHARS), range.start),
    after: text.slice(range.end, range.end + CONTEXT_CHARS),
  };
}

function onToken() {
  if (ai.routeMode === 'unknown') {
    const route = routeOf(ai.acc);
    if (route === 'unknown') return;
    ai.routeMode = route;
    if (route === 'edit') {
      ai.editHistory.push(ai.editText);
      ai.editFuture = [];
    }
  }
  if (ai.routeMode === 'edit') {
    ai.editText = editTextOf(ai.acc);
    scheduleEditZone();
    setStatus(t('aiThinking'));
  } else {
    if (!ai.curBubble) ai.curBubble = addMessage('ai', '');
    scheduleBubble();
    setStatus('');
  }
}

function endTurn() {
  // The pieces that came since the last frame stay shown.
  if (ai.routeMode === 'chat' && ai.curBubble && !ai.curBubble.classList.contains('ai-md')) ai.curBubble.textContent = ai.acc;
  ai.job = null;
  ai.curInstruction = '';
  ai.curBubble = null;
  showSend(true);
}

function onDone(message) {
  if (ai.curInstruction) {
    ai.messages.push({ role: 'user', content: ai.curInstruction }, { role: 'assistant', content: ai.acc });
  }
  // A reply that never left "unknown" ("E", "EDIT") is shown as an answer.
  if (ai.routeMode === 'unknown' && ai.acc.trim()) {
    ai.routeMode = 'chat';
    ai.curBubble = addMessage('ai', ai.acc);
  }
  if (!ai.acc.trim()) {
    addMessage('note', t('aiEmptyResult'));
  } else if (ai.routeMode === 'edit') {
    renderEditZone();
    // A cut-off reply says so; the edit stays for the user to judge.
    addMessage('note', message ? t('aiErrPrefix') + message : t('aiEditedNote'));
  } else {
    const answer = ai.acc;
    const bubble = ai.curBubble?.parentElement;
    if (ai.curBubble) renderMdInto(ai.curBubble, answer).then(() => scheduleFit());
    if (message) addMessage('note', t('aiErrPrefix') + message);
    if (bubble) {
      const btn = el('button', 'btn ai-to-edit', t('aiToEdit'));
      btn.addEventListener('click', () => useAsEdit(answer));
      bubble.appendChild(btn);
    }
  }
  endTurn();
  setStatus('');
  scheduleFit();
}

function onCancelled() {
  endTurn();
  setStatus(t('aiCancelled'));
}

function onError(message) {
  endTurn();
  setStatus(t('aiErrPrefix') + message);
}

/** The use-as-edit button of an answer. */
export function useAsEdit(text) {
  ai.editHistory.push(ai.editText);
  ai.editFuture = [];
  ai.editText = text;
  renderEditZone();
  toast(t('aiMovedToEdit'));
}

/** Steps back (-1) or forward (1) through the edit states. */
export function stepEdit(dir) {
  const from = dir < 0 ? ai.editHistory : ai.editFuture;
  const to = dir < 0 ? ai.editFuture : ai.editHistory;
  if (!from?.length) return;
  to.push(ai.editText);
  ai.editText = from.pop();
  renderEditZone();
}

/**
 * Apply or Insert: a panel sends the edit to the window that opened it; the
 * pop-over inside the editor window applies it there, at the target as the
 * editor's changes since have moved it.
 */
export async function applyEdit(kind) {
  if (!ai.editText) return false;
  if (kind === 'apply' && !ai.selRange) return false;
  const here = !isPanel();
  const range = (here && currentRange()) || ai.selRange || { start: ai.cursorPos, end: ai.cursorPos };
  const req = kind === 'apply'
    ? { kind, start: range.start, end: range.end, newText: ai.editText, passage: ai.origSelText, tabId: ai.tabId }
    : { kind, pos: here ? range.start : ai.cursorPos, text: ai.editText, tabId: ai.tabId };
  if (here) {
    if (!applyEditRequest(JSON.stringify(req))) return false;
    closePop();
    return true;
  }
  let ok = false;
  try {
    ok = (await invoke('apply_ai_edit', { payload: JSON.stringify(req) })) === true;
  } catch {
    ok = false;
  }
  if (!ok) return false;
  toast(t('aiApplied'));
  ai.editHistory = [];
  ai.editFuture = [];
  ai.editText = '';
  if (kind === 'apply') {
    ai.origSelText = '';
    ai.selRange = null;
  }
  renderEditZone();
  setStatus('');
  return true;
}

/** Closes the conversation: cancels its job (not a connection test's) and closes the panel. */
export function closePop() {
  cancelCurrentJob();
  Object.assign(ai, { job: null, acc: '', selRange: null, curInstruction: '', curBubble: null, routeMode: 'unknown' });
  if (state.winLabel.startsWith('ai-panel-')) {
    Promise.resolve(T?.close?.()).catch(() => {});
    return;
  }
  callHook('renderEditorHighlight');
  cm?.dispatch({ effects: setAiSel.of(null) });
  if (editor) editor.setSelectionRange(editor.selectionEnd, editor.selectionEnd);
  $('ai-pop')?.setAttribute('hidden', '');
}

/** Whether the pop-over is shown inside this editor window. */
export function popShown() {
  const pop = $('ai-pop');
  return !!pop && !pop.hidden && !isPanel();
}

// The target as the editor's changes have moved it (the AI-target mark
// follows them), or null without one.
function currentRange() {
  const sel = cm?.state.field(aiSelField, false);
  return sel && Number.isFinite(sel.start) && Number.isFinite(sel.end) ? sel : null;
}

/** Opens the pop-over inside the editor window (no bridge) on a payload's target. */
export function openPop(payload) {
  const target = readPayload(JSON.stringify(payload));
  const pop = buildPop();
  if (!target || !pop) return;
  cancelCurrentJob();
  resetConversation(target);
  // Out of the editor area, whose key and mouse handlers are the editor's.
  if (pop.parentElement !== document.body) document.body.appendChild(pop);
  pop.removeAttribute('hidden');
  showConversation();
  placePop();
}

/**
 * Where the pop-over goes for a target rectangle: under it when it fits,
 * else above it, else at the bottom; kept 8 px inside the viewport.
 */
export function placeBox(rect, w, h, vw, vh) {
  h = Math.min(h, vh - 16);
  const left = Math.max(8, Math.min(rect.left, vw - w - 8));
  let top = rect.bottom + 6;
  if (top + h > vh) {
    top = rect.top - 6 - h;
    if (top < 0) top = Math.max(8, vh - h - 8);
  }
  top = Math.max(8, Math.min(top, vh - h - 8));
  return { left, top };
}

// The screen rectangle of the target: a 2 px caret for an empty one, the
// bounding box of both ends for a range.
function targetRect() {
  const range = currentRange();
  if (!cm || !range) return null;
  const len = cm.state.doc.length;
  const at = (n) => {
    try {
      return cm.coordsAtPos(Math.max(0, Math.min(n, len)));
    } catch {
      return null; // not laid out
    }
  };
  const a = at(range.start);
  if (!a) return null;
  if (range.start === range.end) return { left: a.left, right: a.left + 2, top: a.top, bottom: a.bottom };
  const b = at(range.end);
  if (!b) return a;
  return { left: Math.min(a.left, b.left), right: Math.max(a.right, b.right), top: Math.min(a.top, b.top), bottom: Math.max(a.bottom, b.bottom) };
}

/** Places the pop-over by its target; without a rectangle it stays. */
export function placePop() {
  const pop = $('ai-pop');
  const rect = targetRect();
  if (!pop || !rect) return;
  const { left, top } = placeBox(rect, pop.offsetWidth || 360, pop.offsetHeight || 160, window.innerWidth, window.innerHeight);
  pop.style.left = `${left}px`;
  pop.style.top = `${top}px`;
}

/** The start of an AI panel's page: the pop-over fills the window and takes its payload. */
export async function startPanel() {
  document.documentElement.classList.add('ai-panel-win');
  const pop = buildPop();
  if (!pop) return;
  document.body.appendChild(pop);
  bindPanelSizing(pop);
  pop.removeAttribute('hidden');
  T.listen('ai-panel-payload', (ev) => applyAiPanelData(ev?.payload));
  let payload = null;
  try {
    payload = await invoke('take_ai_panel_content');
  } catch { /* starts empty */ }
  if (typeof payload !== 'string' || !applyAiPanelData(payload)) {
    resetConversation({ selRange: null, cursorPos: 0, origSelText: '', ctxBefore: '', ctxAfter: '', tabId: null });
    showConversation();
  }
  initialFit();
  invoke('ai_panel_loaded').catch(() => {});
}

/** Connects the conversation to the job events. */
export function initConversation() {
  setTurnHandlers({ token: onToken, done: onDone, cancelled: onCancelled, error: onError });
}

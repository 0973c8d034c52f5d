// Starts the AI module in this window: the settings dialog, the job events,
// the entry points (✨, Ctrl+J, the menu's settings item) and, in windows
// that keep documents, the move of old clear-text keys.
import { T, hasBridge } from '../shell/bridge.js';
import { $, toast } from '../shell/helpers.js';
import { callHook, hooks, state } from '../shell/state.js';
import { t } from '../i18n/i18n.js';
import { listenJobEvents } from './events.js';
import { applyEditRequest, onPanelClosed } from './edits.js';
import { closePop, initConversation, labelPop, openAiEntryPoint, popShown, startPanel } from './conversation.js';
import { initEditorMenu, onPanelContextMenu } from './menus.js';
import { hasCfg, initSettingsDialog, moveKeys, openSettings } from './settings.js';

/** ✨, Ctrl+J and the editor's menu: the assistant, or the settings when it cannot run. */
export function startAssistant(range) {
  if (!hasCfg()) {
    toast(t('aiNotConfigured'));
    openSettings();
    return;
  }
  callHook('openAiEntryPoint', range);
}

/** Ctrl+J or Cmd+J (the physical key, so any layout). */
export function isAssistantKey(ev) {
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || ev.shiftKey) return false;
  return ev.key === 'j' || ev.key === 'J' || ev.code === 'KeyJ';
}

function onKey(ev) {
  if (ev.key === 'Escape' && popShown()) {
    ev.preventDefault();
    closePop();
    return;
  }
  if (!isAssistantKey(ev)) return;
  ev.preventDefault();
  startAssistant();
}

/** Whether this window keeps documents (neither an AI panel nor a viewer). */
export function keepsDocuments(label = state.winLabel) {
  return !label.startsWith('ai-panel-') && !label.startsWith('mermaid-');
}

export function initAi() {
  initSettingsDialog();
  initConversation();
  hooks.openAiEntryPoint = openAiEntryPoint;
  hooks.labelAiPop = labelPop;
  for (const btn of document.querySelectorAll('[data-act="ai-rewrite"]')) {
    btn.addEventListener('click', () => startAssistant());
  }
  $('editor-area')?.addEventListener('keydown', onKey);
  if (!state.winLabel.startsWith('ai-panel-')) initEditorMenu((range) => startAssistant(range));
  if (!T || typeof T.listen !== 'function') return;
  listenJobEvents(T);
  T.listen('menu-action', (ev) => {
    if (ev?.payload === 'ai-settings') openSettings();
  });
  if (state.winLabel.startsWith('ai-panel-')) {
    $('ai-pop')?.addEventListener('contextmenu', onPanelContextMenu);
    startPanel().catch((e) => console.error('AI panel start failed:', e));
    return;
  }
  if (!keepsDocuments()) return;
  // Edits and close notices of the AI panels this window opened.
  T.listen('apply-ai-edit', (ev) => applyEditRequest(ev?.payload));
  T.listen('ai-panel-closed', () => onPanelClosed());
  if (hasBridge) moveKeys().catch((e) => console.warn('key move failed:', e));
}

// The two small AI menus: the editor's context menu (#ai-ctx) that opens the
// assistant on the selection, and an AI panel's menu that marks it as the
// panel that gets the next passage.
import { invoke } from '../shell/bridge.js';
import { $ } from '../shell/helpers.js';
import { state } from '../shell/state.js';
import { editor } from '../editor/editor.js';
import { t } from '../i18n/i18n.js';

// The selection when the menu opened: the right click may collapse it.
let pendingRange = null;

function hideCtx() {
  $('ai-ctx')?.setAttribute('hidden', '');
}

/** Shows #ai-ctx at the pointer when there is a selection; else the default menu opens. */
export function onEditorContextMenu(ev) {
  if (!editor) return;
  const start = editor.selectionStart;
  const end = editor.selectionEnd;
  if (end <= start) return;
  ev.preventDefault();
  pendingRange = { start, end };
  const menu = $('ai-ctx');
  if (!menu) return;
  if (!$('ai-ctx-item')) {
    const item = document.createElement('div');
    item.id = 'ai-ctx-item';
    item.className = 'ai-ctx-item';
    menu.appendChild(item);
  }
  $('ai-ctx-item').textContent = t('aiRewrite');
  menu.style.left = `${ev.clientX}px`;
  menu.style.top = `${ev.clientY}px`;
  menu.removeAttribute('hidden');
}

/** Binds the editor's context menu; `start` opens the assistant on a range. */
export function initEditorMenu(start) {
  const area = $('editor-area');
  const menu = $('ai-ctx');
  if (!area || !menu) return;
  area.addEventListener('contextmenu', onEditorContextMenu);
  menu.addEventListener('mousedown', (e) => {
    if (e.target.closest?.('#ai-ctx-item')) {
      e.preventDefault();
      hideCtx();
      const range = pendingRange;
      pendingRange = null;
      start(range);
    }
  });
  document.addEventListener('mousedown', (e) => {
    if (!menu.contains(e.target)) hideCtx();
  }, true);
  area.addEventListener('scroll', hideCtx, true);
  window.addEventListener('blur', hideCtx);
}

export const MARK_TEXT = '设为主AI窗口';
export const MARKED_TEXT = '✓ 主AI窗口（点击取消）';

/** An AI panel's own menu: mark or unmark it as the main panel. */
export function onPanelContextMenu(ev) {
  ev.preventDefault();
  document.querySelector('.ai-panel-menu')?.remove();
  const menu = document.createElement('div');
  menu.className = 'ai-panel-menu';
  const item = document.createElement('div');
  item.className = 'ai-panel-menu-item';
  item.textContent = MARK_TEXT;
  menu.appendChild(item);
  menu.style.left = `${ev.clientX}px`;
  menu.style.top = `${ev.clientY}px`;
  document.body.appendChild(menu);
  let marked = false;
  const label = state.winLabel;
  invoke('is_ai_panel_main', { label }).then((on) => {
    marked = on === true;
    if (marked) item.textContent = MARKED_TEXT;
  }).catch(() => {});
  item.addEventListener('click', () => {
    menu.remove();
    invoke('set_ai_panel_main', { label, isMain: !marked }).catch(() => {});
  });
  const outside = (e) => {
    if (menu.contains(e.target)) return;
    menu.remove();
    document.removeEventListener('mousedown', outside, true);
  };
  document.addEventListener('mousedown', outside, true);
}

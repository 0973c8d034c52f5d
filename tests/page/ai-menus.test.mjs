// The AI menus in the real page skeleton with the real editor (jsdom): the
// editor's context menu keeps the selection for the assistant; a panel's own
// menu marks or unmarks it.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, fakeBridge, freshPage, setText } from './lib/editor-page.mjs';
import { initEditorMenu, MARK_TEXT, MARKED_TEXT, onPanelContextMenu } from '../../src/app/ai/menus.js';

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the editor context menu', () => {
  let ed;
  let opened;
  beforeEach(() => {
    ({ ed } = freshPage());
    opened = [];
    initEditorMenu((range) => opened.push(range));
  });
  afterEach(() => endPage({ reset() {} }));

  const rightClick = () => {
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    document.getElementById('editor-area').dispatchEvent(ev);
    return ev;
  };

  test('with a selection: the menu, and its item opens the assistant on that selection', () => {
    setText('Hello world', 6, 11);
    const ev = rightClick();
    assert.equal(ev.defaultPrevented, true);
    const menu = document.getElementById('ai-ctx');
    assert.equal(menu.hidden, false);
    assert.equal(document.getElementById('ai-ctx-item').textContent, 'AI 辅助');
    // The click that follows may collapse the selection; the captured one is used.
    ed.setSelectionRange(0, 0);
    document.getElementById('ai-ctx-item').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    assert.deepEqual(opened, [{ start: 6, end: 11 }]);
    assert.equal(menu.hidden, true);
  });

  test('without a selection the default menu opens; a press elsewhere hides ours', () => {
    setText('Hello', 2, 2);
    assert.equal(rightClick().defaultPrevented, false);
    assert.equal(document.getElementById('ai-ctx').hidden, true);
    setText('Hello', 0, 5);
    rightClick();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    assert.equal(document.getElementById('ai-ctx').hidden, true);
    assert.deepEqual(opened, []);
  });
});

describe('a panel menu', () => {
  afterEach(() => endPage({ reset() {} }));
  for (const marked of [false, true]) {
    test(`marked ${marked}: the item reads so and toggles`, async () => {
      const bridge = fakeBridge('ai-panel-3');
      bridge.invoke = (cmd, args) => {
        bridge.calls.push([cmd, args]);
        return Promise.resolve(cmd === 'is_ai_panel_main' ? marked : null);
      };
      const { state } = freshPage({ bridge });
      state.winLabel = 'ai-panel-3';
      onPanelContextMenu(new MouseEvent('contextmenu', { cancelable: true }));
      await flush();
      const item = document.querySelector('.ai-panel-menu-item');
      assert.equal(item.textContent, marked ? MARKED_TEXT : MARK_TEXT);
      item.click();
      assert.equal(document.querySelector('.ai-panel-menu'), null);
      assert.deepEqual(bridge.calls.at(-1), ['set_ai_panel_main', { label: 'ai-panel-3', isMain: !marked }]);
    });
  }
});

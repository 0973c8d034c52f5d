import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, freshPage, press, setText, type } from './lib/editor-page.mjs';
import * as nav from '../../src/app/editor/nav.js';
import { initEditing } from '../../src/app/editor/commands.js';
import { initActions } from '../../src/app/window/actions.js';
import { hooks } from '../../src/app/shell/state.js';

let page;
let ed;
let state;
let switches;

// Switching as the tab logic does: keep the old tab's editor state, load the
// new one, record a navigation point.
function switchTab(id) {
  if (state.activeId === id) return;
  const old = state.tabs.find((t) => t.id === state.activeId);
  if (old) Object.assign(old, { content: ed.value, selStart: ed.selectionStart, scrollTop: ed.scrollTop });
  const tab = state.tabs.find((t) => t.id === id);
  state.activeId = id;
  switches.push(id);
  setText(tab.content, tab.selStart, tab.selStart);
  ed.scrollTop = tab.scrollTop;
  nav.navPush();
}

function closeTab(id) {
  state.tabs = state.tabs.filter((t) => t.id !== id);
  if (state.activeId === id) {
    state.activeId = state.tabs[0]?.id ?? null;
    const tab = state.tabs[0];
    if (tab) setText(tab.content, tab.selStart, tab.selStart);
  }
  nav.navPrune();
}

const line = (n) => Array.from({ length: n }, (_, i) => `line ${i}`).join('\n');

beforeEach(() => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const tabs = [
    { id: 1, name: 'a.md', path: '/a.md', content: line(50), selStart: 0, scrollTop: 0 },
    { id: 2, name: 'b.md', path: '/b.md', content: line(80), selStart: 0, scrollTop: 0 },
    { id: 3, name: 'c.md', path: '/c.md', content: 'short', selStart: 0, scrollTop: 0 },
  ];
  switches = [];
  page = freshPage({ tabs, activeId: 1, hooks: { switchTab } });
  ({ ed, state } = page);
  setText(tabs[0].content);
  initEditing();
  initActions();
});
afterEach(() => endPage(mock.timers));

const altLeft = () => press(page.doc.body, { key: 'ArrowLeft', code: 'ArrowLeft', altKey: true });
const altRight = () => press(page.doc.body, { key: 'ArrowRight', code: 'ArrowRight', altKey: true });

describe('recording', () => {
  const near = [
    { name: 'same place', d: [0, 0], recorded: false },
    { name: '2 characters and 4 pixels away', d: [2, 4], recorded: false },
    { name: '2 characters back', d: [-2, -4], recorded: false },
    { name: '3 characters away', d: [3, 0], recorded: true },
    { name: '5 pixels scrolled', d: [0, 5], recorded: true },
  ];
  for (const c of near) {
    test(`a second point ${c.name} ${c.recorded ? 'is' : 'is not'} recorded`, () => {
      ed.setSelectionRange(20, 20);
      ed.scrollTop = 100;
      nav.navPush();
      ed.setSelectionRange(20 + c.d[0], 20 + c.d[0]);
      ed.scrollTop = 100 + c.d[1];
      nav.navPush();
      assert.equal(nav.navStack.length, c.recorded ? 2 : 1);
    });
  }

  test('the same offset in another tab is another point', () => {
    nav.navPush();
    switchTab(2);
    assert.deepEqual(nav.navStack.map((p) => p.tabId), [1, 2]);
  });

  test('two clicks close together record one point; a click on another line a second', () => {
    ed.setSelectionRange(10, 10);
    ed.click();
    mock.timers.tick(100);
    ed.setSelectionRange(11, 11);
    ed.click();
    mock.timers.tick(400);
    assert.equal(nav.navStack.length, 1);
    ed.setSelectionRange(200, 200);
    ed.click();
    mock.timers.tick(400);
    assert.equal(nav.navStack.length, 2);
  });

  test('typing along one line records one point', () => {
    ed.setSelectionRange(7, 7);
    for (let i = 0; i < 10; i++) {
      type('x');
      ed.dispatchEvent(new page.win.KeyboardEvent('keyup', { key: 'x' }));
      mock.timers.tick(400);
    }
    assert.equal(nav.navStack.length, 1);
  });

  test('a new point drops the forward points; the list keeps the newest 500', () => {
    for (let i = 0; i < 3; i++) {
      ed.setSelectionRange(i * 10, i * 10);
      nav.navPush();
    }
    nav.navBack();
    nav.navBack();
    ed.setSelectionRange(100, 100);
    nav.navPush();
    assert.deepEqual(nav.navStack.map((p) => p.offset), [0, 100]);
    for (let i = 0; i < 600; i++) {
      ed.setSelectionRange(i % 2 ? 0 : 50, i % 2 ? 0 : 50);
      nav.navPush();
    }
    assert.equal(nav.navStack.length, 500);
    assert.equal(nav.navIdx, 499);
  });

  test('nothing is recorded without an active tab', () => {
    state.activeId = null;
    nav.navPush();
    assert.equal(nav.navStack.length, 0);
  });
});

describe('moving', () => {
  test('Alt+Left after switching from A to B returns to A at its offset and scroll; Alt+Right goes back to B', () => {
    ed.setSelectionRange(42, 42);
    ed.scrollTop = 120;
    nav.navPush();
    switchTab(2);
    ed.setSelectionRange(300, 300);
    const ev = altLeft();
    assert.ok(ev.defaultPrevented);
    assert.equal(state.activeId, 1);
    assert.equal(ed.selectionStart, 42);
    assert.equal(ed.scrollTop, 120);
    altRight();
    assert.equal(state.activeId, 2);
    assert.equal(nav.navStack.length, 2, 'moving records no points of its own');
  });

  test('nothing happens at either end, or with Shift, Ctrl or Meta', () => {
    nav.navPush();
    switchTab(2);
    for (const mods of [{ shiftKey: true }, { ctrlKey: true }, { metaKey: true }]) {
      const ev = press(page.doc.body, { key: 'ArrowLeft', altKey: true, ...mods });
      assert.equal(ev.defaultPrevented, false);
    }
    assert.equal(state.activeId, 2);
    altRight();
    assert.equal(nav.navIdx, 1);
    altLeft();
    altLeft();
    altLeft();
    assert.equal(nav.navIdx, 0);
    assert.deepEqual(switches, [2, 1]);
  });

  test('a closed tab is never revived, whether or not it was pruned', () => {
    nav.navPush();
    switchTab(2);
    switchTab(3);
    closeTab(2);
    assert.deepEqual(nav.navStack.map((p) => p.tabId), [1, 3]);
    // Tab 3 goes away without a prune: reaching its point drops it.
    state.tabs = state.tabs.filter((t) => t.id !== 3);
    state.activeId = 1;
    nav.navGo(1);
    assert.deepEqual(nav.navStack.map((p) => p.tabId), [1]);
    for (let i = 0; i < 5; i++) { altLeft(); altRight(); }
    assert.ok(!switches.slice(2).includes(2) && !switches.slice(2).includes(3));
  });

  test('a point past a shortened text puts the cursor at the end without throwing', () => {
    ed.setSelectionRange(300, 300);
    nav.navPush();
    switchTab(3);
    state.tabs[0].content = 'now short';
    altLeft();
    assert.equal(state.activeId, 1);
    assert.equal(ed.selectionStart, 'now short'.length);
    assert.equal(nav.navSuppress, false);
  });

  test('a failing switch still clears the suppression flag', () => {
    nav.navPush();
    switchTab(2);
    Object.assign(hooks, { switchTab: () => { throw new Error('boom'); } });
    const err = console.error;
    console.error = () => {};
    try {
      altLeft();
    } finally {
      console.error = err;
    }
    assert.equal(nav.navSuppress, false);
    assert.equal(nav.navIdx, 0);
  });
});

describe('pruning', () => {
  const cases = [
    { name: 'nothing dropped leaves the index', tabs: [1, 2, 1, 2], idx: 1, close: [3], stack: [1, 2, 1, 2], after: 1 },
    { name: 'an index past the end becomes the last point', tabs: [1, 2, 1, 2], idx: 3, close: [2], stack: [1, 1], after: 1 },
    { name: 'an index inside stays', tabs: [1, 2, 1, 3], idx: 1, close: [2], stack: [1, 1, 3], after: 1 },
    { name: 'an emptied list has index -1', tabs: [2, 2], idx: 1, close: [2], stack: [], after: -1 },
  ];
  for (const c of cases) {
    test(c.name, () => {
      for (const [i, id] of c.tabs.entries()) {
        state.activeId = id;
        ed.setSelectionRange(i * 10, i * 10);
        nav.navPush();
      }
      nav.navGo(c.idx);
      state.tabs = state.tabs.filter((t) => !c.close.includes(t.id));
      nav.navPrune();
      assert.deepEqual(nav.navStack.map((p) => p.tabId), c.stack);
      assert.equal(nav.navIdx, c.after);
    });
  }
});

// The page's render entry points with the real editor, page state and view
// switch: typing schedules renders, the editor-only view skips them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import katex from 'katex';
import { freshPage, setText, type, press, recorder, endPage } from './lib/editor-page.mjs';
import { hooks, state } from '../../src/app/shell/state.js';
import { initEditing } from '../../src/app/editor/commands.js';
import { setViewMode } from '../../src/app/shell/view.js';
import { initRender, renderDelay, scheduleRender, render } from '../../src/app/render/pipeline.js';

globalThis.katex = katex;
const settle = () => new Promise((r) => setImmediate(r));

function page(tabs) {
  const rec = recorder();
  const p = freshPage({ tabs });
  initEditing();
  initRender();
  Object.assign(hooks, rec.hooks(['saveDraft', 'updateStats', 'markDirty']));
  return { ...p, rec, preview: p.doc.getElementById('preview') };
}

test('typing renders after the debounce, 120 ms or 450 ms past 60,000 characters, once per pause', async (t) => {
  assert.deepEqual([59999, 60000, 60001].map(renderDelay), [120, 120, 450]);
  for (const [len, delay] of [[10, 120], [60001, 450]]) {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const { preview, rec } = page([{ id: 1, name: 'a.md', type: 'md', dir: '' }]);
      const text = 'x'.repeat(len - 3) + ' $';
      setText(text, text.length);
      t.mock.timers.tick(delay);
      await settle();
      preview.replaceChildren();
      type('y');
      type('$');
      assert.ok(state.renderTimer != null);
      t.mock.timers.tick(delay - 1);
      await settle();
      assert.equal(preview.children.length, 0, 'nothing before the pause ends');
      t.mock.timers.tick(1);
      await settle();
      assert.equal(state.renderTimer, null);
      assert.equal(preview.querySelectorAll('.katex').length, 1, `rendered after ${delay} ms`);
      assert.ok(rec.calls.filter(([n]) => n === 'saveDraft').length >= 2, 'every change schedules the autosave');
    } finally {
      endPage(t.mock.timers);
    }
  }
});

test('a keystroke\'s pause counts from its key: the key\'s own handling does not lengthen it', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const { preview } = page([{ id: 1, name: 'a.md', type: 'md', dir: '' }]);
    setText('# a', 3);
    t.mock.timers.tick(120);
    await settle();
    const pressed = performance.now();
    press(document.querySelector('.cm-content'), { key: 'b' });
    // The key's handling takes a while before the text changes.
    for (const until = performance.now() + 12; performance.now() < until;);
    type('b');
    // A machine that stalled past the handling window waits the whole debounce.
    const stalled = performance.now() - pressed >= 50;
    t.mock.timers.tick(stalled ? 120 : 120 - 12);
    await settle();
    assert.equal(preview.querySelector('h1')?.textContent, 'ab', 'rendered 120 ms after the key');
  } finally {
    endPage(t.mock.timers);
  }
});

test('the editor-only view skips renders and the preview catches up when it shows again', async () => {
  const { preview, rec } = page([{ id: 1, name: 'a.md', type: 'md', dir: '' }]);
  setText('# one');
  await render();
  setViewMode('editor');
  setText('# two');
  await render();
  assert.equal(preview.querySelector('h1').textContent, 'one');
  assert.equal(hooks.previewDirty(), true);
  assert.ok(rec.calls.some(([n]) => n === 'updateStats'));
  await render(true);
  assert.equal(preview.querySelector('h1').textContent, 'two', 'a forced render builds anyway');
  setText('# three');
  await render();
  setViewMode('split');
  await settle();
  assert.equal(preview.querySelector('h1').textContent, 'three');
  assert.equal(hooks.previewDirty(), false);
});

test('the active tab decides: none renders nothing, an HTML tab is not Markdown', async () => {
  const { preview } = page([{ id: 1, name: 'a.html', type: 'html', dir: '' }, { id: 2, name: 'b.md', type: 'md', dir: '' }]);
  setText('# not a heading <b>bold</b>');
  await render();
  assert.equal(preview.querySelectorAll('h1').length, 0);
  assert.equal(preview.querySelector('b').textContent, 'bold');
  state.activeId = 2;
  await render();
  assert.equal(preview.querySelectorAll('h1').length, 1);
  state.activeId = null;
  preview.replaceChildren();
  await render();
  assert.equal(preview.children.length, 0);
  assert.equal(typeof scheduleRender, 'function');
});

test('loading a tab renders once, after a frame, whatever else asks for the same render', async () => {
  await new Promise((r) => setTimeout(r, 500)); // renders the tests above left pending
  const { preview, rec } = page([{ id: 1, name: 'a.md', type: 'md', dir: '', content: '# loaded $x$' }]);
  const { initTabs, loadTab } = await import('../../src/app/editor/tabs.js');
  initTabs();
  Object.assign(hooks, rec.hooks(['saveDraft', 'updateStats', 'markDirty']));
  let frames = 0;
  const raf = globalThis.requestAnimationFrame;
  let mountedAfterFrame = null;
  // Called once per mount.
  hooks.buildPreviewBlockY = () => { rec.calls.push(['mounted']); mountedAfterFrame ??= frames > 0; };
  // This page draws no frames: one every 16 ms here.
  globalThis.requestAnimationFrame = (fn) => setTimeout(() => { frames++; fn(performance.now()); }, 16);
  try {
    // What opening a file does: the load, its input event, the tab's and the
    // window's render requests, and the late formula check.
    loadTab(state.tabs[0]);
    hooks.renderAfterPaint();
    assert.equal(preview.children.length, 0, 'nothing before the editor has painted');
    await new Promise((r) => setTimeout(r, 300));
    hooks.renderIfFormulasLate();
    await new Promise((r) => setTimeout(r, 200));
  } finally {
    globalThis.requestAnimationFrame = raf;
  }
  assert.ok(preview.querySelector('h1 .katex'));
  assert.equal(rec.calls.filter(([n]) => n === 'mounted').length, 1, 'one mount');
  assert.equal(mountedAfterFrame, true);
  assert.equal(state.renderTimer, null, 'no debounced render left');
});

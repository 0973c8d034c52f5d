// The conversation in the real page skeleton (jsdom) with a bridge that
// records the commands and plays the job events: routing, edit steps, the
// history, jobs left behind, closing; and the pop-over inside the editor
// window when there is no bridge.
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { endPage, fakeBridge, freshPage, press, setText, type } from './lib/editor-page.mjs';
import { ai } from '../../src/app/ai/state.js';
import { listenJobEvents } from '../../src/app/ai/events.js';
import { closePop, initConversation, openAiEntryPoint, placeBox, startPanel, stepEdit, useAsEdit } from '../../src/app/ai/conversation.js';
import { initAi } from '../../src/app/ai/ai.js';
import { balanceMath } from '../../src/app/ai/answer.js';
import { initEditing } from '../../src/app/editor/commands.js';
import * as undo from '../../src/app/editor/undo.js';
import * as editorMod from '../../src/app/editor/editor.js';

const flush = () => new Promise((r) => setTimeout(r, 0));
const $ = (id) => document.getElementById(id);
const PAYLOAD = JSON.stringify({ start: 5, end: 16, selText: 'Hello world', ctxBefore: 'Say: ', ctxAfter: '!', tabId: 1 });

function configure() {
  localStorage.setItem('md-ai-presets', JSON.stringify([{ id: 'p1', name: 'Local', provider: 'openai', endpoint: 'http://127.0.0.1:9/v1', model: 'm', temp: 0.7, hasKey: true }]));
  localStorage.setItem('md-ai-active', 'p1');
  localStorage.setItem('md-ai-endpoint', 'http://127.0.0.1:9/v1');
  localStorage.setItem('md-ai-model', 'm');
}

// The edit zone redraws once per frame: frames run at once here, except the
// editor's measuring, which needs a layout that jsdom has not.
function immediateFrames() {
  const raf = (fn) => {
    if (!/measure/i.test(fn.toString().slice(0, 200))) fn(performance.now());
    return 1;
  };
  window.requestAnimationFrame = raf;
  globalThis.requestAnimationFrame = raf;
}

describe('a panel conversation', () => {
  let bridge;
  let replies;
  const calls = (name) => bridge.calls.filter(([c]) => c === name).map(([, a]) => a);
  const lastJob = () => calls('ai_rewrite').at(-1).jobId;
  const emit = (ev, payload) => bridge.emit(ev, payload);
  const send = (text) => {
    $('ai-input').value = text;
    press($('ai-input'), { key: 'Enter' });
    return lastJob();
  };
  const play = (job, pieces, end = ['ai-done', {}]) => {
    for (const delta of pieces) emit('ai-token', { job_id: job, delta });
    if (end) emit(end[0], { job_id: job, ...end[1] });
  };
  const chat = () => [...$('ai-chat').children].map((m) => m.textContent);

  beforeEach(async () => {
    bridge = fakeBridge('ai-panel-2');
    replies = { take_ai_panel_content: PAYLOAD };
    const listeners = new Map();
    bridge.listen = (ev, fn) => {
      if (!listeners.has(ev)) listeners.set(ev, []);
      listeners.get(ev).push(fn);
      return () => {};
    };
    bridge.emit = (ev, payload) => { for (const fn of listeners.get(ev) ?? []) fn({ event: ev, payload }); };
    bridge.invoke = (cmd, args) => {
      bridge.calls.push([cmd, args]);
      return Promise.resolve(replies[cmd] ?? null);
    };
    freshPage({ bridge });
    immediateFrames();
    configure();
    initConversation();
    listenJobEvents(bridge);
    await startPanel();
  });
  afterEach(() => endPage({ reset() {} }));

  test('the payload starts the conversation: the passage in the edit zone, Apply shown', () => {
    assert.equal($('ai-edit-body').textContent, 'Hello world');
    assert.equal($('ai-edit-zone').classList.contains('has-edit'), true);
    assert.equal($('ai-apply').hidden, false);
    assert.equal($('ai-insert').hidden, true);
    assert.equal($('ai-pop').parentElement, document.body);
    assert.ok(document.querySelector('#ai-edit-zone + .ai-resizer'));
    assert.deepEqual(bridge.calls.map(([c]) => c).filter((c) => c !== 'ai_rewrite'), ['take_ai_panel_content', 'ai_panel_loaded']);
  });

  test('routing as the reply streams: a split "EDIT:", an answer that starts like one, a whole reply "EDIT"', () => {
    let job = send('one');
    play(job, ['E'], null);
    assert.equal($('ai-edit-body').textContent, 'Hello world');
    assert.deepEqual(chat(), ['我：one']);
    play(job, ['DIT:', '\nabc']);
    assert.equal(ai.editText, 'abc');
    assert.equal($('ai-edit-body').innerHTML, '<del>Hello</del><del> </del><del>world</del><ins>abc</ins>');
    assert.equal(chat().at(-1), '✓ 已更新（见编辑区）');

    job = send('two');
    play(job, ['ED', 'GE']);
    assert.match(chat().at(-1), /^AI：EDGE/);
    assert.equal(ai.editText, 'abc');

    job = send('three');
    play(job, ['EDIT']);
    assert.match(chat().at(-1), /^AI：EDIT/);
    assert.ok(document.querySelector('.ai-msg-ai:last-of-type .ai-to-edit'));
  });

  test('edit steps and the history: cancelled and failed turns stay out of it', () => {
    const sentSelected = [];
    let job = send('first');
    play(job, ['EDIT:one']);
    job = send('second');
    play(job, ['EDIT:two']);
    job = send('third');
    play(job, ['EDIT:thr'], ['ai-cancelled', {}]);
    assert.equal($('ai-status').textContent, '已取消');
    job = send('fourth');
    play(job, ['some answer'], ['ai-error', { message: 'boom' }]);
    assert.equal($('ai-status').textContent, '⚠ boom');
    assert.equal($('ai-send').hidden, false);
    job = send('fifth');
    for (const a of calls('ai_rewrite')) sentSelected.push(a.selected);
    assert.deepEqual(sentSelected, ['Hello world', 'one', 'two', 'thr', 'thr']);
    assert.deepEqual(calls('ai_rewrite').at(-1).history, [
      { role: 'user', content: 'first' }, { role: 'assistant', content: 'EDIT:one' },
      { role: 'user', content: 'second' }, { role: 'assistant', content: 'EDIT:two' },
    ]);
    assert.deepEqual(calls('ai_rewrite').at(-1).contextBefore, 'Say: ');
    // The partial edit of the cancelled turn stays shown; steps go through the earlier states.
    assert.equal(ai.editText, 'thr');
    stepEdit(-1);
    assert.equal(ai.editText, 'two');
    stepEdit(-1);
    assert.equal(ai.editText, 'one');
    assert.equal($('ai-edit-redo').disabled, false);
    stepEdit(1);
    assert.equal(ai.editText, 'two');
    play(job, ['EDIT:new']);
    assert.equal(ai.editText, 'new');
    assert.deepEqual(ai.editFuture, []);
    assert.equal($('ai-edit-redo').disabled, true);
  });

  test('a new turn cancels the one left behind and ignores its events', () => {
    const old = send('slow');
    play(old, ['EDIT:old'], null);
    const job = send('fast');
    assert.deepEqual(calls('ai_cancel'), [{ jobId: old }]);
    play(old, [' more'], ['ai-done', {}]);
    play(job, ['EDIT:fresh']);
    assert.equal(ai.editText, 'fresh');
    assert.deepEqual(ai.messages.map((m) => m.content), ['fast', 'EDIT:fresh']);
  });

  test('a new payload starts again, cancelling a running job; a broken one changes nothing', () => {
    const job = send('x');
    play(job, ['Some'], null);
    emit('ai-panel-payload', JSON.stringify({ cursorPos: 3, ctxBefore: '', ctxAfter: '' }));
    assert.deepEqual(calls('ai_cancel'), [{ jobId: job }]);
    assert.deepEqual(chat(), []);
    assert.equal($('ai-insert').hidden, false);
    assert.equal($('ai-insert').disabled, true);
    for (const bad of ['{', '[1]', '"text"', 'null', 42]) emit('ai-panel-payload', bad);
    assert.equal(ai.cursorMode, true);
    assert.equal(ai.cursorPos, 3);
  });

  test('a reply cut off says so; the edit stays', () => {
    const job = send('x');
    play(job, ['EDIT:partial'], ['ai-done', { message: 'cut off' }]);
    assert.equal(chat().at(-1), '⚠ cut off');
    assert.equal(ai.editText, 'partial');
  });

  test('Apply: the request carries the tab and the passage; a window that is gone keeps the edit', async () => {
    play(send('x'), ['EDIT:Hi']);
    replies.apply_ai_edit = false;
    $('ai-apply').click();
    await flush();
    assert.equal(ai.editText, 'Hi');
    assert.deepEqual(JSON.parse(calls('apply_ai_edit')[0].payload),
      { kind: 'apply', start: 5, end: 16, newText: 'Hi', passage: 'Hello world', tabId: 1 });
    replies.apply_ai_edit = true;
    $('ai-apply').click();
    await flush();
    assert.equal(ai.editText, '');
    assert.equal(ai.selRange, null);
    assert.equal($('toast').textContent, '已应用（Ctrl+Z 可撤销）');
  });

  test('closing cancels the job and the window, but never a connection test', () => {
    const job = send('x');
    ai.testing = true;
    closePop();
    assert.deepEqual(calls('ai_cancel'), []);
    ai.testing = false;
    ai.job = job;
    closePop();
    assert.deepEqual(calls('ai_cancel'), [{ jobId: job }]);
    assert.equal(bridge.calls.filter(([c]) => c === 'close').length, 2);
  });
});

describe('rendering a reply', () => {
  test('math delimiters are balanced for rendering only', () => {
    const cases = [['$x^2', '$x^2$'], ['$$a', '$$a$$'], ['$a$ $b', '$a$ $b$'], ['$$a$$ and $b$', '$$a$$ and $b$'], ['no math', 'no math'], ['$$x$ y', '$$x$ y$$$']];
    for (const [text, want] of cases) assert.equal(balanceMath(text), want, text);
  });
});

describe('the pop-over inside the editor window', () => {
  test('placement: under the target, else above, else at the bottom, kept inside', () => {
    const cases = [
      // rect, w, h, viewport → left, top
      [{ left: 100, top: 100, bottom: 120 }, 360, 220, [1200, 800], { left: 100, top: 126 }],
      [{ left: 1000, top: 100, bottom: 120 }, 360, 220, [1200, 800], { left: 832, top: 126 }],
      [{ left: 2, top: 700, bottom: 720 }, 360, 220, [1200, 800], { left: 8, top: 474 }],
      [{ left: 50, top: 100, bottom: 120 }, 360, 700, [1200, 600], { left: 50, top: 8 }],
    ];
    for (const [rect, w, h, [vw, vh], want] of cases) assert.deepEqual(placeBox(rect, w, h, vw, vh), want);
  });

  let ed;
  beforeEach(() => {
    ({ ed } = freshPage());
    immediateFrames();
    configure();
    initEditing();
    initAi();
  });
  afterEach(() => endPage({ reset() {} }));

  test('opens on the passage; Apply lands where the passage moved to, as one undo step', () => {
    setText('Say: Hello world!', 5, 16);
    openAiEntryPoint();
    const pop = $('ai-pop');
    assert.equal(pop.hidden, false);
    assert.equal(pop.parentElement, document.body);
    assert.equal($('ai-edit-body').textContent, 'Hello world');
    assert.equal(document.activeElement, $('ai-input'));
    // Typing before the passage moves it.
    ed.setSelectionRange(0, 0);
    type('>> ');
    useAsEdit('Bye');
    $('ai-apply').click();
    assert.equal(ed.value, '>> Say: Bye!');
    assert.equal(pop.hidden, true);
    assert.equal(editorMod.cm.state.field(editorMod.aiSelField), null);
    undo.doUndo();
    assert.equal(ed.value, '>> Say: Hello world!');
  });

  test('its label row drags it, at least 40 px kept in view; a press on a button does not', () => {
    setText('abc', 0, 3);
    openAiEntryPoint();
    const pop = $('ai-pop');
    pop.style.left = '10px';
    pop.style.top = '10px';
    const row = pop.querySelector('.ai-zone-label');
    const mouse = (el, type, x, y) => el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 }));
    mouse($('ai-apply'), 'mousedown', 20, 20);
    mouse(document, 'mousemove', 300, 300);
    assert.deepEqual([pop.style.left, pop.style.top], ['10px', '10px']);
    mouse(document, 'mouseup', 300, 300);
    // jsdom lays nothing out: the box reads as (0, 0), so the press offset is the press point.
    mouse(row, 'mousedown', 20, 20);
    mouse(document, 'mousemove', 220, 120);
    assert.deepEqual([pop.style.left, pop.style.top], ['200px', '100px']);
    mouse(document, 'mousemove', 99999, -500);
    assert.deepEqual([pop.style.left, pop.style.top], [`${window.innerWidth - 40}px`, '0px']);
    mouse(document, 'mouseup', 0, 0);
    mouse(document, 'mousemove', 500, 500);
    assert.deepEqual([pop.style.left, pop.style.top], [`${window.innerWidth - 40}px`, '0px']);
  });

  test('Escape in the editor closes it and removes the target mark; Insert goes to the cursor', () => {
    setText('abc', 1, 1);
    openAiEntryPoint();
    assert.deepEqual(editorMod.cm.state.field(editorMod.aiSelField), { start: 1, end: 1 });
    press($('editor-area').querySelector('.cm-content') ?? $('editor-area'), { key: 'Escape' });
    assert.equal($('ai-pop').hidden, true);
    assert.equal(editorMod.cm.state.field(editorMod.aiSelField), null);
    setText('abc', 1, 1);
    openAiEntryPoint();
    useAsEdit('X');
    $('ai-insert').click();
    assert.equal(ed.value, 'aXbc');
  });
});

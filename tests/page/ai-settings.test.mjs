// The AI settings in the real page skeleton (jsdom) with a recording bridge:
// presets and the mirror, the default presets, the key move, the dialog's
// Save and Delete, and the connection test's outcomes.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { skeletonPage } from './lib/skeleton-page.mjs';

const LANGS = ['zh', 'en', 'fr', 'de', 'ru', 'it', 'ja', 'ko', 'es', 'pt', 'ar', 'hi', 'pa', 'vi', 'id', 'ur', 'mn'];
const I18N = {};
for (const l of LANGS) I18N[l] = JSON.parse(fs.readFileSync(new URL(`../../src/i18n/${l}.json`, import.meta.url), 'utf8'));

const dom = skeletonPage();
globalThis.I18N = I18N;

// The recording bridge: every call is kept; `answers[cmd]` decides the reply
// and may play events to the page's listeners first.
const calls = [];
const listeners = {};
let answers = {};
dom.window.__NUBO__ = {
  label: 'main',
  invoke(cmd, args) {
    calls.push({ cmd, args: structuredClone(args) });
    const a = answers[cmd];
    return Promise.resolve().then(() => (a ? a(args) : null));
  },
  listen(event, fn) {
    (listeners[event] ??= []).push(fn);
    return () => {};
  },
};
const emit = (event, payload) => { for (const fn of listeners[event] ?? []) fn({ payload }); };

const { initBridge } = await import('../../src/app/shell/bridge.js');
initBridge(dom.window);
const settings = await import('../../src/app/ai/settings.js');
const { listenJobEvents } = await import('../../src/app/ai/events.js');
settings.initSettingsDialog();
listenJobEvents(dom.window.__NUBO__);

const $ = (id) => document.getElementById(id);
const toasts = [];
new dom.window.MutationObserver(() => toasts.push($('toast').textContent))
  .observe($('toast'), { childList: true, characterData: true, subtree: true });
const flush = () => new Promise((r) => setTimeout(r, 0));
const presets = () => JSON.parse(localStorage.getItem('md-ai-presets') ?? 'null');
const callsOf = (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  localStorage.clear();
  calls.length = 0;
  toasts.length = 0;
  answers = {};
  settings.closeSettings();
});

function store(list, extra = {}) {
  localStorage.setItem('md-ai-presets', JSON.stringify(list));
  for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
}

function fill(values) {
  for (const [id, v] of Object.entries(values)) $(id).value = v;
}

describe('presets and the mirror', () => {
  test('temperatures as saved and as read back', async () => {
    const cases = [['0', 0], ['', 0.7], ['3', 2], ['-1', 0], ['abc', 0.7], ['1.5', 1.5]];
    for (const [typed, want] of cases) {
      localStorage.clear();
      settings.openSettings();
      fill({ 'ai-set-temp': typed });
      await settings.saveSettings();
      const active = localStorage.getItem('md-ai-active');
      assert.equal(presets().find((p) => p.id === active).temp, want, typed);
      assert.equal(settings.cfg().temp, want, typed);
    }
    assert.equal(settings.parseTemp('0'), 0);
    assert.equal(settings.parseTemp(null), 0.7);
  });

  test('cfg, hasCfg and the label follow the active preset', () => {
    assert.deepEqual(settings.cfg(), { provider: 'openai', endpoint: '', model: '', temp: 0.7, presetId: null, hasKey: false });
    assert.equal(settings.hasCfg(), false);
    store([{ id: 'a', name: '', provider: 'anthropic', endpoint: 'http://x', model: 'm', temp: 0, hasKey: true }],
      { 'md-ai-active': 'a', 'md-ai-provider': 'anthropic', 'md-ai-endpoint': 'http://x', 'md-ai-model': 'm', 'md-ai-temp': '0' });
    assert.equal(settings.hasCfg(), true);
    assert.equal(settings.currentApiLabel(), 'm');
    assert.deepEqual(settings.cfg(), { provider: 'anthropic', endpoint: 'http://x', model: 'm', temp: 0, presetId: 'a', hasKey: true });
    localStorage.setItem('md-ai-active', 'gone');
    assert.equal(settings.hasCfg(), false);
  });

  test('a name with markup shows as text', () => {
    store([{ id: 'a', name: '<img src=x onerror=alert(1)>', endpoint: 'https://api.openai.com/v1', model: 'm' },
      { id: 'b', name: 'deepseek', endpoint: 'https://api.deepseek.com', model: 'd' }], { 'md-ai-active': 'a' });
    settings.openSettings();
    const items = [...document.querySelectorAll('#ai-preset-list .ai-preset-item')];
    assert.equal(items[0].textContent, '<img src=x onerror=alert(1)>');
    assert.equal(document.querySelector('#ai-preset-list img'), null);
    assert.ok(items[0].classList.contains('active'));
  });
});

describe('default presets', () => {
  test('none: OpenAI (active, from the mirror) and deepseek; a second opening adds nothing', () => {
    localStorage.setItem('md-ai-endpoint', 'http://127.0.0.1:1/v1');
    localStorage.setItem('md-ai-temp', '0');
    settings.migrateIfNeeded();
    const list = presets();
    assert.deepEqual(list.map((p) => [p.name, p.endpoint, p.model, p.temp, p.hasKey]), [
      ['OpenAI', 'http://127.0.0.1:1/v1', 'gpt-4o-mini', 0, false],
      ['deepseek', 'https://api.deepseek.com', 'deepseek-v4-flash', 0.7, false],
    ]);
    assert.equal(localStorage.getItem('md-ai-active'), list[0].id);
    const before = localStorage.getItem('md-ai-presets');
    settings.openSettings();
    settings.migrateIfNeeded();
    assert.equal(localStorage.getItem('md-ai-presets'), before);
  });

  test('one keyless preset with the default name, in each language, becomes OpenAI', () => {
    for (const lang of LANGS) {
      store([{ id: 'x', name: I18N[lang].aiPresetDefault, provider: '', endpoint: '', model: '' }]);
      settings.migrateIfNeeded();
      const list = presets();
      assert.deepEqual(list.map((p) => [p.id === 'x', p.name, p.endpoint, p.model]), [
        [true, 'OpenAI', 'https://api.openai.com/v1', 'gpt-4o-mini'],
        [false, 'deepseek', 'https://api.deepseek.com', 'deepseek-v4-flash'],
      ], lang);
    }
  });

  test('other lists only gain what is missing', () => {
    const cases = [
      { name: 'renamed preset on the OpenAI domain', list: [{ id: 'a', name: 'Mine', endpoint: 'https://API.openai.com/v1' }], added: ['deepseek'] },
      { name: 'default name but a key', list: [{ id: 'a', name: '默认', hasKey: true }], added: ['OpenAI', 'deepseek'] },
      { name: 'default name with an old clear key', list: [{ id: 'a', name: 'Default', key: 'k' }], added: ['OpenAI', 'deepseek'] },
      { name: 'both there', list: [{ id: 'a', name: 'OpenAI' }, { id: 'b', name: 'x', endpoint: 'https://api.deepseek.com' }], added: [] },
    ];
    for (const c of cases) {
      store(c.list, { 'md-ai-active': 'a' });
      settings.migrateIfNeeded();
      const list = presets();
      assert.deepEqual(list.slice(0, c.list.length), c.list, c.name);
      assert.deepEqual(list.slice(c.list.length).map((p) => p.name), c.added, c.name);
      assert.equal(localStorage.getItem('md-ai-active'), 'a');
    }
  });

  test('unreadable presets count as none and are written over', () => {
    for (const bad of ['{', '"text"', '{"a":1}', 'null']) {
      localStorage.setItem('md-ai-presets', bad);
      assert.deepEqual(settings.loadPresets(), []);
      settings.migrateIfNeeded();
      assert.deepEqual(presets().map((p) => p.name), ['OpenAI', 'deepseek'], bad);
    }
  });
});

describe('the key move', () => {
  const E = 'http://127.0.0.1:5/v1';
  const cases = [
    {
      name: 'a key of the time before presets',
      before: { 'md-ai-key': 'old', 'md-ai-endpoint': E, 'md-ai-model': 'm' },
      calls: (list) => [{ presetId: list[0].id, key: 'old', endpoint: E }],
      after: (list) => assert.deepEqual(list.map((p) => [p.name, p.endpoint, p.model, p.hasKey]),
        [['OpenAI', E, 'm', true], ['deepseek', 'https://api.deepseek.com', 'deepseek-v4-flash', false]]),
      legacyGone: true,
    },
    {
      name: 'key fields of presets',
      before: { 'md-ai-presets': JSON.stringify([{ id: 'a', name: 'A', endpoint: E, key: 'ka' }, { id: 'b', name: 'B', endpoint: 'https://b.test', key: ' ' }, { id: 'c', name: 'C' }]) },
      calls: () => [{ presetId: 'a', key: 'ka', endpoint: E }],
      after: (list) => assert.deepEqual(list, [{ id: 'a', name: 'A', endpoint: E, hasKey: true },
        { id: 'b', name: 'B', endpoint: 'https://b.test', key: ' ', hasKey: false }, { id: 'c', name: 'C', hasKey: false }]),
      legacyGone: true,
    },
    {
      name: 'presets but none active: the one at the mirror endpoint',
      before: { 'md-ai-key': 'old', 'md-ai-endpoint': E, 'md-ai-presets': JSON.stringify([{ id: 'a', name: 'A', endpoint: 'https://a.test' }, { id: 'b', name: 'B', endpoint: E }]) },
      calls: () => [{ presetId: 'b', key: 'old', endpoint: E }],
      after: (list) => {
        assert.deepEqual(list.map((p) => [p.id, p.hasKey]), [['a', false], ['b', true]]);
        assert.equal(localStorage.getItem('md-ai-active'), 'b');
      },
      legacyGone: true,
    },
    {
      name: 'presets, none active and none at the mirror endpoint: one made from the mirror',
      before: { 'md-ai-key': 'old', 'md-ai-endpoint': E, 'md-ai-model': 'mm', 'md-ai-presets': JSON.stringify([{ id: 'a', name: 'A', endpoint: 'https://a.test' }]) },
      calls: (list) => [{ presetId: list[1].id, key: 'old', endpoint: E }],
      after: (list) => {
        assert.deepEqual(list.map((p) => [p.name, p.endpoint, p.model, p.hasKey]), [['A', 'https://a.test', undefined, false], ['OpenAI', E, 'mm', true]]);
        assert.equal(localStorage.getItem('md-ai-active'), list[1].id);
      },
      legacyGone: true,
    },
    {
      name: 'the active preset has its key already',
      before: { 'md-ai-key': 'old', 'md-ai-active': 'a', 'md-ai-presets': JSON.stringify([{ id: 'a', name: 'A', hasKey: true }]) },
      calls: () => [],
      after: (list) => assert.deepEqual(list, [{ id: 'a', name: 'A', hasKey: true }]),
      legacyGone: true,
    },
    {
      name: 'the store fails: every key stays for the next start',
      fail: true,
      before: { 'md-ai-key': 'old', 'md-ai-active': 'a', 'md-ai-presets': JSON.stringify([{ id: 'a', name: 'A', endpoint: E }, { id: 'b', name: 'B', endpoint: E, key: 'kb' }]) },
      calls: () => [{ presetId: 'b', key: 'kb', endpoint: E }, { presetId: 'a', key: 'old', endpoint: E }],
      after: (list) => assert.deepEqual(list, [{ id: 'a', name: 'A', endpoint: E, hasKey: false }, { id: 'b', name: 'B', endpoint: E, key: 'kb' }]),
      legacyGone: false,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      for (const [k, v] of Object.entries(c.before)) localStorage.setItem(k, v);
      if (c.fail) answers.set_ai_key = () => { throw new Error('密钥存储失败: locked'); };
      await settings.moveKeys();
      const list = presets();
      assert.deepEqual(callsOf('set_ai_key'), c.calls(list));
      c.after(list);
      assert.equal(localStorage.getItem('md-ai-key') === null, !!c.legacyGone);
      // Moving again changes nothing.
      const snapshot = JSON.stringify({ ...localStorage });
      if (!c.fail) {
        calls.length = 0;
        await settings.moveKeys();
        assert.equal(JSON.stringify({ ...localStorage }), snapshot);
        assert.deepEqual(callsOf('set_ai_key'), []);
      }
    });
  }
});

describe('the dialog', () => {
  test('Save stores a typed key bound to the endpoint, keeps it out of storage and closes', async () => {
    settings.openSettings();
    assert.equal($('ai-settings-mask').hidden, false);
    fill({ 'ai-set-name': '  ', 'ai-set-endpoint': ' http://127.0.0.1:9/v1 ', 'ai-set-model': 'm', 'ai-set-key': 'sk-typed' });
    assert.equal(await settings.saveSettings(), true);
    const active = localStorage.getItem('md-ai-active');
    const p = presets().find((x) => x.id === active);
    assert.equal(p.name, '默认');
    assert.equal(p.hasKey, true);
    assert.deepEqual(callsOf('set_ai_key'), [{ presetId: active, key: 'sk-typed', endpoint: 'http://127.0.0.1:9/v1' }]);
    assert.equal(JSON.stringify({ ...localStorage }).includes('sk-typed'), false);
    assert.equal($('ai-set-key').value, '');
    assert.equal($('ai-settings-mask').hidden, true);
    assert.deepEqual(toasts.slice(-1), ['已保存']);
    // Saving with an empty key field keeps the stored key.
    settings.openSettings();
    calls.length = 0;
    await settings.saveSettings();
    assert.deepEqual(callsOf('set_ai_key'), []);
    assert.equal(presets().find((x) => x.id === active).hasKey, true);
  });

  test('Save with a failing store keeps the other fields and the dialog', async () => {
    answers.set_ai_key = () => { throw new Error('密钥存储失败: no service'); };
    settings.openSettings();
    fill({ 'ai-set-model': 'changed', 'ai-set-key': 'sk' });
    assert.equal(await settings.saveSettings(), false);
    const p = presets().find((x) => x.id === localStorage.getItem('md-ai-active'));
    assert.equal(p.model, 'changed');
    assert.equal(p.hasKey, false);
    assert.equal($('ai-settings-mask').hidden, false);
    assert.deepEqual(toasts.slice(-1), ['⚠ 密钥存储失败: no service']);
  });

  test('Delete takes two clicks within 3 s and selects the next preset', (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    store([{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }, { id: 'c', name: 'C' }, { id: 'd', name: 'OpenAI' }, { id: 'e', name: 'deepseek' }], { 'md-ai-active': 'b' });
    settings.openSettings();
    const del = $('ai-preset-delete');
    del.click();
    assert.ok(del.classList.contains('confirming'));
    assert.equal(del.textContent, '确认删除?');
    t.mock.timers.tick(3001);
    assert.ok(!del.classList.contains('confirming'));
    assert.equal(del.textContent, '删除');
    del.click(); // arms again only
    assert.equal(presets().length, 5);
    del.click();
    assert.deepEqual(presets().map((p) => p.id), ['a', 'c', 'd', 'e']);
    assert.equal(localStorage.getItem('md-ai-active'), 'c');
    assert.deepEqual(callsOf('set_ai_key'), [{ presetId: 'b', key: '', endpoint: '' }]);
    // The last one: the new last one is selected.
    document.querySelector('[data-id="e"]').click();
    del.click();
    del.click();
    assert.equal(localStorage.getItem('md-ai-active'), 'd');
  });

  test('deleting the only preset leaves none active', () => {
    localStorage.setItem('md-ai-presets', JSON.stringify([{ id: 'only', name: 'OpenAI' }, { id: 'ds', name: 'deepseek' }]));
    settings.openSettings();
    for (const id of ['only', 'ds']) {
      document.querySelector(`[data-id="${id}"]`).click();
      $('ai-preset-delete').click();
      $('ai-preset-delete').click();
    }
    assert.deepEqual(presets(), []);
    assert.equal(localStorage.getItem('md-ai-active'), null);
    assert.equal($('ai-set-name').value, '');
  });

  test('Cancel, Escape and the backdrop close without writing; a selected preset stays active', () => {
    store([{ id: 'a', name: 'OpenAI' }, { id: 'b', name: 'deepseek' }], { 'md-ai-active': 'a' });
    for (const close of [() => $('ai-settings-cancel').click(),
      () => document.dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Escape' })),
      () => $('ai-settings-mask').dispatchEvent(new dom.window.MouseEvent('mousedown', { bubbles: true }))]) {
      settings.openSettings();
      document.querySelector('[data-id="b"]').click();
      fill({ 'ai-set-model': 'typed but not saved' });
      close();
      assert.equal($('ai-settings-mask').hidden, true);
      assert.equal(localStorage.getItem('md-ai-active'), 'b');
      assert.equal(presets().find((p) => p.id === 'b').model, undefined);
      localStorage.setItem('md-ai-active', 'a');
    }
  });
});

describe('the connection test', () => {
  // What the native side does for the test job: events, then the reply.
  const play = (events, reject) => (args) => {
    for (const [ev, extra] of events) emit(ev, { job_id: args.jobId, ...extra });
    if (reject) throw new Error(reject);
    return null;
  };
  const cases = [
    { name: 'a reply', events: [['ai-token', { delta: 'ok' }], ['ai-done', { message: null }]], toast: '✓ 连接成功' },
    { name: 'a cut-off reply still answers', events: [['ai-token', { delta: 'o' }], ['ai-done', { message: '回复不完整' }]], toast: '✓ 连接成功' },
    { name: 'blank text only', events: [['ai-token', { delta: '  ' }], ['ai-done', { message: null }]], toast: '✗ 未收到响应' },
    { name: 'an error event', events: [['ai-error', { message: '连接 AI 服务失败: refused' }]], toast: '✗ 连接失败: 连接 AI 服务失败: refused' },
    { name: 'a rejection', events: [], reject: '未配置 API Key。请在设置中填写。', toast: '✗ 连接失败: 未配置 API Key。请在设置中填写。' },
    { name: 'events of another job are ignored', events: [], other: true, toast: '✗ 未收到响应' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      store([{ id: 'a', name: 'A', endpoint: 'http://e', model: 'm', hasKey: true }, { id: 'd', name: 'deepseek' }, { id: 'o', name: 'OpenAI' }], { 'md-ai-active': 'a' });
      settings.openSettings();
      answers.ai_rewrite = c.other
        ? (args) => { emit('ai-token', { job_id: args.jobId + 'x', delta: 'ok' }); emit('ai-done', { job_id: 'ai-9', message: null }); return null; }
        : play(c.events, c.reject);
      toasts.length = 0;
      const running = settings.testConnection();
      assert.equal($('ai-test-btn').disabled, true);
      assert.equal($('ai-test-btn').textContent, '测试中…');
      await running;
      await flush();
      assert.deepEqual([...new Set(toasts)], [c.toast]);
      assert.equal($('ai-test-btn').disabled, false);
      assert.equal($('ai-test-btn').textContent, '测试连接');
      const [args] = callsOf('ai_rewrite');
      assert.match(args.jobId, /^ai-test-\d+$/);
      assert.deepEqual({ ...args, jobId: '' }, {
        jobId: '', provider: 'openai', endpoint: 'http://e', model: 'm', temperature: 0, selected: 'hello',
        instruction: 'Reply with exactly: ok', contextBefore: '', contextAfter: '', history: [], presetId: 'a',
      });
    });
  }

  test('a typed key is passed; missing fields stop before any call', async () => {
    settings.openSettings();
    fill({ 'ai-set-endpoint': 'http://e', 'ai-set-model': '', 'ai-set-key': 'k' });
    await settings.testConnection();
    assert.deepEqual(toasts.slice(-1), ['请先填写端点、模型与 Key']);
    assert.deepEqual(callsOf('ai_rewrite'), []);
    fill({ 'ai-set-model': 'm' });
    answers.ai_rewrite = play([['ai-token', { delta: 'ok' }], ['ai-done', {}]]);
    await settings.testConnection();
    const [args] = callsOf('ai_rewrite');
    assert.equal(args.apiKey, 'k');
    assert.equal('presetId' in args, false);
    // The test neither saves nor changes the active preset.
    assert.equal(presets().some((p) => p.endpoint === 'http://e'), false);
  });
});

// The lookup, the side tables' fallback, the stored choice and the switch,
// on a small fixture table and a bare DOM.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import * as i18n from '../../src/app/i18n/i18n.js';
import { COLOR_I18N, MERMAID_I18N, ZOOM_I18N } from '../../src/app/i18n/side-tables.js';

const FIXTURE = {
  zh: { hello: '你好', only: '仅中文', empty: '非空', untitled: '未命名.md', save: '保存', ph: '输入', themeDark: '深', themeLight: '浅' },
  en: { hello: 'Hello', empty: '', untitled: 'Untitled.md', save: 'Save', ph: 'Type', themeDark: 'Dark', themeLight: 'Light' },
  ar: { hello: 'مرحبا', untitled: 'بدون عنوان.md', save: 'حفظ', ph: 'اكتب', themeDark: 'داكن', themeLight: 'فاتح' },
  // A language the side tables have no record for.
  tlh: { hello: 'nuqneH' },
};

class MemoryStorage {
  constructor(init = {}) { this.map = new Map(Object.entries(init)); }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) { this.map.set(k, String(v)); }
}
const throwingStorage = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };

function connect(over = {}) {
  const calls = [];
  const services = {
    activeTab: () => null,
    setFileName: (name) => calls.push(['setFileName', name]),
    updateStats: () => calls.push(['updateStats']),
    refreshViewLabel: () => calls.push(['refreshViewLabel']),
    scheduleRender: () => calls.push(['scheduleRender']),
    invoke: (cmd, args) => { calls.push([cmd, args]); return Promise.resolve(null); },
    storage: () => new MemoryStorage(),
    doc: () => null,
    ...over,
  };
  i18n.connectI18n(services);
  return calls;
}

beforeEach(() => {
  globalThis.I18N = FIXTURE;
  delete globalThis.HELP_DATA;
  connect();
  i18n.adoptLang('zh');
});

test('t: current language, then Chinese, then the key itself', () => {
  const cases = [
    // [language, key, expected]
    ['en', 'hello', 'Hello'],
    ['en', 'empty', ''], // present but empty stays empty, no fallback
    ['en', 'only', '仅中文'],
    ['ar', 'only', '仅中文'],
    ['en', 'nowhere', 'nowhere'],
    ['zh', 'nowhere', 'nowhere'],
    ['en', 'constructor', 'constructor'], // inherited names are not texts
    ['en', '__proto__', '__proto__'],
    ['en', 'toString', 'toString'],
  ];
  for (const [lang, key, want] of cases) {
    i18n.adoptLang(lang);
    assert.equal(i18n.t(key), want, `${lang} ${key}`);
  }
});

test('t without any string table gives the key', () => {
  delete globalThis.I18N;
  assert.equal(i18n.t('save'), 'save');
  assert.equal(i18n.normLang('en'), 'zh');
});

test('unknown language codes become Chinese', () => {
  for (const code of ['xx', '', 'EN', 'english', 'zh-CN', 'toString', '__proto__', null, undefined, 42, {}, ['en']]) {
    assert.equal(i18n.normLang(code), 'zh', String(code));
  }
  for (const code of ['zh', 'en', 'ar', 'tlh']) assert.equal(i18n.normLang(code), code);
});

test('side tables fall back to English, not Chinese', () => {
  i18n.adoptLang('tlh');
  assert.equal(i18n.t('hello'), 'nuqneH');
  assert.deepEqual(i18n.colorI18n(), COLOR_I18N.en);
  assert.deepEqual(i18n.zoomI18n(), ZOOM_I18N.en);
  assert.deepEqual(i18n.mermaidI18n(), MERMAID_I18N.en);
  assert.match(i18n.imgI18n().renamed, /image folder renamed to \{n\}/);
  i18n.adoptLang('ar');
  assert.equal(i18n.colorI18n().color, 'لون النص');

  globalThis.HELP_DATA = { en: { hFeatures: 'Features' }, ar: { hFeatures: 'الميزات' } };
  assert.equal(i18n.helpI18n().hFeatures, 'الميزات');
  i18n.adoptLang('tlh');
  assert.equal(i18n.helpI18n().hFeatures, 'Features');
  globalThis.HELP_DATA = { HELP_STRINGS: { en: { hFeatures: 'Features' } } };
  assert.equal(i18n.helpI18n().hFeatures, 'Features');
  delete globalThis.HELP_DATA;
  assert.equal(i18n.helpI18n(), null);
});

test('the stored language: unknown codes give Chinese and are stored as such', () => {
  const cases = [
    // [stored value or null, language taken, value stored afterwards]
    ['en', 'en', 'en'],
    ['ar', 'ar', 'ar'],
    ['zh', 'zh', 'zh'],
    ['xx', 'zh', 'zh'],
    ['', 'zh', 'zh'],
    ['EN', 'zh', 'zh'],
    ['{"lang":"en"}', 'zh', 'zh'],
    [null, 'zh', null], // nothing stored: nothing written
  ];
  for (const [stored, lang, after] of cases) {
    const storage = new MemoryStorage(stored === null ? {} : { 'md-lang': stored });
    connect({ storage: () => storage });
    assert.equal(i18n.loadStoredLang(), lang, `stored ${stored}`);
    assert.equal(i18n.curLang, lang);
    assert.equal(storage.getItem('md-lang'), after, `stored ${stored}`);
  }
  connect({ storage: () => throwingStorage });
  assert.equal(i18n.loadStoredLang(), 'zh');
  connect({ storage: () => undefined });
  assert.equal(i18n.loadStoredLang(), 'zh');
});

test('setLang stores the choice, pushes it to the native menus and re-renders', async () => {
  const storage = new MemoryStorage();
  const calls = connect({ storage: () => storage });
  assert.equal(i18n.setLang('en'), 'en');
  assert.equal(i18n.curLang, 'en');
  assert.equal(storage.getItem('md-lang'), 'en');
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(calls.filter((c) => c[0] === 'change_language'), [['change_language', { lang: 'en' }]]);
  assert.equal(calls.filter((c) => c[0] === 'scheduleRender').length, 1);

  i18n.setLang('klingon');
  assert.equal(i18n.curLang, 'zh');
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(calls.filter((c) => c[0] === 'change_language').at(-1), ['change_language', { lang: 'zh' }]);
});

test('setLang switches even when the native side fails or storage is gone', async () => {
  const unhandled = [];
  const onUnhandled = (e) => unhandled.push(e);
  process.on('unhandledRejection', onUnhandled);
  try {
    const failures = [
      () => Promise.reject(new Error('menu build failed')),
      () => { throw new Error('no bridge'); },
      () => null,
    ];
    for (const invoke of failures) {
      connect({ invoke, storage: () => throwingStorage });
      i18n.adoptLang('zh');
      assert.equal(i18n.setLang('ar'), 'ar');
      assert.equal(i18n.t('hello'), 'مرحبا');
    }
    await new Promise((r) => setTimeout(r, 10));
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  assert.deepEqual(unhandled, []);
});

// A page with one element of each kind the switch fills.
function page() {
  const dom = new JSDOM(`<!DOCTYPE html><html lang="zh-CN"><head><title>Nubo</title></head><body>
    <button id="save" data-i18n="save" data-i18n-title="save">保存</button>
    <span id="missing" data-i18n="nowhere">x</span>
    <textarea id="ed" data-i18n-ph="ph"></textarea>
    <button id="theme-btn"></button><button id="color-btn"></button>
    <div id="mermaid-viewer" class="modal-mask mv-mask">
      <button id="mv-in"></button><button id="mv-out"></button><button id="mv-reset"></button>
      <button id="mv-center"></button><button id="mv-fullscreen"></button><button id="mv-close"></button>
      <div id="mv-hint"></div>
    </div>
    <button id="ez-out"></button><span id="ez-lvl"></span><button id="ez-in"></button>
    <button id="pz-out"></button><span id="pz-lvl"></span><button id="pz-in"></button>
  </body></html>`);
  return dom.window.document;
}

test('applyLang sets direction, texts, tooltips and placeholders', () => {
  const doc = page();
  const calls = connect({ doc: () => doc });
  const $ = (id) => doc.getElementById(id);
  const cases = [
    // [language, dir, save text, placeholder]
    ['ar', 'rtl', 'حفظ', 'اكتب'],
    ['en', 'ltr', 'Save', 'Type'],
    ['zh', 'ltr', '保存', '输入'],
  ];
  for (const [lang, dir, save, ph] of cases) {
    i18n.adoptLang(lang);
    assert.equal(doc.documentElement.lang, lang);
    assert.equal(doc.documentElement.dir, dir, lang);
    assert.equal($('save').textContent, save);
    assert.equal($('save').title, save);
    assert.equal($('ed').placeholder, ph);
    assert.equal($('missing').textContent, 'nowhere');
  }
  assert.ok(calls.some((c) => c[0] === 'updateStats'));
  assert.ok(calls.some((c) => c[0] === 'refreshViewLabel'));
});

test('dynamic labels follow theme, viewer fullscreen and language', () => {
  const doc = page();
  connect({ doc: () => doc });
  const $ = (id) => doc.getElementById(id);
  i18n.adoptLang('en');
  assert.equal($('theme-btn').textContent, 'Dark');
  doc.documentElement.classList.add('dark');
  i18n.refreshDynamicLabels();
  assert.equal($('theme-btn').textContent, 'Light');

  assert.equal($('mv-fullscreen').title, 'Fullscreen');
  $('mermaid-viewer').classList.add('mv-fs');
  i18n.refreshDynamicLabels();
  assert.equal($('mv-fullscreen').title, 'Exit fullscreen');

  i18n.adoptLang('ar');
  assert.equal($('mv-fullscreen').title, MERMAID_I18N.ar.exitFullscreen);
  assert.equal($('mv-hint').textContent, MERMAID_I18N.ar.hint);
  assert.equal($('color-btn').title, COLOR_I18N.ar.color);
  for (const pane of ['ez', 'pz']) {
    assert.equal($(pane + '-in').title, ZOOM_I18N.ar.zoomIn);
    assert.equal($(pane + '-out').title, ZOOM_I18N.ar.zoomOut);
    assert.equal($(pane + '-lvl').title, ZOOM_I18N.ar.reset);
  }
});

test('applyLang with no tab open retitles the window and leaves tabs alone', () => {
  const doc = page();
  let setFileNameCalls = 0;
  connect({
    doc: () => doc,
    activeTab: () => null,
    // The shell's setFileName renames the active tab: with none it must not run.
    setFileName: () => { setFileNameCalls++; throw new TypeError('no active tab'); },
  });
  i18n.adoptLang('en');
  assert.equal(doc.title, 'Untitled.md — Nubo');
  i18n.adoptLang('ar');
  assert.equal(doc.title, 'بدون عنوان.md — Nubo');
  assert.equal(setFileNameCalls, 0);
});

test('applyLang with a tab open goes through setFileName with its name', () => {
  const doc = page();
  const tab = { name: 'notes.md' };
  const calls = connect({ doc: () => doc, activeTab: () => tab });
  i18n.adoptLang('en');
  assert.deepEqual(calls.filter((c) => c[0] === 'setFileName'), [['setFileName', 'notes.md']]);
});

test('applyLang without any page services does not throw', () => {
  const doc = page();
  i18n.connectI18n({
    doc: () => doc, activeTab: null, setFileName: null, updateStats: null,
    refreshViewLabel: null, scheduleRender: null, invoke: null,
  });
  i18n.adoptLang('en');
  assert.equal(doc.getElementById('save').textContent, 'Save');
  i18n.setLang('ar');
  assert.equal(doc.documentElement.dir, 'rtl');
});

// The lookup, the side tables' fallback, the stored choice and the language
// switch: lookups on a small fixture table, the switch on the real page
// skeleton and the real tables.
import { describe, test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { initBridge } from '../../src/app/shell/bridge.js';
import { hooks, state } from '../../src/app/shell/state.js';
import { skeletonPage } from './lib/skeleton-page.mjs';
import * as i18n from '../../src/app/i18n/i18n.js';
import { COLOR_I18N, MERMAID_I18N, ZOOM_I18N } from '../../src/app/i18n/side-tables.js';

const ROOT = new URL('../../', import.meta.url).pathname;
const REAL = Object.fromEntries(fs.readdirSync(path.join(ROOT, 'src/i18n'))
  .map((f) => [path.basename(f, '.json'), JSON.parse(fs.readFileSync(path.join(ROOT, 'src/i18n', f), 'utf8'))]));

const FIXTURE = {
  zh: { hello: '你好', only: '仅中文', empty: '非空', untitled: '未命名.md' },
  en: { hello: 'Hello', empty: '', untitled: 'Untitled.md' },
  ar: { hello: 'مرحبا', untitled: 'بدون عنوان.md' },
  // A language the side tables have no record for.
  tlh: { hello: 'nuqneH' },
};

const dom = skeletonPage();
const $ = (id) => document.getElementById(id);

const throwingStorage = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
function withStorage(storage, fn) {
  const saved = globalThis.localStorage;
  globalThis.localStorage = storage;
  try {
    return fn();
  } finally {
    globalThis.localStorage = saved;
  }
}

function reset(table = FIXTURE) {
  globalThis.I18N = table;
  delete globalThis.HELP_DATA;
  for (const k of Object.keys(hooks)) delete hooks[k];
  initBridge({});
  state.tabs = [];
  state.activeId = null;
  localStorage.clear();
  i18n.initI18n();
  i18n.adoptLang('zh');
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('lookup', () => {
  beforeEach(() => reset());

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

  test('without any string table t gives the key and every code is Chinese', () => {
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

  test('initI18n reads the stored language and publishes the lookups and the switch', () => {
    localStorage.setItem('md-lang', 'en');
    assert.equal(i18n.initI18n(), 'en');
    assert.equal(hooks.t('hello'), 'Hello');
    for (const name of ['refreshDynamicLabels', 'applyLang', 'setLang', 'setCurLang', 'colorI18n',
      'mermaidI18n', 'zoomI18n', 'imgI18n', 'helpI18n']) {
      assert.equal(hooks[name], i18n[name], name);
    }
  });
});

describe('stored language', () => {
  beforeEach(() => reset());

  test('unknown stored codes give Chinese and are stored as such', () => {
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
      localStorage.clear();
      if (stored !== null) localStorage.setItem('md-lang', stored);
      assert.equal(i18n.loadStoredLang(), lang, `stored ${stored}`);
      assert.equal(i18n.curLang, lang);
      assert.equal(localStorage.getItem('md-lang'), after, `stored ${stored}`);
    }
  });

  test('without usable storage the page starts in Chinese', () => {
    i18n.adoptLang('en');
    for (const storage of [throwingStorage, undefined, null]) {
      assert.equal(withStorage(storage, () => i18n.loadStoredLang()), 'zh');
    }
  });
});

describe('setLang', () => {
  beforeEach(() => reset());

  test('stores the choice, pushes it to the native menus and re-renders', async () => {
    const calls = [];
    initBridge({ __NUBO__: { invoke: (cmd, args) => { calls.push([cmd, args]); return Promise.resolve(null); } } });
    let renders = 0;
    hooks.scheduleRender = () => { renders++; };
    assert.equal(i18n.setLang('en'), 'en');
    assert.equal(i18n.curLang, 'en');
    assert.equal(localStorage.getItem('md-lang'), 'en');
    i18n.setLang('klingon');
    assert.equal(i18n.curLang, 'zh');
    await tick();
    assert.deepEqual(calls, [['change_language', { lang: 'en' }], ['change_language', { lang: 'zh' }]]);
    assert.equal(renders, 2);
  });

  test('switches even when the native side fails or storage is gone', async () => {
    const unhandled = [];
    const onUnhandled = (e) => unhandled.push(e);
    process.on('unhandledRejection', onUnhandled);
    try {
      const failures = [
        () => Promise.reject(new Error('menu build failed')),
        () => { throw new Error('bridge gone'); },
      ];
      for (const invoke of failures) {
        initBridge({ __NUBO__: { invoke } });
        i18n.adoptLang('zh');
        assert.equal(withStorage(throwingStorage, () => i18n.setLang('ar')), 'ar');
        assert.equal(i18n.t('hello'), 'مرحبا');
      }
      await new Promise((r) => setTimeout(r, 10));
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
    assert.deepEqual(unhandled, []);
  });

  test('without the bridge nothing is sent', async () => {
    assert.equal(i18n.setLang('en'), 'en');
    await tick();
    assert.equal(i18n.curLang, 'en');
  });
});

describe('applyLang on the page', () => {
  beforeEach(() => reset(REAL));

  test('direction follows the language: Arabic and Urdu right-to-left', () => {
    for (const lang of i18n.LANGS) {
      i18n.adoptLang(lang);
      assert.equal(document.documentElement.lang, lang);
      assert.equal(document.documentElement.dir, lang === 'ar' || lang === 'ur' ? 'rtl' : 'ltr', lang);
    }
  });

  test('texts, tooltips and placeholders of the markup change at once', () => {
    const save = document.querySelector('[data-act="save"]');
    const bold = document.querySelector('[data-md="bold"]');
    const cases = [
      ['en', 'Save', 'Bold', 'Drop to open file / insert image', 'Type Markdown here…'],
      ['ar', REAL.ar.save, REAL.ar.bold, REAL.ar.dropHint, REAL.ar.ph.split('\n')[0]],
      ['zh', '保存', '加粗', '松开以打开文件 / 插入图片', '在此输入 Markdown…'],
    ];
    for (const [lang, saveText, boldTip, drop, phLine] of cases) {
      i18n.adoptLang(lang);
      assert.equal(save.textContent, saveText, lang);
      assert.equal(save.title, saveText, lang);
      assert.equal(bold.title, boldTip, lang);
      assert.equal($('dropmask').textContent, drop, lang);
      assert.equal($('editor').placeholder.split('\n')[0], phLine, lang);
    }
    // Every element that names a key shows that key's text, none a raw key.
    i18n.adoptLang('fr');
    for (const [attr, read] of [['data-i18n', (el) => el.textContent], ['data-i18n-title', (el) => el.title],
      ['data-i18n-ph', (el) => el.placeholder]]) {
      for (const el of document.querySelectorAll(`[${attr}]`)) {
        assert.equal(read(el), REAL.fr[el.getAttribute(attr)], `${attr}=${el.getAttribute(attr)}`);
      }
    }
  });

  test('dynamic labels follow the theme, the view mode, the viewer and the language', () => {
    // The viewer's controls as its module draws them.
    $('mermaid-viewer').innerHTML = ['mv-in', 'mv-out', 'mv-reset', 'mv-center', 'mv-fullscreen', 'mv-close']
      .map((id) => `<button id="${id}"></button>`).join('') + '<div id="mv-hint"></div>';
    const root = document.documentElement;
    root.classList.remove('dark');
    state.curViewMode = 'editor';
    i18n.adoptLang('en');
    assert.equal($('theme-btn').textContent, '🌙 Dark');
    assert.equal($('view-mode').textContent, 'Editor');
    root.classList.add('dark');
    i18n.refreshDynamicLabels();
    assert.equal($('theme-btn').textContent, '☀️ Light');
    // The symbol stands apart, in the symbol fonts; the word stays the button's text.
    assert.equal($('theme-btn').querySelector('.sym').textContent, '☀️');

    assert.equal($('mv-fullscreen').title, 'Fullscreen');
    $('mermaid-viewer').classList.add('mv-fs');
    i18n.refreshDynamicLabels();
    assert.equal($('mv-fullscreen').title, 'Exit fullscreen');

    i18n.adoptLang('ar');
    assert.equal($('theme-btn').textContent, REAL.ar.themeLight);
    assert.equal($('theme-btn').querySelector('.sym').textContent, '☀️');
    assert.equal($('view-mode').textContent, REAL.ar.editorOnly);
    assert.equal($('mv-fullscreen').title, MERMAID_I18N.ar.exitFullscreen);
    assert.equal($('mv-hint').textContent, MERMAID_I18N.ar.hint);
    assert.equal($('color-btn').title, COLOR_I18N.ar.color);
    for (const pane of ['ez', 'pz']) {
      assert.equal($(pane + '-in').title, ZOOM_I18N.ar.zoomIn);
      assert.equal($(pane + '-out').title, ZOOM_I18N.ar.zoomOut);
      assert.equal($(pane + '-lvl').title, ZOOM_I18N.ar.reset);
    }
    $('mermaid-viewer').classList.remove('mv-fs');
    $('mermaid-viewer').innerHTML = '';
    root.classList.remove('dark');
    state.curViewMode = 'split';
  });

  test('with no tab open the title follows the language and nothing throws', () => {
    let tabRedraws = 0;
    hooks.renderTabs = () => { tabRedraws++; };
    i18n.adoptLang('en');
    assert.equal(document.title, 'Untitled.md — Nubo');
    i18n.adoptLang('ar');
    assert.equal(document.title, REAL.ar.untitled + ' — Nubo');
    assert.equal(tabRedraws, 0);
  });

  test('with a tab open the title and the tab bar follow, the tab keeps its name', () => {
    state.tabs = [{ id: 1, name: 'notes.md' }, { id: 2, name: '未命名.md' }];
    let tabRedraws = 0;
    hooks.renderTabs = () => { tabRedraws++; };
    let stats = 0;
    hooks.updateStats = () => { stats++; };
    let cursor = 0;
    hooks.updateCursor = () => { cursor++; };
    for (const [id, title] of [[1, 'notes.md — Nubo'], [2, '未命名.md — Nubo']]) {
      state.activeId = id;
      i18n.adoptLang('en');
      assert.equal(document.title, title);
    }
    assert.deepEqual(state.tabs.map((tab) => tab.name), ['notes.md', '未命名.md']);
    assert.equal(tabRedraws, 2);
    assert.equal(stats, 2);
    assert.equal(cursor, 2);
  });

  test('a corrupt stored language still leaves the page with Chinese texts', () => {
    localStorage.setItem('md-lang', '\u0000garbage');
    i18n.loadStoredLang();
    i18n.applyLang();
    assert.equal(document.querySelector('[data-act="save"]').textContent, '保存');
    assert.equal(document.documentElement.dir, 'ltr');
  });
});

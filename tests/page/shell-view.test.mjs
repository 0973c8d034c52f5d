import { describe, test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { skeletonPage } from './lib/skeleton-page.mjs';
import { initBridge } from '../../src/app/shell/bridge.js';
import { hooks, state } from '../../src/app/shell/state.js';
import {
  initView, initFontZoom, applyEditorZoom, applyPreviewZoom, parseZoom, stepZoom, zoomLabel, linkAction,
  setViewMode, setFileName, toggleTheme, toggleSync, gutterPercent, splitColumns, nextViewMode,
} from '../../src/app/shell/view.js';

// Each test resets what it uses.
const dom = skeletonPage();
initView();

const $ = (id) => document.getElementById(id);
const click = (el) => el.dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true, cancelable: true }));

function clearHooks() {
  for (const k of Object.keys(hooks)) delete hooks[k];
}

describe('zoom factors', () => {
  const parsed = [
    ['0', 1], ['abc', 1], [null, 1], ['', 1], ['3', 2.5], ['0.2', 0.5], ['1.3', 1.3], ['-1', 0.5], ['2.5', 2.5],
  ];
  for (const [text, want] of parsed) {
    test(`stored ${JSON.stringify(text)} gives ${want}`, () => assert.equal(parseZoom(text), want));
  }

  test('ten steps in from 1 land exactly on 2, and the ends hold', () => {
    let f = 1;
    for (let i = 0; i < 10; i++) f = stepZoom(f, 1);
    assert.equal(f, 2);
    for (let i = 0; i < 10; i++) f = stepZoom(f, 1);
    assert.equal(f, 2.5);
    for (let i = 0; i < 30; i++) f = stepZoom(f, -1);
    assert.equal(f, 0.5);
    assert.equal(zoomLabel(1.1), '110%');
    assert.equal(zoomLabel(0.7), '70%');
  });
});

describe('zoom controls and storage', () => {
  beforeEach(() => {
    clearHooks();
    localStorage.clear();
  });

  test('stored factors apply to both panes; corrupt ones give 100%; nothing is measured before the first render', () => {
    localStorage.setItem('md-editor-zoom', '1.5');
    localStorage.setItem('md-preview-zoom', 'abc');
    const calls = [];
    for (const k of ['measureEditorFont', 'forgetEditorFont', 'computeEditorMap', 'buildPreviewBlockY', 'scheduleRenderVisible']) {
      hooks[k] = () => calls.push(k);
    }
    hooks.isVirtualized = () => true;
    initFontZoom();
    assert.equal($('editor').style.fontSize, '21px');
    assert.equal($('ez-lvl').textContent, '150%');
    assert.equal($('preview').style.fontSize, '16px');
    assert.equal($('pz-lvl').textContent, '100%');
    assert.equal(localStorage.getItem('md-preview-zoom'), '1');
    // Start-up forces no layout: the first render measures the new font.
    assert.deepEqual(calls, ['forgetEditorFont']);
    calls.length = 0;
    applyEditorZoom(1.2);
    applyPreviewZoom(1.2);
    assert.deepEqual(calls, ['measureEditorFont', 'computeEditorMap', 'buildPreviewBlockY', 'scheduleRenderVisible']);
  });

  test('the buttons step, the level resets, and each pane stores its own key', () => {
    initFontZoom();
    click($('ez-in'));
    click($('ez-in'));
    assert.equal($('ez-lvl').textContent, '120%');
    assert.equal(localStorage.getItem('md-editor-zoom'), '1.2');
    click($('pz-out'));
    assert.equal($('preview').style.fontSize, '14.4px');
    assert.equal(localStorage.getItem('md-preview-zoom'), '0.9');
    assert.equal(localStorage.getItem('md-editor-zoom'), '1.2');
    click($('ez-lvl'));
    assert.equal($('ez-lvl').textContent, '100%');
    assert.equal(localStorage.getItem('md-editor-zoom'), '1');
  });

  test('without storage the defaults apply and nothing throws', () => {
    const real = globalThis.localStorage;
    globalThis.localStorage = {
      getItem() { throw new Error('denied'); },
      setItem() { throw new Error('denied'); },
    };
    try {
      initFontZoom();
      click($('pz-in'));
      assert.equal($('pz-lvl').textContent, '110%');
    } finally {
      globalThis.localStorage = real;
    }
  });
});

describe('links', () => {
  const actions = [
    ['https://example.com/a', 'open'],
    ['http://example.com', 'open'],
    ['HTTPS://EXAMPLE.COM/', 'open'],
    ['mailto:someone@example.com', 'open'],
    ['MailTo:x@y.z', 'open'],
    ['#section-2', 'stay'],
    ['#', 'stay'],
    ['notes/other.md', 'prevent'],
    ['../up.html', 'prevent'],
    ['/abs/path.md', 'prevent'],
    ['file:///etc/passwd', 'prevent'],
    ['javascript:alert(1)', 'prevent'],
    ['nubo://app/index.html', 'prevent'],
    ['tel:123', 'prevent'],
    ['', 'prevent'],
    ['http:/one-slash', 'prevent'],
  ];
  for (const [href, want] of actions) {
    test(`${JSON.stringify(href)} -> ${want}`, () => assert.equal(linkAction(href), want));
  }

  function link(href) {
    const a = document.createElement('a');
    a.setAttribute('href', href);
    a.innerHTML = '<b>text</b>';
    $('preview').replaceChildren(a);
    return a.firstChild; // the click lands inside the link
  }

  test('with the bridge, web and mail links go to the opener and nothing else navigates', async () => {
    const opened = [];
    initBridge({ __NUBO__: { invoke: async () => null, openUrl: (u) => { opened.push(u); return Promise.reject(new Error('no browser')); } } });
    const table = [
      ['HTTPS://Example.com/a b', true, 'https://example.com/a%20b'],
      ['mailto:me@example.com', true, 'mailto:me@example.com'],
      ['#top', false, null],
      ['other.md', true, null],
      ['file:///tmp/x', true, null],
    ];
    for (const [href, prevented, url] of table) {
      opened.length = 0;
      const ev = new dom.window.MouseEvent('click', { bubbles: true, cancelable: true });
      link(href).dispatchEvent(ev);
      assert.equal(ev.defaultPrevented, prevented, href);
      assert.deepEqual(opened, url ? [url] : [], href);
    }
    await new Promise((r) => setImmediate(r)); // a rejected opener stays silent
  });

  test('a link the preview already handled is left alone', () => {
    const opened = [];
    initBridge({ __NUBO__: { invoke: async () => null, openUrl: (u) => opened.push(u) } });
    const inner = link('https://example.com');
    const stop = (e) => e.preventDefault();
    $('preview').addEventListener('click', stop);
    inner.dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true, cancelable: true }));
    $('preview').removeEventListener('click', stop);
    assert.deepEqual(opened, []);
  });

  test('without the bridge a web link opens apart and the page stays', () => {
    initBridge({});
    const calls = [];
    window.open = (...args) => { calls.push(args); return null; };
    const ev = new dom.window.MouseEvent('click', { bubbles: true, cancelable: true });
    link('http://example.com/').dispatchEvent(ev);
    assert.ok(ev.defaultPrevented);
    assert.deepEqual(calls, [['http://example.com/', '_blank', 'noopener,noreferrer']]);
  });
});

describe('view modes', () => {
  beforeEach(() => {
    clearHooks();
    setViewMode('split');
    state.splitRatio = null;
  });

  test('the button cycles split, editor, preview and relabels itself', () => {
    hooks.t = (k) => `[${k}]`;
    const seen = [];
    for (let i = 0; i < 3; i++) {
      click($('view-mode'));
      seen.push([state.curViewMode, $('main').className, $('view-mode').textContent]);
    }
    assert.deepEqual(seen, [
      ['editor', 'main view-editor', '[editorOnly]'],
      ['preview', 'main view-preview', '[previewOnly]'],
      ['split', 'main view-split', '[split]'],
    ]);
    assert.equal(nextViewMode('preview'), 'split');
  });

  test('leaving editor-only renders at once when renders were skipped, and only then', () => {
    const renders = [];
    let dirty = true;
    hooks.previewDirty = () => dirty;
    hooks.render = () => renders.push(state.curViewMode);
    setViewMode('editor');
    setViewMode('preview');
    dirty = false;
    setViewMode('editor');
    setViewMode('split');
    assert.deepEqual(renders, ['preview']);
  });

  test('a pending render is cancelled, and made up for when the preview shows', () => {
    const renders = [];
    hooks.render = () => renders.push(state.curViewMode);
    let fired = false;
    state.renderTimer = setTimeout(() => { fired = true; }, 0);
    setViewMode('editor');
    assert.equal(state.renderTimer, null);
    assert.deepEqual(renders, []);
    state.renderTimer = setTimeout(() => { fired = true; }, 0);
    setViewMode('preview');
    assert.deepEqual(renders, ['preview']);
    return new Promise((r) => setTimeout(r, 5)).then(() => assert.equal(fired, false));
  });

  test('a dragged ratio holds in split view only', () => {
    state.splitRatio = 30;
    setViewMode('split');
    assert.equal($('main').style.gridTemplateColumns, '30fr 5px 70fr');
    setViewMode('editor');
    assert.equal($('main').style.gridTemplateColumns, '');
    setViewMode('split');
    assert.equal($('main').style.gridTemplateColumns, splitColumns(30));
  });
});

describe('gutter position', () => {
  const rect = { left: 232, right: 1232, width: 1000 };
  const cases = [
    // clientX, rtl, percent
    [732, false, 50],
    [432, false, 20],
    [0, false, 15],
    [2000, false, 85],
    [432, true, 80],
    [1132, true, 15],
    [100, true, 85],
  ];
  for (const [x, rtl, want] of cases) {
    test(`x=${x}${rtl ? ' rtl' : ''} -> ${want}%`, () => assert.equal(gutterPercent(x, rect, rtl), want));
  }
});

describe('theme, sync and title', () => {
  beforeEach(() => {
    clearHooks();
    localStorage.clear();
    document.documentElement.classList.remove('dark');
  });

  test('the theme switch flips the class, background and stored value, then refreshes', () => {
    const calls = [];
    for (const k of ['refreshDynamicLabels', 'initMermaid', 'scheduleRender']) hooks[k] = () => calls.push(k);
    click($('theme-btn'));
    assert.ok(document.documentElement.classList.contains('dark'));
    assert.equal(localStorage.getItem('md-theme'), 'dark');
    assert.equal(document.documentElement.style.backgroundColor, 'rgb(13, 17, 23)');
    toggleTheme();
    assert.ok(!document.documentElement.classList.contains('dark'));
    assert.equal(localStorage.getItem('md-theme'), 'light');
    const once = ['refreshDynamicLabels', 'initMermaid', 'scheduleRender'];
    assert.deepEqual(calls, [...once, ...once]);
  });

  test('without the table module the theme button still names the other theme', () => {
    globalThis.I18N = { zh: { themeDark: '🌙 深色', themeLight: '☀️ 浅色' } };
    toggleTheme();
    assert.equal($('theme-btn').textContent, '☀️ 浅色');
    toggleTheme();
    assert.equal($('theme-btn').textContent, '🌙 深色');
    delete globalThis.I18N;
  });

  test('the sync switch inverts the flag and relabels', () => {
    let relabels = 0;
    hooks.refreshDynamicLabels = () => relabels++;
    const before = state.syncScroll;
    toggleSync();
    toggleSync();
    toggleSync();
    assert.equal(state.syncScroll, !before);
    assert.equal(relabels, 3);
  });

  test('setFileName names the active tab, titles the window and redraws the tabs', () => {
    hooks.t = (k) => ({ untitled: 'Untitled.md' })[k] ?? k;
    let drawn = 0;
    hooks.renderTabs = () => drawn++;
    state.tabs = [{ id: 4, name: 'old.md' }];
    state.activeId = 4;
    setFileName('new.md');
    assert.equal(state.tabs[0].name, 'new.md');
    assert.equal(document.title, 'new.md — Nubo');
    setFileName('');
    assert.equal(state.tabs[0].name, 'Untitled.md');
    assert.equal(document.title, 'Untitled.md — Nubo');
    state.tabs = [];
    state.activeId = null;
    setFileName('');
    assert.equal(document.title, 'Untitled.md — Nubo');
    assert.equal(drawn, 3);
  });
});

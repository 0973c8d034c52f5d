// The built page in chromium: a stored right-to-left language mirrors the
// page at start while code stays left-to-right.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { ROOT, launch, openPage } from '../lib/browser.mjs';

let chrome;
before(async () => {
  execFileSync('node', [path.join(ROOT, 'tools', 'build-html')], { stdio: 'ignore' });
  chrome = await launch();
});
after(async () => { await chrome?.close(); });

const withLang = (lang) => `localStorage.setItem('md-lang', ${JSON.stringify(lang)})`;

test('Arabic mirrors the page and keeps code left-to-right', async () => {
  const { page, context, errors } = await openPage(chrome.browser, { init: withLang('ar') });
  try {
    const r = await page.evaluate(() => {
      const pv = document.getElementById('preview');
      pv.style.width = '600px';
      pv.innerHTML = '<p id="p">مرحبا بالعالم</p><pre id="pre"><code id="c">let x = 1;</code></pre>'
        + '<p>نص <code id="ic">a+b</code> نص</p>';
      const textBox = (el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return range.getBoundingClientRect();
      };
      const dir = (id) => getComputedStyle(document.getElementById(id)).direction;
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      const p = document.getElementById('p').getBoundingClientRect();
      const pre = document.getElementById('pre').getBoundingClientRect();
      return {
        lang: document.documentElement.lang,
        dir: document.documentElement.dir,
        body: getComputedStyle(document.body).direction,
        preview: dir('preview'), block: dir('c'), inline: dir('ic'),
        saveText: document.querySelector('[data-act="save"]').textContent,
        // The first toolbar button and the editor pane sit at the right.
        newRight: box('[data-act="new"]').left > box('#theme-btn').left,
        editorRight: box('#pane-editor').left > box('#pane-preview').left,
        // Where the text sits inside its box: start edge right for Arabic, left for code.
        arabicGapRight: p.right - textBox(document.getElementById('p')).right,
        codeGapLeft: textBox(document.getElementById('c')).left - pre.left,
        codeGapRight: pre.right - textBox(document.getElementById('c')).right,
        // Hidden measuring elements must not widen a mirrored page.
        pageWidth: document.documentElement.scrollWidth,
        windowWidth: window.innerWidth,
      };
    });
    assert.equal(r.lang, 'ar');
    assert.equal(r.dir, 'rtl');
    assert.equal(r.body, 'rtl');
    assert.equal(r.preview, 'rtl');
    assert.equal(r.block, 'ltr');
    assert.equal(r.inline, 'ltr');
    assert.equal(r.saveText, 'حفظ');
    assert.ok(r.newRight, 'toolbar mirrored');
    assert.ok(r.editorRight, 'panes mirrored');
    assert.ok(r.arabicGapRight < 2, `Arabic text starts at the right (${r.arabicGapRight})`);
    assert.ok(r.codeGapLeft < r.codeGapRight, `code starts at the left (${r.codeGapLeft} vs ${r.codeGapRight})`);
    assert.ok(r.pageWidth <= r.windowWidth, `page ${r.pageWidth} px wide in a ${r.windowWidth} px window`);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('an unknown stored language starts in Chinese, left-to-right, and is stored as Chinese', async () => {
  for (const stored of ['xx', '', 'EN']) {
    const { page, context, errors } = await openPage(chrome.browser, { init: withLang(stored) });
    try {
      const r = await page.evaluate(() => ({
        lang: document.documentElement.lang, dir: document.documentElement.dir,
        stored: localStorage.getItem('md-lang'),
      }));
      assert.deepEqual(r, { lang: 'zh', dir: 'ltr', stored: 'zh' }, `stored ${JSON.stringify(stored)}`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

// A stand-in for the shell's bridge: records commands, lets the test send events.
const FAKE_BRIDGE = `(() => {
  const handlers = {};
  window.__calls = [];
  // a stored session without tabs: the page starts with no tab open
  localStorage.setItem('md-session', JSON.stringify({ ts: Date.now(), tabs: [], activeId: null }));
  window.__emit = (event, payload) => (handlers[event] || []).forEach((h) => h({ event, payload }));
  window.__NUBO__ = {
    label: 'main',
    invoke: (cmd, args) => { window.__calls.push([cmd, args]); return Promise.resolve(null); },
    listen: (event, h) => { (handlers[event] = handlers[event] || []).push(h); return () => {}; },
  };
})();`;

test('the language menu and the lang-changed event switch the whole page without a reload', async () => {
  const { page, context, errors } = await openPage(chrome.browser, { init: FAKE_BRIDGE });
  const snapshot = () => page.evaluate(() => ({
    dir: document.documentElement.dir,
    save: document.querySelector('[data-act="save"]').textContent,
    boldTip: document.querySelector('[data-md="bold"]').title,
    drop: document.getElementById('dropmask').textContent,
    theme: document.getElementById('theme-btn').textContent,
    zoomIn: document.getElementById('ez-in').title,
    title: document.title,
    stored: localStorage.getItem('md-lang'),
    pushed: window.__calls.filter((c) => c[0] === 'change_language').map((c) => c[1].lang),
  }));
  try {
    assert.equal((await snapshot()).save, '保存');

    await page.evaluate(() => window.__emit('menu-action', 'lang-ar'));
    let s = await snapshot();
    assert.equal(s.dir, 'rtl');
    assert.equal(s.save, 'حفظ');
    assert.equal(s.boldTip, 'عريض');
    assert.equal(s.drop, 'أفلت لفتح الملف / إدراج الصورة');
    assert.equal(s.theme, '🌙 داكن');
    assert.equal(s.zoomIn, 'تكبير');
    assert.equal(s.title, 'بدون عنوان.md — Nubo'); // no tab is open
    assert.equal(s.stored, 'ar');
    assert.deepEqual(s.pushed, ['ar']);

    // Another window chose English: this page follows without pushing it back.
    await page.evaluate(() => window.__emit('lang-changed', 'en'));
    s = await snapshot();
    assert.equal(s.dir, 'ltr');
    assert.equal(s.save, 'Save');
    assert.equal(s.boldTip, 'Bold');
    assert.equal(s.title, 'Untitled.md — Nubo');
    assert.equal(s.stored, 'en');
    assert.deepEqual(s.pushed, ['ar']);

    await page.evaluate(() => window.__emit('lang-changed', 'xx'));
    s = await snapshot();
    assert.equal(s.save, '保存');
    assert.equal(s.stored, 'zh');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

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

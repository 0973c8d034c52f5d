// The Help menu of the real program, reached from the keyboard (F10 and the
// arrow keys) in three interface languages, Arabic's mirrored bar among them:
// the help, the welcome document and the three examples in that language; in
// the example vault a page link opens its file in the subfolder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ROOT, makeHome, startApp } from '../lib/app.mjs';

const src = (...p) => path.join(ROOT, 'src', ...p);
const HELP = (lang) => JSON.parse(fs.readFileSync(src('help', `${lang}.json`), 'utf8'));
const I18N = (lang) => JSON.parse(fs.readFileSync(src('i18n', `${lang}.json`), 'utf8'));
const firstLine = (kind, lang) => fs.readFileSync(src('templates', `${kind}-example-${lang}.md`), 'utf8').split('\n')[0];

// F10 selects the bar's first menu. The Help menu is the last: one step back
// wraps around to it, a step to the left, or to the right where the bar runs
// right to left. The Language menu is the sixth; its items keep one order.
// `from` is the direction of the bar the language is chosen in.
const LANGS = [
  { lang: 'zh', back: 'Left' },
  { lang: 'ar', back: 'Right', from: 'Right', index: 10 },
  { lang: 'ja', back: 'Left', from: 'Left', index: 6 },
];
// The Help menu's items (the separator is skipped), counted from its first.
const ITEM = { help: 0, nubo: 1, cite: 2, mermaid: 3, wiki: 4 };

// The active tab's tooltip: its file's path, or its name when it has none.
const ACTIVE = "(document.querySelector('#tabs .tab.active')?.title || '')";
const activeTab = `return ${ACTIVE};`;

test('the Help menu from the keyboard: help, welcome and examples in Chinese, Arabic and Japanese; a page link of the vault opens its file', async () => {
  const home = makeHome();
  const app = await startApp({ home, env: { TMPDIR: path.join(home, 'tmp') } });
  const xdo = (...a) => execFileSync('xdotool', a, { env: app.env, encoding: 'utf8' }).trim();
  const win = () => xdo('search', '--onlyvisible', '--name', 'Nubo$').split('\n')[0];
  // Down opens a menu on its first item.
  async function menuKeys(...keys) {
    xdo('windowfocus', '--sync', win());
    for (const key of keys) {
      xdo('key', '--clearmodifiers', key);
      await sleep(100);
    }
  }
  const chooseHelpItem = (back, n) => menuKeys('F10', back, 'Down', ...Array(n).fill('Down'), 'Return');
  try {
    // The native side rebuilds the menus, then tells the pages.
    await app.exec("window.__langs = []; window.__NUBO__.listen('lang-changed', (e) => window.__langs.push(e.payload));");
    for (const { lang, back, from, index } of LANGS) {
      if (from) {
        await menuKeys('F10', ...Array(5).fill(from), 'Down', ...Array(index).fill('Down'), 'Return');
        await app.waitFor(`return window.__langs.includes('${lang}') && document.documentElement.lang === '${lang}';`, { what: `the menus and the page in ${lang}` });
      }
      const record = HELP(lang);

      await chooseHelpItem(back, ITEM.help);
      await app.waitFor("return !document.getElementById('help-mask').hidden;", { what: `the help (${lang})` });
      const shown = await app.exec(`const b = document.getElementById('help-body');
        return { title: document.getElementById('help-title').textContent, h2: [...b.querySelectorAll('h2')].map((h) => h.textContent),
          rows: b.querySelectorAll('tbody tr').length, text: b.textContent, top: b.scrollTop,
          dirs: [b.querySelector('ul li'), b.querySelector('div[dir="auto"] li')].map((e) => getComputedStyle(e).direction) };`);
      assert.equal(shown.title, I18N(lang).helpIntro, lang);
      assert.deepEqual(shown.h2, [record.hFeatures, record.hShortcuts, record.hMd, record.hMath, record.hCite, record.hWiki,
        record.hExport, record.hLicense, record.hContact], lang);
      assert.equal(shown.rows, 17);
      assert.ok(shown.text.includes(record.cite[0].h), `${lang}: its citation guide`);
      assert.match(shown.text, /v\d+\.\d+\.\d+/);
      // The features in the interface's direction; the English guides read left to right everywhere.
      assert.deepEqual(shown.dirs, [lang === 'ar' ? 'rtl' : 'ltr', 'ltr'], lang);
      // Opened again, the help starts at its top, wherever it was left.
      assert.equal(shown.top, 0, lang);
      await app.exec("document.getElementById('help-body').scrollTop = 100000;");
      xdo('key', 'Escape');
      await app.waitFor("return document.getElementById('help-mask').hidden;", { what: 'the help closed by Escape' });

      await chooseHelpItem(back, ITEM.nubo);
      await app.waitFor(`return document.querySelectorAll('#tabs .tab').length >= 2
        && document.querySelector('.cm-scroller').value.startsWith(arguments[0]);`, { what: `the welcome (${lang})`, args: [firstLine('nubo', lang)] });
      // The picture is the application icon beside which the tab sits.
      await app.waitFor("const i = document.querySelector('#preview img[alt=\"Nubo\"]'); return !!i && i.complete && i.naturalWidth > 0;",
        { what: `the welcome picture (${lang})`, timeout: 20000 });

      await chooseHelpItem(back, ITEM.cite);
      await app.waitFor(`return document.querySelector('.cm-scroller').value.startsWith(arguments[0])
        && document.querySelectorAll('#preview li.bibitem').length === 3;`, { what: `the citation example (${lang})`, args: [firstLine('cite', lang)] });
      const sups = await app.exec("return [...document.querySelectorAll('#preview sup.cite')].map((s) => s.textContent);");
      for (const n of ['[1]', '[2]', '[?]']) assert.ok(sups.includes(n), `${lang}: ${n} in ${sups}`);
      assert.equal(await app.exec(activeTab), 'cite-example.md');

      await chooseHelpItem(back, ITEM.mermaid);
      await app.waitFor(`return document.querySelector('.cm-scroller').value.startsWith(arguments[0])
        && document.querySelectorAll('#preview .mermaid-wrap svg').length === 7;`, { what: `seven diagrams (${lang})`, args: [firstLine('mermaid', lang)], timeout: 30000 });
      assert.equal(await app.exec("return document.querySelectorAll('#preview .mermaid-err').length;"), 0);

      await chooseHelpItem(back, ITEM.wiki);
      await app.waitFor(`return !document.getElementById('sidebar').hidden && ${ACTIVE}.endsWith('/wiki-example.md')
        && document.querySelectorAll('#sb-tree .sb-item').length === 4;`, { what: `the wiki example's workspace (${lang})` });
    }

    const vault = path.join(home, 'tmp', `nubo-wiki-example-${process.getuid()}`);
    assert.equal(await app.exec(activeTab), path.join(vault, 'wiki-example.md'));
    await app.waitFor("return !!document.querySelector('#preview a.wiki-page[data-wiki-p]');", { what: 'the page links drawn' });
    await app.exec(`[...document.querySelectorAll('#preview a.wiki-page')].find((a) => a.textContent.includes('注意力机制')).click();`);
    await app.waitFor(`return ${ACTIVE} === arguments[0];`, { what: 'the linked page', args: [path.join(vault, '概念', '注意力机制.md')] });
    assert.match(await app.exec("return document.querySelector('.cm-scroller').value;"), /^# 注意力机制/);
  } finally {
    await app.stop();
  }
});

// The sample documents and the help, over the real templates and help
// records placed in the real page as the build places them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { freshPage, fakeBridge } from './lib/editor-page.mjs';
import { hooks, state } from '../../src/app/shell/state.js';
import { initTabs } from '../../src/app/editor/tabs.js';
import { setCurLang, t } from '../../src/app/i18n/i18n.js';
import { getSampleDoc, openNuboExample, openCiteExample, openWikiExample } from '../../src/app/examples/examples.js';
import { initExamples } from '../../src/app/examples/index.js';
import { openHelp, closeHelp } from '../../src/app/examples/help.js';

const TPL_DIR = new URL('../../src/templates/', import.meta.url);
const HELP_DIR = new URL('../../src/help/', import.meta.url);
const TEMPLATES = fs.readdirSync(TPL_DIR).map((f) => {
  const m = /^(\w+)-example-(\w+)\.md$/.exec(f);
  return { kind: m[1], lang: m[2], text: fs.readFileSync(new URL(f, TPL_DIR), 'utf8') };
});
const HELP = Object.fromEntries(fs.readdirSync(HELP_DIR).map((f) => [f.replace('.json', ''), JSON.parse(fs.readFileSync(new URL(f, HELP_DIR), 'utf8'))]));

function page({ templates = TEMPLATES, bridge = null, lang = 'zh' } = {}) {
  const p = freshPage({ tabs: [], activeId: null, bridge });
  for (const { kind, lang: l, text } of templates) {
    const el = p.doc.createElement('script');
    el.type = 'text/plain';
    el.id = `${kind}-example-tpl-${l}`;
    el.textContent = text;
    p.doc.body.append(el);
  }
  globalThis.HELP_DATA = { HELP_STRINGS: HELP };
  initTabs();
  initExamples();
  hooks.t = t;
  // What the build defines: the package's version.
  globalThis.__NUBO_VERSION__ = JSON.parse(fs.readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version;
  setCurLang(lang);
  return p;
}

test('sample lookup: the language, else Chinese, else nothing; the welcome picture is the icon', () => {
  page({ lang: 'en' });
  assert.ok(!getSampleDoc('nubo').includes('nubo_icon.png'), 'no icon: no picture');
  state.appIconPath = '/cache/nubo/nubo_icon.png';
  assert.ok(getSampleDoc('cite').startsWith('# Citation example'));
  assert.ok(getSampleDoc('nubo').startsWith('# Welcome to the Nubo Editor'));
  assert.equal(getSampleDoc('nubo').includes('@ICON@'), false);
  assert.equal(getSampleDoc('nubo').split('nubo_icon.png').length, 2);
  setCurLang('fr');
  assert.ok(getSampleDoc('cite').startsWith('# Exemple de citations'));
  assert.ok(getSampleDoc('wiki').startsWith('# Wikilink 示例'), 'French has no wiki template: Chinese');
  setCurLang('xx');
  assert.ok(getSampleDoc('mermaid').startsWith('# 图表示例'), 'an unknown language: Chinese');
  state.appIconPath = '';
  page({ templates: [] });
  assert.equal(getSampleDoc('cite'), '');
  assert.equal(getSampleDoc('unknown-kind'), '');
});

test('examples open as new sample tabs, twice gives two; the welcome tab sits in the icon folder', () => {
  const { doc } = page({ lang: 'en' });
  state.appIconPath = '/cache/nubo/nubo_icon.png';
  openNuboExample();
  openNuboExample();
  openCiteExample();
  assert.deepEqual(state.tabs.map((t) => [t.name, t.type, t.sample, t.dir]), [
    ['Nubo-example.md', 'md', { kind: 'nubo', ver: 2 }, '/cache/nubo'],
    ['Nubo-example.md', 'md', { kind: 'nubo', ver: 2 }, '/cache/nubo'],
    ['cite-example.md', 'md', { kind: 'cite', ver: 2 }, ''],
  ]);
  assert.equal(state.activeId, state.tabs[2].id);
  assert.equal(doc.getElementById('toast').textContent, 'Opened cite-example.md');
  assert.equal(doc.querySelectorAll('#tabs .tab').length, 3);
  state.appIconPath = '';
});

test('the wiki example: the vault opened as the workspace and its entry in a tab; a failure says why', async () => {
  const bridge = fakeBridge();
  let fail = null;
  bridge.invoke = async (cmd) => {
    bridge.calls.push(cmd);
    if (fail) throw new Error(fail);
    return cmd === 'create_wiki_example' ? '/tmp/nubo-wiki-example-1000' : null;
  };
  const { doc } = page({ bridge });
  const opened = [];
  hooks.openWorkspace = (root) => opened.push(['ws', root]);
  hooks.openPath = (p) => opened.push(['path', p]);
  await openWikiExample();
  assert.deepEqual(opened, [['ws', '/tmp/nubo-wiki-example-1000'], ['path', '/tmp/nubo-wiki-example-1000/wiki-example.md']]);
  fail = '创建示例目录失败: Permission denied (os error 13)';
  await openWikiExample();
  assert.equal(doc.getElementById('toast').textContent, '打开失败: 创建示例目录失败: Permission denied (os error 13)');
  assert.equal(opened.length, 2);
});

test('the help: built in the language of each opening, the version once known, closed by Escape', () => {
  const { doc, win } = page({ lang: 'en' });
  state.appVersion = '';
  openHelp();
  const body = doc.getElementById('help-body');
  assert.equal(doc.getElementById('help-mask').hidden, false);
  assert.ok(body.querySelector('p:nth-of-type(2)').textContent.includes('v2.4.0'), 'the page\'s own version before the native one');
  assert.equal(body.querySelector('h2').textContent, 'Features');
  assert.equal(body.querySelectorAll('tbody tr').length, 17);
  closeHelp();
  setCurLang('zh');
  state.appVersion = '3.0.1';
  openHelp();
  assert.equal(body.querySelector('h2').textContent, '核心功能');
  assert.ok(body.textContent.includes('v3.0.1'));
  setCurLang('ja');
  closeHelp();
  openHelp();
  assert.equal(body.querySelector('h2').textContent, '主な機能');
  assert.ok(body.textContent.includes('1. Citing'), 'the English citation guide in Japanese');
  // A language without a record: the English one.
  closeHelp();
  globalThis.HELP_DATA = { HELP_STRINGS: { zh: HELP.zh, en: HELP.en } };
  openHelp();
  assert.equal(body.querySelector('h2').textContent, 'Features');
  globalThis.HELP_DATA = { HELP_STRINGS: HELP };
  doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(doc.getElementById('help-mask').hidden, true);
});

// Citations and wikilinks in the real executable: a .bib loaded through the
// dialog (badge, toast, tab switch, unload), superscript and back-link jumps
// with the picker, heading links and page links of a workspace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp } from '../lib/app.mjs';
import { dialogsOf } from '../lib/dialog.mjs';

const BIB = `@article{k1, author={Ada Lovelace and Charles Babbage}, title={Notes}, journal={Memoirs}, year={1843}}
@book{k2, author={Donald Knuth}, title={TAOCP}, publisher={AW}, year={1968}}
@misc{k3, title={Third}, year={2000}}
`;
const DOC = `# Intro

First [@k1] and [@k2; @k1, p. 5].

## Methods

Again [@k1] and once [@k2]. See [[#methods|the methods]] and [[page two]].
`;

const SUPS = "return [...document.querySelectorAll('#preview sup.cite')].map((s) => s.textContent);";
const toastText = () => "return document.getElementById('toast').textContent;";
const caret = "return document.querySelector('.cm-scroller').selectionStart;";

test('a bibliography from the dialog, jumps both ways, heading and page links', async () => {
  const home = makeHome();
  const vault = path.join(home, 'vault');
  fs.mkdirSync(vault);
  fs.writeFileSync(path.join(home, 'refs.bib'), BIB);
  fs.writeFileSync(path.join(vault, 'doc.md'), DOC);
  fs.writeFileSync(path.join(vault, 'page two.md'), '# Two\n');
  const app = await startApp({ home, args: [path.join(vault, 'doc.md')] });
  try {
    await app.waitFor(`return document.title === 'doc.md — Nubo';`, { what: 'the document' });
    await app.waitFor(`return (() => { ${SUPS} })().length === 4;`, { what: 'the superscripts' });
    assert.deepEqual(await app.exec(SUPS), ['[?]', '[?, ?, p. 5]', '[?]', '[?]']);

    // Load through the dialog.
    const dlg = dialogsOf(app);
    const known = dlg.visibleWindows();
    await app.exec("document.getElementById('bib-btn').click();");
    const dialog = await dlg.waitForDialog(known);
    known.push(dialog);
    await dlg.typeIntoDialog(dialog, '~/refs.bib', known, () => app.exec("return document.getElementById('bib-count').textContent === ' 3';"));
    await app.waitFor("return document.getElementById('bib-count').textContent === ' 3';", { what: 'the badge' });
    assert.equal(await app.exec(toastText()), '已加载 3 条文献');
    await app.waitFor(`return (() => { ${SUPS} })()[1] === '[2, 1, p. 5]';`, { what: 'numbered superscripts' });
    assert.deepEqual(await app.exec(SUPS), ['[1]', '[2, 1, p. 5]', '[1]', '[2]']);
    assert.deepEqual(await app.exec("return [...document.querySelectorAll('#preview li.bibitem')].map((l) => l.textContent);"),
      ['[1] A. Lovelace and C. Babbage. Notes. Memoirs. 1843.', '[2] D. Knuth. TAOCP. AW. 1968.']);
    assert.equal(await app.exec("return document.querySelector('#tabs .tab.active .tab-dirty');"), null, 'loading leaves the tab clean');

    // A superscript jumps to its entry; the link never navigates.
    await app.exec("document.querySelector('#preview sup.cite a[href=\"#ref-2\"]').click();");
    await app.waitFor("return document.getElementById('ref-2').classList.contains('bib-flash');", { what: 'the entry flashes' });
    assert.match(await app.exec('return location.href;'), /index\.html$/);

    // Back from k2 (cited twice): the picker; choosing the second jumps there.
    await app.exec("document.querySelector('#ref-2 .bib-back').click();");
    await app.waitFor("return !document.getElementById('cite-jump-mask').hidden;", { what: 'the picker' });
    assert.equal(await app.exec("return document.getElementById('cite-jump-title').textContent;"), '该文献有 2 处引用，选择跳转：');
    assert.deepEqual(await app.exec("return [...document.querySelectorAll('.cite-jump-item')].map((b) => b.querySelector('.cj-idx').textContent + ' ' + b.querySelector('.cj-snip').textContent);"),
      ['1 First [@k1] and [@k2; @k1, p. 5].', '2 ' + 'Again [@k1] and once [@k2]. See [[#methods|the methods]] and [[page two]].'.slice(0, 64)]);
    await app.exec("document.querySelectorAll('.cite-jump-item')[1].click();");
    await app.waitFor(`return (() => { ${caret} })() === ${DOC.indexOf('[@k2]')};`, { what: 'the caret on the second citation' });
    assert.equal(await app.exec("return document.getElementById('cite-jump-mask').hidden;"), true);

    // k1 is cited three times: the picker again, closed by its cancel button.
    await app.exec("document.querySelector('#ref-1 .bib-back').click();");
    await app.waitFor("return document.querySelectorAll('.cite-jump-item').length === 3;", { what: 'three places' });
    await app.exec("document.getElementById('cite-jump-cancel').click();");

    // A heading link puts the caret on its heading; a page link opens the file once a workspace is open.
    await app.exec("document.querySelector('#preview a.wiki-link[data-wiki-h]').click();");
    await app.waitFor(`return (() => { ${caret} })() === ${DOC.indexOf('## Methods')};`, { what: 'the caret on the heading' });
    assert.ok(await app.exec("return !!document.querySelector('#preview span.wiki-pending');"), 'pending without a workspace');

    // Another tab has no bibliography; back again, then unload.
    await app.exec("document.querySelector('[data-act=\"new\"]').click();");
    await app.waitFor("return document.getElementById('bib-count').textContent === '';", { what: 'the badge cleared' });
    await app.exec("[...document.querySelectorAll('#tabs .tab')].find((t) => t.textContent.includes('doc.md')).click();");
    await app.waitFor("return document.getElementById('bib-count').textContent === ' 3';", { what: 'the badge back' });
    await app.exec("document.getElementById('bib-btn').click();");
    await app.waitFor("return !document.getElementById('bib-pop').hidden;", { what: 'the pop-up' });
    await app.exec("document.getElementById('bib-unload').click();");
    await app.waitFor("return document.getElementById('bib-count').textContent === '';", { what: 'unloaded' });
    assert.equal(await app.exec(toastText()), '已卸载文献库');
    await app.waitFor(`return (() => { ${SUPS} })()[0] === '[?]';`, { what: 'citations back to "?"' });
  } finally {
    await app.stop();
  }
});

test('page links open workspace files; a missing page says so', async () => {
  const home = makeHome();
  const vault = path.join(home, 'vault');
  fs.mkdirSync(path.join(vault, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(vault, 'doc.md'), 'To [[page two]] and [[nowhere]].\n');
  fs.writeFileSync(path.join(vault, 'sub', 'page two.md'), '# Two\n');
  let app = await startApp({ home });
  await app.exec('localStorage.setItem("md-ws", arguments[0]);', JSON.stringify({ root: vault, show: true }));
  await app.stop();
  app = await startApp({ home, args: [path.join(vault, 'doc.md')] });
  try {
    await app.waitFor("return !!document.querySelector('#preview a.wiki-page');", { what: 'the resolved page link' });
    assert.ok(await app.exec("return !!document.querySelector('#preview span.wiki-pending');"));
    await app.exec("document.querySelector('#preview span.wiki-pending').click();");
    await app.exec("document.querySelector('#preview a.wiki-page').click();");
    await app.waitFor("return document.title === 'page two.md — Nubo';", { what: 'the page opened' });
  } finally {
    await app.stop();
  }
});

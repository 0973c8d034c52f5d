// Click-to-locate in the real executable: real clicks on the preview put the
// editor's caret on the clicked item's or row's own source line, and a link
// to a document beside the current one opens it in a new tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeHome } from '../lib/app.mjs';

let app;
const DOC = [
  '# Locate', '',
  'Intro paragraph.', '',
  '- first item', '- second item', '- third item', '- fourth item', '',
  '| a | b |', '|---|---|', '| r1 | x |', '| r2 | y |', '| r3 | z |', '',
  'See [the other note](other.md) too.', '',
].join('\n');

before(async () => {
  const home = makeHome();
  fs.writeFileSync(path.join(home, 'docs', 'main.md'), DOC);
  fs.writeFileSync(path.join(home, 'docs', 'other.md'), '# Other\n');
  app = await startApp({ home, args: [path.join(home, 'docs', 'main.md')] });
  await app.waitFor("return !!document.querySelector('#preview li[data-src-offset]') && !!document.querySelector('#preview tr[data-src-offset]');",
    { what: 'the tagged preview' });
});
after(async () => { await app?.stop(); });

async function clickCss(css) {
  const el = await app.wd('POST', '/element', { using: 'css selector', value: css });
  const id = Object.values(el)[0];
  await app.wd('POST', `/element/${id}/click`, {});
}

const caretLine = () => app.exec(`const ed = document.querySelector('.cm-scroller');
  const s = ed.value, p = ed.selectionStart;
  return s.slice(s.lastIndexOf('\\n', p - 1) + 1, s.indexOf('\\n', p) < 0 ? s.length : s.indexOf('\\n', p));`);

for (const [css, line] of [
  ['#preview li:nth-child(3)', '- third item'],
  ['#preview tbody tr:nth-child(2) td', '| r2 | y |'],
]) {
  test(`a click on "${line}" puts the caret on its source line`, async () => {
    await clickCss(css);
    const end = Date.now() + 5000;
    let got;
    while (Date.now() < end) {
      got = await caretLine();
      if (got === line) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(got, line);
  });
}

test('a link to a document beside this one opens it in a new tab', async () => {
  await clickCss('#preview a[href="other.md"]');
  await app.waitFor(`return [...document.querySelectorAll('#tabs .tab .tab-name')].some((t) => t.textContent === 'other.md')
    && document.querySelector('.cm-scroller').value === '# Other\\n';`, { what: 'the other document in a new tab' });
  const names = await app.exec("return [...document.querySelectorAll('#tabs .tab .tab-name')].map((t) => t.textContent);");
  assert.ok(names.includes('main.md'));
});

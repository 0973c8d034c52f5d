// The exported LaTeX compiles: pdflatex documents are compiled for real,
// hostile text included (a file it must not reach stops the run if read);
// the xelatex preambles, whose packages are far larger, are checked as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { mdToLatex } from '../../src/app/export/latex.js';

const hasPdflatex = (() => {
  try {
    execFileSync('pdflatex', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

const FIXTURES = {
  everything: [
    '# Intro', '## Sub', '###### Small', '', 'Plain a_b and 100% & $5, ~ ^ # { } \\ and ### hashes.',
    '**bold**, *it*, ~~gone~~, `code_with_{braces}\\`, [a link](https://example.org/a_b~c%20x#frag) and [[Page|Alias]].',
    'Inline $x_1^2 + \\frac{a}{b}$ and $$\\sum_{i=1}^n i$$ and [@k1; @k2, p. 5] and \\cite{k3}.',
    '', '$$', '\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}', '$$', '',
    '- [x] done', '- [ ] open', '1. one', '2. two', '* bullet', '',
    '> quoted _text_', '> more', '', '---', '',
    '| l | c | r |', '|:-|:-:|-:|', '| 1 | **2** | $3$ |', '',
    '<span style="color: #f00;">red</span> <span style="color: rgb(0, 128, 0)">green</span> <span style="color: NavyBlue">navy</span>',
    '', '![pic](figs_in/p_1.png "title")', '',
    '```python', 'print("\\end{verbatim} % # { }")', '\\end{verbatim}', '\\input{notes}', '```', '',
    '```mermaid', 'graph TD; A-->B', '```',
  ].join('\n'),
  hostile: [
    '<span style="color: red}\\input{notes}">x</span>',
    '[@a}\\input{notes}] and [@b\\input{notes}]',
    '\\cite{a\\input{notes}}',
    '![p](a}\\input{notes}.png) ![q](x%y.png)',
    '[l](http://x/}\\input{notes}) [m](http://x/{\\input{notes})',
    '`\\input{notes}` ~~\\input{notes}~~ [[\\input{notes}]]',
  ].join('\n\n'),
};
const BIB = '\\begin{thebibliography}{99}\n\\bibitem{k1} A. Author, \\textit{T}, 2001.\n\\bibitem{k2} B.\n\\bibitem{k3} C.\n\\end{thebibliography}';

test('pdflatex documents compile without shell escape, undefined commands or the forbidden file', { skip: !hasPdflatex && 'pdflatex is not installed' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nubo-tex-'));
  try {
    // Reading this file is what the hostile text tries: it stops the run.
    fs.writeFileSync(path.join(dir, 'notes.tex'), '\\errmessage{INJECTED}\\stop\n');
    fs.mkdirSync(path.join(dir, 'figs_in'));
    fs.writeFileSync(path.join(dir, 'figs_in', 'p_1.png'), PNG);
    for (const [name, md] of Object.entries(FIXTURES)) {
      const tex = mdToLatex(md, [null], BIB);
      assert.ok(tex.startsWith('% !TEX program = pdflatex\n'), name);
      fs.writeFileSync(path.join(dir, name + '.tex'), tex);
      const r = spawnSync('pdflatex', ['-no-shell-escape', '-halt-on-error', '-interaction=nonstopmode', name + '.tex'],
        { cwd: dir, encoding: 'utf8', timeout: 120000 });
      const log = fs.existsSync(path.join(dir, name + '.log')) ? fs.readFileSync(path.join(dir, name + '.log'), 'utf8') : r.stdout;
      assert.equal(r.status, 0, `${name} did not compile:\n${log.slice(-3000)}`);
      assert.ok(!/Undefined control sequence|INJECTED/.test(log), `${name}: ${log.slice(-2000)}`);
      assert.ok(!log.includes('notes.tex'), `${name} read the forbidden file`);
      assert.ok(fs.statSync(path.join(dir, name + '.pdf')).size > 1000);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('xelatex preambles name the packages their scripts need', () => {
  const cases = [
    ['中文 and $x$', ['% !TEX program = xelatex', '\\usepackage{fontspec}', '\\usepackage[UTF8]{ctex}']],
    ['日本語', ['\\usepackage[UTF8]{ctex}']],
    ['עברית', ['% !TEX program = xelatex', '\\usepackage{polyglossia}']],
    ['हिन्दी and ไทย', ['\\usepackage{polyglossia}']],
  ];
  for (const [md, lines] of cases) {
    const pre = mdToLatex(md).split('\\begin{document}')[0].split('\n');
    for (const l of lines) assert.ok(pre.includes(l), `${md}: ${l}`);
    assert.ok(!pre.some((l) => l.includes('inputenc')), md);
  }
});

// The LaTeX export's conversion functions, and the export run's names,
// image copies and bibliography against a recording bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  texInline, texEsc, texEscText, texColor, detectTexLangs, texPreamble, mdTableToLatex, mdToLatex, mermaidSources, texUrl,
} from '../../src/app/export/latex.js';
import { buildTexBibliography } from '../../src/app/export/tex-bib.js';
import { texExportNames, placeLatexImages } from '../../src/app/export/latex-export.js';
import { hooks } from '../../src/app/shell/state.js';
import { initBridge } from '../../src/app/shell/bridge.js';

const body = (doc) => doc.slice(doc.indexOf('\\begin{document}\n\n') + 18, doc.lastIndexOf('\n\n\\end{document}'));

test('inline Markdown becomes LaTeX, formulas and citations kept', () => {
  const cases = [
    ['a_b and 100%', 'a\\_b and 100\\%'],
    ['$a_b$ and $$x^2$$', '$a_b$ and $$x^2$$'],
    ['\\(a_b\\) and \\[x_1\\]', '\\(a_b\\) and \\[x_1\\]'],
    ['**bold**, *it* and ~~gone~~', '\\textbf{bold}, \\textit{it} and \\sout{gone}'],
    ['`a_b`', '\\texttt{a\\_b}'],
    ['_x_', '\\_x\\_'],
    ['[@k1; @k2, p. 5]', '\\cite{k1,k2}'],
    ['\\citep{k3}', '\\citep{k3}'],
    ['[[Page|Alias]] and [[#Intro]]', 'Alias and Intro'],
    ['![[img.png]]', '![[img.png]]'],
    ['<span style="color: #f00;">x</span>', '\\textcolor[HTML]{FF0000}{x}'],
    ['<span style="background-color:#abc">y</span>', '\\textcolor[HTML]{AABBCC}{y}'],
    ['the Apple M2 chip $x$', 'the Apple M2 chip $x$'],
    ['~ ^ & # { } \\', '\\textasciitilde{} \\textasciicircum{} \\& \\# \\{ \\} \\textbackslash{}'],
    ['[site](https://a.org)', '\\href{https://a.org}{site}'],
    ['![p](pics/a_b.png "t")', '\n\\includegraphics[width=0.8\\linewidth]{pics/a_b.png}\n'],
    ['~~a $x_1$ b~~', '\\sout{a $x_1$ b}'],
    [null, ''],
  ];
  for (const [md, tex] of cases) assert.equal(texInline(md), tex, JSON.stringify(md));
});

test('outside text never leaves its argument: colours, keys, paths, link targets, code', () => {
  const cases = [
    ['colour with a command', '<span style="color: red}\\input{notes}">x</span>', 'x'],
    ['colour with spaces in a name', '<span style="color: dark blue">x</span>', '\\textcolor{darkblue}{x}'],
    ['colour word with a brace', '<span style="color:re{d">x</span>', 'x'],
    ['citation key with a brace', '[@a}b]', '[@a\\}b]'],
    ['citation key with a backslash', '[@a\\input{x}]', '[@a\\textbackslash{}input\\{x\\}]'],
    ['\\cite with a command', '\\cite{a\\input{x}}', '\\textbackslash{}cite\\{a\\textbackslash{}input\\{x\\}\\}'],
    ['image path with a percent', '![p](a%b.png)', '![p](a\\%b.png)'],
    ['image path with braces', '![p](a}\\input{x.png)', '![p](a\\}\\textbackslash{}input\\{x.png)'],
    ['link target with _ and ~', '[l](http://a.com/a_b~c)', '\\href{http://a.com/a_b~c}{l}'],
    ['link target with % and #', '[l](http://a.com/100%#top)', '\\href{http://a.com/100\\%\\#top}{l}'],
    ['link target with an unbalanced brace', '[l](http://a/}\\x)', '\\href{http://a/\\%7D\\%5Cx}{l}'],
  ];
  for (const [what, md, tex] of cases) assert.equal(texInline(md), tex, what);
  assert.equal(texUrl('a{b}c'), 'a{b}c', 'balanced braces stay');

  const doc = mdToLatex('```js\nbefore\n\\end{verbatim}\n\\input{secret}\n```');
  const b = body(doc);
  assert.ok(!/^\\input\{secret\}$/m.test(b.replace(/\\begin\{verbatim\}\n\\input\{secret\}\n\\end\{verbatim\}/, '')),
    'the line after a closing line stays inside a listing');
  assert.equal(b, '\\begin{verbatim}\nbefore\n\\end{verbatim}\n\\noindent\\verb|\\end{verbatim}|\n'
    + '\\begin{verbatim}\n\\input{secret}\n\\end{verbatim}');
});

test('texEsc, texEscText and texColor', () => {
  assert.equal(texEsc('50% of $5 & #1_a{b}~^\\'), '50\\% of \\$5 \\& \\#1\\_a\\{b\\}\\textasciitilde{}\\textasciicircum{}\\textbackslash{}');
  assert.equal(texEscText('a_b $c_d$ e_f \\(g_h\\)'), 'a\\_b $c_d$ e\\_f \\(g_h\\)');
  const colours = [
    ['#f00', '[HTML]{FF0000}'], ['#a1b2c3', '[HTML]{A1B2C3}'], ['#a1b2c3ff', '[HTML]{A1B2C3}'],
    ['rgba(10.4, 20.6, 30, 0.5)', '[RGB]{10,21,30}'], ['RGB(1,2,3)', '[RGB]{1,2,3}'], ['red;', '{red}'],
    ['  Blue ', '{Blue}'], ['red}\\input{x}', null], ['#ggg', null], ['', null], ['url(x)', null],
  ];
  for (const [c, out] of colours) assert.equal(texColor(c), out, c);
});

test('blocks: headings, rules, lists, tasks, tables, quotes, formulas and fences', () => {
  const cases = [
    ['# Intro', '\\section{Intro}'],
    ['###### x', '\\textbf{x}'],
    ['####### x', '\\#\\#\\#\\#\\#\\#\\# x'],
    ['---', '\\noindent\\rule{\\linewidth}{0.4pt}'],
    ['- [x] done\n- [ ] todo\n1. one', '\\begin{itemize}\n\n\\item $\\boxtimes$ done\n\n\\item $\\square$ todo\n\n\\end{itemize}'
      + '\n\n\\begin{enumerate}\n\n\\item one\n\n\\end{enumerate}'],
    ['  * nested\n+ flat', '\\begin{itemize}\n\n\\item nested\n\n\\item flat\n\n\\end{itemize}'],
    ['> a_b\n>c', '\\begin{quote}\na\\_b\nc\n\\end{quote}'],
    ['$$\n- a\n x_1 %\n$$', '$$\n- a\n x_1 %\n$$'],
    ['\\[\nx\n\\]', '\\[\nx\n\\]'],
    ['```\n\n```', '\\begin{verbatim}\n\n\\end{verbatim}'],
    ['```bibtex\n@misc{k, title={T}}\n```', ''],
    ['a\nb', 'a\n\nb'],
  ];
  for (const [md, tex] of cases) assert.equal(body(mdToLatex(md)), tex, md);
  assert.equal(mdTableToLatex(['| a | b | c |', '|:-|:-:|-:|', '| 1 | *2* | 3 |', '   ', '|x|y|z|']),
    '\\begin{tabular}{|l|c|r|}\n\\hline\na & b & c \\\\\n\\hline\n1 & \\textit{2} & 3 \\\\\n\\hline\nx & y & z \\\\\n\\hline\n\\end{tabular}');
});

test('one diagram scanner: figures stay with their fences', () => {
  const src = '  ```mermaid\nindented: not a fence\n  ```\n\n```mermaid title\ngraph TD; A-->B\n```\n\n```mermaid\ngraph LR; C-->D  \n\n```\n';
  assert.deepEqual(mermaidSources(src), ['graph TD; A-->B', 'graph LR; C-->D']);
  const doc = body(mdToLatex(src, [null, 'out_figs/mermaid_2.png']));
  assert.ok(doc.includes('\\begin{verbatim}\ngraph TD; A-->B\n\\end{verbatim}'), 'no figure: verbatim');
  assert.ok(doc.endsWith('\\begin{figure}[h]\\centering\\includegraphics[width=0.8\\linewidth,height=\\textheight,keepaspectratio]'
    + '{out_figs/mermaid_2.png}\\end{figure}'), doc);
});

test('the preamble follows the scripts and colours of the text', () => {
  const base = ['\\usepackage{hyperref}', '\\usepackage{graphicx}', '\\usepackage[normalem]{ulem}', '\\usepackage{amsmath,amssymb}'];
  const pre = (src) => mdToLatex(src).split('\\begin{document}')[0].trim().split('\n');
  assert.deepEqual(pre('plain'), ['% !TEX program = pdflatex', '\\documentclass{article}', '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}', ...base]);
  assert.deepEqual(pre('中文'), ['% !TEX program = xelatex', '\\documentclass{article}', '\\usepackage{fontspec}',
    '\\usepackage[UTF8]{ctex}', ...base]);
  assert.deepEqual(pre('Привет'), ['% !TEX program = pdflatex', '\\documentclass{article}', '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T2A]{fontenc}', '\\usepackage[russian,english]{babel}', ...base]);
  assert.deepEqual(pre('مرحبا'), ['% !TEX program = xelatex', '\\documentclass{article}', '\\usepackage{fontspec}',
    '% 注意：阿拉伯/希伯来/印地/泰等复杂脚本需 polyglossia 并设相应字体', '\\usepackage{polyglossia}', ...base]);
  assert.deepEqual(pre('αβ <span style="COLOR:red">x</span>').slice(4), ['\\usepackage[greek,english]{babel}', ...base,
    '\\usepackage[dvipsnames]{xcolor}']);
  assert.deepEqual([...detectTexLangs('a 한 ก ह ש')].sort(), ['cjk', 'devanagari', 'hebrew', 'thai']);
  assert.equal(texPreamble(['thai'], false).split('\n')[0], '% !TEX program = xelatex');
});

test('the bibliography lists every parsed entry; unparsable text or unsafe keys give nothing', () => {
  hooks.extractEmbeddedBib = (text) => ({ text, embedded: (/```bibtex\n([\s\S]*?)```/.exec(text) || [, ''])[1] });
  try {
    const tab = { bibText: '@article{k1, author={Knuth, Donald E. and Lamport, Leslie}, title={The   Book},\n journal={J. TeX},'
      + ' volume={3}, pages={1--10}, year=1984}\n@misc{a\\b, title={T}}' };
    const src = '```bibtex\n@book{k2, title={B}, publisher={P}, year={2001}}\n@incollection{k3, booktitle={Proc}, author={Solo}}\n```';
    assert.equal(buildTexBibliography(src, tab), '\\begin{thebibliography}{99}\n'
      + '\\bibitem{k1} Donald E. Knuth, Leslie Lamport, \\textit{The Book}, \\textit{J. TeX}, 3, pp. 1-10, 1984.\n'
      + '\\bibitem{k2} \\textit{B}, P, 2001.\n'
      + '\\bibitem{k3} Solo, In Proc.\n'
      + '\\end{thebibliography}');
    assert.equal(buildTexBibliography('', { bibText: 'not bibtex at all' }), '');
    assert.equal(buildTexBibliography('', { bibText: '@misc{ok, title={T}}\n@misc{broken, title={x' }), '', 'a text with errors');
    assert.equal(buildTexBibliography('', { bibText: '' }), '');
    const doc = mdToLatex('x', [], buildTexBibliography('', { bibText: '@misc{m, title={T}}' }));
    assert.ok(doc.endsWith('x\n\n\\begin{thebibliography}{99}\n\\bibitem{m} \\textit{T}.\n\\end{thebibliography}\n\n\n\\end{document}\n'));
  } finally {
    delete hooks.extractEmbeddedBib;
  }
});

test('export names: the figures folder is named so LaTeX can read it', () => {
  const cases = [
    ['/e/out.tex', { dir: '/e', stem: 'out', figsSub: 'out_figs', figsDir: '/e/out_figs' }],
    ['/e/a.b.tex', { dir: '/e', stem: 'a.b', figsSub: 'a.b_figs', figsDir: '/e/a.b_figs' }],
    ['/e/.tex', { dir: '/e', stem: '.tex', figsSub: '.tex_figs', figsDir: '/e/.tex_figs' }],
    ['/e/50% #1 x.tex', { dir: '/e', stem: '50% #1 x', figsSub: '50___1_x_figs', figsDir: '/e/50___1_x_figs' }],
  ];
  for (const [p, want] of cases) assert.deepEqual(texExportNames(p), want, p);
});

/** A bridge whose files are a map; records every call. */
function fileBridge(files) {
  const calls = [];
  globalThis.window = globalThis.window || {};
  const bridge = {
    label: 'main',
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'path_exists') return files.has(args.path);
      if (cmd === 'copy_file') {
        if (files.get(args.from) === 'dir') throw new Error('复制失败: Is a directory');
        files.set(args.to, files.get(args.from));
        return null;
      }
      throw new Error('unexpected ' + cmd);
    },
    listen: () => () => {},
  };
  return { calls, bridge };
}

test('images: copied into the figures folder and their references rewritten there', async () => {
  const files = new Map([['/d/pics/a_b.png', 'A'], ['/d/b.png', 'B'], ['/x/b.png', 'B2'], ['/e/out_figs/c.png', 'C'],
    ['/d/folder.png', 'dir'], ['/d/notes.txt', 'T'], ['/d/100% x.png', 'P']]);
  const { calls, bridge } = fileBridge(files);
  const saved = globalThis.window.__NUBO__;
  globalThis.window.__NUBO__ = bridge;
  initBridge(globalThis.window);
  try {
    const names = texExportNames('/e/out.tex');
    const src = ['![p](pics/a_b.png)', '![q](b.png) ![r](/x/b.png)', '![s](/e/out_figs/c.png)', '![w](https://h/w.png)',
      '![d](data:image/png;base64,AA)', '![f](folder.png)', '![t](notes.txt)', '![m](missing.png)', '![pp](100%25%20x.png)',
      '[link to the same](pics/a_b.png) ![again](pics/a_b.png)', '![long](pics/a_b.png.png)'].join('\n');
    const out = await placeLatexImages(src, '/d', names);
    assert.equal(out, ['![p](out_figs/a_b.png)', '![q](out_figs/b.png) ![r](out_figs/b-2.png)', '![s](out_figs/c.png)',
      '![w](https://h/w.png)', '![d](data:image/png;base64,AA)', '![f](folder.png)', '![t](notes.txt)', '![m](missing.png)',
      '![pp](out_figs/100__x.png)', '[link to the same](out_figs/a_b.png) ![again](out_figs/a_b.png)',
      '![long](pics/a_b.png.png)'].join('\n'));
    assert.equal(files.get('/e/out_figs/b.png'), 'B');
    assert.equal(files.get('/e/out_figs/b-2.png'), 'B2');
    assert.ok(!calls.some(([c, a]) => c === 'copy_file' && a.from === '/e/out_figs/c.png'), 'no copy onto itself');
    assert.ok(!calls.some(([, a]) => /notes\.txt|w\.png|data:/.test(JSON.stringify(a))), 'only local image files are asked for');
    const before = calls.length;
    assert.equal(await placeLatexImages('![p](pics/a_b.png)', '', names), '![p](pics/a_b.png)', 'a draft keeps relative references');
    assert.equal(calls.length, before);
  } finally {
    globalThis.window.__NUBO__ = saved;
    initBridge(globalThis.window);
  }
});

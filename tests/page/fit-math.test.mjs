// The TeX rewriting of display math fitting, with widths counted in
// characters: where formulas may be cut, and what the rows look like.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { wrapTexToFit, wrapMultiLineToFit, splitTexLines, breakOneLine } from '../../src/app/render/fit-math.js';

const len = (s) => s.replace(/\\(begin|end)\{aligned\}/g, '').length;

test('cuts fall only at the top level: not in braces, \\left … \\right or an inner environment', () => {
  const rows = [
    ['a + b + c + d', 7, '\\begin{gathered} a + b \\\\ + c + d \\end{gathered}'],
    ['\\left( a + b + c \\right) = x + y', 24, '\\begin{gathered} \\left( a + b + c \\right) \\\\ = x + y \\end{gathered}'],
    ['\\left\\{ a + b \\right\\} + \\frac{c - d}{e + f}', 16, '\\begin{gathered} \\left\\{ a + b \\right\\} \\\\ + \\frac{c - d}{e + f} \\end{gathered}'],
    ['y = \\begin{matrix} a + b \\\\ c - d \\end{matrix}', 5, '\\begin{gathered} y \\\\ = \\begin{matrix} a + b \\\\ c - d \\end{matrix} \\end{gathered}'],
    ['x^{a + b + c}', 3, null],
    ['a + b \\tag{2}', 3, '\\begin{gathered} a \\\\ + b \\end{gathered} \\tag{2}'],
  ];
  for (const [tex, w, want] of rows) assert.equal(wrapTexToFit(tex, w, len), want, tex);
});

test('rows are cut at top-level "\\\\" but not "\\\\[" and "\\\\]"; a blank last row goes', () => {
  assert.deepEqual(splitTexLines('a \\\\ b \\\\[2pt] c \\\\ \\begin{matrix} 1 \\\\ 2 \\end{matrix} \\\\ '),
    ['a ', ' b \\\\[2pt] c ', ' \\begin{matrix} 1 \\\\ 2 \\end{matrix} ']);
});

test('an over-wide align row continues at the alignment column, numbered once', () => {
  assert.equal(breakOneLine('y &= a + b + c', 8, len, true), 'y &= a  \\\\ \\notag & + b  \\\\ \\notag & + c');
  assert.equal(breakOneLine('y = a + b', 6, len, false), 'y = a  \\\\ \\notag + b');
  assert.equal(breakOneLine('y &= \\frac{a+b}{c}', 3, len, true), null);
  const tex = '\\begin{align} y &= a + b + c \\\\ z &= 1 \\end{align} \\label{q}';
  assert.equal(wrapMultiLineToFit(tex, 14, len),
    '\\begin{align} y &= a + b  \\\\ \\notag & + c \\\\ z &= 1 \\end{align} \\label{q}');
  assert.equal(wrapMultiLineToFit('\\begin{cases} a + b + c & x \\end{cases}', 3, len), null);
  assert.equal(wrapMultiLineToFit('\\begin{align} y &= a \\end{align}', 40, len), null);
});

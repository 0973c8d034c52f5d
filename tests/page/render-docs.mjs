// Documents and edits for the tests that block-wise rendering equals one
// whole parse: every kind of block, and edits that open or close blocks.

export const DOCS = {
  prose: '# Title\n\nA [ref] link and *emphasis*.\n\nSetext\n======\n\n> quoted\n> lines\n\n> another quote\n\nLast [ref] and [[Page|alias]] and [[#Title]].\n\n[ref]: https://example.com/r "T"\n',
  lists: '- one\n- two\n\n- loose three\n\n  continued\n\n1. first\n2. second\n\n   1. nested\n\n- [ ] task\n- [x] done\n\nafter\n\n* star\n\n+ plus\n',
  tables: '| a | b |\n|---|:-:|\n| 1 | `x|y` |\n| $x$ | [@k] |\n\ntext\n\n| c |\n|---|\n| 2 |\n',
  code: '```js\nconst a = 1;\n\n\nconst b = 2; // $x$ [@no]\n```\n\n~~~py\ndef f():\n\n    return 1\n~~~\n\n    indented\n\n    still code\n\npara `a\nb` span\n\n```\nunclosed at the end\n\nmore',
  formulas: 'Inline $a+b$ and \\(x\n\ny\\) here.\n\n$$\nx\n\n= y\n$$\n\n\\[\n\\frac{1}{2}\n\n\\]\n\nPrices $5 and $10.\n\n$$\\bad{$$\n',
  citations: 'First [@a; @b, p. 2].\n\nSecond \\cite{c,d} and [@a].\n\n[@ \nspans\n\nlines]\n\nLast [@e].\n',
  diagrams: '```mermaid\ngraph LR\n  A --> B\n```\n\ntext\n\n```mermaid\ngraph TD\n\n  C --> D\n```\n',
  html: '<div class="box">\n\n**inside**\n\n</div>\n\n<!-- a comment\n\nover lines -->\n\n<pre>\npre\n\ntext\n</pre>\n\nA <b>bold\n\nstill bold</b> end.\n\n<details><summary>s</summary>\n\nhidden\n\n</details>\n\n<svg><path d="M0 0"/></svg>\n\n<p>open para\n\nx\n',
};

export const EDITS = ['x', '\n\n', '```', '$$', '<div>', '- ', '    ', '[ref]: /other\n', '', null];

export function edited(text, at, edit) {
  if (edit === null) return text.slice(0, Math.max(0, at - 1)) + text.slice(at); // backspace
  return text.slice(0, at) + edit + text.slice(at);
}

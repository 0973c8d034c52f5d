// Generated long Markdown documents for the large-document tests and the
// benchmark: a deterministic mix of headings, prose with inline formulas,
// lists, tables, code with blank lines, display formulas and citations.

/** A document of about `size` characters; every 40th section heading is "## Section n". */
export function largeDoc(size) {
  const parts = [];
  let len = 0;
  for (let i = 0; len < size; i++) {
    let p;
    switch (i % 10) {
      case 0: p = `## Section ${i / 10}`; break;
      case 1: case 6: p = `Paragraph ${i} has $x_{${i % 9}} + y^2$ inline and **bold** words, cites [@k${i % 5}], and goes on for a while so that it wraps in the preview pane like real prose does.`; break;
      case 2: p = `- item ${i} one\n- item two with \`code\`\n  1. nested\n- item three`; break;
      case 3: p = `| a | b | c |\n|---|---|---|\n| ${i} | two | $z^2$ |\n| four | five | six |`; break;
      case 4: p = '```js\n' + `const v${i} = compute(${i});\n\n// a blank line above\nreturn v${i};` + '\n```'; break;
      case 5: p = `$$\n\\sum_{k=0}^{${i}} \\frac{k^2}{k+1}\n$$`; break;
      case 7: p = `> A quote ${i}, with a [link](https://example.org/${i}).`; break;
      default: p = `Closing words of part ${i}, plain text only, to keep the mix of short and long blocks.`;
    }
    parts.push(p);
    len += p.length + 2;
  }
  return parts.join('\n\n') + '\n';
}

// Generated documents for the benchmarks: the same text in every run.

// A deterministic mix of what documents hold: prose with inline formulas,
// headings, lists, tables, fenced code, display formulas and a few diagrams.
export function makeDoc(size) {
  let seed = 7;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const words = ['render', 'preview', 'the', 'editor', 'of', 'a', 'document', 'block', 'with', 'formula',
    'table', 'list', 'and', 'code', 'text', 'line', 'markdown', 'value', 'point', 'sum'];
  const sentence = () => Array.from({ length: 8 + rnd(10) }, () => words[rnd(words.length)]).join(' ');
  const parts = [];
  let len = 0;
  for (let i = 0; len < size; i++) {
    let p;
    switch (i % 12) {
      case 0: p = `## Section ${i}`; break;
      case 1: case 5: case 9: p = `${sentence()} with $x_${i % 9} + y^2$ and **${words[rnd(20)]}**, ${sentence()}.`; break;
      case 2: p = Array.from({ length: 4 }, (_, k) => `- item ${k} ${sentence()}`).join('\n'); break;
      case 3: p = `| a | b | c |\n|---|---|---|\n${Array.from({ length: 4 }, (_, k) => `| ${k} | ${words[rnd(20)]} | $${k}^2$ |`).join('\n')}`; break;
      case 4: p = '```js\n' + Array.from({ length: 5 }, (_, k) => `const v${k} = compute(${k}, "${words[rnd(20)]}");`).join('\n') + '\n```'; break;
      case 6: p = `$$\n\\sum_{k=0}^{${i}} \\frac{k^2}{k+1} = \\int_0^1 f(t)\\,dt\n$$`; break;
      case 7: p = `1. first ${sentence()}\n2. second \`inline code\` ${sentence()}\n3. third`; break;
      case 8: p = `> ${sentence()}\n> ${sentence()}`; break;
      case 10: p = i % 60 === 10 ? '```mermaid\ngraph TD\n  A[Start] --> B{Check}\n  B -->|yes| C[Done]\n```' : sentence() + '.'; break;
      default: p = `${sentence()} [link](https://example.org/${i}) ${sentence()}.`;
    }
    parts.push(p);
    len += p.length + 2;
  }
  return parts.join('\n\n').slice(0, size);
}


// The page's modules import one way: main.js, then the window-level wiring
// (window/), then the subsystems, then shell/ and i18n/ at the bottom. Lower
// code reaches higher code only through the hook table.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../src/app');
const BOTTOM = new Set(['shell', 'i18n']);

function jsFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return jsFiles(p);
    return e.name.endsWith('.js') ? [p] : [];
  });
}

// Static imports and re-exports, and dynamic imports of a literal path.
const IMPORT_RE = /(?:^|[\s;])(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|(?:^|[\s;])import\s*['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/gm;

/** Relative module paths (from src/app) that `source` imports, in order. */
export function importsOf(file, source) {
  const out = [];
  const text = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  for (const m of text.matchAll(IMPORT_RE)) {
    const spec = m[1] ?? m[2] ?? m[3];
    if (spec.startsWith('.')) out.push(relative(ROOT, resolve(dirname(file), spec)));
  }
  return out;
}

function graph() {
  const g = new Map();
  for (const f of jsFiles(ROOT)) g.set(relative(ROOT, f), importsOf(f, readFileSync(f, 'utf8')));
  return g;
}

/** The first import cycle found, as a list of modules ending where it began, or null. */
function findCycle(g) {
  const color = new Map();
  const stack = [];
  const visit = (n) => {
    color.set(n, 1);
    stack.push(n);
    for (const m of g.get(n) ?? []) {
      if (color.get(m) === 1) return [...stack.slice(stack.indexOf(m)), m];
      if (!color.has(m)) {
        const c = visit(m);
        if (c) return c;
      }
    }
    stack.pop();
    color.set(n, 2);
    return null;
  };
  for (const n of g.keys()) {
    if (!color.has(n)) {
      const c = visit(n);
      if (c) return c;
    }
  }
  return null;
}

const folderOf = (mod) => (mod.includes('/') ? mod.split('/')[0] : '');

describe('the import graph of the page', () => {
  const g = graph();

  test('the walk sees the page: main.js and every folder are there, and imports resolve to files', () => {
    assert.ok(g.has('main.js'));
    for (const folder of ['window', 'editor', 'render', 'shell', 'i18n']) {
      assert.ok([...g.keys()].some((m) => folderOf(m) === folder), folder);
    }
    for (const [mod, deps] of g) {
      for (const d of deps) assert.ok(g.has(d), `${mod} imports ${d}, which is not a module`);
    }
  });

  test('has no cycle', () => {
    const cycle = findCycle(g);
    assert.equal(cycle, null, cycle && `import cycle: ${cycle.join(' -> ')}`);
  });

  test('shell/ and i18n/ import nothing above them', () => {
    const bad = [];
    for (const [mod, deps] of g) {
      if (!BOTTOM.has(folderOf(mod))) continue;
      for (const d of deps) if (!BOTTOM.has(folderOf(d))) bad.push(`${mod} -> ${d}`);
    }
    assert.deepEqual(bad, []);
  });

  test('only main.js and the window wiring itself import window/', () => {
    const bad = [];
    for (const [mod, deps] of g) {
      if (mod === 'main.js' || folderOf(mod) === 'window') continue;
      for (const d of deps) if (folderOf(d) === 'window') bad.push(`${mod} -> ${d}`);
    }
    assert.deepEqual(bad, []);
  });

  test('the cycle finder and the import reader catch what they must', () => {
    assert.deepEqual(findCycle(new Map([['a', ['b']], ['b', ['c']], ['c', ['a']]])), ['a', 'b', 'c', 'a']);
    assert.equal(findCycle(new Map([['a', ['b', 'c']], ['b', ['c']], ['c', []]])), null);
    const src = [
      "import { x } from './x.js';",
      "import {\n  y,\n  z,\n} from '../editor/y.js';",
      "export { w } from './w.js';",
      "import './side.js';",
      "const m = await import('../render/m.js');",
      "// import { no } from './comment.js';",
      "import { marked } from 'marked';",
    ].join('\n');
    assert.deepEqual(importsOf(join(ROOT, 'shell/a.js'), src),
      ['shell/x.js', 'editor/y.js', 'shell/w.js', 'shell/side.js', 'render/m.js']);
  });
});

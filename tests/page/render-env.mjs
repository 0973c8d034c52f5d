// A page for the render tests: the real skeleton in jsdom, with the real
// KaTeX and its auto-render as the page's globals.
import { JSDOM } from 'jsdom';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import katex from 'katex';
import renderMathInElement from 'katex/contrib/auto-render';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Installs the page's window, document and formula globals; returns the window. */
export function setupPage() {
  if (globalThis.window?.document?.getElementById('preview')) return globalThis.window;
  const skeleton = fs.readFileSync(path.join(ROOT, 'src', 'app-shell', 'index.html'), 'utf8')
    .replace(/<!--[A-Z_]+-->/g, '');
  const { window } = new JSDOM(skeleton, { pretendToBeVisual: true });
  Object.assign(globalThis, { window, document: window.document, katex, renderMathInElement });
  return window;
}

/** Parses an HTML fragment into a detached container (to read attributes as a browser would). */
export function fragment(html) {
  const div = globalThis.document.createElement('div');
  div.innerHTML = html;
  return div;
}

/** A stand-in for the diagram library, which needs a layout engine that jsdom lacks. */
export function recordingMermaid({ fail = () => null, delay = () => 0 } = {}) {
  const calls = [];
  return {
    calls,
    initialize(cfg) { this.config = cfg; },
    async render(id, source) {
      calls.push({ id, source });
      const tmp = globalThis.document.createElement('div');
      tmp.id = 'd' + id;
      globalThis.document.body.append(tmp);
      const ms = delay(source);
      if (ms) await new Promise((r) => setTimeout(r, ms));
      const err = fail(source);
      if (err) throw new Error(err);
      tmp.remove();
      return { svg: `<svg id="${id}"><text>${source.length}</text></svg>` };
    },
  };
}

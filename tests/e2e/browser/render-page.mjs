// The built page in chromium with the render modules injected, so that a
// test can render any text the way the preview does.
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { launch, openPage, ROOT } from '../lib/browser.mjs';

const ENTRY = `
import { renderDocument } from './src/app/render/run.js';
import { markdownToHtml } from './src/app/render/blocks.js';
import { markdownToHtmlWhole } from './src/app/render/markdown.js';
import { hooks } from './src/app/shell/state.js';
import { renderState } from './src/app/render/render-state.js';
import { initMermaid, renderMermaidInHtml } from './src/app/render/mermaid.js';
import { mountHtml } from './src/app/render/mount.js';
import { marked } from 'marked';
import { registerLargeDocHooks } from './src/app/render/large-docs.js';
import { wrapDisplayMath } from './src/app/render/fit-math.js';
import { initWorkspace } from './src/app/workspace/index.js';
initWorkspace();
window.__render = {
  registerLargeDocHooks, wrapDisplayMath,
  show: (text, type = 'md') => renderDocument({ preview: document.getElementById('preview'), text, type }),
  markdownToHtml, markdownToHtmlWhole, hooks, renderState, initMermaid, marked, mountHtml, renderMermaidInHtml,
};
`;

let bundle;
/** The render modules as one script that sets `window.__render`. */
export async function renderBundle() {
  if (!bundle) {
    const out = await build({
      stdin: { contents: ENTRY, resolveDir: ROOT, loader: 'js' },
      bundle: true, format: 'iife', write: false, target: ['es2022'], logLevel: 'error',
    });
    bundle = out.outputFiles[0].text;
  }
  return bundle;
}

let built = false;
/** Builds the page from the current sources, once per test process. */
export function ensurePage() {
  if (!built) execFileSync('node', [`${ROOT}/tools/build-html`], { stdio: 'ignore' });
  built = true;
}

/**
 * Launches chromium on the page with `window.__render` available; `init`
 * runs before the page's scripts. Returns {browser, page, errors, close}.
 */
export async function openRenderPage({ init, ...opts } = {}) {
  ensurePage();
  const { browser, close } = await launch();
  const { page, errors } = await openPage(browser, { init, ...opts });
  await page.addScriptTag({ content: await renderBundle() });
  await page.evaluate(() => window.__render.initMermaid());
  return { browser, page, errors, close };
}

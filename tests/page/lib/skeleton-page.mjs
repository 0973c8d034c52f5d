// The real page skeleton in jsdom, installed as the globals the page
// modules use: one page for a whole test file, as in a window.
import fs from 'node:fs';
import { JSDOM } from 'jsdom';
import { keepPageElements } from '../../../src/app/shell/view.js';

export const SKELETON = fs.readFileSync(new URL('../../../src/app-shell/index.html', import.meta.url), 'utf8');

/** Builds the page and sets window, document, localStorage and getComputedStyle. */
export function skeletonPage() {
  const dom = new JSDOM(SKELETON, { url: 'https://app.test/index.html' });
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  globalThis.localStorage = dom.window.localStorage;
  globalThis.getComputedStyle = dom.window.getComputedStyle.bind(dom.window);
  keepPageElements();
  return dom;
}

// Opens the built page (dist/index.html) in Debian's chromium through
// playwright-core, without the bridge.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const PAGE = path.join(ROOT, 'dist', 'index.html');

function chromiumPath() {
  if (process.env.NUBO_CHROMIUM) return process.env.NUBO_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next */ }
  }
  throw new Error('chromium not found on PATH');
}

/** Launches chromium (`proxy`: playwright's proxy settings); returns {browser, close}. */
export async function launch({ proxy } = {}) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nubo-chromium-'));
  // The page reads its library texts from beside it (libraries.html).
  const args = ['--allow-file-access-from-files', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args, ...(proxy ? { proxy } : {}) });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * A new page on the built page file. `init` (a function or script text) runs
 * before any page script, e.g. to preset local storage.
 */
export async function openPage(browser, { init, colorScheme = 'light', viewport = { width: 1200, height: 750 } } = {}) {
  const context = await browser.newContext({ colorScheme, viewport });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto('file://' + PAGE);
  // The page's start-up ends after its load (it fills the tabs); a test's
  // first edit must not come before it.
  await page.waitForFunction(() => document.documentElement.dataset.started === '1' || document.getElementById('startup-fatal'),
    null, { timeout: 30000 });
  return { page, context, errors };
}

// A native file dialog of the real executable, driven with xdotool on the
// app's own display.
import { execFileSync } from 'node:child_process';
import { appPid } from './app.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `answered()` (async) for up to `ms`; its last answer. */
async function answeredWithin(answered, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (await answered()) return true;
    if (Date.now() > end) return false;
    await sleep(100);
  }
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

/** Dialog helpers for one started app. */
export function dialogsOf(app) {
  const pid = () => {
    const p = appPid(app.home);
    if (!p) throw new Error('program not found');
    return String(p);
  };
  const d = {
    /** Visible top-level windows of the program. */
    visibleWindows() {
      try { return xdotool('search', '--onlyvisible', '--pid', pid()).split('\n').filter(Boolean); } catch { return []; }
    },
    /** Waits for a new visible top-level window of the program; returns its id. */
    async waitForDialog(known) {
      // A loaded machine can take many seconds to map a file chooser.
      for (let i = 0; i < 600; i++) {
        const fresh = d.visibleWindows().filter((id) => !known.includes(id));
        if (fresh.length) return fresh[fresh.length - 1];
        await sleep(100);
      }
      throw new Error('no dialog appeared');
    },
    /**
     * A short-lived helper window of the toolkit was taken for the dialog
     * and is gone: the dialog found instead.
     */
    async lookAgain(gone, known) {
      // A slow xdotool fails on a window that is still there: keep that one.
      if (d.visibleWindows().includes(gone)) return gone;
      known.push(gone);
      return d.waitForDialog(known);
    },
    /**
     * Types `file` into the dialog's location field and accepts it, again
     * until `answered()` (async) is true. The path goes from the home folder,
     * whose names each complete alone: a completion popup would take the
     * keystrokes. `folder`: a folder dialog, which takes a typed folder only
     * from a folder view (Home) and without the completion's "/".
     */
    async typeIntoDialog(dialog, file, known, answered, { folder = false } = {}) {
      await sleep(500);  // let the dialog settle after it is mapped
      for (let i = 0; i < 4; i++) {
        try {
          xdotool('windowfocus', '--sync', dialog);
          if (folder) {
            xdotool('key', '--window', dialog, 'alt+Home');
            await sleep(600);
          }
          xdotool('key', '--window', dialog, 'ctrl+l');
          await sleep(300);
          xdotool('key', '--window', dialog, 'ctrl+a');
          xdotool('type', '--window', dialog, '--delay', '40', file);
          await sleep(700);
          if (folder) xdotool('key', '--window', dialog, 'Delete');
          xdotool('key', '--window', dialog, 'Return');
        } catch {
          dialog = await d.lookAgain(dialog, known);
          continue;
        }
        if (await answeredWithin(answered, 4000)) return;
      }
    },
    /** Presses Escape in the dialog until `answered()` is true. */
    async cancelDialog(dialog, known, answered) {
      await sleep(500);
      for (let i = 0; i < 4 && !(await answered()); i++) {
        try {
          xdotool('windowfocus', '--sync', dialog);
          xdotool('key', '--window', dialog, 'Escape');
        } catch {
          dialog = await d.lookAgain(dialog, known);
          continue;
        }
        await answeredWithin(answered, 4000);
      }
    },
  };
  return d;
}

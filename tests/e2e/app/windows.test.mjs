// Files from the command line and from later launches reach the right window
// of the real executable; which window holds a file is read back through
// claim_file, which answers true only when another live window holds it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeHome, secondLaunch } from '../lib/app.mjs';

function writeDocs(dir, names) {
  fs.mkdirSync(dir, { recursive: true });
  return names.map((n) => {
    const p = path.join(dir, n);
    fs.writeFileSync(p, `# ${n}\n`);
    return p;
  });
}

// Whether a window other than `label` holds `file`, asked from `label`.
async function heldElsewhere(app, label, file) {
  await app.switchToLabel(label);
  return app.invoke('claim_file', { path: file });
}

test('two document paths: the first in main, the second in window file-1', async () => {
  const home = makeHome();
  const [a, b] = writeDocs(path.join(home, 'docs'), ['a.md', 'b.md']);
  const app = await startApp({ home, args: [a, b] });
  try {
    await app.switchToLabel('file-1');
    assert.deepEqual(await app.labels(), ['file-1', 'main']);
    assert.equal(await heldElsewhere(app, 'main', a), false);
    assert.equal(await heldElsewhere(app, 'main', b), true);
    assert.equal(await heldElsewhere(app, 'file-1', a), true);
    assert.equal(await heldElsewhere(app, 'file-1', b), false);
  } finally {
    await app.stop();
  }
});

test('the same file twice, under two spellings: one window', async () => {
  const home = makeHome();
  const [a] = writeDocs(path.join(home, 'docs'), ['a.md']);
  const app = await startApp({ home, args: [a, path.join(home, 'docs', '.', 'a.md')] });
  try {
    assert.deepEqual(await app.labels(), ['main']);
    assert.equal(await heldElsewhere(app, 'main', a), false);
  } finally {
    await app.stop();
  }
});

test("a second launch's relative path is opened from that launch's folder", async () => {
  const home = makeHome();
  const app = await startApp({ home });
  try {
    // The program's own folder has a file of the same name, which must not be taken.
    const [decoy] = writeDocs(home, ['c.md']);
    const other = path.join(home, 'elsewhere');
    const [wanted] = writeDocs(other, ['c.md']);
    await app.invoke('take_window_file'); // main is open for business: later files get windows
    const r = secondLaunch(app, ['c.md'], { cwd: other });
    assert.equal(r.status, 0, r.stderr);
    await app.switchToLabel('file-1');
    assert.equal(await heldElsewhere(app, 'main', wanted), true);
    assert.equal(await heldElsewhere(app, 'main', decoy), false);
  } finally {
    await app.stop();
  }
});

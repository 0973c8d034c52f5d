// make deb: the Debian package that CPack builds, read back with dpkg-deb
// (installing it system-wide stays out of the test suites).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { ROOT } from '../e2e/lib/app.mjs';

const DEB = path.join(ROOT, 'build', 'nubo_2.4.0_amd64.deb');
const APP_ID = 'org.nubo.editor';

test('make deb builds nubo 2.4.0 with computed dependencies, the fonts, a key store and the installed files', () => {
  fs.rmSync(DEB, { force: true });
  const r = spawnSync('make', ['--no-print-directory', 'deb'], { cwd: ROOT, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.ok(fs.existsSync(DEB));
  const field = (name) => execFileSync('dpkg-deb', ['--field', DEB, name], { encoding: 'utf8' }).trim();
  assert.equal(field('Package'), 'nubo');
  assert.equal(field('Version'), '2.4.0');
  assert.equal(field('Architecture'), 'amd64');
  const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
  // Computed from the linked libraries, and the fonts of the interface's languages.
  for (const d of ['libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsoup-3.0-0', 'libbrotli1', 'libc6', 'libstdc++6',
    'fonts-noto-core', 'fonts-noto-cjk', 'fonts-noto-color-emoji']) assert.ok(depends.includes(d), `${d} in ${depends}`);
  assert.match(field('Recommends'), /gnome-keyring/);
  assert.match(execFileSync('dpkg-deb', ['--info', DEB], { encoding: 'utf8' }), /Description: \S/);
  const contents = execFileSync('dpkg-deb', ['--contents', DEB], { encoding: 'utf8' })
    .split('\n').filter((l) => l && !l.startsWith('d')).map((l) => l.split(/\s+/).pop()).sort();
  assert.deepEqual(contents, [
    './usr/bin/nubo',
    `./usr/share/applications/${APP_ID}.desktop`,
    ...['128x128', '256x256', '32x32', '64x64'].map((s) => `./usr/share/icons/hicolor/${s}/apps/${APP_ID}.png`),
    `./usr/share/metainfo/${APP_ID}.metainfo.xml`,
  ]);
});

// make install / make uninstall through CMake's install rules: the files put
// in place, their validity, a failed install, a missing icon, and the program
// started from the installed copy.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { ROOT, startApp, appPid } from '../e2e/lib/app.mjs';

const APP_ID = 'org.nubo.editor';
const SIZES = ['32x32', '64x64', '128x128', '256x256'];
const EXPECTED = [
  'usr/bin/nubo',
  `usr/share/applications/${APP_ID}.desktop`,
  ...SIZES.map((s) => `usr/share/icons/hicolor/${s}/apps/${APP_ID}.png`),
  `usr/share/metainfo/${APP_ID}.metainfo.xml`,
].sort();

const temps = [];
const tempDir = (prefix) => {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temps.push(d);
  return d;
};
after(() => { for (const d of temps) fs.rmSync(d, { recursive: true, force: true }); });

const make = (...args) => spawnSync('make', ['--no-print-directory', ...args], { cwd: ROOT, encoding: 'utf8' });

/** Every file below `dir` (relative, sorted). */
function files(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}

/** The keys of a desktop entry's main group. */
function desktopEntry(file) {
  const keys = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (m) keys[m[1]] = m[2];
  }
  return keys;
}

const manifest = () => fs.readFileSync(path.join(ROOT, 'build', 'install_manifest.txt'), 'utf8').split('\n').filter(Boolean);

test('make install puts exactly the expected files in place, valid, and make uninstall takes them away', () => {
  const dest = tempDir('nubo-install-');
  const r = make('install', `DESTDIR=${dest}`, 'PREFIX=/usr');
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.deepEqual(files(dest), EXPECTED);
  assert.deepEqual(manifest().sort(), EXPECTED.map((f) => path.join(dest, f)));
  const bin = path.join(dest, 'usr/bin/nubo');
  assert.ok(fs.statSync(bin).mode & 0o111, 'executable');

  const desktop = path.join(dest, `usr/share/applications/${APP_ID}.desktop`);
  const v = spawnSync('desktop-file-validate', [desktop], { encoding: 'utf8' });
  assert.equal(v.status, 0, v.stdout + v.stderr);
  assert.doesNotMatch(v.stdout + v.stderr, /error:/);
  const entry = desktopEntry(desktop);
  assert.deepEqual(
    { Name: entry.Name, Exec: entry.Exec, Icon: entry.Icon, Categories: entry.Categories, MimeType: entry.MimeType,
      StartupNotify: entry.StartupNotify, StartupWMClass: entry.StartupWMClass, Terminal: entry.Terminal, Type: entry.Type },
    { Name: 'Nubo', Exec: 'nubo %F', Icon: APP_ID, Categories: 'Office;TextEditor;Utility;',
      MimeType: 'text/markdown;text/x-markdown;text/html;text/plain;', StartupNotify: 'true',
      StartupWMClass: APP_ID, Terminal: 'false', Type: 'Application' });
  assert.ok(entry.Comment?.length > 10);
  // Every Icon= name resolves to an installed theme icon of each size.
  for (const s of SIZES) assert.ok(fs.existsSync(path.join(dest, `usr/share/icons/hicolor/${s}/apps/${entry.Icon}.png`)), s);
  for (const s of SIZES) {
    const png = fs.readFileSync(path.join(dest, `usr/share/icons/hicolor/${s}/apps/${APP_ID}.png`));
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, s);
  }

  const metainfo = path.join(dest, `usr/share/metainfo/${APP_ID}.metainfo.xml`);
  const a = spawnSync('appstreamcli', ['validate', '--no-net', metainfo], { encoding: 'utf8' });
  assert.equal(a.status, 0, a.stdout + a.stderr);
  const xml = fs.readFileSync(metainfo, 'utf8');
  assert.match(xml, new RegExp(`<id>${APP_ID}</id>`));
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
  assert.match(xml, /<release version="2\.4\.0"/);
  assert.match(xml, /<project_license>[^<]+<\/project_license>/);

  const u = make('uninstall');
  assert.equal(u.status, 0, u.stdout + u.stderr);
  assert.deepEqual(files(dest), []);
  assert.ok(!fs.existsSync(path.join(ROOT, 'build', 'install_manifest.txt')));
});

test('an install that cannot write fails with the system\'s message and its manifest lists what it put in place', () => {
  const dest = tempDir('nubo-install-ro-');
  // A file where the data folder has to go: bin/ is written, share/ cannot be.
  fs.mkdirSync(path.join(dest, 'usr'));
  fs.writeFileSync(path.join(dest, 'usr', 'share'), 'in the way');
  const r = make('install', `DESTDIR=${dest}`, 'PREFIX=/usr');
  assert.notEqual(r.status, 0);
  assert.match(r.stdout + r.stderr, /Not a directory|File exists|cannot/);
  const listed = new Set(manifest());
  for (const f of files(dest).filter((f) => f !== 'usr/share')) assert.ok(listed.has(path.join(dest, f)), f);
  assert.ok(listed.has(path.join(dest, 'usr/bin/nubo')));
  assert.equal(make('uninstall').status, 0);
  assert.deepEqual(files(dest), ['usr/share']);
});

test('a missing icon size fails the build, naming it', () => {
  const src = tempDir('nubo-src-');
  for (const p of ['CMakeLists.txt', 'native', 'packaging', 'icons']) fs.cpSync(path.join(ROOT, p), path.join(src, p), { recursive: true });
  fs.rmSync(path.join(src, 'icons', 'nubo-128@2x.png'));
  const r = spawnSync('cmake', ['-S', src, '-B', path.join(src, 'build'), '-G', 'Ninja'], { encoding: 'utf8' });
  assert.notEqual(r.status, 0);
  assert.match(r.stdout + r.stderr, /icon missing: icons\/nubo-128@2x\.png \(256x256\)/);
});

/** The sizes of the window icons that a shown window of `app` carries (_NET_WM_ICON). */
function iconSizes(app, binary) {
  const pid = appPid(app.home, binary);
  const env = { ...process.env, DISPLAY: app.display };
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8', env }).split('\n')[0];
  const text = execFileSync('xprop', ['-display', app.display, '-id', id, '_NET_WM_ICON'], { encoding: 'utf8', maxBuffer: 1 << 28 });
  return [...new Set([...text.matchAll(/Icon \((\d+) x \d+\)/g)].map((m) => Number(m[1])))].sort((a, b) => a - b);
}

test('the installed copy starts, answers its version and carries the entry\'s window class', async () => {
  const dest = tempDir('nubo-installed-');
  const r = make('install', `DESTDIR=${dest}`, 'PREFIX=/usr');
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const binary = path.join(dest, 'usr/bin/nubo');
  const wmClass = desktopEntry(path.join(dest, `usr/share/applications/${APP_ID}.desktop`)).StartupWMClass;
  const app = await startApp({ binary });
  try {
    assert.equal(await app.invoke('app_version'), '2.4.0');
    // The shown windows (GDK's hidden client leader is none of them).
    const pid = appPid(app.home, binary);
    assert.ok(pid, 'running from the installed path');
    const shown = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8', env: { ...process.env, DISPLAY: app.display } })
      .split('\n').filter(Boolean);
    const classes = shown.map((id) => {
      try {
        return execFileSync('xprop', ['-display', app.display, '-id', id, 'WM_CLASS'], { encoding: 'utf8' }).trim();
      } catch { return ''; }
    }).filter((c) => c.includes('='));
    assert.ok(classes.length > 0, 'a window with a class');
    for (const c of classes) assert.equal(c, `WM_CLASS(STRING) = "${wmClass}", "${wmClass}"`);
    // Not in the icon theme's folders: the embedded picture.
    assert.deepEqual(iconSizes(app, binary), [32]);
  } finally {
    await app.stop();
  }
  // With the installed data folder among the desktop's: the theme icon, in its sizes.
  const themed = await startApp({ binary, env: { XDG_DATA_DIRS: `${path.join(dest, 'usr/share')}:/usr/share` } });
  try {
    // GTK takes several sizes from the theme; the embedded picture has one.
    const sizes = iconSizes(themed, binary);
    assert.ok(sizes.length > 1 && sizes.includes(128), String(sizes));
  } finally {
    await themed.stop();
    make('uninstall');
  }
});

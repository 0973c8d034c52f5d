// The file commands and a real file dialog in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { appPid as appPidOf, startApp } from '../lib/app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The bridge call's rejection text, or "resolved: <value>". */
const attempt = (cmd, args) => app.run(
  'try { return "resolved: " + JSON.stringify(await window.__NUBO__.invoke(args[0], args[1])); } catch (e) { return String(e && e.message || e); }',
  cmd, args);

/** Process id of this test's program. */
function appPid() {
  const pid = appPidOf(app.home);
  if (!pid) throw new Error('program not found');
  return String(pid);
}

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

/** Waits for a new visible top-level window of the program; returns its id. */
async function waitForDialog(known) {
  const pid = appPid();
  for (let i = 0; i < 100; i++) {
    let ids = [];
    try { ids = xdotool('search', '--onlyvisible', '--pid', pid).split('\n').filter(Boolean); } catch { /* none yet */ }
    const fresh = ids.filter((id) => !known.includes(id));
    if (fresh.length) return fresh[fresh.length - 1];
    await sleep(100);
  }
  throw new Error('no dialog appeared');
}

function visibleWindows() {
  try { return xdotool('search', '--onlyvisible', '--pid', appPid()).split('\n').filter(Boolean); } catch { return []; }
}

/** Starts a command in the page without waiting; its outcome lands in window.__outcome. */
function startCall(cmd, args = {}) {
  return app.exec(`window.__outcome = undefined;
    window.__NUBO__.invoke(arguments[0], arguments[1]).then(
      (v) => { window.__outcome = { ok: true, v }; },
      (e) => { window.__outcome = { ok: false, e: String(e && e.message || e) }; });`, cmd, args);
}

/** The answer so far, waiting up to `ms`. */
async function outcomeWithin(ms) {
  const end = Date.now() + ms;
  for (;;) {
    const r = await app.exec('return window.__outcome;');
    if (r || Date.now() > end) return r;
    await sleep(100);
  }
}

/**
 * Types `file` into the dialog's location field and accepts it. The path
 * goes from the home folder, whose names each complete alone: a completion
 * popup would take the keystrokes. Typed again until the dialog answers.
 */
async function typeIntoDialog(dialog, file, known) {
  await sleep(500);  // let the dialog settle after it is mapped
  for (let i = 0; i < 4; i++) {
    try {
      xdotool('windowfocus', '--sync', dialog);
      xdotool('key', '--window', dialog, 'ctrl+l');
      await sleep(300);
      xdotool('key', '--window', dialog, 'ctrl+a');
      xdotool('type', '--window', dialog, '--delay', '40', file);
      await sleep(700);
      xdotool('key', '--window', dialog, 'Return');
    } catch {
      // A short-lived helper window of the toolkit was taken for the
      // dialog and is gone: look for the dialog again.
      known.push(dialog);
      dialog = await waitForDialog(known);
      continue;
    }
    if (await outcomeWithin(4000)) return;
  }
}

const outcome = () => app.waitFor('return window.__outcome;', { what: 'the command to answer' });

test('a document written through the bridge reads back, and GBK is decoded', async () => {
  const file = path.join(app.home, 'docs', 'round trip.md');
  const text = '# 标题\n\nSome text, 中文 and € signs.\n';
  assert.equal(await app.invoke('write_file_at', { path: file, content: text }), null);
  assert.equal(fs.readFileSync(file, 'utf8'), text);
  assert.equal(await app.invoke('read_file_at', { path: file }), text);
  fs.writeFileSync(path.join(app.home, 'docs', 'gbk.txt'), Buffer.from([0xd6, 0xd0, 0xce, 0xc4]));
  assert.equal(await app.invoke('read_file_at', { path: path.join(app.home, 'docs', 'gbk.txt') }), '中文');
  assert.equal(await app.invoke('path_exists', { path: file }), true);
});

test('a protected path is refused with the path as passed', async () => {
  const cases = [
    ['read_file_at', { path: '/etc/hosts' }, '拒绝访问受限路径: /etc/hosts'],
    ['write_file_at', { path: `${app.home}/docs/../.ssh/authorized_keys`, content: 'x' },
      `拒绝访问受限路径: ${app.home}/docs/../.ssh/authorized_keys`],
    ['remove_dir', { path: app.home }, `拒绝访问受限路径: ${app.home}`],
    ['read_file_at', { path: `${app.home}/docs/missing.md` }, '读取失败: No such file or directory (os error 2)'],
  ];
  for (const [cmd, args, text] of cases) assert.equal(await attempt(cmd, args), text, cmd);
  assert.equal(fs.existsSync(path.join(app.home, '.ssh')), false);
  assert.equal(fs.existsSync(app.home), true);
});

test('the open dialog returns the picked file, and cancel returns null', async () => {
  const file = path.join(app.home, 'docs', 'picked.md');
  fs.writeFileSync(file, 'picked text\n');
  const known = visibleWindows();

  // Other tests on the display can take the input focus mid-typing and
  // garble the path; a garbled path names no file, so pick again.
  let r, dialog;
  for (let i = 0; i < 3; i++) {
    await startCall('pick_and_read');
    dialog = await waitForDialog(known);
    known.push(dialog);
    await typeIntoDialog(dialog, '~/docs/picked.md', known);
    r = await outcome();
    if (r.ok || !/^读取失败: /.test(r.e)) break;
  }
  assert.deepEqual(r, { ok: true, v: { name: 'picked.md', path: file, content: 'picked text\n' } });
  assert.deepEqual(Object.keys(r.v), ['name', 'path', 'content']);

  await startCall('pick_and_read');
  dialog = await waitForDialog(known);
  await sleep(500);
  for (let i = 0; i < 4 && !(await outcomeWithin(i ? 4000 : 0)); i++) {
    try {
      xdotool('windowfocus', '--sync', dialog);
      xdotool('key', '--window', dialog, 'Escape');
    } catch {
      // A short-lived helper window of the toolkit was taken for the
      // dialog and is gone: look for the dialog again.
      known.push(dialog);
      dialog = await waitForDialog(known);
    }
  }
  r = await outcome();
  assert.deepEqual(r, { ok: true, v: null });
});

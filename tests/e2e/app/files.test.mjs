// The file commands and a real file dialog in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp } from '../lib/app.mjs';
import { dialogsOf } from '../lib/dialog.mjs';

let app, dlg;
before(async () => { app = await startApp(); dlg = dialogsOf(app); });
after(async () => { await app?.stop(); });

/** The bridge call's rejection text, or "resolved: <value>". */
const attempt = (cmd, args) => app.run(
  'try { return "resolved: " + JSON.stringify(await window.__NUBO__.invoke(args[0], args[1])); } catch (e) { return String(e && e.message || e); }',
  cmd, args);

/** Starts a command in the page without waiting; its outcome lands in window.__outcome. */
function startCall(cmd, args = {}) {
  return app.exec(`window.__outcome = undefined;
    window.__NUBO__.invoke(arguments[0], arguments[1]).then(
      (v) => { window.__outcome = { ok: true, v }; },
      (e) => { window.__outcome = { ok: false, e: String(e && e.message || e) }; });`, cmd, args);
}

const answered = async () => !!(await app.exec('return window.__outcome;'));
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
  const known = dlg.visibleWindows();

  // Other tests on the display can take the input focus mid-typing and
  // garble the path; a garbled path names no file, so pick again.
  let r, dialog;
  for (let i = 0; i < 3; i++) {
    await startCall('pick_and_read');
    dialog = await dlg.waitForDialog(known);
    known.push(dialog);
    await dlg.typeIntoDialog(dialog, '~/docs/picked.md', known, answered);
    r = await outcome();
    if (r.ok || !/^读取失败: /.test(r.e)) break;
  }
  assert.deepEqual(r, { ok: true, v: { name: 'picked.md', path: file, content: 'picked text\n' } });
  assert.deepEqual(Object.keys(r.v), ['name', 'path', 'content']);

  await startCall('pick_and_read');
  dialog = await dlg.waitForDialog(known);
  await dlg.cancelDialog(dialog, known, answered);
  r = await outcome();
  assert.deepEqual(r, { ok: true, v: null });
});

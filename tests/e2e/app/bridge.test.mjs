// The command bridge and the page's policy in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, secondLaunch, appPid } from '../lib/app.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.stop(); });

test('the page gets the version through the bridge', async () => {
  assert.equal(await app.invoke('app_version'), '2.4.0');
  assert.equal(await app.exec('return window.__NUBO__.label;'), 'main');
});

test('unknown command names are rejected, the program keeps running', async () => {
  const cases = [
    ['App_version', {}, /unknown command/],
    ['app_version ', {}, /unknown command/],
  ];
  for (const [cmd, args, re] of cases) {
    const r = await app.run('try { await window.__NUBO__.invoke(args[0], args[1]); return "resolved"; } catch (e) { return String(e); }', cmd, args);
    assert.match(r, re, cmd);
  }
  assert.equal(await app.invoke('app_version'), '2.4.0');
});

// Wrong types through every road into the shell: the bridge object's window
// operations, a raw keyed request, the fallback channel (also from a nested
// frame without a bridge object). Each is refused; the program lives on.
test('no argument of a wrong type takes the program down', async () => {
  const pid = appPid(app.home);
  assert.ok(pid);
  const out = await app.run(`
    // The run key, as the bridge object sends it.
    let key;
    const orig = window.fetch;
    window.fetch = (u, o) => { key = o && o.headers && o.headers['X-Nubo-Key']; return orig(u, o); };
    try { await window.__NUBO__.invoke('app_version'); } finally { window.fetch = orig; }
    const wrong = {
      number: ['yes', null, [1], { a: 1 }, true, 'x'.repeat(1 << 20)],
      boolean: ['yes', 1, null, [], {}],
      string: [5, null, ['https://example.org/'], {}, false, 1e308],
    };
    const ops = {
      __window_set_size: { width: 800, height: 600 },
      __window_set_min_size: { width: 720, height: 450 },
      __window_set_fullscreen: { on: false },
      __open_url: { url: 'https://example.org/' },
    };
    const results = [];
    const settle = async (what, p, key = '') => {
      try { results.push([what, key, 'resolved ' + JSON.stringify(await p)]); } catch (e) { results.push([what, key, String(e)]); }
    };
    for (const [op, good] of Object.entries(ops)) {
      for (const [k, v0] of Object.entries(good)) {
        for (const v of wrong[typeof v0]) await settle(op + ' ' + k + '=' + JSON.stringify(v).slice(0, 20), window.__NUBO__.invoke(op, { ...good, [k]: v }), k);
        const { [k]: _, ...missing } = good;
        await settle(op + ' without ' + k, window.__NUBO__.invoke(op, missing), k);
      }
    }
    const names = ['__window_close', '__window_destroy', '__window_close_cancelled', '__window_is_fullscreen',
      '__window_start_dragging', ...Object.keys(ops), 'app_version', 'read_file_at'];
    for (const name of names) {
      for (const body of ['5', 'null', '[]', '"x"', '{']) {
        await settle('raw ' + name + ' ' + body, fetch('ipc://localhost/' + name, {
          method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Nubo-Key': key }, body,
        }).then(async (r) => { const t = await r.text(); if (r.ok) return t; throw r.status + ' ' + t; }));
      }
    }
    const h = window.webkit.messageHandlers.nubo;
    const post = (handler, msg) => handler.postMessage(msg).then((r) => {
      const reply = JSON.parse(r);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
    const messages = [
      JSON.stringify({ key, cmd: 5, body: '{}' }), '{"key":1}', JSON.stringify({ key: null, cmd: 'app_version' }),
      JSON.stringify({ key: ['x'], cmd: 'app_version' }), JSON.stringify({ key, cmd: '__window_set_fullscreen', body: 5 }),
      JSON.stringify({ key, cmd: '__window_set_fullscreen', body: '{"on":"yes"}' }), '5', '',
    ];
    for (const m of messages) await settle('fallback ' + m.replace(key, 'KEY'), post(h, m));
    await settle('fallback object', post(h, { key, cmd: 'app_version' }));
    await settle('fallback number', post(h, 5));
    const frame = document.createElement('iframe');
    document.body.append(frame);
    try {
      const fh = frame.contentWindow.webkit?.messageHandlers?.nubo;
      if (fh) await settle('nested frame', post(fh, '{"key":1}'));
      else results.push(['nested frame', '', 'no handler']);
    } finally { frame.remove(); }
    return results;`);
  assert.deepEqual(out.filter(([, , r]) => r.startsWith('resolved')), []);
  // A rejection names the argument at fault.
  for (const [what, key, r] of out) if (key) assert.ok(r.includes(key), `${what}: ${r}`);
  assert.ok(out.length > 60);
  assert.equal(appPid(app.home), pid);
  assert.equal(await app.invoke('app_version'), '2.4.0');
});

test('a window size past the screen is fitted to it and stalls nothing', async () => {
  await app.invoke('__window_set_size', { width: 100000, height: 100000 });
  assert.equal(await app.invoke('app_version'), '2.4.0');
  await app.waitFor('return window.outerWidth > 1200 && window.outerWidth <= screen.width && window.outerHeight <= screen.height;',
    { what: 'a window that fits the screen' });
  await app.invoke('__window_set_size', { width: 1200, height: 750 });
  await app.waitFor('return window.innerWidth <= 1200;', { what: 'the size back' });
});

test('a NUL byte in a path reaches no file', async () => {
  const ssh = path.join(app.home, '.ssh');
  fs.mkdirSync(ssh, { recursive: true });
  fs.writeFileSync(path.join(ssh, 'id_rsa'), 'PRIVATE KEY');
  fs.writeFileSync(path.join(ssh, 'authorized_keys'), 'mine');
  fs.writeFileSync(path.join(app.home, 'docs', 'clean.md'), '# clean');
  const tail = '\u0000/../../docs/clean.md';
  const calls = [
    ['read_file_at', { path: ssh + '/id_rsa' + tail }, '读取失败: '],
    ['write_file_at', { path: ssh + '/authorized_keys' + tail, content: 'PWNED' }, '写入失败: '],
    ['copy_file', { from: ssh + '/id_rsa' + tail, to: path.join(app.home, 'docs', 'k') }, '复制失败: '],
    ['remove_dir', { path: ssh + '\u0000' }, '删除失败: '],
  ];
  for (const [cmd, args, prefix] of calls) {
    const r = await app.run('try { return "resolved " + await window.__NUBO__.invoke(args[0], args[1]); } catch (e) { return String(e); }', cmd, args);
    assert.equal(r, prefix + 'file name contained an unexpected NUL byte', cmd);
  }
  assert.equal(fs.readFileSync(path.join(ssh, 'id_rsa'), 'utf8'), 'PRIVATE KEY');
  assert.equal(fs.readFileSync(path.join(ssh, 'authorized_keys'), 'utf8'), 'mine');
  assert.ok(!fs.existsSync(path.join(app.home, 'docs', 'k')));
});

test('a bridge request without the per-run key is refused', async () => {
  const r = await app.run(`
    const res = await fetch('ipc://localhost/app_version', { method: 'POST', body: '{}' });
    return { status: res.status, text: await res.text() };`);
  assert.equal(r.status, 403);
  assert.match(r.text, /key/);
});

test('an inline script whose hash is not in the policy does not run', async () => {
  const ran = await app.run(`
    window.__injected = false;
    const s = document.createElement('script');
    s.textContent = 'window.__injected = true;';
    document.body.appendChild(s);
    await new Promise((r) => setTimeout(r, 200));
    return window.__injected;`);
  assert.equal(ran, false);
});

test('the page cannot navigate itself away', async () => {
  await app.exec('window.__marker = 1;');
  // a link to the page itself would reload it and lose the tabs
  await app.exec(`
    const a = document.createElement('a');
    a.href = 'index.html'; a.textContent = 'self';
    document.body.appendChild(a);
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));`);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.exec('return window.__marker;'), 1);
  await app.exec(`
    const a = document.createElement('a');
    a.href = 'mailto:someone@example.org'; a.textContent = 'mail';
    document.body.appendChild(a); a.click();
    setTimeout(() => { location.href = 'https://example.org/'; }, 0);`);
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(await app.exec('return location.href;'), 'nubo://app/index.html');
  assert.equal(await app.exec('return window.__marker;'), 1);
  assert.equal(await app.invoke('app_version'), '2.4.0');
});

test('the icon is written once into the cache folder', async () => {
  const p1 = await app.invoke('app_icon_path');
  const ino = fs.statSync(p1).ino;
  const p2 = await app.invoke('app_icon_path');
  assert.equal(p2, p1);
  assert.equal(fs.statSync(p2).ino, ino);
  assert.equal(path.basename(p1), 'nubo_icon.png');
  assert.deepEqual([...fs.readFileSync(p1).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
});

test('a second launch hands its file over and exits 0 without a second main', async () => {
  const doc = path.join(app.home, 'docs', 'handed.md');
  fs.writeFileSync(doc, '# handed over\n');
  const r = secondLaunch(app, [doc]);
  assert.equal(r.status, 0, r.stderr);
  const labels = await app.labels();
  assert.equal(labels.filter((l) => l === 'main').length, 1);
});

test('the diagram library is run on first use, under the policy', async () => {
  const r = await app.exec(`return [Object.getOwnPropertyDescriptor(window, 'mermaid').get !== undefined,
    typeof window.mermaid.render, 'value' in Object.getOwnPropertyDescriptor(window, 'mermaid')];`);
  assert.deepEqual(r, [true, 'function', true]);
});

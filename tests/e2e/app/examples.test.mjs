// The example vault through the real bridge: a private folder of TMPDIR with
// the four linked files; a TMPDIR that cannot hold it is refused with the reason.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, makeHome } from '../lib/app.mjs';

let app;
let tmp;
before(async () => {
  const home = makeHome();
  tmp = path.join(home, 'tmp');
  app = await startApp({ home, env: { TMPDIR: tmp } });
});
after(async () => { await app?.stop(); });

test('create_wiki_example writes the vault into a folder only this user may enter', async () => {
  const root = await app.invoke('create_wiki_example');
  assert.equal(root, path.join(tmp, `nubo-wiki-example-${process.getuid()}`));
  assert.equal(fs.lstatSync(root).mode & 0o777, 0o700);
  for (const rel of ['wiki-example.md', '术语表.md', '概念/注意力机制.md', '笔记/ideas.md']) {
    assert.ok(fs.lstatSync(path.join(root, rel)).isFile(), rel);
  }
  assert.match(fs.readFileSync(path.join(root, 'wiki-example.md'), 'utf8'), /\[\[注意力机制\]\]/);
  fs.rmSync(tmp, { recursive: true, force: true });
  fs.writeFileSync(tmp, 'not a folder');
  const r = await app.run('try { await window.__NUBO__.invoke("create_wiki_example", {}); return "resolved"; } catch (e) { return String(e && e.message || e); }');
  assert.match(r, /^创建示例目录失败: .+/);
});

import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { imagesPage, PNG } from './lib/images-page.mjs';
import { settle, until } from './lib/tabs-page.mjs';

const pages = [];
async function page(opts) {
  const p = await imagesPage(opts);
  pages.push(p);
  return p;
}
after(() => pages.forEach((p) => p.cleanup()));

const png = (tag) => Buffer.concat([PNG, Buffer.from(tag)]);

describe('reference rules', async () => {
  const { paths } = await page();

  test('relPath', () => {
    const rows = [
      ['', '/a/x.png', '/a/x.png'],
      ['/a/b', '/a/c/x.png', '../c/x.png'],
      ['/a/b', '/a/b/x.png', 'x.png'],
      ['/a/b', '/a/b', '.'],
      ['/a/b/', '/a/b/i/x.png', 'i/x.png'],
      ['/a/b/c', '/x.png', '../../../x.png'],
      ['C:\\d\\n', 'C:\\d\\img\\x.png', '../img/x.png'],
    ];
    for (const [from, to, want] of rows) assert.equal(paths.relPath(from, to), want, `${from} -> ${to}`);
  });

  test('stored names and their extension', () => {
    const rows = [
      [{ name: 'shot.PNG', type: 'image/png' }, 'shot', 'png'],
      [{ name: 'a b:c*d?"e<f>g|h\\i/j.jpeg', type: 'image/jpeg' }, 'a_b_c_d__e_f_g_h_i_j', 'jpeg'],
      [{ name: 'image', type: 'image/jpeg' }, 'image', 'jpg'],
      [{ name: '', type: 'image/gif' }, 'image', 'gif'],
      [{ name: '.png', type: 'image/png' }, 'image', 'png'],
      [{ name: 'x.tar-gz', type: 'image/webp' }, 'x', 'webp'],
      [{ name: 'x', type: '' }, 'x', 'png'],
      [{ name: 'x.svg', type: 'image/svg+xml' }, 'x', 'svg'],
      [{ name: 'tab\there.png', type: 'image/png' }, 'tab_here', 'png'],
    ];
    let i = 0;
    for (const [file, stem, ext] of rows) {
      assert.equal(paths.imgExtOf(file), ext, file.name);
      const name = paths.storedImageName(file, 1700000000123, () => (i++ % 36) / 36);
      assert.match(name, new RegExp(`^${stem.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&')}-1700000000123-[0-9a-z]{4}\\.${ext}$`), name);
    }
  });

  test('kinds of dropped paths', () => {
    const rows = [
      ['/d/a.md', 'doc'], ['/d/A.MARKDOWN', 'doc'], ['/d/t.txt', 'doc'], ['/d/p.xhtml', 'doc'],
      ['/d/x.PNG', 'image'], ['/d/x.tiff', 'image'], ['/d/x.heic', null], ['/d/x.zip', null],
      ['/d/folder', 'folder'], ['/d/folder/', 'folder'], ['/d/README', 'folder'], ['/d/v1.2.3x', null],
      ['/d/name.toolongext', 'folder'], ['/d/name.', 'folder'],
    ];
    for (const [p, kind] of rows) assert.equal(paths.dropKind(p), kind, p);
  });

  test('written targets survive spaces and brackets, and read back', () => {
    const raw = '/home/u/My Pictures/(1) <a> 100%.png';
    const written = paths.encodeTarget(raw);
    assert.equal(written, '/home/u/My%20Pictures/%281%29%20%3Ca%3E%20100%25.png');
    assert.equal(paths.decodeTarget(written), raw);
    assert.equal(paths.decodeTarget('100%.png'), '100%.png');
  });
});

describe('the image cache and the preview', () => {
  test('201 entries evict the oldest; a read moves an entry to the end', async () => {
    const p = await page();
    for (let i = 0; i < 201; i++) p.cache.imgCacheSet(`/i/${i}.png`, Promise.resolve(null));
    assert.equal(p.state.imgCache.size, 200);
    assert.equal(p.cache.imgCacheGet('/i/0.png'), undefined);
    p.cache.imgCacheGet('/i/1.png');
    p.cache.imgCacheSet('/i/new.png', Promise.resolve(null));
    assert.ok(p.cache.imgCacheGet('/i/1.png'));
    assert.equal(p.cache.imgCacheGet('/i/2.png'), undefined);
  });

  test('two renders in a row read each file once; relative, encoded and absolute references load', async () => {
    const p = await page();
    p.write('docs/图片/a.png', png('a'));
    const abs = p.write('elsewhere/b.png', png('b'));
    const html = `<img src="${encodeURI('图片/a.png')}"><img src="${abs}"><img src="https://x/y.png">`
      + '<img src="data:image/png;base64,AA=="><img src="notes.txt"><img src="图片/a.png">';
    const preview = p.doc.getElementById('preview');
    preview.innerHTML = html;
    const first = p.cache.resolveImages(preview, p.at('docs'));
    preview.innerHTML = html;
    await Promise.all([first, p.cache.resolveImages(preview, p.at('docs'))]);
    assert.deepEqual(p.reads().sort(), [abs, p.at('docs') + '/图片/a.png'].sort());
    const srcs = [...preview.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    // Shown from the loaded data URL's bytes.
    assert.match(srcs[0], /^(data:image\/png;base64,|blob:)/);
    assert.match(srcs[1], /^(data:image\/png;base64,|blob:)/);
    assert.deepEqual(srcs.slice(2, 5), ['https://x/y.png', 'data:image/png;base64,AA==', 'notes.txt']);
  });

  test('an unsaved tab shows absolute references only; a failed load is asked again', async () => {
    const p = await page();
    const abs = p.write('x/ok.png', png('ok'));
    const preview = p.doc.getElementById('preview');
    preview.innerHTML = `<img src="rel.png"><img src="${abs}"><img src="${p.at('x/missing.png')}">`;
    await p.cache.resolveImages(preview, '');
    assert.deepEqual(p.reads(), [abs, p.at('x/missing.png')]);
    assert.equal(preview.querySelectorAll('img')[2].getAttribute('src'), p.at('x/missing.png'));
    preview.innerHTML = `<img src="${p.at('x/missing.png')}"><img src="${abs}">`;
    await p.cache.resolveImages(preview, '');
    assert.deepEqual(p.reads().slice(2), [p.at('x/missing.png')]);
  });

  test('a preview of 250 images is rendered again without reading any file', async () => {
    const p = await page();
    let html = '';
    for (let i = 0; i < 250; i++) html += `<img src="${p.write(`many/${i}.png`, png(String(i)))}">`;
    const preview = p.doc.getElementById('preview');
    preview.innerHTML = html;
    await p.cache.resolveImages(preview, '');
    assert.equal(p.reads().length, 250);
    preview.innerHTML = html;
    await p.cache.resolveImages(preview, '');
    assert.equal(p.reads().length, 250);
    assert.ok([...preview.querySelectorAll('img')].every((i) => /^(data|blob):/.test(i.src)));
  });
});

function imageFile(p, name, tag = name) {
  return new p.win.File([png(tag)], name, { type: 'image/png' });
}

function pasteEvent(p, files) {
  const ev = new p.win.Event('paste', { bubbles: true, cancelable: true });
  ev.clipboardData = { items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })) };
  return ev;
}

describe('pasting and picking', () => {
  test('a pasted screenshot goes into the draft folder; saving moves it beside the document', async () => {
    const p = await page();
    const tab = p.tabs.newFile();
    p.ed.value = 'before\n';
    p.ed.setSelectionRange(7, 7);
    const cmContent = p.doc.querySelector('.cm-content');
    const ev = pasteEvent(p, [imageFile(p, 'image.png')]);
    cmContent.dispatchEvent(ev);
    assert.equal(ev.defaultPrevented, true);
    await until(() => p.ed.value.includes('!['));
    const base = p.at('cache/nubo_draft_images');
    assert.match(tab.imgDir, new RegExp(`^${base}/main/${tab.id}-[0-9a-z]+$`));
    const [name] = p.list(tab.imgDir.slice(p.root.length + 1));
    assert.match(name, /^image-\d+-[0-9a-z]{4}\.png$/);
    assert.equal(p.ed.value, `before\n![image](${tab.imgDir}/${name})\n\n`);
    assert.equal(p.toastText(), '插入 1/1 张图片');

    p.saveAs(p.at('d/notes.md'));
    fs.mkdirSync(p.at('d'));
    assert.equal(await p.tabs.saveFile(tab), true);
    assert.equal(p.read('d/notes.md'), `before\n![image](notes_images/${name})\n\n`);
    assert.deepEqual(p.list('d/notes_images'), [name]);
    assert.equal(tab.dirty, false);
    assert.equal(tab.imgSub, 'notes_images');

    // A second draft saved under the same name takes notes_images_2.
    const second = p.tabs.newFile();
    p.doc.querySelector('.cm-content').dispatchEvent(pasteEvent(p, [imageFile(p, 'two.png')]));
    await until(() => p.ed.value.includes('!['));
    p.saveAs(p.at('d/notes.md'));
    assert.equal(await p.tabs.saveFile(second), true);
    const [two] = p.list('d/notes_images_2');
    assert.equal(p.read('d/notes.md'), `![two](notes_images_2/${two})\n\n`);
    assert.equal(second.imgSub, 'notes_images_2');
  });

  test('the renamed-folder toast, a folder name with a space, and a failed move', async () => {
    const p = await page();
    fs.mkdirSync(p.at('My Notes_images'), { recursive: true });
    const tab = p.tabs.newFile();
    await p.insert.insertImages([imageFile(p, 'a.png')]);
    let toasts = [];
    const el = p.doc.getElementById('toast');
    new p.win.MutationObserver(() => toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    p.saveAs(p.at('My Notes.md'));
    assert.equal(await p.tabs.saveFile(tab), true);
    await settle();
    assert.ok(toasts.includes('目标已有同名文件夹，图片文件夹已改名为 My Notes_images_2'), toasts.join('|'));
    const [name] = p.list('My Notes_images_2');
    assert.equal(p.read('My Notes.md'), `![a](My%20Notes_images_2/${name})\n\n`);

    const stuck = p.tabs.newFile();
    await p.insert.insertImages([imageFile(p, 'b.png')]);
    const draftText = p.ed.value;
    p.failWrites(p.at('ro'));
    p.saveAs(p.at('ro.md'));
    toasts = [];
    assert.equal(await p.tabs.saveFile(stuck), false);
    assert.equal(stuck.dirty, true);
    assert.equal(p.ed.value, draftText);
    assert.ok(fs.existsSync(stuck.imgDir));
  });

  test('a paste with no data reads the image from the asynchronous clipboard; a text paste is left to the editor', async () => {
    const p = await page();
    p.tabs.newFile();
    const blob = new p.win.Blob([png('clip')], { type: 'image/png' });
    let reads = 0;
    Object.defineProperty(p.win.navigator, 'clipboard', { configurable: true, value: {
      read: async () => { reads++; return [{ types: ['image/png'], getType: async () => blob }]; },
    } });
    const content = p.doc.querySelector('.cm-content');
    const text = new p.win.Event('paste', { bubbles: true, cancelable: true });
    // As the engine gives it: no types listed, the text still there.
    text.clipboardData = { items: [], types: [], getData: (t) => (t === 'text/plain' ? 'hello' : '') };
    content.dispatchEvent(text);
    await settle();
    assert.equal(reads, 0);
    assert.equal(p.ed.value, 'hello');
    p.ed.value = '';
    const bare = new p.win.Event('paste', { bubbles: true, cancelable: true });
    bare.clipboardData = { items: [], types: [], getData: () => '' };
    content.dispatchEvent(bare);
    assert.equal(bare.defaultPrevented, true);
    await until(() => p.ed.value.startsWith('![image]('));
    assert.equal(reads, 1);
  });

  test('an HTML tab gets <img> with a data URL and no file; without a folder the toast counts all', async () => {
    const p = await page();
    const tab = p.tabs.newFile();
    tab.type = 'html';
    await p.insert.insertImages([imageFile(p, 'x "y".png'), imageFile(p, 'z.png')]);
    assert.match(p.ed.value, /^<img src="data:image\/png;base64,[A-Za-z0-9+/=]+" alt="x__y_">\n\n<img src="data:/);
    assert.equal(p.exists('cache/nubo_draft_images/main'), false);
    assert.equal(p.toastText(), '插入 2 张图片');
  });

  test('without the bridge a pasted image is embedded as a data URL', async () => {
    const p = await page({ bridge: false });
    p.tabs.newFile();
    await p.insert.insertImages([imageFile(p, 'a.png')]);
    assert.match(p.ed.value, /^!\[a\]\(data:image\/png;base64,/);
  });

  test('two drafts of the same tab id never share a folder', async () => {
    const p = await page();
    const a = p.tabs.newFile();
    await p.insert.ensureImgDir(a);
    const b = p.tabs.newFile();
    b.id = a.id;
    await p.insert.ensureImgDir(b);
    assert.notEqual(a.imgDir, b.imgDir);
  });
});

describe('images follow a document saved as a copy', () => {
  async function copyPage() {
    const p = await page();
    p.write('d/a.png', png('first'));
    p.write('d/sub/a.png', png('second'));
    p.write('home/.local/share/keyrings/login.keyring', 'secret');
    fs.symlinkSync(p.at('home/.local/share/keyrings/login.keyring'), p.at('d/link.png'));
    p.write('d/notes.md', '');
    fs.mkdirSync(p.at('out'));
    return p;
  }
  const text = (p) => [
    '![one](a.png) ![two](sub/a.png "title") ![again](a.png)',
    '[notes](a.png.bak) and a.png in prose',
    '![web](https://x/y.png) ![data](data:image/png;base64,AA==) ![anchor](#top)',
    `![key](../home/.local/share/keyrings/login.keyring) ![link](link.png) ![abs](${p.at('d/sub/a.png')})`,
  ].join('\n');

  test('each image is copied once, numbered on collision, references rewritten in place', async () => {
    const p = await copyPage();
    const tab = await p.tabs.openPath(p.at('d/notes.md'));
    p.ed.value = text(p);
    p.savePath(p.at('out/copy.md'));
    p.doc.getElementById('format-mask');
    const saving = p.tabs.saveAs();
    await p.answer('format-mask');
    p.doc.querySelector('[data-fmt="md"]').click();
    await saving;
    assert.deepEqual(p.list('out/copy_images'), ['a.png', 'a_2.png']);
    assert.deepEqual(fs.readFileSync(p.at('out/copy_images/a_2.png')), png('second'));
    const want = [
      '![one](copy_images/a.png) ![two](copy_images/a_2.png "title") ![again](copy_images/a.png)',
      '[notes](a.png.bak) and a.png in prose',
      '![web](https://x/y.png) ![data](data:image/png;base64,AA==) ![anchor](#top)',
      `![key](../home/.local/share/keyrings/login.keyring) ![link](link.png) ![abs](copy_images/a_2.png)`,
    ].join('\n');
    assert.equal(p.read('out/copy.md'), want);
    assert.equal(p.ed.value, want);
    assert.equal(tab.dirty, false);
    assert.ok(p.exists('d/a.png') && p.exists('d/sub/a.png'));
    assert.equal(tab.imgSub, 'copy_images');
  });

  test('a missing image keeps its reference and the save answers false', async () => {
    const p = await copyPage();
    const tab = await p.tabs.openPath(p.at('d/notes.md'));
    p.ed.value = '![gone](gone.png) ![one](a.png)';
    const ok = await p.save.placeImagesOnSave(tab, p.at('d/notes.md'), p.at('out/c.md'));
    assert.equal(ok, false);
    assert.equal(p.ed.value, '![gone](gone.png) ![one](c_images/a.png)');
  });

  test('a failed copy keeps the reference and answers false', async () => {
    const p = await copyPage();
    const tab = await p.tabs.openPath(p.at('d/notes.md'));
    p.ed.value = '![one](a.png)';
    p.failWrites(p.at('out/c_images'));
    assert.equal(await p.save.placeImagesOnSave(tab, p.at('d/notes.md'), p.at('out/c.md')), false);
    assert.equal(p.ed.value, '![one](a.png)');
  });

  test('first save of a draft without a folder carries its relative images along', async () => {
    const p = await page();
    p.write('cache/icon.png', png('icon'));
    const tab = p.tabs.newFile();
    tab.dir = p.at('cache');
    p.ed.value = '![icon](icon.png)';
    p.saveAs(p.at('w/welcome.md'));
    fs.mkdirSync(p.at('w'));
    assert.equal(await p.tabs.saveFile(tab), true);
    assert.equal(p.read('w/welcome.md'), '![icon](welcome_images/icon.png)');
    assert.deepEqual(p.list('w/welcome_images'), ['icon.png']);
  });
});

describe('drops and document links', () => {
  test('two documents and an image: both open, the image goes into the second', async () => {
    const p = await page();
    const a = p.write('d/a.md', 'A');
    const b = p.write('d/b.md', 'B');
    const img = p.write('pics/My Pic.png', png('x'));
    await p.drop.handleDropPaths([a, img, b]);
    assert.deepEqual(p.state.tabs.map((t) => t.name), ['a.md', 'b.md']);
    assert.equal(p.state.tabs[1].id, p.state.activeId);
    assert.equal(p.ed.value, '![My Pic](../pics/My%20Pic.png)\n\nB');
    assert.equal(p.toastText(), '插入 1 张图片');
  });

  test('folders open as the workspace, an extensionless file as a document; viewers ignore drops', async () => {
    const p = await page();
    const opened = [];
    p.hooks.openWorkspace = (root) => opened.push(root);
    fs.mkdirSync(p.at('vault'));
    const readme = p.write('README', 'read me');
    fs.mkdirSync(p.at('v1.2.3x'));
    await p.drop.handleDropPaths([p.at('vault') + '/', readme, p.at('v1.2.3x')]);
    assert.deepEqual(opened, [p.at('vault') + '/']);
    assert.deepEqual(p.state.tabs.map((t) => t.name), ['README']);

    const viewer = await page({ label: 'mermaid-3' });
    await viewer.drop.handleDropPaths([viewer.write('x.md', 'x')]);
    assert.equal(viewer.state.tabs.length, 0);
  });

  test('an image dropped with no tab open goes into a new draft, by its absolute path', async () => {
    const p = await page();
    const img = p.write('x.png', png('x'));
    await p.drop.handleDropPaths([img]);
    assert.equal(p.state.tabs.length, 1);
    assert.equal(p.ed.value, `![x](${img})\n\n`);
  });

  test('the drag counter and a file drop the editor never sees', async () => {
    const p = await page();
    p.tabs.newFile();
    const body = p.doc.body;
    const fire = (type, target = body, types = ['Files']) => {
      const ev = new p.win.Event(type, { bubbles: true, cancelable: true });
      ev.dataTransfer = { types, files: [] };
      target.dispatchEvent(ev);
      return ev;
    };
    fire('dragenter');
    fire('dragenter', p.doc.getElementById('preview'));
    assert.ok(body.classList.contains('dragging'));
    fire('dragleave');
    assert.ok(body.classList.contains('dragging'));
    fire('dragleave');
    fire('dragleave');
    assert.ok(!body.classList.contains('dragging'));
    fire('dragenter');
    let seen = false;
    p.doc.querySelector('.cm-content').addEventListener('drop', () => { seen = true; });
    const drop = fire('drop', p.doc.querySelector('.cm-content'));
    assert.ok(drop.defaultPrevented);
    assert.equal(seen, false);
    assert.ok(!body.classList.contains('dragging'));
    assert.equal(p.ed.value, '');
  });

  test('a preview link opens an existing document and ignores a missing one', async () => {
    const p = await page();
    const a = p.write('d/a.md', '[b](b%20c.md)');
    p.write('d/b c.md', 'B');
    await p.tabs.openPath(a);
    await p.drop.openLinkInNewTab('missing.md');
    assert.equal(p.state.tabs.length, 1);
    await p.drop.openLinkInNewTab('b%20c.md');
    assert.deepEqual(p.state.tabs.map((t) => t.name), ['a.md', 'b c.md']);
  });
});

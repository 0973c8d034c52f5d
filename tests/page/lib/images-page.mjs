// A page for the image modules: the tabs page of tabs-page.mjs whose native
// file commands work on a real temporary folder, and the image hooks set.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fakeNative, freshPage } from './tabs-page.mjs';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', '..');

/** The first bytes of a PNG: enough for the native type check. */
export const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');

function mime(real, bytes) {
  if (bytes.subarray(0, 4).equals(PNG.subarray(0, 4))) return 'image/png';
  if (bytes.subarray(0, 4).toString('latin1') === 'GIF8') return 'image/gif';
  if (/\.svg$/i.test(real)) return 'image/svg+xml';
  return '';
}

/** File commands over the real folder `root`, as the native side answers them. */
function fsCommands(root, queued) {
  const mkParent = (p) => fs.mkdirSync(path.dirname(p), { recursive: true });
  const exists = (p) => fs.existsSync(p);
  return {
    read_file_at: ({ path: p }) => {
      try {
        return fs.readFileSync(p, 'utf8');
      } catch (e) {
        throw '读取失败: ' + e.code;
      }
    },
    write_file_at: ({ path: p, content }) => {
      if (queued.failWrite?.(p)) throw '写入失败: Permission denied (os error 13)';
      fs.writeFileSync(p, content);
      return null;
    },
    write_bytes_at: ({ path: p, data }) => {
      if (queued.failWrite?.(p)) throw '写入失败: Permission denied (os error 13)';
      mkParent(p);
      fs.writeFileSync(p, Buffer.from(data, 'base64'));
      return null;
    },
    copy_file: ({ from, to }) => {
      if (!exists(from)) return null;
      if (queued.failWrite?.(to)) throw '复制失败: Permission denied (os error 13)';
      mkParent(to);
      fs.copyFileSync(from, to);
      return null;
    },
    move_dir: ({ from, to }) => {
      if (!exists(from)) return null;
      if (queued.failWrite?.(to)) throw '复制失败: Permission denied (os error 13)';
      fs.renameSync(from, to);
      return null;
    },
    remove_dir: ({ path: p }) => {
      fs.rmSync(p, { recursive: true, force: true });
      return null;
    },
    path_exists: ({ path: p }) => exists(p),
    file_mtime: ({ path: p }) => (exists(p) ? Math.floor(fs.statSync(p).mtimeMs / 1000) : null),
    draft_images_base: () => {
      const d = path.join(root, 'cache', 'nubo_draft_images');
      fs.mkdirSync(d, { recursive: true });
      return d;
    },
    list_dir: ({ dir }) => {
      if (!exists(dir) || !fs.statSync(dir).isDirectory()) throw '不是目录: ' + dir;
      return [];
    },
    resolve_doc_link: ({ baseDir, href }) => {
      const p = path.resolve(baseDir || '/', decodeURIComponent(href));
      return exists(p) && fs.statSync(p).isFile() ? fs.realpathSync(p) : null;
    },
    read_image_data_url: ({ path: p }) => {
      let real;
      try {
        real = fs.realpathSync(p);
      } catch (e) {
        throw `无法访问 ${p}: ${e.code}`;
      }
      const bytes = fs.readFileSync(real);
      const type = mime(real, bytes);
      if (!type) throw '不支持的图片格式: ' + real;
      return `data:${type};base64,${bytes.toString('base64')}`;
    },
    save_as: ({ content }) => {
      const p = queued.saveAs.shift() ?? null;
      if (p) fs.writeFileSync(p, content);
      return p;
    },
    pick_save_path: () => queued.savePath.shift() ?? null,
  };
}

/**
 * A fresh page over a temporary folder. Returns the page of freshPage with
 * `root` (the folder), `at(rel)`, `saveAs(path)` / `savePath(path)` to queue
 * dialog answers, `failWrites(prefix)`, and the image modules.
 */
export async function imagesPage({ label = 'main', bridge = true } = {}) {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'nubo-img-')));
  const queued = { saveAs: [], savePath: [], failWrite: null };
  let native = null;
  if (bridge) {
    native = fakeNative({ label });
    const own = fsCommands(root, queued);
    const orig = native.bridge.invoke;
    native.bridge.invoke = (cmd, args = {}) => {
      if (!Object.hasOwn(own, cmd)) return orig(cmd, args);
      native.calls.push([cmd, args]);
      return new Promise((resolve, reject) => {
        try {
          resolve(own[cmd](args));
        } catch (e) {
          reject(e);
        }
      });
    };
  }
  const p = await freshPage({ native, label });
  // The page reads picked and pasted files with the window's FileReader.
  Object.defineProperty(globalThis, 'FileReader', { value: p.win.FileReader, configurable: true, writable: true });
  const mod = (rel) => import(path.join(ROOT, 'src/app/images', rel));
  const [paths, cache, insert, save, drop, index] = await Promise.all(
    ['paths.js', 'cache.js', 'insert.js', 'save.js', 'drop.js', 'index.js'].map(mod));
  insert.resetDraftBase();
  p.hooks.scheduleRender = () => {};
  index.initImages();
  return {
    ...p,
    root,
    at: (rel) => path.join(root, rel),
    write(rel, bytes) {
      const f = path.join(root, rel);
      fs.mkdirSync(path.dirname(f), { recursive: true });
      fs.writeFileSync(f, bytes);
      return f;
    },
    read: (rel) => fs.readFileSync(path.join(root, rel), 'utf8'),
    exists: (rel) => fs.existsSync(path.join(root, rel)),
    list: (rel) => fs.readdirSync(path.join(root, rel)).sort(),
    saveAs: (p2) => queued.saveAs.push(p2),
    savePath: (p2) => queued.savePath.push(p2),
    failWrites(prefix) {
      queued.failWrite = (x) => x.startsWith(prefix);
    },
    reads: () => (native ? native.calls.filter(([c]) => c === 'read_image_data_url').map(([, a]) => a.path) : []),
    paths, cache, insert, save, drop,
    cleanup: () => fs.rmSync(root, { recursive: true, force: true }),
  };
}

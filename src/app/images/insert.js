// Bringing images into the text: picked and pasted images are stored as
// files in the tab's image folder (data URLs without one), dropped images
// are referenced where they lie.
import { activeTab, callHook, state } from '../shell/state.js';
import { hasBridge, invoke } from '../shell/bridge.js';
import { $, baseName, dirOf, toast, tr as t } from '../shell/helpers.js';
import { editor } from '../editor/editor.js';
import { commitUndo } from '../editor/undo.js';
import {
  encodeTarget, escapeAttr, imageStem, liesInside, relPath, stemOf, storedImageName,
} from './paths.js';

let draftBase = '';

/** The folder under which drafts keep their images; "" when there is none (asked again next time). */
export async function draftImagesBase() {
  if (draftBase || !hasBridge) return draftBase;
  try {
    const base = await invoke('draft_images_base');
    if (typeof base === 'string') draftBase = base;
  } catch { /* asked again next time */ }
  return draftBase;
}

/** Forgets the draft base (a new page asks again). */
export function resetDraftBase() {
  draftBase = '';
}

// Each draft folder has a token of its own: tab ids start again in every
// window and every session, and a folder a kept draft still uses must never
// be shared, or deleted when another tab closes.
function draftToken(tab) {
  const rand = Array.from(crypto.getRandomValues(new Uint8Array(6)), (b) => (b % 36).toString(36)).join('');
  return `${tab.id}-${rand}`;
}

/** The tab's image folder, assigned on first use; null without the bridge or a draft base. */
export async function ensureImgDir(tab) {
  if (!tab) return null;
  if (tab.imgDir) return tab.imgDir;
  if (!hasBridge) return null;
  if (tab.path) {
    const stem = stemOf(tab.path);
    tab.imgDir = (tab.dir || dirOf(tab.path)) + '/' + stem + '_images';
    tab.imgSub = stem + '_images';
    return tab.imgDir;
  }
  const base = await draftImagesBase();
  if (!base) return null;
  if (tab.imgDir) return tab.imgDir;
  tab.imgDir = `${base}/${state.winLabel}/${draftToken(tab)}`;
  tab.imgSub = tab.imgDir;
  return tab.imgDir;
}

/** Removes a closed draft's image folder, only when it lies inside the draft base. */
export async function removeDraftImages(dir) {
  if (!hasBridge || !dir) return;
  const base = await draftImagesBase();
  if (!base || !liesInside(dir, base)) return;
  try {
    await invoke('remove_dir', { path: dir });
  } catch (e) {
    console.warn('remove_dir failed:', e);
  }
}

/** Inserts text at the selection start (the selection stays after it), as one undo step. */
export function insertMdAtCursor(text) {
  const ed = editor;
  if (!ed) return;
  const before = { v: ed.value, s: ed.selectionStart, e: ed.selectionEnd };
  ed.value = before.v.slice(0, before.s) + text + before.v.slice(before.s);
  const at = before.s + text.length;
  ed.setSelectionRange(at, at);
  commitUndo(before);
  ed.focus();
}

function insertedToast(count) {
  toast(t('insImgPre') + count + t('insImgSuf'));
}

function imageMarkup(tab, alt, target) {
  // An HTML document shows Markdown syntax as text.
  if (tab?.type === 'html') return `<img src="${escapeAttr(target)}" alt="${escapeAttr(alt)}">\n\n`;
  return `![${alt}](${target})\n\n`;
}

/** A file's bytes as a data URL; "" when it cannot be read. */
export function readImgDataUrl(file) {
  return new Promise((resolve) => {
    try {
      const r = new FileReader();
      r.onload = () => resolve(typeof r.result === 'string' ? r.result : '');
      r.onerror = () => resolve('');
      r.readAsDataURL(file);
    } catch {
      resolve('');
    }
  });
}

/** Stores the images and references them at the cursor. */
export async function insertImages(files) {
  const list = Array.from(files ?? []);
  if (!list.length) return;
  const tab = activeTab();
  let dir = null;
  if (hasBridge && tab) dir = await ensureImgDir(tab);
  // An HTML tab keeps its images in its text, so that it stays whole.
  const folder = dir && tab.imgSub && tab.type !== 'html' ? dir : null;
  let text = '';
  let saved = 0;
  for (const file of list) {
    const url = await readImgDataUrl(file);
    const stem = imageStem(file);
    if (folder && url) {
      const name = storedImageName(file);
      try {
        await invoke('write_bytes_at', { path: folder + '/' + name, data: url.slice(url.indexOf(',') + 1) });
        text += imageMarkup(tab, stem, encodeTarget(tab.imgSub + '/' + name));
        saved++;
        continue;
      } catch (e) {
        console.warn('write_bytes_at failed:', e);
      }
    }
    text += imageMarkup(tab, stem, url);
  }
  if (!text || activeTab() !== tab) return;
  insertMdAtCursor(text);
  callHook('scheduleRender');
  insertedToast(saved > 0 ? `${saved}/${list.length}` : String(list.length));
}

/** The image command: the file picker for images. */
export function pickImage() {
  const input = $('file-input');
  if (!input) return;
  input.accept = 'image/*';
  input.multiple = true;
  input.onchange = () => {
    const files = Array.from(input.files ?? []).filter((f) => String(f.type).startsWith('image/'));
    input.value = '';
    input.onchange = null;
    input.multiple = false;
    if (files.length) insertImages(files);
  };
  input.click();
}

// The engine hands a paste of a bare image (a screenshot) over with no data
// at all; the asynchronous clipboard still has it.
async function clipboardImages(clipboard) {
  const files = [];
  for (const item of await clipboard.read()) {
    const type = item.types.find((t) => String(t).startsWith('image/'));
    if (!type) continue;
    const blob = await item.getType(type);
    files.push(new File([blob], 'image.' + (type === 'image/jpeg' ? 'jpg' : type.slice(6)), { type }));
  }
  return files;
}

/** A paste that carries images stores them; any other paste is the editor's. */
export function onPaste(ev) {
  const data = ev.clipboardData;
  const items = Array.from(data?.items ?? []);
  const files = items
    .filter((it) => it.kind === 'file' && String(it.type).startsWith('image/'))
    .map((it) => it.getAsFile())
    .filter(Boolean);
  if (files.length) {
    ev.preventDefault();
    ev.stopPropagation();
    insertImages(files);
    return;
  }
  const clipboard = globalThis.navigator?.clipboard;
  if (typeof clipboard?.read !== 'function' || !data) return;
  // The engine may list no types even for text: only a paste that has no
  // text of any kind is taken for a bare image.
  for (const type of ['text/plain', 'text/html', 'text/uri-list']) {
    let value = '';
    try {
      value = data.getData(type);
    } catch { /* no such form */ }
    if (value) return;
  }
  ev.preventDefault();
  ev.stopPropagation();
  clipboardImages(clipboard).then((found) => {
    if (found.length) insertImages(found);
  }, (e) => console.warn('clipboard read failed:', e));
}

/** References an image file where it lies: relative to the tab's folder when it has one. */
export function insertImageRef(path) {
  const tab = activeTab();
  const target = tab?.dir ? relPath(tab.dir, path) : path;
  insertMdAtCursor(imageMarkup(tab, stemOf(baseName(path)), encodeTarget(target)));
}

export { insertedToast };

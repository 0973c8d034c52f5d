// Images follow a document saved under a new name: a draft's folder moves
// beside the new file, a copy takes copies of the images it references.
import { hasBridge, invoke } from '../shell/bridge.js';
import { state } from '../shell/state.js';
import { baseName, dirOf, toast } from '../shell/helpers.js';
import { imgI18n } from '../i18n/i18n.js';
import { editor } from '../editor/editor.js';
import { diskText, loadText, tabText } from '../editor/tabs.js';
import { loadImageDataUrl } from './cache.js';
import {
  decodeTarget, encodeTarget, imageRefs, imgRefAfterSave, isAbsolutePath, isSkippedTarget,
  normalPath, numberedName, rewriteImageRefs, stemOf,
} from './paths.js';

async function exists(path) {
  try {
    return (await invoke('path_exists', { path })) === true;
  } catch {
    return false;
  }
}

/** Whether `path` is an image file by the native reader's rules (its content or real name). */
async function isImageFile(path) {
  return (await loadImageDataUrl(path)) !== null;
}

// The tab's text becomes `text` (the editor's too when it shows the tab).
function putText(tab, text) {
  if (tab.id === state.activeId && state.tabs.includes(tab)) {
    const s = editor.selectionStart;
    const e = editor.selectionEnd;
    loadText(text);
    editor.setSelectionRange(Math.min(s, text.length), Math.min(e, text.length));
  }
  tab.content = text;
}

/**
 * Copies the images that `text` references, flat, into `targetDir` and
 * rewrites those references to `targetSub`/name. Relative targets are
 * taken against `prevDir` (left alone without one). Only image files are
 * copied; other references stay as they are. Returns {text, changed, ok}:
 * ok is false when `strict` and an image was missing or could not be copied.
 */
export async function copyReferencedImages(text, targetDir, targetSub, prevDir, { strict = false } = {}) {
  const handled = new Set();
  const used = new Set();
  const rewrites = new Map();
  const bySource = new Map();
  let ok = true;
  for (const { target } of imageRefs(text)) {
    if (handled.has(target)) continue;
    handled.add(target);
    const decoded = decodeTarget(target);
    if (isSkippedTarget(decoded)) continue;
    const absolute = isAbsolutePath(decoded);
    if (!absolute && !prevDir) continue;
    const source = absolute ? decoded : prevDir + '/' + decoded;
    // One file under two spellings is copied once.
    const same = bySource.get(normalPath(source));
    if (same) {
      rewrites.set(target, same);
      continue;
    }
    if (!(await exists(source))) {
      if (strict) ok = false;
      continue;
    }
    // A reference to a key or a document is no image: it is left alone.
    if (!(await isImageFile(source))) continue;
    const first = baseName(source);
    let name = first;
    for (let n = 2; ; n++) {
      const at = targetDir + '/' + name;
      const taken = used.has(name) || (normalPath(at) !== normalPath(source) && (await exists(at)));
      if (!taken) break;
      name = numberedName(first, n);
    }
    used.add(name);
    let copied = normalPath(targetDir + '/' + name) === normalPath(source);
    if (!copied) {
      try {
        await invoke('copy_file', { from: source, to: targetDir + '/' + name });
        copied = true;
      } catch (e) {
        console.warn('copy_file failed:', e);
        if (strict) ok = false;
      }
    }
    const ref = imgRefAfterSave(copied, targetSub, name, null);
    if (ref !== null) {
      rewrites.set(target, encodeTarget(ref));
      bySource.set(normalPath(source), encodeTarget(ref));
    }
  }
  const out = rewrites.size ? rewriteImageRefs(text, (target) => rewrites.get(target)) : text;
  return { text: out, changed: out !== text, ok };
}

/**
 * Copies the images the active text references into `targetDir` (relative
 * ones against `prevDir`) and rewrites their references; whether any was.
 */
export async function scanCopyImages(targetDir, targetSub, prevDir, tab = null) {
  const text = tab ? tabText(tab) : editor.value;
  const r = await copyReferencedImages(text, targetDir, targetSub, prevDir);
  if (r.changed) {
    if (tab) putText(tab, r.text);
    else editor.value = r.text;
  }
  return r.changed;
}

async function writeAgain(tab, path, text) {
  try {
    await invoke('write_file_at', { path, content: diskText(tab, text) });
    return true;
  } catch (e) {
    console.warn('write_file_at failed:', e);
    return false;
  }
}

// The first free "<stem>_images", "<stem>_images_2", ... in `dir`.
async function freeFolder(dir, stem) {
  let sub = stem + '_images';
  for (let n = 2; await exists(dir + '/' + sub); n++) sub = `${stem}_images_${n}`;
  return sub;
}

/**
 * After a Markdown save under a new name: the images follow the document.
 * Resolves true when every step that matters succeeded.
 */
export async function placeImagesOnSave(tab, prevPath, newPath) {
  if (!hasBridge || !tab) return true;
  const newDir = dirOf(newPath);
  const stem = stemOf(newPath);
  const targetSub = stem + '_images';
  const targetDir = newDir + '/' + targetSub;

  if (prevPath) {
    const r = await copyReferencedImages(tabText(tab), targetDir, targetSub, dirOf(prevPath), { strict: true });
    let ok = r.ok;
    if (r.changed) {
      putText(tab, r.text);
      ok = (await writeAgain(tab, newPath, r.text)) && ok;
    }
    tab.imgDir = targetDir;
    tab.imgSub = targetSub;
    return ok;
  }

  if (!tab.imgDir) {
    const r = await copyReferencedImages(tabText(tab), targetDir, targetSub, tab.dir || '');
    let ok = true;
    if (r.changed) {
      putText(tab, r.text);
      ok = await writeAgain(tab, newPath, r.text);
    }
    tab.imgDir = targetDir;
    tab.imgSub = targetSub;
    return ok;
  }

  if (normalPath(tab.imgDir) === normalPath(targetDir)) return true;
  const sub = await freeFolder(newDir, stem);
  const dest = newDir + '/' + sub;
  try {
    await invoke('move_dir', { from: tab.imgDir, to: dest });
  } catch (e) {
    console.warn('move_dir failed:', e);
    return false;
  }
  if (sub !== targetSub) toast(imgI18n().renamed.replace('{n}', sub));
  let ok = true;
  const oldSub = tab.imgSub;
  if (oldSub && oldSub !== sub) {
    // Only the image references into the old folder change, at their own places.
    const text = tabText(tab);
    const from = normalPath(oldSub) + '/';
    const out = rewriteImageRefs(text, (target) => {
      const decoded = decodeTarget(target);
      let rest = null;
      if (decoded.startsWith(oldSub + '/')) rest = decoded.slice(oldSub.length + 1);
      else if (normalPath(decoded).startsWith(from)) rest = normalPath(decoded).slice(from.length);
      return rest === null ? undefined : encodeTarget(sub + '/' + rest);
    });
    if (out !== text) {
      putText(tab, out);
      ok = await writeAgain(tab, newPath, out);
    }
  }
  tab.imgDir = dest;
  tab.imgSub = sub;
  return ok;
}

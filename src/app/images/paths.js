// Image references as plain text: which targets are local files, how a
// stored image is named, and how a path is written into a reference.
import { pathKey } from '../shell/helpers.js';

const SKIPPED_TARGET = /^(data:|blob:|asset:|mailto:|#|https?:)/i;
const ABSOLUTE = /^(\/|[A-Za-z]:[\\/])/;
const PREVIEW_IMAGE = /\.(png|jpe?g|gif|webp|bmp|svg|ico|tiff?|avif|heic)$/i;
const DROP_DOC = /\.(md|markdown|txt|htm|html|xhtml)$/i;
const DROP_IMAGE = /\.(png|jpe?g|gif|webp|svg|bmp|ico|avif|tiff?)$/i;
const HAS_EXT = /\.[A-Za-z0-9]{1,8}$/;
const UNSAFE_NAME = /[\\/:*?"<>|\s]/g;

/** Whether a reference target is never copied or rewritten (web, data, anchors, ...). */
export function isSkippedTarget(target) {
  return !target || SKIPPED_TARGET.test(target);
}

/** Whether a path is absolute ("/..." or a drive letter). */
export function isAbsolutePath(p) {
  return ABSOLUTE.test(String(p ?? ''));
}

/** Whether a path names a kind of image the preview loads. */
export function isPreviewImagePath(p) {
  return PREVIEW_IMAGE.test(p);
}

/** Sorts dropped paths: "folder" (possibly), "doc", "image" or null. */
export function dropKind(p) {
  const last = String(p).replace(/[\\/]+$/, '').split(/[\\/]/).pop() || '';
  if (!HAS_EXT.test(last)) return 'folder';
  if (DROP_DOC.test(last)) return 'doc';
  if (DROP_IMAGE.test(last)) return 'image';
  return null;
}

/** Percent-decoding, or the text itself when it is not well encoded. */
export function decodeTarget(s) {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

/**
 * A path as it is written into a reference: the characters that end or
 * break a Markdown target are percent-encoded, and "%" with them so that
 * the readers' decoding gives the path back.
 */
export function encodeTarget(p) {
  return String(p).replace(/[%\s()<>]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
}

/** The last component of a path without its last extension, or "doc". */
export function stemOf(path) {
  const name = String(path ?? '').split(/[\\/]/).pop() || '';
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : dot === 0 ? '' : name) || 'doc';
}

/** The extension a stored image gets: its name's, else its type's, else "png". */
export function imgExtOf(file) {
  const name = String(file?.name ?? '');
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  if (ext && /^[a-z0-9]+$/.test(ext)) return ext;
  const type = String(file?.type ?? '');
  if (type.startsWith('image/') && type.length > 6) {
    const sub = type.slice(6);
    return sub === 'jpeg' ? 'jpg' : sub;
  }
  return 'png';
}

/** The picked file's name without its extension, made safe for a file name. */
export function imageStem(file) {
  const name = String(file?.name ?? '');
  const dot = name.lastIndexOf('.');
  const bare = dot >= 0 ? name.slice(0, dot) : name;
  return bare.replace(UNSAFE_NAME, '_') || 'image';
}

/** The file name an inserted image is stored under: stem-time-random.ext. */
export function storedImageName(file, now = Date.now(), random = Math.random) {
  let rand = '';
  while (rand.length < 4) rand += Math.floor(random() * 36).toString(36);
  return `${imageStem(file)}-${now}-${rand}.${imgExtOf(file)}`;
}

/** The path of `to` relative to the folder `from` ("." when they are one). */
export function relPath(from, to) {
  if (!from) return to;
  const a = String(from).split(/[\\/]/).filter(Boolean);
  const b = String(to).split(/[\\/]/).filter(Boolean);
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const out = '../'.repeat(a.length - i) + b.slice(i).join('/');
  return out || '.';
}

/** A path's normal form: separators collapsed, "." and ".." resolved. */
export const normalPath = pathKey;

/** Whether `p` lies strictly inside the folder `base`, compared component by component. */
export function liesInside(p, base) {
  if (!isAbsolutePath(p) || !isAbsolutePath(base)) return false;
  const a = normalPath(p).split('/').filter(Boolean);
  const b = normalPath(base).split('/').filter(Boolean);
  return a.length > b.length && b.every((part, i) => a[i] === part);
}

/**
 * Every Markdown image reference of `text`, in order: the target (first
 * word, angle brackets removed) and where that word stands.
 */
export function imageRefs(text) {
  const out = [];
  const re = /!\[[^\]\n]*\]\(([^)\n]*)\)/g;
  for (const m of text.matchAll(re)) {
    const inner = m[1];
    const lead = inner.match(/^\s*/)[0].length;
    const word = inner.slice(lead).split(/\s/)[0];
    if (!word) continue;
    const angled = word.startsWith('<') && word.endsWith('>') && word.length >= 2;
    const target = angled ? word.slice(1, -1) : word.replace(/^</, '').replace(/>$/, '');
    const innerStart = m.index + m[0].length - 1 - inner.length;
    out.push({ target, start: innerStart + lead, end: innerStart + lead + word.length, angled });
  }
  return out;
}

/** `text` with the references for which `newTarget(target)` gives a string rewritten at their own places. */
export function rewriteImageRefs(text, newTarget) {
  let out = '';
  let at = 0;
  for (const ref of imageRefs(text)) {
    const next = newTarget(ref.target);
    if (typeof next !== 'string') continue;
    out += text.slice(at, ref.start) + (ref.angled ? `<${next}>` : next);
    at = ref.end;
  }
  return at === 0 ? text : out + text.slice(at);
}

/** The reference an image gets after a save copied it, or the old one when it was not copied. */
export function imgRefAfterSave(copied, targetSub, finalName, origRef) {
  return copied ? targetSub + '/' + finalName : origRef;
}

/** The next name to try when `name` is taken: a_2.png, a_3.png, ... (n from 2). */
export function numberedName(name, n) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}_${n}${name.slice(dot)}` : `${name}_${n}`;
}

/** Text safe inside an HTML attribute value. */
export function escapeAttr(s) {
  return String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Local images in the preview: each file is read once by the native side
// as a data URL and kept in the window's cache (state.imgCache), most
// recently used last.
import { IMG_CACHE_CAP, state } from '../shell/state.js';
import { invoke } from '../shell/bridge.js';
import { decodeTarget, isAbsolutePath, isPreviewImagePath } from './paths.js';

const REMOTE_SRC = /^(data:|https?:|blob:|asset:)/i;

// path -> the image elements that show it. An entry that a mounted element
// still shows is never evicted: a preview with more images than the cache
// holds would otherwise evict, on every render, what it needs next.
const users = new Map();

function inUse(path) {
  const els = users.get(path);
  if (!els) return false;
  for (const el of els) {
    if (el.isConnected) return true;
    els.delete(el);
  }
  users.delete(path);
  return false;
}

// path -> an object URL of the image's bytes, for the preview. The engine
// keeps a decoded picture per address: with one short address per file a
// re-render shows the images again without decoding every data URL anew.
const shown = new Map();

function forget(path) {
  const url = shown.get(path);
  if (url === undefined) return;
  shown.delete(path);
  URL.revokeObjectURL(url);
}

function evict() {
  const cache = state.imgCache;
  for (const key of shown.keys()) if (!cache.has(key)) forget(key);
  if (cache.size <= IMG_CACHE_CAP) return;
  for (const key of cache.keys()) {
    if (cache.size <= IMG_CACHE_CAP) break;
    if (!inUse(key)) {
      cache.delete(key);
      forget(key);
    }
  }
}

// The address the preview shows a loaded image under; the data URL itself
// where object URLs are not to be had.
function displayUrl(path, dataUrl) {
  const known = shown.get(path);
  if (known) return known;
  if (typeof URL.createObjectURL !== 'function') return dataUrl;
  try {
    const comma = dataUrl.indexOf(',');
    const type = dataUrl.slice(5, dataUrl.indexOf(';'));
    const bin = atob(dataUrl.slice(comma + 1));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    shown.set(path, url);
    return url;
  } catch {
    return dataUrl;
  }
}

/** Stores an entry as the most recent one; the oldest unused entries go beyond the capacity. */
export function imgCacheSet(key, value) {
  const cache = state.imgCache;
  cache.delete(key);
  cache.set(key, value);
  evict();
}

/** The entry of `key`, now the most recent one; undefined when absent. */
export function imgCacheGet(key) {
  const cache = state.imgCache;
  if (!cache.has(key)) return undefined;
  const value = cache.get(key);
  cache.delete(key);
  cache.set(key, value);
  return value;
}

/**
 * A promise of the data URL of the image file `path`, or of null when it
 * cannot be loaded; one read per path while its entry lasts. A failed load
 * leaves no entry, so a later call asks again.
 */
export function loadImageDataUrl(path) {
  const cached = imgCacheGet(path);
  if (cached) return cached;
  let entry = null;
  const drop = () => {
    if (state.imgCache.get(path) === entry) {
      state.imgCache.delete(path);
      forget(path);
    }
    return null;
  };
  entry = Promise.resolve()
    .then(() => invoke('read_image_data_url', { path }))
    .then((url) => (typeof url === 'string' && url.startsWith('data:') ? url : drop()), drop);
  imgCacheSet(path, entry);
  return entry;
}

/** The absolute file path an image's "src" stands for, or null when it is no local image. */
export function localImagePath(src, dir) {
  if (!src || REMOTE_SRC.test(src)) return null;
  const ref = decodeTarget(src);
  let path;
  if (isAbsolutePath(ref)) path = ref;
  else if (!dir) return null;
  else path = dir + '/' + ref;
  return isPreviewImagePath(path) ? path : null;
}

/** Loads every local image inside `root`, relative ones against the folder `dir`. */
export function resolveImages(root, dir) {
  // Elements of earlier renders are let go of here, not kept alive.
  if (users.size > 2 * IMG_CACHE_CAP) for (const path of [...users.keys()]) inUse(path);
  const waits = [];
  for (const img of root.querySelectorAll('img')) {
    const path = localImagePath(img.getAttribute('src'), dir || '');
    if (!path) continue;
    const els = users.get(path) ?? new Set();
    for (const el of els) if (!el.isConnected) els.delete(el);
    els.add(img);
    users.set(path, els);
    waits.push(loadImageDataUrl(path).then((url) => {
      // An element of an earlier render that was replaced meanwhile stays as it is.
      if (url && img.isConnected && state.imgCache.has(path)) img.setAttribute('src', displayUrl(path, url));
      else if (url && img.isConnected) img.setAttribute('src', url);
    }));
  }
  return Promise.all(waits);
}

// Local images for the exports: which sources are local image files, and
// reading them as data URLs through the preview's image cache.
import { invoke } from '../shell/bridge.js';
import { state, IMG_CACHE_CAP } from '../shell/state.js';
import { hasStep, runStep } from '../render/hooks.js';

const IMAGE_EXT_RE = /\.(png|jpe?g|gif|webp|bmp|svg|ico|tiff?|avif|heic)$/i;
const NOT_LOCAL_RE = /^(?:data:|blob:|asset:|[a-z][a-z0-9+.-]*:\/\/|mailto:|#)/i;

/** Whether a path ends in one of the preview's image extensions. */
export const isLocalImagePath = (p) => IMAGE_EXT_RE.test(String(p ?? ''));
/** Whether a path is absolute: "/" or a drive letter with a separator. */
export const isAbsolutePath = (p) => /^(?:\/|[A-Za-z]:[\\/])/.test(String(p ?? ''));

/** The path percent-decoded, or as written when it does not decode. */
export function decodePath(p) {
  try {
    return decodeURIComponent(p);
  } catch {
    return p;
  }
}

// The shared cache: the images module's accessors when it has set them,
// else the page state's map with the same least-recently-used rule.
function cacheGet(path) {
  if (hasStep('imgCacheGet')) return runStep('imgCacheGet', undefined, path);
  const m = state.imgCache;
  if (!m.has(path)) return undefined;
  const v = m.get(path);
  m.delete(path);
  m.set(path, v);
  return v;
}

function cacheSet(path, value) {
  if (hasStep('imgCacheSet')) return runStep('imgCacheSet', undefined, path, value);
  const m = state.imgCache;
  m.delete(path);
  m.set(path, value);
  while (m.size > IMG_CACHE_CAP) m.delete(m.keys().next().value);
  return undefined;
}

function cacheDrop(path, value) {
  if (hasStep('imgCacheDelete')) return runStep('imgCacheDelete', undefined, path);
  if (state.imgCache.get(path) === value) state.imgCache.delete(path);
  return undefined;
}

/** A promise of the image's data URL, or null; a failed read leaves no entry, so it is tried again later. */
export function readImageCached(path) {
  let p = cacheGet(path);
  if (p) return p;
  p = invoke('read_image_data_url', { path }).then(
    (url) => (typeof url === 'string' && url.startsWith('data:') ? url : Promise.reject(new Error('not an image'))),
  ).catch(() => {
    cacheDrop(path, p);
    return null;
  });
  cacheSet(path, p);
  return p;
}

// An image that neither loads nor fails within this time does not hold the print.
const IMAGE_WAIT_MS = 10000;

function settled(img) {
  if (img.complete && img.naturalWidth) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => done(), IMAGE_WAIT_MS);
    const done = () => {
      clearTimeout(timer);
      img.removeEventListener('load', loaded);
      img.removeEventListener('error', done);
      resolve();
    };
    const loaded = () => {
      const d = typeof img.decode === 'function' ? img.decode().catch(() => {}) : Promise.resolve();
      d.then(done);
    };
    img.addEventListener('load', loaded);
    img.addEventListener('error', done);
  });
}

async function resolveOne(img, root, dir, wait) {
  const raw = img.getAttribute('src') || '';
  if (!raw || NOT_LOCAL_RE.test(raw) || /^https?:/i.test(raw)) return;
  const src = decodePath(raw);
  let path;
  if (isAbsolutePath(src)) path = src;
  else if (dir) path = dir + '/' + src;
  else return;
  if (!isLocalImagePath(path)) return;
  const url = await readImageCached(path);
  if (url && root.contains(img)) {
    img.setAttribute('src', url);
    if (wait) await settled(img);
  }
}

/**
 * Replaces the local image sources in `root` by data URLs; resolves when
 * every image is settled (loaded or failed, unless `wait` is false).
 */
export async function resolveImagesForExport(root, dir, { wait = true } = {}) {
  if (!root) return;
  await Promise.all(Array.from(root.querySelectorAll('img'), (img) => resolveOne(img, root, dir, wait).catch(() => {})));
}

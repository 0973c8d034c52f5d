// Local images for the exports: read as data URLs as the preview reads
// them, through the preview's shared image cache.
import { loadImageDataUrl, localImagePath } from '../images/cache.js';

// An image that neither loads nor fails within this time does not hold the print.
const IMAGE_WAIT_MS = 10000;

// A complete image without a width has failed: there is nothing to wait for.
function settled(img) {
  if (img.complete) return Promise.resolve();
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
  const path = localImagePath(img.getAttribute('src') || '', dir);
  if (!path) return;
  const url = await loadImageDataUrl(path);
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
  await Promise.all(Array.from(root.querySelectorAll('img'), (img) => resolveOne(img, root, dir || '', wait).catch(() => {})));
}

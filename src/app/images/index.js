// Images and drops: publishes the hooks the editor, the render and the
// tabs call, and binds the paste, the drags and the drop.
import { hooks } from '../shell/state.js';
import { cm } from '../editor/editor.js';
import { imgCacheGet, imgCacheSet, loadImageDataUrl, resolveImages } from './cache.js';
import { ensureImgDir, insertImageRef, insertImages, onPaste, pickImage, removeDraftImages } from './insert.js';
import { placeImagesOnSave, scanCopyImages } from './save.js';
import { handleDropPaths, onDragEnter, onDragLeave, onDragOver, onDrop, openLinkInNewTab } from './drop.js';

/** Sets the image hooks and binds paste and drag-and-drop. */
export function initImages() {
  Object.assign(hooks, {
    resolveImages, imgCacheGet, imgCacheSet, loadImageDataUrl, pickImage, insertImages, ensureImgDir,
    insertImageRef, placeImagesOnSave, scanCopyImages, handleDropPaths, openLinkInNewTab, removeDraftImages,
  });
  cm?.dom.addEventListener('paste', onPaste, true);
  // Capture: the editor's own drop handling never sees a file drop.
  document.addEventListener('dragenter', onDragEnter, true);
  document.addEventListener('dragover', onDragOver, true);
  document.addEventListener('dragleave', onDragLeave, true);
  document.addEventListener('drop', onDrop, true);
}

// What is dragged onto the window: the drop mask while files hover, then
// folders, documents and images of the native "file-drop" event; and the
// local document links clicked in the preview.
import { activeTab, callHook, hooks, state } from '../shell/state.js';
import { hasBridge, invoke } from '../shell/bridge.js';
import { toast, tr as t } from '../shell/helpers.js';
import { dropKind } from './paths.js';
import { insertImageRef, insertImages, insertedToast } from './insert.js';

const DOC_NAME = /\.(md|markdown|txt|htm|html|xhtml)$/i;

let dragDepth = 0;

/** Hides the drop mask and forgets the drags under way. */
export function clearDropMask() {
  dragDepth = 0;
  document.body?.classList.remove('dragging');
}

function carriesFiles(ev) {
  const types = ev.dataTransfer?.types;
  return !!types && Array.from(types).includes('Files');
}

export function onDragEnter() {
  dragDepth++;
  document.body?.classList.add('dragging');
}

export function onDragOver(ev) {
  ev.preventDefault();
}

export function onDragLeave() {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body?.classList.remove('dragging');
}

/**
 * The page's own drop. A file drop never reaches the editor, which would
 * write the file's address into the text; with the bridge the native
 * "file-drop" event brings the paths.
 */
export function onDrop(ev) {
  clearDropMask();
  if (!carriesFiles(ev)) return;
  ev.preventDefault();
  ev.stopPropagation();
  if (hasBridge) return;
  const files = Array.from(ev.dataTransfer.files ?? []);
  const doc = files.find((f) => DOC_NAME.test(f.name));
  if (doc) {
    Promise.resolve(callHook('readBrowser', doc)).catch((e) => toast(t('openFail') + String(e?.message ?? e)));
    return;
  }
  const images = files.filter((f) => String(f.type).startsWith('image/'));
  if (images.length) insertImages(images);
}

async function isFolder(path) {
  try {
    await invoke('list_dir', { dir: path });
    return true;
  } catch {
    return false;
  }
}

// Viewer and AI panel windows cannot show a document, and must not become its owner.
function showsDocuments() {
  return !/^(mermaid-|ai-panel-)/.test(state.winLabel);
}

/** The native drop: folders as the workspace, documents in order, then the images at the cursor. */
export async function handleDropPaths(paths) {
  clearDropMask();
  if (!Array.isArray(paths) || !showsDocuments()) return;
  const rest = [];
  for (const p of paths) {
    if (typeof p !== 'string' || !p) continue;
    if (dropKind(p) !== 'folder') {
      rest.push(p);
      continue;
    }
    if (!hasBridge) continue;
    if (hooks.openWorkspace && (await isFolder(p))) await callHook('openWorkspace', p);
    else await callHook('openPath', p);
  }
  for (const p of rest) if (dropKind(p) === 'doc') await callHook('openPath', p);
  const images = rest.filter((p) => dropKind(p) === 'image');
  if (!images.length) return;
  if (!activeTab()) callHook('newFile');
  if (!activeTab()) return;
  for (const p of images) insertImageRef(p);
  callHook('scheduleRender');
  insertedToast(String(images.length));
}

/** A local link clicked in the preview: its document opens in a tab; anything else does nothing. */
export async function openLinkInNewTab(href) {
  if (!hasBridge) return;
  const baseDir = activeTab()?.dir || '';
  const raw = String(href ?? '');
  // The parser percent-encodes link targets: the decoded name first, then
  // the target as written, then the part before a "#" or "?".
  const decode = (s) => {
    try {
      return decodeURIComponent(s);
    } catch {
      return s;
    }
  };
  const cut = raw.search(/[#?]/);
  const tries = [decode(raw), raw];
  if (cut > 0) tries.push(decode(raw.slice(0, cut)), raw.slice(0, cut));
  for (const h of [...new Set(tries)]) {
    let path = null;
    try {
      path = await invoke('resolve_doc_link', { baseDir, href: h });
    } catch {
      path = null;
    }
    if (typeof path === 'string' && path) {
      await callHook('openPath', path);
      return;
    }
  }
}

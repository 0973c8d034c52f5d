// Pure rules of the workspace: where a document lies below the root, which
// file a page name means, which links point at a document, and the stored
// workspace record. No DOM and no bridge here.
import { pathKey } from '../editor/tabs.js';

/** Local-storage key of the remembered workspace {root, show}. */
export const WS_KEY = 'md-ws';

const MD_EXT = /\.md$/i;
const DOC_EXT = /\.(md|markdown)$/i;

/**
 * The path of `path` below `root`, "/"-joined, compared component by
 * component (so "/w/notes-old/a.md" is not below "/w/notes"); "" when it
 * does not lie below the root.
 */
export function relUnder(root, path) {
  const r = pathKey(root);
  const p = pathKey(path);
  if (!r || !p || p === r) return '';
  const prefix = r.endsWith('/') ? r : r + '/';
  if (!p.startsWith(prefix)) return '';
  return p.slice(prefix.length).replace(/^[/\\]+/, '');
}

/** The folder part of a relative path ("" at the root). */
export function folderOf(rel) {
  const i = rel.lastIndexOf('/');
  return i < 0 ? '' : rel.slice(0, i);
}

function baseOf(rel) {
  return rel.slice(rel.lastIndexOf('/') + 1).replace(DOC_EXT, '');
}

const filePath = (f) => (typeof f === 'string' ? f : f && typeof f.path === 'string' ? f.path : '');

/**
 * The index file (relative path) that a page link names, seen from the
 * document at `curRel`, or null: same base name (any case), the candidate
 * in the document's own folder first, else the shortest path.
 */
export function resolveWikiPage(files, target, curRel) {
  if (!Array.isArray(files) || !files.length || !target) return null;
  const norm = String(target).replace(MD_EXT, '').toLowerCase();
  const paths = files.map(filePath).filter(Boolean);
  const candidates = paths.filter((p) => baseOf(p).toLowerCase() === norm);
  if (!candidates.length) return null;
  const here = folderOf(String(curRel || ''));
  const local = candidates.find((p) => folderOf(p) === here);
  if (local) return local;
  let best = candidates[0];
  for (const p of candidates) if (p.length < best.length) best = p;
  return best;
}

/**
 * The index links that point at the document `rel`: those whose target
 * resolves to it from the folder of their own source, the way a click on
 * them in the preview would.
 */
export function backlinksOf(index, rel) {
  if (!index || !Array.isArray(index.links) || !rel) return [];
  const files = Array.isArray(index.files) ? index.files : [];
  return index.links.filter((l) => l && typeof l.src === 'string' && typeof l.target === 'string'
    && resolveWikiPage(files, l.target, l.src) === rel);
}

/** The link as written: "[[target|alias]]" or "[[target]]". */
export function linkText(link) {
  return '[[' + link.target + (link.alias ? '|' + link.alias : '') + ']]';
}

/** The stored record as {root, show}, or null when absent or malformed. */
export function parseStoredWs(text) {
  if (typeof text !== 'string' || !text) return null;
  let v;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (typeof v.root !== 'string' || typeof v.show !== 'boolean') return null;
  return { root: v.root, show: v.show };
}

/** `rel` joined to the workspace root by one "/". */
export function underRoot(root, rel) {
  return (root.endsWith('/') ? root : root + '/') + rel;
}

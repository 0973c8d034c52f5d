// The LaTeX export run: diagrams drawn to PNG figures, local images copied
// beside the ".tex" file, the bibliography written in, then the file.
import html2canvas from 'html2canvas-pro';
import { invoke } from '../shell/bridge.js';
import { baseName, toast } from '../shell/helpers.js';
import { renderState } from '../render/render-state.js';
import { initMermaid, cleanupMermaidTemp } from '../render/mermaid.js';
import { mdToLatex, mermaidSources, imageRefsOf, rewriteRefs } from './latex.js';
import { buildTexBibliography } from './tex-bib.js';
import { htmlToMd } from './convert.js';
import { isPreviewImagePath, isAbsolutePath, decodeTarget, isSkippedTarget } from '../images/paths.js';

const FIG_HEAD_CHARS = 18;
const MIN_SCALE = 3;
const MIN_SIDE_PX = 1600;

// Characters that would end or change the file name inside \includegraphics.
const TEX_NAME_UNSAFE = /[\s{}\\%#~^$&]/g;
/** A file name that LaTeX reads back as written: risky characters become "_". */
export const texSafeName = (name) => String(name).replace(TEX_NAME_UNSAFE, '_');

/** dir, stem, figsSub and figsDir of an export to `path`. */
export function texExportNames(path) {
  const p = String(path);
  const cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  const dir = cut < 0 ? '' : p.slice(0, cut);
  const last = baseName(p);
  const dot = last.lastIndexOf('.');
  const stem = dot > 0 && dot < last.length - 1 && !last.slice(dot + 1).includes('.') ? last.slice(0, dot) : last;
  // The figures folder is named so that the ".tex" file can name it.
  const figsSub = texSafeName(stem) + '_figs';
  return { dir, stem, figsSub, figsDir: dir + '/' + figsSub };
}

const errMsg = (e) => String((e && (e.message || e.str)) || e);
const frame = () => new Promise((r) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => r()) : setTimeout(r, 16)));

function lengthOf(v) {
  const s = String(v ?? '').trim();
  if (!s || s.endsWith('%')) return 0;
  const n = parseFloat(s);
  return Number.isFinite(n) ? n : 0;
}

/** The PNG data URL of an SVG's markup drawn on white at `scale` or more; null on any failure. */
export async function svgToPngDataUrl(svg, scale) {
  if (typeof html2canvas !== 'function') return null;
  const host = document.createElement('div');
  host.style.cssText = 'position:absolute;left:-9999px;top:0;display:inline-block;background:#ffffff;';
  host.innerHTML = svg;
  document.body.appendChild(host);
  try {
    const el = host.querySelector('svg');
    if (!el) return null;
    const box = String(el.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
    const four = box.length === 4 && box.every(Number.isFinite);
    let w = lengthOf(el.getAttribute('width'));
    if (!w) w = lengthOf((/max-width:\s*([\d.]+)/.exec(el.getAttribute('style') || '') || [])[1]);
    if (!w && four) w = box[2];
    if (!w) w = 300;
    let h = lengthOf(el.getAttribute('height'));
    if (!h && four) h = box[3];
    if (!h) h = 150;
    el.setAttribute('width', String(w));
    el.setAttribute('height', String(h));
    el.style.width = w + 'px';
    el.style.height = h + 'px';
    el.style.maxWidth = 'none';
    let s = Math.max(Number(scale) || MIN_SCALE, MIN_SCALE);
    const side = Math.max(w, h);
    if (side * s < MIN_SIDE_PX) s = Math.max(MIN_SCALE, Math.ceil(MIN_SIDE_PX / side));
    await frame();
    await frame();
    const canvas = await html2canvas(host, { scale: s, backgroundColor: '#ffffff', logging: false, useCORS: true });
    return canvas.toDataURL('image/png');
  } catch {
    return null;
  } finally {
    host.remove();
  }
}

// Figures are printed on white: they are drawn in the default theme
// whatever the window's, and with SVG text labels, which every rasteriser
// draws (HTML labels inside foreignObject are not drawn by all).
function configureForFigures(mermaid) {
  mermaid.initialize({
    startOnLoad: false,
    theme: 'default',
    securityLevel: 'strict',
    htmlLabels: false,
    flowchart: { htmlLabels: false, curve: 'basis' },
  });
}

/** Draws the source's diagrams into `figsDir`; answers the figure list (an entry per diagram, or null). */
export async function renderMermaidForLatex(src, figsDir, figsSub) {
  const sources = mermaidSources(src);
  if (!sources.length) return [];
  const mermaid = globalThis.mermaid;
  if (!mermaid) return [];
  if (!renderState.mermaidReady && !initMermaid()) return [];
  const figures = [];
  const failures = [];
  try {
    configureForFigures(mermaid);
    for (let i = 1; i <= sources.length; i++) {
      const body = sources[i - 1];
      const head = body.split('\n')[0].slice(0, FIG_HEAD_CHARS);
      const id = 'mmd-' + renderState.mermaidSeq++;
      let svg = null;
      try {
        const res = await mermaid.render(id, body);
        svg = res && res.svg;
      } catch (e) {
        failures.push(`#${i} ${head} [render]:${errMsg(e)}`);
      } finally {
        cleanupMermaidTemp(id);
      }
      if (!svg) { figures.push(null); continue; }
      const url = await svgToPngDataUrl(svg, 2);
      const prefix = 'data:image/png;base64,';
      if (!url || !url.startsWith(prefix)) {
        failures.push(`#${i} ${head} [png]`);
        figures.push(null);
        continue;
      }
      const file = `mermaid_${i}.png`;
      try {
        await invoke('write_bytes_at', { path: figsDir + '/' + file, data: url.slice(url.indexOf(',') + 1) });
        figures.push(figsSub + '/' + file);
      } catch (e) {
        failures.push(`#${i} ${head} [write]:${errMsg(e)}`);
        figures.push(null);
      }
    }
  } finally {
    // Back to the preview's configuration (theme of the window).
    initMermaid();
  }
  if (failures.length) toast(`mermaid→图 失败 ${failures.length}/${sources.length}: ${failures.join(' | ')}`);
  return figures;
}

/**
 * Copies the source's local images into the figures folder and rewrites
 * their references there. Only regular image files are copied; two
 * different files of one name get distinct names; a reference is rewritten
 * only when its file is in the folder.
 */
export async function placeLatexImages(src, tabDir, names) {
  const refs = imageRefsOf(src);
  const rewrite = new Map();
  const taken = new Map(); // figure name -> source path
  const { figsDir, figsSub } = names;
  for (const written of refs) {
    if (rewrite.has(written)) continue;
    const ref = decodeTarget(written);
    if (isSkippedTarget(ref) || !isPreviewImagePath(ref)) continue;
    if (!isAbsolutePath(ref) && !tabDir) continue;
    const from = isAbsolutePath(ref) ? ref : tabDir + '/' + ref;
    let name = texSafeName(baseName(from));
    if (taken.has(name) && taken.get(name) !== from) {
      const dot = name.lastIndexOf('.');
      const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
      let n = 2;
      while (taken.has(`${stem}-${n}${ext}`) && taken.get(`${stem}-${n}${ext}`) !== from) n++;
      name = `${stem}-${n}${ext}`;
    }
    const to = figsDir + '/' + name;
    let inFolder = false;
    try {
      if (from === to) inFolder = !!(await invoke('path_exists', { path: from }));
      else if (await invoke('path_exists', { path: from })) {
        await invoke('copy_file', { from, to });
        inFolder = true;
      }
    } catch { /* not copied: the reference stays as written */ }
    if (!inFolder) continue;
    taken.set(name, from);
    rewrite.set(written, figsSub + '/' + name);
  }
  return rewriteRefs(src, rewrite);
}

/** Exports a tab's text (taken once, now) as LaTeX into `path`, with its figures beside it. */
export async function exportLatex(tab, text, path) {
  let src = String(text ?? '');
  if (tab && tab.type === 'html') src = htmlToMd(src);
  const names = texExportNames(path);
  const figures = await renderMermaidForLatex(src, names.figsDir, names.figsSub);
  src = await placeLatexImages(src, (tab && tab.dir) || '', names);
  const bib = buildTexBibliography(src, tab);
  await invoke('write_file_at', { path, content: mdToLatex(src, figures, bib) });
}

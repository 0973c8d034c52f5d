// The diagram and image viewer: the in-page modal, and the whole page of a
// viewer window; zoom about a point, pan, fit, centre and fullscreen.
import { callHook, hooks, state } from '../shell/state.js';
import { T } from '../shell/bridge.js';
import { $ } from '../shell/helpers.js';
import { mermaidI18n } from '../i18n/i18n.js';
import { editorChangeListeners } from '../editor/editor.js';
import { CLICK_ORDER, addPreviewClickStep } from '../render/preview-click.js';
import {
  DEFAULT_H, DEFAULT_W, centred, computeFit, svgNaturalSize, zoomAt as zoomView,
} from './geometry.js';

const ZOOM_STEP = 1.2;
const WHEEL_STEP = 1.12;

/** The viewer's state: zoom, pan, natural size, content, fit, drag. */
export const view = {
  scale: 1, tx: 0, ty: 0, cw: 0, ch: 0, el: null, isImage: false, fit: 1, drag: null, windowFs: false, docFs: false,
};

const mask = () => $('mermaid-viewer');
const stage = () => $('mv-stage');
const box = () => $('mv-content');
const shown = () => !!mask() && !mask().hidden;

function stageSize() {
  const s = stage();
  return { sw: s?.clientWidth || 0, sh: s?.clientHeight || 0 };
}

function applySize() {
  const w = view.cw * view.scale;
  const h = view.ch * view.scale;
  if (view.el) {
    view.el.setAttribute('width', String(w));
    view.el.setAttribute('height', String(h));
  }
  const b = box();
  if (b) {
    b.style.width = w + 'px';
    b.style.height = h + 'px';
  }
  const z = $('mv-zoom');
  if (z) z.textContent = Math.round(view.scale * 100) + '%';
}

function applyPan() {
  const b = box();
  if (b) b.style.transform = `translate(${view.tx}px, ${view.ty}px)`;
}

function fitNow() {
  const { sw, sh } = stageSize();
  view.fit = computeFit(sw, sh, view.cw, view.ch, view.isImage);
  return view.fit;
}

/** Fits the content and centres it. */
export function recenter() {
  view.scale = fitNow();
  centerView();
}

/** Centres the content at the current zoom. */
export function centerView() {
  const { sw, sh } = stageSize();
  Object.assign(view, centred(sw, sh, view.cw, view.ch, view.scale));
  applySize();
  applyPan();
}

/** Zooms by `factor` about the stage point (x, y), by default the centre. */
export function zoomAt(factor, x, y) {
  const { sw, sh } = stageSize();
  const next = zoomView(view, factor, x ?? sw / 2, y ?? sh / 2, view.fit);
  if (!next) return;
  Object.assign(view, next);
  applySize();
  applyPan();
}

function setTitle(key) {
  const t = $('mv-title');
  if (t) t.textContent = mermaidI18n()[key] ?? '';
}

// A copy of a preview element without the search bar's marks.
function cleanCopy(el) {
  const copy = el.cloneNode(true);
  for (const mk of copy.querySelectorAll('mark.search-mark')) mk.replaceWith(document.createTextNode(mk.textContent));
  return copy;
}

// Puts a copy of `el` into the content box; resolves once its size is known.
function setupContent(el) {
  const b = box();
  if (!b) return Promise.resolve();
  b.replaceChildren();
  view.el = null;
  const tag = el?.localName;
  if (tag === 'svg') {
    const svg = cleanCopy(el);
    const { w, h } = svgNaturalSize(svg);
    svg.removeAttribute('style');
    Object.assign(view, { cw: w, ch: h, el: svg, isImage: false });
    b.appendChild(svg);
    applySize();
    setTitle('title');
    return Promise.resolve();
  }
  if (tag === 'img') {
    const img = new Image();
    Object.assign(view, { cw: DEFAULT_W, ch: DEFAULT_H, el: img, isImage: true });
    img.style.maxWidth = 'none';
    img.style.maxHeight = 'none';
    setTitle('imageTitle');
    const sized = new Promise((resolve) => {
      img.onload = () => {
        view.cw = img.naturalWidth || DEFAULT_W;
        view.ch = img.naturalHeight || DEFAULT_H;
        resolve();
      };
      img.onerror = () => resolve();
    });
    img.src = el.getAttribute('src') ?? '';
    b.appendChild(img);
    applySize();
    return sized.then(applySize);
  }
  Object.assign(view, { cw: 0, ch: 0, isImage: false });
  return Promise.resolve();
}

/** Opens the viewer on a diagram's svg or an image. */
export function openViewer(el) {
  const m = mask();
  if (!m) return;
  m.hidden = false;
  const ready = setupContent(el);
  requestAnimationFrame(() => recenter());
  ready.then(() => requestAnimationFrame(() => recenter()));
}

/** A new drawing of the same diagram: the zoom stays, the view is centred. */
export function updateContent(el) {
  const keep = view.scale;
  return setupContent(el).then(() => {
    fitNow();
    view.scale = keep;
    centerView();
  });
}

/** Closes the viewer: a viewer window closes, the in-page modal is reset. */
export function closeViewer() {
  leaveFullscreen();
  if (state.isViewerWindow) {
    if (T && typeof T.close === 'function') Promise.resolve(T.close()).catch(() => {});
    else globalThis.close?.();
    return;
  }
  const m = mask();
  if (m) m.hidden = true;
  box()?.replaceChildren();
  const b = box();
  if (b) b.style.transform = '';
  Object.assign(view, { scale: 1, tx: 0, ty: 0, el: null });
}

function refreshFsTitle() {
  const btn = $('mv-fullscreen');
  const texts = mermaidI18n();
  if (btn) btn.title = mask()?.classList.contains('mv-fs') ? texts.exitFullscreen : texts.fullscreen;
}

async function enterFullscreen() {
  const m = mask();
  if (!m) return;
  m.classList.add('mv-fs');
  refreshFsTitle();
  if (T && typeof T.setFullscreen === 'function') {
    try {
      const already = typeof T.isFullscreen === 'function' ? await T.isFullscreen() : false;
      if (!already) {
        await T.setFullscreen(true);
        view.windowFs = true;
      }
    } catch {
      m.classList.remove('mv-fs');
      view.windowFs = false;
      refreshFsTitle();
    }
    return;
  }
  try {
    await $('mv-card')?.requestFullscreen?.();
    view.docFs = true;
  } catch { /* stays in the page */ }
}

function leaveFullscreen() {
  const m = mask();
  if (!m || !m.classList.contains('mv-fs')) return;
  m.classList.remove('mv-fs');
  refreshFsTitle();
  if (view.windowFs && T && typeof T.setFullscreen === 'function') Promise.resolve(T.setFullscreen(false)).catch(() => {});
  view.windowFs = false;
  if (view.docFs && document.fullscreenElement) document.exitFullscreen?.().catch(() => {});
  view.docFs = false;
}

function toggleFullscreen() {
  if (mask()?.classList.contains('mv-fs')) leaveFullscreen();
  else enterFullscreen();
}

function stagePoint(ev) {
  const r = stage().getBoundingClientRect();
  return { x: ev.clientX - r.left, y: ev.clientY - r.top };
}

function onWheel(ev) {
  ev.preventDefault();
  const { x, y } = stagePoint(ev);
  zoomAt(ev.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP, x, y);
}

function onPointerDown(ev) {
  if (ev.pointerType === 'mouse' && ev.button !== 0) return;
  view.drag = { x: ev.clientX, y: ev.clientY, tx: view.tx, ty: view.ty, id: ev.pointerId };
  stage().classList.add('mv-dragging');
  try {
    stage().setPointerCapture(ev.pointerId);
  } catch { /* not capturable */ }
}

function onPointerMove(ev) {
  const d = view.drag;
  if (!d) return;
  view.tx = d.tx + ev.clientX - d.x;
  view.ty = d.ty + ev.clientY - d.y;
  applyPan();
}

function endDrag() {
  if (!view.drag) return;
  try {
    stage().releasePointerCapture(view.drag.id);
  } catch { /* already released */ }
  view.drag = null;
  stage().classList.remove('mv-dragging');
}

function onKey(ev) {
  if (ev.key === 'Escape' && shown()) {
    ev.preventDefault();
    closeViewer();
  }
}

// ---- viewer windows of the editor window ----

/** The viewer windows opened for diagrams of the active document: {label, offset}. */
export const liveViewers = [];

/**
 * The first two steps of a click in the preview: a drawn diagram or an
 * image (outside links and diagrams) opens in a viewer. True when handled.
 */
export function viewerClick(ev, at = ev?.target) {
  const target = at;
  if (!target || typeof target.closest !== 'function') return false;
  // Only a person's click opens a viewer: clicks made by script never open windows.
  if (ev?.isTrusted === false) return false;
  const wrap = target.closest('.mermaid-wrap');
  const svg = wrap?.querySelector('svg');
  if (wrap && svg) {
    ev.preventDefault?.();
    if (!T) {
      openViewer(svg);
      return true;
    }
    const offset = Number(wrap.getAttribute('data-src-offset'));
    Promise.resolve(T.invoke('open_viewer_window', { content: cleanCopy(svg).outerHTML })).then((label) => {
      if (typeof label === 'string' && label && Number.isFinite(offset)) liveViewers.push({ label, offset });
    }, () => {});
    return true;
  }
  if (wrap) return false;
  const img = target.closest('img');
  if (!img || img.closest('a') || img.closest('.mermaid-wrap')) return false;
  ev.preventDefault?.();
  if (T) Promise.resolve(T.invoke('open_viewer_window', { content: img.outerHTML })).catch(() => {});
  else openViewer(img);
  return true;
}

/** Keeps each tracked diagram's offset on its diagram as the text changes. */
export function mapViewerOffsets(changes) {
  for (const v of liveViewers) v.offset = changes.mapPos(v.offset, 1);
}

/** Pushes the new drawings of the tracked diagrams to their windows; drops the windows that are gone. */
export async function syncViewerWindows() {
  if (!T || !liveViewers.length) return;
  const preview = $('preview');
  const round = [];
  for (const v of [...liveViewers]) {
    const wrap = preview?.querySelector(`.mermaid-wrap[data-src-offset="${v.offset}"]`);
    const svg = wrap?.querySelector('svg');
    if (!svg) continue;
    round.push(Promise.resolve(T.invoke('emit_viewer_update', { target: v.label, content: cleanCopy(svg).outerHTML }))
      .then((ok) => (ok === true ? null : v), () => v));
  }
  const gone = (await Promise.all(round)).filter(Boolean);
  for (const v of gone) {
    const i = liveViewers.indexOf(v);
    if (i >= 0) liveViewers.splice(i, 1);
  }
}

/** A viewer window's "viewer-update": the new drawing replaces the shown one. */
export function onViewerUpdate({ payload } = {}) {
  if (typeof payload !== 'string' || !payload.trim()) return;
  const clean = callHook('sanitizeViewerContent', payload.trim());
  if (typeof clean !== 'string' || !clean) return;
  const holder = document.createElement('div');
  holder.innerHTML = clean;
  const el = holder.firstElementChild;
  if (el) updateContent(el);
}

// Tracked diagrams keep their source offsets as the text changes.
function followEdits(changes) {
  if (liveViewers.length) mapViewerOffsets(changes);
}

/** Binds the viewer's controls and publishes its hooks. */
export function initViewer() {
  Object.assign(hooks, { openViewer, closeViewer, syncViewerWindows, liveViewers: () => liveViewers });
  addPreviewClickStep('viewer', CLICK_ORDER.viewer, viewerClick);
  $('mv-in')?.addEventListener('click', () => zoomAt(ZOOM_STEP));
  $('mv-out')?.addEventListener('click', () => zoomAt(1 / ZOOM_STEP));
  $('mv-reset')?.addEventListener('click', recenter);
  $('mv-center')?.addEventListener('click', centerView);
  $('mv-fullscreen')?.addEventListener('click', toggleFullscreen);
  $('mv-close')?.addEventListener('click', closeViewer);
  mask()?.addEventListener('click', (ev) => {
    if (ev.target === mask()) closeViewer();
  });
  const s = stage();
  if (s) {
    s.addEventListener('wheel', onWheel, { passive: false });
    s.addEventListener('pointerdown', onPointerDown);
    s.addEventListener('pointermove', onPointerMove);
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) s.addEventListener(type, endDrag);
    // A link inside a diagram is not followed from here.
    s.addEventListener('click', (ev) => ev.stopPropagation());
  }
  document.addEventListener('keydown', onKey);
  document.addEventListener('fullscreenchange', refreshFsTitle);
  editorChangeListeners.add(followEdits);
  globalThis.addEventListener?.('resize', () => {
    if (shown()) fitNow();
  });
  if (T && typeof T.listen === 'function' && state.winLabel.startsWith('mermaid-')) {
    T.listen('viewer-update', (ev) => {
      try {
        onViewerUpdate(ev ?? {});
      } catch (err) {
        console.error('viewer-update listener failed:', err);
      }
    });
  }
}

// The sizes of the pop-over's parts, and in an AI panel the window's height
// following its content: the window grows as the conversation grows, never
// shrinks by itself after its first fit, and the separator under the edit
// zone trades height between the edit zone and the window.
import { T } from '../shell/bridge.js';
import { $ } from '../shell/helpers.js';
import { state } from '../shell/state.js';

/** Lines the edit body, the input and the chat grow to before they scroll. */
export const MAX_LINES = 10;
/** The panel's narrowest width. */
export const MIN_WIDTH = 300;
/** The pause after a content event before the window fits. */
export const FIT_PAUSE_MS = 150;
/** After a resize, observed size changes do not fit again for this long. */
export const COOL_DOWN_MS = 300;
/** Sizing starts at the latest this long after the page's start. */
export const ARM_LATEST_MS = 1200;

/** The sizing state of this page. */
export const sizing = {
  manualEditH: 0,
  enabled: false,
  fitting: false,
  coolUntil: 0,
  dragging: false,
  chromeOffset: -1,
  offsetMeasure: null,
  frame: 0,
  timer: 0,
};

const isPanel = () => state.winLabel.startsWith('ai-panel-');
const px = (v) => {
  const n = parseFloat(v);
  return Number.isFinite(n) ? n : 0;
};
const styleOf = (el) => getComputedStyle(el);
const lineHeight = (el) => px(styleOf(el).lineHeight) || 20;
const padY = (s) => px(s.paddingTop) + px(s.paddingBottom);
const borderY = (s) => px(s.borderTopWidth) + px(s.borderBottomWidth);

function outerHeight(el) {
  if (!el || el.hidden) return 0;
  const s = styleOf(el);
  if (s.display === 'none') return 0;
  return el.getBoundingClientRect().height + px(s.marginTop) + px(s.marginBottom);
}

// A box's height for its content, up to MAX_LINES lines, at least `floor`.
function fitBox(el, floor) {
  el.style.height = 'auto';
  const s = styleOf(el);
  const lh = lineHeight(el);
  const h = Math.max(floor(s, lh), Math.min(el.scrollHeight, MAX_LINES * lh + padY(s)) + borderY(s));
  el.style.height = `${h}px`;
  return h;
}

/** The edit body: its content up to ten lines, or the height the separator gave it. */
export function layoutEditBody() {
  const body = $('ai-edit-body');
  if (body) fitBox(body, () => sizing.manualEditH);
}

/** The input: one to ten lines, never below its CSS minimum. */
export function layoutInput() {
  const input = $('ai-input');
  if (input) fitBox(input, (s, lh) => Math.max(px(s.minHeight), lh + padY(s) + borderY(s)));
}

/** A new conversation forgets the separator's height. */
export function resetManualHeight() {
  sizing.manualEditH = 0;
}

const parts = () => {
  const pop = $('ai-pop');
  return {
    pop,
    zone: $('ai-edit-zone'),
    sep: pop?.querySelector('.ai-resizer'),
    dialog: pop?.querySelector('.ai-dialog'),
    chat: $('ai-chat'),
    row: pop?.querySelector('.ai-input-row'),
  };
};

/**
 * The panel's height for its content: "fit" counts the chat up to ten lines,
 * "min" (and an empty chat) counts it 0. Measured with the dialog taking its
 * content's height for a moment.
 */
export function contentHeight(mode) {
  const { pop, zone, sep, dialog, chat } = parts();
  if (!pop || !dialog || !chat) return 0;
  let chatH = 0;
  if (mode === 'fit' && chat.childElementCount) {
    const cs = styleOf(chat);
    const content = chat.scrollHeight;
    chatH = Math.min(content, MAX_LINES * lineHeight(chat) + padY(cs)) + px(cs.marginTop) + px(cs.marginBottom);
  }
  const saved = [dialog.style.flex, chat.style.display];
  dialog.style.flex = '0 0 auto';
  chat.style.display = 'none';
  const ps = styleOf(pop);
  const h = outerHeight(zone) + outerHeight(sep) + outerHeight(dialog) + chatH + padY(ps) + borderY(ps);
  [dialog.style.flex, chat.style.display] = saved;
  return Math.ceil(h);
}

const frames = (n) => new Promise((resolve) => {
  const step = () => (n-- <= 0 ? resolve() : requestAnimationFrame(step));
  step();
});

// The height the window's own frame takes from a requested size, measured
// once: a request of 80 px more shows how much of it the page got.
async function chromeOffset() {
  if (sizing.chromeOffset >= 0) return sizing.chromeOffset;
  sizing.offsetMeasure ??= (async () => {
    const old = window.innerHeight;
    try {
      await T.setSize(Math.round(window.innerWidth), old + 80);
    } catch {
      sizing.chromeOffset = 0;
      return;
    }
    await Promise.race([frames(3), new Promise((r) => setTimeout(r, 500))]);
    const now = window.innerHeight;
    sizing.chromeOffset = now > old ? Math.max(0, old + 80 - now) : 0;
  })();
  await sizing.offsetMeasure;
  return sizing.chromeOffset;
}

/** Sets the window so that the page's inner height becomes `h`; failures are ignored. */
export async function setInnerHeight(h) {
  if (typeof T?.setSize !== 'function') return;
  try {
    const off = await chromeOffset();
    await T.setSize(Math.round(window.innerWidth), Math.round(h + off));
  } catch { /* the window keeps its size */ }
}

async function setMinHeight(h) {
  if (typeof T?.setMinSize !== 'function') return;
  try {
    const off = sizing.chromeOffset > 0 ? sizing.chromeOffset : 0;
    await T.setMinSize(MIN_WIDTH, Math.round(h + off));
  } catch { /* no minimum then */ }
}

/**
 * Fits the window to its content: it grows when the content needs more; it
 * shrinks only when `shrink` is given (the first fit), so a size the user
 * made larger stays.
 */
export async function maybeFitWindow(shrink = false) {
  if (!isPanel() || !sizing.enabled || sizing.fitting) return;
  const { dialog, row } = parts();
  if (!dialog || !row) return;
  dialog.style.minHeight = `${row.getBoundingClientRect().height + borderY(styleOf(dialog))}px`;
  setMinHeight(contentHeight('min'));
  if (sizing.dragging) return;
  const need = contentHeight('fit');
  const current = window.innerHeight;
  if (!(need > current + 1 || (shrink && need < current - 1))) return;
  sizing.fitting = true;
  sizing.coolUntil = performance.now() + COOL_DOWN_MS;
  try {
    await setInnerHeight(need);
  } finally {
    sizing.fitting = false;
  }
}

/** A content event: re-lay out now, fit after a pause that the next event restarts. */
export function scheduleFit() {
  layoutEditBody();
  layoutInput();
  if (!isPanel()) return;
  clearTimeout(sizing.timer);
  sizing.timer = setTimeout(() => {
    sizing.timer = 0;
    maybeFitWindow();
  }, FIT_PAUSE_MS);
}

/**
 * A size change or streamed text: one fit in the next frame, not while a fit
 * runs or its cool-down lasts (a resize would otherwise cause the next).
 */
export function requestFitFrame() {
  if (!isPanel() || sizing.frame) return;
  sizing.frame = requestAnimationFrame(() => {
    sizing.frame = 0;
    if (sizing.fitting || performance.now() < sizing.coolUntil) return;
    maybeFitWindow();
  });
}

/** The first fit, once sizing is on: it may shrink the window to its content. */
export function initialFit() {
  requestAnimationFrame(function attempt() {
    if (!sizing.enabled) {
      setTimeout(attempt, 60);
      return;
    }
    sizing.coolUntil = 0;
    maybeFitWindow(true);
  });
}

// Sizing starts after the first paint, so a new window paints at once.
function armSizing() {
  let armed = false;
  const arm = () => {
    armed = true;
    sizing.enabled = true;
  };
  const afterLoad = () => frames(2).then(() => { if (!armed) arm(); });
  if (document.readyState === 'complete') afterLoad();
  else window.addEventListener('load', afterLoad, { once: true });
  setTimeout(() => { if (!armed) arm(); }, ARM_LATEST_MS);
}

// The separator: dragging it sizes the edit body, and the window follows what
// the edit zone really did, so the dialog keeps its height.
function bindSeparator(sep) {
  sep.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const body = $('ai-edit-body');
    const zone = $('ai-edit-zone');
    const start = {
      y: e.clientY,
      bodyH: body?.getBoundingClientRect().height || 100,
      winH: window.innerHeight,
      zoneH: zone?.getBoundingClientRect().height ?? 0,
    };
    sizing.dragging = true;
    const move = (ev) => {
      const h = Math.max(0, start.bodyH + ev.clientY - start.y);
      sizing.manualEditH = h;
      if (body) body.style.height = `${h}px`;
      const zoneNow = zone?.getBoundingClientRect().height ?? start.zoneH;
      setInnerHeight(start.winH + zoneNow - start.zoneH);
    };
    const up = () => {
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', up, true);
      sizing.dragging = false;
      maybeFitWindow();
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', up, true);
  });
}

/**
 * A panel's sizing: the separator after the edit zone, size observers on the
 * parts that grow with content, sizing armed after the first paint.
 */
export function bindPanelSizing(pop) {
  const zone = $('ai-edit-zone');
  if (!pop || !zone) return;
  if (!pop.querySelector('.ai-resizer')) {
    const sep = document.createElement('div');
    sep.className = 'ai-resizer';
    zone.after(sep);
    bindSeparator(sep);
  }
  if (typeof ResizeObserver === 'function') {
    const ro = new ResizeObserver(() => requestFitFrame());
    for (const el of [zone, pop.querySelector('.ai-input-row'), $('ai-status')]) if (el) ro.observe(el);
  }
  armSizing();
}

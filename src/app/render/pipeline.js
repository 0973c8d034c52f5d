// The preview's render pipeline, as the rest of the page uses it: renders
// of the active tab, the debounce that schedules them, and the diagram
// library's configuration.
import { state, activeTab, hooks } from '../shell/state.js';
import { editor } from '../editor/editor.js';
import { renderDocument } from './run.js';
import { mountHtml } from './mount.js';
import { runStep } from './hooks.js';
import { initMermaid, renderMermaidInHtml, cleanupMermaidTemp } from './mermaid.js';
import { renderMathAuto } from './math.js';
import { renderState } from './render-state.js';

export { initMarked, markdownToHtmlWhole } from './markdown.js';
export { markdownToHtml } from './blocks.js';
export { initMermaid, renderMermaidInHtml, cleanupMermaidTemp } from './mermaid.js';
export { renderMathAuto } from './math.js';
export { extractMath } from './protect.js';
export { renderState } from './render-state.js';

/** Debounce before a render: longer for long texts, whose renders cost more. */
export const RENDER_DELAY_MS = 120;
export const RENDER_DELAY_LONG_MS = 450;
export const LONG_TEXT = 60000;

/** True while a render was skipped because only the editor is shown. */
export let previewDirty = false;

const previewEl = () => state.preview || document.getElementById('preview');
const editorText = () => (editor ? editor.value : '');
// The length without building the text: this runs on every keystroke.
const editorLength = () => (editor ? editor.textLength ?? editor.value.length : 0);

/** The debounce for an editor text of `length` characters. */
export function renderDelay(length) {
  return length > LONG_TEXT ? RENDER_DELAY_LONG_MS : RENDER_DELAY_MS;
}

/**
 * Renders the active tab into the preview. `force` builds the whole
 * document even in the editor-only view and above the window threshold.
 */
export async function render(force = false) {
  // The engine's frame clock stops after a pause in frames, and a frame asked
  // for then comes a whole frame late: asked for now, the frame that shows
  // this render is not held back a whole frame.
  startFrameClock();
  // The formula, diagram, citation and code libraries come into the page
  // after its first frame; a render waits for them (once).
  await globalThis.pageLibrariesReady;
  const tab = activeTab();
  if (!tab) return;
  if (!force && state.curViewMode === 'editor') {
    previewDirty = true;
    runStep('updateStats');
    return;
  }
  previewDirty = false;
  await renderDocument({ preview: previewEl(), text: editorText(), type: tab.type, tab, force });
}

const keepFrameClock = () => {};
const startFrameClock = () => globalThis.requestAnimationFrame?.(keepFrameClock);
// A debounced render starts the frame clock this long before it runs, so
// that a frame falls due while it runs and follows it at once.
const FRAME_LEAD_MS = 10;
let leadTimer = null;

let paintFrame = 0;

/**
 * One render once the next frame has painted (a task queued from the
 * frame's callback runs after it), so that a loaded text shows in the
 * editor first. Requests until then, and a pending debounce, make one render.
 */
export function renderAfterPaint() {
  clearTimeout(state.renderTimer);
  state.renderTimer = null;
  if (paintFrame) return;
  paintFrame = requestAnimationFrame(() => setTimeout(() => {
    paintFrame = 0;
    render().catch((e) => console.error('render', e));
  }, 0));
}

/** Renders again when the last render ran before the formula library was there. */
export function renderIfFormulasLate() {
  if (globalThis.katex && renderState.withoutKatex) render().catch((e) => console.error('render', e));
}

// When the last key went down. A keystroke's pause counts from the key, so
// that its own handling (the editor's update, the undo step) does not make
// the wait longer; a change long after any key waits the whole debounce.
let keyDownAt = -Infinity;
const KEY_HANDLING_MAX_MS = 50;

function debounceLeft(length) {
  const handled = performance.now() - keyDownAt;
  return renderDelay(length) - (handled >= 0 && handled < KEY_HANDLING_MAX_MS ? handled : 0);
}

/** Restarts the debounce of the next render, and the session autosave's. */
export function scheduleRender() {
  // A text being loaded renders once, after it has painted.
  if (hooks.isLoadingText?.()) {
    renderAfterPaint();
    runStep('saveDraft');
    return;
  }
  clearTimeout(state.renderTimer);
  clearTimeout(leadTimer);
  const wait = debounceLeft(editorLength());
  leadTimer = wait > FRAME_LEAD_MS ? setTimeout(startFrameClock, wait - FRAME_LEAD_MS) : null;
  state.renderTimer = setTimeout(() => {
    state.renderTimer = null;
    render().catch((e) => console.error('render', e));
  }, wait);
  runStep('saveDraft');
}

/** Mounts finished HTML (Markdown, HTML and window renders alike) into the preview. */
export function renderIntoPreview(html) {
  const tab = activeTab();
  mountHtml(previewEl(), html, {
    isHtml: !!tab && tab.type === 'html',
    textLength: editorLength(),
    dir: (tab && tab.dir) || '',
  });
}

/** Publishes the pipeline in the shared hook table (the parser is set up on first use). */
export function initRender() {
  document.addEventListener('keydown', () => { keyDownAt = performance.now(); }, true);
  Object.assign(hooks, {
    render,
    scheduleRender,
    renderAfterPaint,
    renderIfFormulasLate,
    previewDirty: () => previewDirty,
    initMermaid,
    renderIntoPreview,
    renderMermaidInHtml,
    renderMathAuto,
    cleanupMermaidTemp,
  });
}

// PDF through the system's print dialog: the whole document rendered into
// the preview, then printed with the print styles.
import { invoke } from '../shell/bridge.js';
import { state, activeTab } from '../shell/state.js';
import { toast, tr as t } from '../shell/helpers.js';
import { render } from '../render/pipeline.js';
import { renderState } from '../render/render-state.js';
import { highlightAllCode } from '../render/mount.js';
import { renderMathAuto } from '../render/math.js';
import { hasStep, runStep } from '../render/hooks.js';
import { resolveImagesForExport } from './images.js';

/** The class that gives the preview the printed page's width while formulas are fitted. */
export const PRINT_MEASURE_CLASS = 'print-measure';

const errText = (e) => String((e && e.message) || e);

/**
 * Prints the active tab's fully rendered document: every block mounted,
 * formulas and code finished, local images inside as data URLs.
 */
export async function exportPdfVector() {
  const tab = activeTab();
  if (!tab) return;
  const preview = state.preview || document.getElementById('preview');
  // A pending render of the editor text would replace the printed content.
  clearTimeout(state.renderTimer);
  state.renderTimer = null;
  await render(true);
  if (hasStep('vClear')) runStep('vClear');
  const html = renderState.lastFullHtml;
  if (html) {
    const tpl = document.createElement('template');
    tpl.innerHTML = html;
    preview.replaceChildren(tpl.content);
  }
  // The steps the mount runs on what it shows, here on the whole document.
  highlightAllCode(preview);
  if (tab.type === 'html') renderMathAuto(preview);
  preview.classList.add(PRINT_MEASURE_CLASS);
  try {
    runStep('wrapDisplayMath', undefined, preview);
  } finally {
    preview.classList.remove(PRINT_MEASURE_CLASS);
  }
  await resolveImagesForExport(preview, tab.dir || '');
  try {
    await invoke('print_webview', {});
  } catch (e) {
    toast(t('saveFail') + errText(e));
  }
}

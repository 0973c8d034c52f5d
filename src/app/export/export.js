// The exports and conversions, published in the page's hook table for the
// save-as dispatch and the menu.
import { hooks } from '../shell/state.js';
import { convertToMd, convertToHtml, htmlToMd } from './convert.js';
import { standaloneHtml, buildStandaloneHtml } from './standalone.js';
import { exportLatex } from './latex-export.js';
import { exportPdfVector } from './print.js';
import { resolveImagesForExport } from './images.js';

/** Sets the export entries of the hook table. */
export function initExport() {
  Object.assign(hooks, {
    convertToMd, convertToHtml, htmlToMd, standaloneHtml, buildStandaloneHtml, exportLatex, exportPdfVector,
    resolveImagesForExport,
  });
}

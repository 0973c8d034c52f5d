// The samples and the help, published in the page's hook table.
import { hooks } from '../shell/state.js';
import { getSampleDoc, openNuboExample, openCiteExample, openMermaidExample, openWikiExample } from './examples.js';
import { initHelp } from './help.js';

/** Sets the sample and help entries of the hook table. */
export function initExamples() {
  Object.assign(hooks, { getSampleDoc, openNuboExample, openCiteExample, openMermaidExample, openWikiExample });
  initHelp();
}

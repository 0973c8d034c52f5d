// Wires the page together. Modules have no side effects on import; this is
// the one place that starts them, in order. Keep it a plain list of calls.
import { T, initBridge } from './shell/bridge.js';
import { showStartupFatal, winLabelOf } from './shell/helpers.js';
import { state } from './shell/state.js';
import { initView, keepPageElements } from './shell/view.js';
import { editorLibraryLoaded, initEditor } from './editor/editor.js';
import { initEditing } from './editor/commands.js';
import { initActions } from './window/actions.js';
import { applyLang, initI18n } from './i18n/i18n.js';
import { initTabs } from './editor/tabs.js';
import { init, initStartupHooks } from './window/startup.js';
import { initRender } from './render/pipeline.js';
import { initImages } from './images/index.js';
import { initWorkspace } from './workspace/index.js';
import { initLargeDocs } from './render/large-docs.js';
import { initPreviewClicks } from './render/preview-click.js';
import { initAi } from './ai/ai.js';
import { initExport } from './export/export.js';
import { initSearch } from './search/search.js';
import { initViewer } from './viewer/viewer.js';
import { initExamples } from './examples/index.js';

function start() {
  if (!editorLibraryLoaded()) {
    document.documentElement.classList.remove('booting');
    showStartupFatal();
    return;
  }
  try {
    build();
  } finally {
    // The first frame shows the whole interface.
    document.documentElement.classList.remove('booting');
  }
  // Last: settles what this window is for and fills its tabs. The mark
  // tells an automated driver that the window has its content.
  init().finally(() => { document.documentElement.dataset.started = '1'; });
}

function build() {
  initEditor();
  keepPageElements();
  initBridge(window);
  state.winLabel = winLabelOf(T);
  initI18n();
  initView();
  initTabs();
  initStartupHooks();
  initEditing();
  initActions();
  initRender();
  initImages();
  initPreviewClicks();
  initSearch();
  initViewer();
  initWorkspace();
  initLargeDocs();
  initAi();
  initExport();
  initExamples();
  applyLang();
}

start();

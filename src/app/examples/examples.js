// The sample documents (welcome, citation, diagram and wiki examples) from
// the page's text templates, and the example vault of the wiki example.
import { hasBridge, invoke } from '../shell/bridge.js';
import { state, callHook, SAMPLE_VER } from '../shell/state.js';
import { toast, dirOf, tr as t } from '../shell/helpers.js';
import { curLang, i18nTable } from '../i18n/i18n.js';

/** Tab names of the samples opened from the menu. */
export const SAMPLE_NAMES = Object.freeze({
  nubo: 'Nubo-example.md', cite: 'cite-example.md', mermaid: 'mermaid-example.md', wiki: 'wiki-example.md',
});
export const ICON_REF = 'nubo_icon.png';

const templateText = (id) => {
  const el = globalThis.document?.getElementById(id);
  return el ? el.textContent : null;
};

const ICON_LINE_RE = /^.*@ICON@.*\n?/gm;

/**
 * The sample text of `kind` ("nubo", "cite", "mermaid", "wiki") in the
 * interface language, else Chinese, else ""; trimmed. The welcome
 * document's picture names the application icon; without an icon (no
 * bridge) there is no picture, and the line goes: a relative reference
 * would be fetched against the page's own address.
 */
export function getSampleDoc(kind) {
  const lang = Object.hasOwn(i18nTable(), curLang) ? curLang : 'zh';
  const text = templateText(`${kind}-example-tpl-${lang}`) ?? templateText(`${kind}-example-tpl-zh`) ?? '';
  const out = text.trim();
  if (kind !== 'nubo') return out;
  return state.appIconPath ? out.split('@ICON@').join(ICON_REF) : out.replace(ICON_LINE_RE, '');
}

function openSample(kind, extra = {}) {
  const tab = callHook('createTab', {
    name: SAMPLE_NAMES[kind],
    content: getSampleDoc(kind),
    type: 'md',
    sample: { kind, ver: SAMPLE_VER },
    ...extra,
  });
  if (!tab) return null;
  callHook('switchTab', tab.id);
  callHook('renderTabs');
  toast(t('opened') + tab.name);
  return tab;
}

/** The welcome document in a new tab; its picture is the application icon beside the cache folder. */
export function openNuboExample() {
  return openSample('nubo', { dir: state.appIconPath ? dirOf(state.appIconPath) : '' });
}

export const openCiteExample = () => openSample('cite');
export const openMermaidExample = () => openSample('mermaid');

/**
 * With the bridge: writes the example vault, opens it as the workspace and
 * its entry document in a tab. Without: the wiki template in a new tab.
 */
export async function openWikiExample() {
  if (!hasBridge) return openSample('wiki');
  try {
    const root = await invoke('create_wiki_example', {});
    if (typeof root !== 'string' || !root) throw new Error(String(root));
    await callHook('openWorkspace', root);
    await callHook('openPath', root + '/' + SAMPLE_NAMES.wiki);
  } catch (e) {
    toast(t('openFail') + String((e && e.message) || e));
  }
  return null;
}

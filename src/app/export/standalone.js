// The standalone HTML file: the document with the preview's look, formula
// styles and fonts, and the scripts that draw formulas and diagrams, all
// inside the one file, so that it opens offline.
import createDOMPurify from 'dompurify';
import { curLang, RTL_LANGS } from '../i18n/i18n.js';
import { escapeHtml } from '../render/escape.js';
import { prepareMarkdown, lexBlocks, finishLex, renderRefs } from '../render/markdown.js';
import { restoreTokens } from '../render/placeholders.js';
import { sanitizeHtml } from '../render/sanitize.js';
import { highlightAllCode } from '../render/mount.js';
import { PURIFY_CONFIG } from '../render/sanitize.js';
import { withEmbeddedBib } from '../render/run.js';
import { resolveImagesForExport } from './images.js';

// ".preview": the page styles the rendered document by the preview's class.
export const STYLE_SELECTORS = Object.freeze([':root', '#preview', '.preview', '.katex', '.hljs', '.cite', '.bibliography', '.bibitem',
  '.biblist', '.bib-title', '.mermaid-wrap', '.mermaid-err', '.wiki-link', '.wiki-pending']);
/** The page's own KaTeX style sheet, whose fonts are data URLs. */
export const KATEX_STYLE_ID = 'katex-style';

let purifier;
function getPurifier() {
  if (purifier === undefined) {
    const win = globalThis.window;
    purifier = win && win.document ? createDOMPurify(win) : null;
    if (purifier && !purifier.isSupported) purifier = null;
  }
  return purifier;
}

// The page's rules that give the document its look; fonts and images
// embedded in rules stay out (the formula fonts come with the KaTeX sheet).
function copiedRules(doc) {
  const out = [];
  for (const sheet of Array.from(doc.styleSheets || [])) {
    if (sheet.ownerNode && sheet.ownerNode.id === KATEX_STYLE_ID) continue;
    let rules;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of Array.from(rules || [])) {
      const text = rule.cssText;
      if (text.includes('@font-face') || text.includes('data:')) continue;
      if (STYLE_SELECTORS.some((sel) => text.includes(sel))) out.push(text);
    }
  }
  return out.join('\n');
}

const textOf = (doc, id) => (doc.getElementById(id)?.textContent) || '';
// A library the page holds in pieces: `id` (with the count in data-parts),
// then `id`-1, `id`-2, ….
function piecesOf(doc, id) {
  const first = doc.getElementById(id);
  if (!first) return '';
  const n = Number(first.getAttribute('data-parts')) || 1;
  let text = first.textContent;
  for (let i = 1; i < n; i++) text += doc.getElementById(`${id}-${i}`)?.textContent ?? '';
  return text;
}
// Inline text must not close its element early.
const styleSafe = (s) => s.replace(/<\/style/gi, '<\\/style');

const MATH_BOOT = "renderMathInElement(document.getElementById('preview'),{delimiters:[{left:'$$',right:'$$',display:true},"
  + "{left:'$',right:'$',display:false}],throwOnError:false,trust:false,strict:false});";
// Diagrams are drawn in the default theme: the file's page is light for
// every reader.
const MERMAID_INIT = "mermaid.initialize({startOnLoad:false,securityLevel:'strict',theme:'default'});";
const MERMAID_RUN = `(async function(){
var blocks=Array.prototype.slice.call(document.querySelectorAll('pre code.language-mermaid'));
for(var i=0;i<blocks.length;i++){var code=blocks[i],pre=code.parentElement,src=code.textContent;
var id='mmd-'+Math.random().toString(36).slice(2);
try{var r=await mermaid.render(id,src);var d=document.createElement('div');d.className='mermaid-wrap';d.innerHTML=r.svg;pre.replaceWith(d);}
catch(e){var p=document.createElement('pre');p.className='mermaid-err';p.textContent=src+'\\n\\n'+((e&&e.message)||e);pre.replaceWith(p);}
finally{['d'+id,'i'+id].forEach(function(x){var el=document.getElementById(x);if(el)el.remove();});}}})();`;

/** The text of a complete HTML file holding `bodyHtml` under `title`. */
export function buildStandaloneHtml(title, bodyHtml, doc = globalThis.document) {
  let body = String(bodyHtml ?? '');
  const p = getPurifier();
  if (p) body = p.sanitize(body, { ADD_ATTR: PURIFY_CONFIG.ADD_ATTR });
  if (doc) {
    const tpl = doc.createElement('template');
    tpl.innerHTML = body;
    highlightAllCode(tpl.content);
    body = tpl.innerHTML;
  }
  const lang = curLang || 'zh';
  const dir = RTL_LANGS.has(lang) ? 'rtl' : 'ltr';
  const katexCss = doc ? textOf(doc, KATEX_STYLE_ID) : '';
  const rules = doc ? copiedRules(doc) : '';
  const katex = doc ? piecesOf(doc, 'katex-src') : '';
  const auto = doc ? piecesOf(doc, 'katex-autorender-src') : '';
  const mermaid = doc && body.includes('language-mermaid') ? piecesOf(doc, 'mermaid-src') : '';
  const parts = [
    '<!DOCTYPE html>',
    `<html lang="${escapeHtml(lang)}" dir="${dir}">`,
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width,initial-scale=1">',
    `<title>${escapeHtml(title || 'Nubo')}</title>`,
  ];
  if (katexCss) parts.push(`<style>${styleSafe(katexCss)}</style>`);
  parts.push(`<style>${styleSafe(rules)}</style>`, '</head>',
    '<body style="background:var(--bg);color:var(--fg);font-family:var(--sans);margin:0">',
    '<article id="preview" class="preview" style="max-width:820px;margin:40px auto;padding:0 24px;line-height:1.7;font-size:16px">',
    body,
    '</article>',
    `<script>${katex}</script>`,
    `<script>${auto}</script>`,
    `<script>${MATH_BOOT}</script>`);
  if (mermaid) parts.push(`<script>${mermaid}</script>`, `<script>${MERMAID_INIT}</script>`, `<script>${MERMAID_RUN}</script>`);
  parts.push('</body>', '</html>', '');
  return parts.join('\n');
}

/** The body HTML of a tab's standalone file: formulas as TeX, diagrams as code, references resolved. */
export function standaloneBody(tab, text) {
  const src = String(text ?? '');
  if (tab && tab.type === 'html') return src;
  const { blanked, bibDB } = withEmbeddedBib(src, tab);
  const prep = prepareMarkdown(blanked);
  let html;
  try {
    html = finishLex(lexBlocks(prep));
  } catch {
    html = escapeHtml(blanked);
  }
  html = sanitizeHtml(html, prep.rawOf);
  // The file's own script draws the formulas from their TeX.
  const math = prep.lists.MATH;
  html = restoreTokens(html, 'MATH', (i) => (math[i] ? escapeHtml(math[i].raw) : ''));
  return renderRefs(html, prep.lists.CITE, prep.lists.WIKI, bibDB, prep.rawOf, { forExport: true });
}

/** The standalone file's text for a tab (its local images inside as data URLs). */
export async function standaloneHtml(tab, text, doc = globalThis.document) {
  // It carries the library texts, which come into the page after its first frame.
  await globalThis.pageLibrariesReady;
  let body = standaloneBody(tab, text);
  if (doc && body.includes('<img')) {
    // An inert template: nothing of a received document loads or runs here.
    const tpl = doc.createElement('template');
    tpl.innerHTML = body;
    await resolveImagesForExport(tpl.content, (tab && tab.dir) || '', { wait: false });
    body = tpl.innerHTML;
  }
  return buildStandaloneHtml((tab && tab.name) || '', body, doc);
}

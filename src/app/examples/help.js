// The help dialog: built from the help record of the language current at
// each opening.
import { state, hooks } from '../shell/state.js';
import { $, tr as t } from '../shell/helpers.js';
import { curLang } from '../i18n/i18n.js';

/* global __NUBO_VERSION__ */
/** The version shown until the native side has answered: the page's own build (set by the build). */
export const buildVersion = () => (typeof __NUBO_VERSION__ === 'string' ? __NUBO_VERSION__ : String(globalThis.__NUBO_VERSION__ || ''));
const LAST_RESORT_VERSION = '2.2.1';

const helpStrings = () => {
  const d = globalThis.HELP_DATA;
  return d && typeof d === 'object' && d.HELP_STRINGS && typeof d.HELP_STRINGS === 'object' ? d.HELP_STRINGS : {};
};

/** The help record of the current language, else the English one, else the Chinese one. */
export function helpRecord() {
  const all = helpStrings();
  return all[curLang] || all.en || all.zh || null;
}

const list = (items) => '<ul>' + (items || []).map((i) => `<li>${i}</li>`).join('') + '</ul>';
const pairs = (items) => list((items || []).map((p) => `<strong>${p.b}</strong>${p.t}`));
// The guides are English in most languages: each group takes the direction of its own text.
const groups = (gs) => (gs || []).map((g) => `<div dir="auto"><p><strong>${g.h}</strong></p>${list(g.l)}</div>`).join('');

// The record's texts are our own, written with inline markup.
/** The help body's HTML for a record. */
export function helpHtml(r, version) {
  const ver = version || buildVersion() || LAST_RESORT_VERSION;
  const rows = (r.shortcuts || []).map((s) => `<tr><td><code>${s.k}</code></td><td>${s.a}</td></tr>`).join('');
  return [
    `<p class="pron-line"><strong>Nubo</strong> · ${r.pPron}</p>`,
    `<p>${String(r.pIntro).split('{ver}').join(ver)}</p>`,
    `<h2>${r.hFeatures}</h2>`, pairs(r.features),
    `<h2>${r.hShortcuts}</h2>`, `<p>${r.pShortcut}</p>`,
    `<table><thead><tr><th>${r.thKey}</th><th>${r.thAction}</th></tr></thead><tbody>${rows}</tbody></table>`,
    `<h2>${r.hMd}</h2>`, list(r.md),
    `<h2>${r.hMath}</h2>`, list(r.math),
    `<h2>${r.hCite}</h2>`, groups(r.cite),
    `<h2>${r.hWiki}</h2>`, groups(r.wiki),
    `<h2>${r.hExport}</h2>`, `<p>${r.pExport}</p>`, pairs(r.export),
    `<h2>${r.hLicense}</h2>`, `<p>${r.pLicense}</p>`,
    `<h2>${r.hContact}</h2>`, `<div class="contact">${r.pContact}</div>`,
  ].join('\n');
}

let keyHandler = null;

/** Fills and shows the help in the current language. */
export function openHelp() {
  const mask = $('help-mask');
  const body = $('help-body');
  if (!mask || !body) return;
  const title = $('help-title');
  if (title) title.textContent = t('helpIntro');
  const r = helpRecord();
  body.innerHTML = r ? helpHtml(r, state.appVersion) : '';
  mask.hidden = false;
  // Only a shown body scrolls: set while hidden, the old position would come back.
  body.scrollTop = 0;
  if (!keyHandler) {
    keyHandler = (e) => {
      if (e.key === 'Escape' && !mask.hidden) {
        e.preventDefault();
        closeHelp();
      }
    };
    document.addEventListener('keydown', keyHandler, true);
  }
}

/** Hides the help. */
export function closeHelp() {
  const mask = $('help-mask');
  if (mask) mask.hidden = true;
  if (keyHandler) document.removeEventListener('keydown', keyHandler, true);
  keyHandler = null;
}

/** Wires the close button and the backdrop. */
export function initHelp() {
  $('help-close')?.addEventListener('click', closeHelp);
  $('help-mask')?.addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeHelp();
  });
  Object.assign(hooks, { openHelp, closeHelp });
}

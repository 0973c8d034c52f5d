// Invariants of the help records and sample templates, one loop over the
// languages that have them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { parse as parseBibtex } from '@retorquere/bibtex-parser';

const TPL_DIR = new URL('../../src/templates/', import.meta.url);
const HELP_DIR = new URL('../../src/help/', import.meta.url);
const HELP = Object.fromEntries(fs.readdirSync(HELP_DIR).map((f) => [f.replace('.json', ''), JSON.parse(fs.readFileSync(new URL(f, HELP_DIR), 'utf8'))]));
const tpl = (kind, lang) => {
  const f = new URL(`${kind}-example-${lang}.md`, TPL_DIR);
  return fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : null;
};
const TEMPLATE_LANGS = [...new Set(fs.readdirSync(TPL_DIR).map((f) => /-example-(\w+)\.md$/.exec(f)[1]))];

const KEYS = ['⌘/Ctrl + N', '⌘/Ctrl + O', '⌘/Ctrl + S', '⌘/Ctrl + Shift + S', '⌘/Ctrl + W', '⌘/Ctrl + Shift + W', '⌘/Ctrl + F',
  '⌘/Ctrl + H', '⌘/Ctrl + B', '⌘/Ctrl + I', '⌘/Ctrl + E', '⌘/Ctrl + K', 'Tab', 'Alt/Option + Drag', 'Alt/Option + Shift + ←↑↓→',
  'Esc', '⌘/Ctrl + J'];
const COUNTS = { zh: [19, 4], en: [21, 4], hi: [21, 3], pa: [21, 3], vi: [21, 3], id: [21, 3], ur: [21, 3], mn: [21, 3] };
const FIELDS = ['pPron', 'pIntro', 'hFeatures', 'features', 'hShortcuts', 'pShortcut', 'thKey', 'thAction', 'shortcuts', 'hMd',
  'md', 'hMath', 'math', 'hCite', 'cite', 'hWiki', 'wiki', 'hExport', 'pExport', 'export', 'hLicense', 'pLicense', 'hContact', 'pContact'];
const HAN = /\p{Script=Han}/gu;
const LETTER = /\p{L}/gu;
const share = (s, re) => (s.match(re) || []).length / Math.max(1, (s.match(LETTER) || []).length);
// Outside code, formulas, bibtex, markup and the names that stay as they are.
const prose = (s) => s.replace(/```[\s\S]*?```/g, '').replace(/\$[^$]*\$/g, '').replace(/<[^>]+>/g, '').replace(/`[^`]*`/g, '')
  .replace(/\b(Nubo|Markdown|LaTeX|BibTeX|KaTeX|Transformer|mermaid|HTML|PDF|AI|SVG|Wikilink|wikilink|Cmd|Ctrl|CodeMirror|marked|DOMPurify|highlight\.js|html2canvas-pro|turndown|turndown-plugin-gfm|bibtex-parser|retorquere|MIT|ISC|BSD|MPL|Apache|Esperanto|NOO-boh|md|bib|tex|bibtex|thebibliography|cite|p|_figs|Option|Alt|Shift|Esc|Tab|Python|fib)\b/g, '');

test('help records: every field, the counts, 17 shortcut rows with the fixed captions, the guides', () => {
  assert.ok(HELP.zh && HELP.en);
  for (const [lang, r] of Object.entries(HELP)) {
    for (const f of FIELDS) assert.ok(r[f] != null && r[f] !== '' && (!Array.isArray(r[f]) || r[f].length), `${lang}.${f}`);
    assert.deepEqual(r.shortcuts.map((s) => s.k), KEYS, lang);
    assert.ok(r.shortcuts.every((s) => typeof s.a === 'string' && s.a), lang);
    const [features, formats] = COUNTS[lang] || [14, 3];
    assert.equal(r.features.length, features, `${lang} features`);
    assert.equal(r.export.length, formats, `${lang} formats`);
    assert.ok(r.pIntro.includes('{ver}') && r.pIntro.includes('Nubo'), lang);
    const guides = lang === 'zh' ? HELP.zh : HELP.en;
    assert.deepEqual(r.cite, guides.cite, `${lang}: the citation guide`);
    assert.equal(r.cite.reduce((n, g) => n + g.l.length, 0), 21);
    assert.equal(r.cite.length, 5);
    assert.equal(r.wiki.reduce((n, g) => n + g.l.length, 0), 12);
    assert.equal(r.wiki.length, 2);
    assert.ok(!/@|https?:\/\//.test(r.pContact + r.pIntro), `${lang}: no invented address`);
  }
  assert.equal(HELP.zh.hFeatures, '核心功能');
  assert.equal(HELP.en.hCite, 'Citations (BibTeX)');
});

test('templates: every kind present, the welcome picture, the citation and diagram structures', () => {
  for (const lang of ['zh', 'en']) for (const kind of ['nubo', 'cite', 'mermaid', 'wiki']) assert.ok(tpl(kind, lang), `${kind} ${lang}`);
  for (const lang of TEMPLATE_LANGS) {
    if (!['zh', 'en'].includes(lang)) assert.equal(tpl('wiki', lang), null, `wiki in zh and en only (${lang})`);
    const nubo = tpl('nubo', lang);
    assert.equal(nubo.split('@ICON@').length, 2, `${lang}: one picture`);
    assert.ok(!/\\\\/.test(nubo.match(/\$[^$]+\$/g).join('')), `${lang}: single backslashes in formulas`);
    assert.ok(nubo.includes('$e^{i\\pi} + 1 = 0$') && nubo.includes('\\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi}'));

    const cite = tpl('cite', lang);
    assert.deepEqual(cite.match(/^## \d\./gm), ['## 1.', '## 2.', '## 3.', '## 4.', '## 5.', '## 6.', '## 7.'], lang);
    const bib = /```bibtex\n([\s\S]*?)```/.exec(cite)[1];
    const entries = parseBibtex(bib, { sentenceCase: false }).entries;
    assert.deepEqual(entries.map((e) => e.type), ['article', 'article', 'inproceedings'], lang);
    const body = cite.slice(0, cite.indexOf('```bibtex'));
    for (const e of entries) assert.ok(body.includes('@' + e.key) || body.includes('{' + e.key + '}'), `${lang}: ${e.key} cited`);
    const first = [...body.matchAll(/@([\w]+)/g)].map((m) => m[1]).filter((k, i, a) => a.indexOf(k) === i);
    assert.deepEqual(first.slice(0, 2), [entries[0].key, entries[1].key], `${lang}: the journal articles are 1 and 2`);
    assert.ok(body.includes('[1, 2, p. 440]'));

    const mermaid = tpl('mermaid', lang);
    const blocks = [...mermaid.matchAll(/```mermaid\n([\s\S]*?)```/g)].map((m) => m[1].split('\n')[0].trim().split(' ')[0]);
    assert.deepEqual(blocks, ['flowchart', 'sequenceDiagram', 'classDiagram', 'stateDiagram-v2', 'gantt', 'pie', 'erDiagram'], lang);
  }
});

test('every text is written in its language\'s script', () => {
  const texts = (lang) => [JSON.stringify(HELP[lang] || {}), tpl('nubo', lang) || '', tpl('cite', lang) || '', tpl('mermaid', lang) || '',
    tpl('wiki', lang) || ''];
  for (const lang of ['zh', 'en']) {
    for (const raw of texts(lang)) {
      // The welcome table's example cells are Chinese in every language.
      const s = prose(raw.replace(/\*\*粗体\*\*|\*斜体\*|\.md 文件/g, ''));
      if (lang === 'zh') assert.ok(share(s, HAN) > 0.5, `zh: ${s.slice(0, 80)}`);
      else assert.equal((s.match(HAN) || []).length, 0, `en has no Chinese: ${(s.match(/.{0,20}\p{Script=Han}.{0,20}/u) || [''])[0]}`);
    }
  }
});

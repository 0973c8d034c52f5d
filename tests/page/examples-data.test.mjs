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
const LANGS = ['zh', 'en', 'fr', 'de', 'ru', 'it', 'ja', 'ko', 'es', 'pt', 'ar', 'hi', 'pa', 'vi', 'id', 'ur', 'mn'];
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
const prose = (s) => s.replace(/```[\s\S]*?```/g, '').replace(/\[@[^\]]*\]|\\cite\{[^}]*\}/g, '').replace(/\$[^$]*\$/g, '').replace(/<[^>]+>/g, '').replace(/`[^`]*`/g, '')
  .replace(/\b(Nubo|Markdown|LaTeX|BibTeX|KaTeX|Transformer|mermaid|HTML|PDF|AI|SVG|Wikilink|wikilink|Cmd|Ctrl|CodeMirror|marked|DOMPurify|highlight\.js|html2canvas-pro|turndown|turndown-plugin-gfm|bibtex-parser|retorquere|MIT|ISC|BSD|MPL|Apache|Esperanto|NOO-boh|md|bib|tex|bibtex|thebibliography|cite|p|_figs|Option|Alt|Shift|Esc|Tab|Python|fib)\b/g, '');

test('help records: every field, the counts, 17 shortcut rows with the fixed captions, the guides', () => {
  assert.deepEqual(Object.keys(HELP).sort(), [...LANGS].sort());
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
  assert.deepEqual([...TEMPLATE_LANGS].sort(), [...LANGS].sort());
  for (const lang of LANGS) for (const kind of ['nubo', 'cite', 'mermaid']) assert.ok(tpl(kind, lang), `${kind} ${lang}`);
  for (const lang of ['zh', 'en']) assert.ok(tpl('wiki', lang), `wiki ${lang}`);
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

// The letters a language is written in; Japanese is checked for kana, since
// its kanji are Han letters too.
const SCRIPT = {
  zh: /\p{Script=Han}/gu, ja: /[\p{Script=Hiragana}\p{Script=Katakana}]/gu, ko: /\p{Script=Hangul}/gu,
  ru: /\p{Script=Cyrillic}/gu, mn: /\p{Script=Cyrillic}/gu, ar: /\p{Script=Arabic}/gu, ur: /\p{Script=Arabic}/gu,
  hi: /\p{Script=Devanagari}/gu, pa: /\p{Script=Gurmukhi}/gu,
};
const LATIN = /\p{Script=Latin}/gu;
const FOREIGN = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Cyrillic}\p{Script=Arabic}\p{Script=Devanagari}\p{Script=Gurmukhi}]/u;
// Letters one language of a script pair has and the other has not.
const MARKERS = { ur: /[ےںٹڈڑہ]/u, ar: /[يكة]/u, mn: /[үө]/u };
const MIN_SHARE = { ja: 0.25 };
const values = (v) => (typeof v === 'string' ? [v] : Object.values(v).flatMap(values));

test('every text is written in its language\'s script', () => {
  const texts = (lang) => {
    // Outside Chinese the help carries the English citation and wikilink guides.
    const { cite, wiki, ...own } = HELP[lang];
    const help = lang === 'zh' ? HELP[lang] : own;
    return { help: values(help).join(' '), nubo: tpl('nubo', lang), cite: tpl('cite', lang), mermaid: tpl('mermaid', lang), wiki: tpl('wiki', lang) || '' };
  };
  for (const lang of LANGS) {
    for (const [what, raw] of Object.entries(texts(lang)).filter(([, t]) => t)) {
      // The welcome table's example cells are Chinese in every language.
      const s = prose(raw.replace(/\*\*粗体\*\*|\*斜体\*|\.md 文件/g, ''));
      const where = `${lang} ${what}: ${s.slice(0, 60)}`;
      if (SCRIPT[lang]) {
        assert.ok(share(s, SCRIPT[lang]) > (MIN_SHARE[lang] || 0.8), where);
        if (lang !== 'zh' && lang !== 'ja') assert.equal((s.match(HAN) || []).length, 0, where);
      } else {
        assert.ok(share(s, LATIN) > 0.97, where);
        assert.ok(!FOREIGN.test(s), `${where}: ${(s.match(/.{0,20}[^\p{Script=Latin}\p{Script=Common}\p{Script=Inherited}].{0,20}/u) || [''])[0]}`);
      }
    }
    for (const [other, marker] of Object.entries(MARKERS)) {
      const s = Object.values(texts(lang)).join('');
      if (other === lang) assert.match(s, marker, `${lang} has its own letters`);
      else if (SCRIPT[lang] && SCRIPT[lang].source === SCRIPT[other].source) assert.doesNotMatch(s, marker, `${lang} has no ${other} letters`);
    }
  }
});

test('translations are translated: titles and diagram labels differ from the English ones', () => {
  const title = (t) => t.split('\n')[0];
  const blocks = (t) => [...t.matchAll(/```mermaid\n([\s\S]*?)```/g)].map((m) => m[1]);
  for (const lang of LANGS.filter((l) => l !== 'en')) {
    for (const kind of ['nubo', 'cite', 'mermaid']) assert.notEqual(title(tpl(kind, lang)), title(tpl(kind, 'en')), `${lang} ${kind}`);
    assert.notEqual(HELP[lang].hFeatures, HELP.en.hFeatures, lang);
    const en = blocks(tpl('mermaid', 'en'));
    for (const [i, b] of blocks(tpl('mermaid', lang)).entries()) {
      const letters = lang === 'ja' ? /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/gu : SCRIPT[lang];
      if (letters) assert.ok((b.match(letters) || []).length > 3, `${lang} diagram ${i + 1}: labels in the language`);
      else assert.notEqual(b, en[i], `${lang} diagram ${i + 1}`);
    }
  }
});

// Invariants over the real string table and side tables, each one loop over
// the languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANGS } from '../../src/app/i18n/i18n.js';
import * as side from '../../src/app/i18n/side-tables.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const DIR = path.join(ROOT, 'src', 'i18n');
const table = Object.fromEntries(fs.readdirSync(DIR).filter((f) => f.endsWith('.json'))
  .map((f) => [path.basename(f, '.json'), JSON.parse(fs.readFileSync(path.join(DIR, f), 'utf8'))]));
const en = table.en;
const placeholders = (s) => (s.match(/\{[a-z]\}/g) ?? []).sort();
// Japanese and Korean put the whole image notice after the number.
const mayBeEmpty = (lang, key) => (key === 'insImgPre' && (lang === 'ja' || lang === 'ko'))
  || (key === 'insImgSuf' && table[lang].insImgPre !== '');

test('there is one table per interface language and no other', () => {
  assert.equal(LANGS.length, 17);
  assert.deepEqual(Object.keys(table).sort(), [...LANGS].sort());
});

test('every language has exactly the English keys, each a text', () => {
  for (const lang of LANGS) {
    assert.deepEqual(Object.keys(table[lang]).sort(), Object.keys(en).sort(), lang);
    for (const [key, text] of Object.entries(table[lang])) {
      assert.equal(typeof text, 'string', `${lang}.${key}`);
      if (!mayBeEmpty(lang, key)) assert.notEqual(text.trim(), '', `${lang}.${key} is empty`);
    }
    assert.ok(table[lang].insImgPre + table[lang].insImgSuf !== '', `${lang}: image notice`);
  }
});

test('placeholders and appended-value spaces match English per key', () => {
  for (const lang of LANGS) {
    for (const [key, ref] of Object.entries(en)) {
      const text = table[lang][key];
      assert.deepEqual(placeholders(text), placeholders(ref), `${lang}.${key} placeholders`);
      if (ref.endsWith(' ') && text !== '') assert.ok(text.endsWith(' '), `${lang}.${key} must end in a space`);
      assert.ok(!/\s$/.test(text) || ref.endsWith(' '), `${lang}.${key} has a stray trailing space`);
    }
    assert.equal(table[lang].ph.split('\n').length, 3, `${lang}.ph has three lines`);
  }
});

test('no Chinese text is left in the tables of other languages', () => {
  const han = /[\u4e00-\u9fff]/;
  for (const lang of LANGS) {
    if (lang === 'zh' || lang === 'ja') continue; // Japanese writes kanji
    for (const [key, text] of Object.entries(table[lang])) assert.ok(!han.test(text), `${lang}.${key}: ${text}`);
  }
});

test('the side tables have a complete record in every language', () => {
  for (const name of ['COLOR_I18N', 'ZOOM_I18N', 'MERMAID_I18N', 'IMG_I18N']) {
    const t = side[name];
    const fields = Object.keys(t.en).sort();
    assert.deepEqual(Object.keys(t).sort(), [...LANGS].sort(), name);
    for (const lang of LANGS) {
      assert.deepEqual(Object.keys(t[lang]).sort(), fields, `${name}.${lang}`);
      for (const f of fields) {
        assert.notEqual(t[lang][f].trim(), '', `${name}.${lang}.${f}`);
        assert.deepEqual(placeholders(t[lang][f]), placeholders(t.en[f]), `${name}.${lang}.${f}`);
      }
    }
  }
});

function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? sourceFiles(p) : /\.(m?js|html)$/.test(e.name) ? [p] : [];
  });
}

test('every key the page names literally exists in Chinese', () => {
  const uses = [
    /\btr?\(\s*(['"`])([A-Za-z0-9_]+)\1\s*\)/g, // t("key") and the shell's tr("key")
    /\bdata-i18n(?:-title|-ph)?\s*=\s*(['"])([^'"]+)\1/g,
    /\bdataset\.i18n(?:Title|Ph)?\s*=\s*(['"`])([^'"`]+)\1/g,
  ];
  const missing = [];
  let seen = 0;
  for (const file of [...sourceFiles(path.join(ROOT, 'src', 'app')), ...sourceFiles(path.join(ROOT, 'src', 'app-shell'))]) {
    const text = fs.readFileSync(file, 'utf8');
    for (const re of uses) {
      for (const m of text.matchAll(re)) {
        seen++;
        if (!Object.hasOwn(table.zh, m[2])) missing.push(`${path.relative(ROOT, file)}: ${m[2]}`);
      }
    }
  }
  assert.deepEqual(missing, []);
  assert.ok(seen > 0, 'the scan found no uses at all');
});

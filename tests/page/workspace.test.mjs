// The workspace's pure rules: the wikilink grammar shared with the native
// index (one fixture), page resolution, backlinks, paths below the root and
// the stored record.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { scanWikilinks } from '../../src/app/render/refs.js';
import {
  backlinksOf, parseStoredWs, relUnder, resolveWikiPage,
} from '../../src/app/workspace/links.js';

const FIXTURE = JSON.parse(fs.readFileSync(new URL('../fixtures/wikilinks.json', import.meta.url), 'utf8'));

test('scanWikilinks finds exactly the links of the shared fixture', () => {
  assert.ok(FIXTURE.cases.length > 20);
  for (const c of FIXTURE.cases) {
    const { wikiList } = scanWikilinks(c.text);
    const got = wikiList.map((e) => ({ target: e.heading != null ? '#' + e.heading : e.page, alias: e.alias }));
    const want = c.links.map((l) => ({
      target: l.target.startsWith('#') ? '#' + l.target.slice(1).trim() : l.target,
      alias: l.alias,
    }));
    assert.deepEqual(got, want, JSON.stringify(c.text));
  }
});

describe('resolveWikiPage', () => {
  const files = ['wiki-example.md', '概念/注意力机制.md', 'a/Note.md', 'b/c/note.MD', 'note.markdown',
    'x/dup.md', 'y/dup.md', 'deep/er/dup.md', 'page.md', 'folder/page.md'];
  const cases = [
    ['empty files', [], 'page', '', null],
    ['empty target', files, '', '', null],
    ['bare name at the root', files, 'wiki-example', '', 'wiki-example.md'],
    ['bare name of a subfolder file', files, '注意力机制', '', '概念/注意力机制.md'],
    ['".md" in the target (any case)', files, 'wiki-example.MD', '', 'wiki-example.md'],
    ['case-insensitive base', files, 'WIKI-EXAMPLE', '', 'wiki-example.md'],
    ['".markdown" base matches a bare name', files, 'note', '', 'note.markdown'],
    ['same folder wins', files, 'note', 'b/c/here.md', 'b/c/note.MD'],
    ['same folder wins over shorter', files, 'dup', 'deep/er/x.md', 'deep/er/dup.md'],
    ['shortest path, earlier on a tie', files, 'dup', '', 'x/dup.md'],
    ['root document prefers the root', files, 'page', 'other.md', 'page.md'],
    ['a path never matches a base', files, 'folder/page', '', null],
    ['a heading part never matches', files, 'page#part', '', null],
    ['".markdown" target never matches', files, 'note.markdown', '', null],
    ['missing page', files, 'nothing', '', null],
    ['index entries as records', [{ path: 'r.md', mtime: 1 }], 'r', '', 'r.md'],
  ];
  for (const [name, fl, target, cur, want] of cases) {
    test(name, () => assert.equal(resolveWikiPage(fl, target, cur), want));
  }
});

describe('backlinks: a link counts when it opens the document', () => {
  const index = {
    files: ['wiki-example.md', '术语表.md', '注意力机制.md', 'ideas.md', '概念/注意力机制.md', '概念/other.md',
      'sub/page.md', 'page.md'].map((path) => ({ path, mtime: 0 })),
    links: [
      { src: '术语表.md', target: 'wiki-example', alias: '示例' },
      { src: '注意力机制.md', target: 'Wiki-Example.md', alias: null },
      { src: 'ideas.md', target: 'wiki-example', alias: 'home' },
      { src: 'ideas.md', target: '概念/注意力机制', alias: null },
      { src: '概念/other.md', target: '注意力机制', alias: null },
      { src: 'ideas.md', target: 'page', alias: null },
      { src: 'sub/x.md', target: 'page', alias: null },
      { src: 'ideas.md', target: 'wiki-example#part', alias: null },
    ],
  };
  const cases = [
    ['root document: three entries in index order', 'wiki-example.md', [['术语表.md', '示例'], ['注意力机制.md', null], ['ideas.md', 'home']]],
    ['subfolder document: linked by its bare name from its own folder', '概念/注意力机制.md', [['概念/other.md', null]]],
    ['root twin: the spelled-out path does not count', '注意力机制.md', []],
    ['same-folder file wins for its neighbours', 'sub/page.md', [['sub/x.md', null]]],
    ['root page from the root', 'page.md', [['ideas.md', null]]],
    ['no such document', 'nope.md', []],
    ['outside the workspace', '', []],
  ];
  for (const [name, rel, want] of cases) {
    test(name, () => assert.deepEqual(backlinksOf(index, rel).map((l) => [l.src, l.alias]), want));
  }
  test('no index, no links', () => {
    assert.deepEqual(backlinksOf(null, 'a.md'), []);
    assert.deepEqual(backlinksOf({ files: [] }, 'a.md'), []);
  });
});

test('relUnder compares whole components', () => {
  const cases = [
    ['/w/notes', '/w/notes/a.md', 'a.md'],
    ['/w/notes', '/w/notes-old/a.md', ''],
    ['/w/notes/', '/w/notes/sub/b.md', 'sub/b.md'],
    ['/w/notes', '/w//notes/./sub/../c.md', 'c.md'],
    ['/w/notes', '/w/notes', ''],
    ['/', '/etc/a.md', 'etc/a.md'],
    ['', '/w/a.md', ''],
    ['/w/notes', '', ''],
  ];
  for (const [root, path, want] of cases) assert.equal(relUnder(root, path), want, `${root} ${path}`);
});

test('a malformed stored workspace counts as none', () => {
  const cases = [
    [null, null], ['', null], ['not json', null], ['[]', null], ['"x"', null], ['null', null],
    ['{"root":1,"show":true}', null], ['{"root":"/w"}', null], ['{"root":"/w","show":"yes"}', null],
    ['{"root":"/w","show":false}', { root: '/w', show: false }],
    ['{"root":"","show":true}', { root: '', show: true }],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseStoredWs(text), want, String(text));
});

// The built page in chromium, without the bridge: the theme pre-script, the
// split gutter, the editor adapter and its mouse handling, the page policy.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { launch, openPage as openBare, PAGE } from '../lib/browser.mjs';

let chromium;
before(async () => { chromium = await launch(); });
after(async () => { await chromium?.close(); });

// The page once its start-up has put a tab into the editor.
async function openPage(browser, opts) {
  const ctx = await openBare(browser, opts);
  await ctx.page.waitForSelector('#tabs .tab');
  return ctx;
}

const frames = (page, n = 2) => page.evaluate((k) => new Promise((resolve) => {
  const step = (i) => (i ? requestAnimationFrame(() => step(i - 1)) : resolve());
  step(k);
}), n);

// Records the root's theme state at the moment the body starts: nothing of the
// page can have been painted before that.
function recordAtBody(stored, label) {
  return `(() => {
    const stored = ${JSON.stringify(stored)};
    if (stored !== null) localStorage.setItem('md-theme', stored);
    ${label ? `window.__NUBO__ = { label: ${JSON.stringify(label)} };` : ''}
    new MutationObserver((_, obs) => {
      if (!document.body) return;
      const root = document.documentElement;
      window.__atBody = { dark: root.classList.contains('dark'), bg: root.style.backgroundColor,
        aiPanel: root.classList.contains('ai-panel-win') };
      obs.disconnect();
    }).observe(document, { childList: true, subtree: true });
  })();`;
}

describe('theme before the first paint', () => {
  const LIGHT = 'rgb(255, 255, 255)';
  const DARK = 'rgb(13, 17, 23)';
  const cases = [
    // stored value, system preference, dark?
    [null, 'light', false],
    [null, 'dark', true],
    ['', 'light', false],
    ['', 'dark', true],
    ['light', 'dark', false],
    ['dark', 'light', true],
    ['purple', 'dark', false],
    ['purple', 'light', false],
  ];
  for (const [stored, colorScheme, dark] of cases) {
    test(`stored ${JSON.stringify(stored)}, system ${colorScheme}: ${dark ? 'dark' : 'light'}`, async () => {
      const { page, context, errors } = await openPage(chromium.browser, { colorScheme, init: recordAtBody(stored) });
      try {
        const at = await page.evaluate(() => window.__atBody);
        assert.deepEqual(at, { dark, bg: dark ? DARK : LIGHT, aiPanel: false });
        const bodyBg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(bodyBg, dark ? DARK : LIGHT);
        assert.equal(await page.textContent('#theme-btn') !== '', true);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }

  test('an AI panel window hides the editor frame from the start', async () => {
    const { page, context } = await openBare(chromium.browser, { init: recordAtBody(null, 'ai-panel-2') });
    try {
      assert.equal((await page.evaluate(() => window.__atBody)).aiPanel, true);
      for (const id of ['toolbar', 'workspace', 'statusbar']) {
        assert.equal(await page.evaluate((i) => getComputedStyle(document.getElementById(i)).display, id), 'none', id);
      }
    } finally {
      await context.close();
    }
  });
});

describe('split gutter', () => {
  async function dragGutterTo(page, x) {
    const g = await page.locator('#gutter').boundingBox();
    await page.mouse.move(g.x + g.width / 2, g.y + 100);
    await page.mouse.down();
    await page.mouse.move(x, g.y + 120, { steps: 4 });
    await page.mouse.up();
  }
  const layout = (page) => page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const main = document.getElementById('main');
    const m = box('main');
    const ed = box('pane-editor');
    const pv = box('pane-preview');
    return {
      share: Math.round((ed.width / (m.width - 5)) * 1000) / 10,
      editorLeftOfPreview: ed.left < pv.left,
      fits: Math.abs(ed.width + pv.width + 5 - m.width) < 1 && main.scrollWidth <= main.clientWidth
        && pv.right <= m.right + 0.5 && ed.right <= m.right + 0.5 && ed.left >= m.left - 0.5 && pv.left >= m.left - 0.5,
      dragging: document.getElementById('gutter').classList.contains('dragging'),
      cursor: document.body.style.cursor,
    };
  });

  const cases = [
    // name, page setup, [pointer x as a fraction of the grid, editor share %]
    ['left-to-right', () => {}, [[0, 15], [1, 85], [0.5, 50], [0.3, 30]]],
    ['with the sidebar open', () => {
      const sb = document.getElementById('sidebar');
      sb.hidden = false;
      sb.style.cssText = 'width:232px;flex:0 0 232px';
    }, [[0, 15], [1, 85], [0.5, 50], [0.25, 25]]],
    ['right-to-left', () => { document.documentElement.dir = 'rtl'; }, [[1, 15], [0, 85], [0.5, 50], [0.7, 30]]],
  ];
  for (const [name, setup, drags] of cases) {
    test(name, async () => {
      const { page, context } = await openPage(chromium.browser);
      try {
        await page.evaluate(setup);
        const m = await page.locator('#main').boundingBox();
        const rtl = name === 'right-to-left';
        for (const [frac, share] of drags) {
          // Past the grid's own edges for 0 and 1, to hit the limits.
          const x = frac === 0 ? 0 : frac === 1 ? 1199 : m.x + frac * m.width;
          await dragGutterTo(page, x);
          const got = await layout(page);
          assert.ok(Math.abs(got.share - share) <= 0.6, `${name} x=${frac}: share ${got.share}, want ${share}`);
          assert.equal(got.fits, true, `${name} x=${frac}: the panes overflow the grid`);
          assert.equal(got.editorLeftOfPreview, !rtl);
          assert.equal(got.dragging, false);
          assert.equal(got.cursor, '');
        }
        // The single-pane views still show one pane after a drag.
        await page.click('#view-mode');
        const w = await page.evaluate(() => [document.getElementById('pane-editor').getBoundingClientRect().width,
          document.getElementById('pane-preview').getBoundingClientRect().width]);
        assert.equal(w[1], 0);
        assert.ok(w[0] > m.width - 10);
      } finally {
        await context.close();
      }
    });
  }
});

// The adapter lives on the editor's scroller element.
const ED = '.cm-scroller';

describe('editor adapter', () => {
  let ctx;
  before(async () => { ctx = await openPage(chromium.browser); });
  after(async () => { await ctx.context.close(); });

  test('every change calls each input callback once, synchronously, despite a throwing one', async () => {
    const log = await ctx.page.evaluate((sel) => {
      const ed = document.querySelector(sel);
      const log = [];
      const a = (e) => log.push(`a:${e.type}:${ed.value}`);
      const bad = () => { log.push('bad'); throw new Error('listener bug'); };
      const b = () => log.push('b');
      ed.addEventListener('input', a);
      ed.addEventListener('input', bad);
      ed.addEventListener('input', b);
      ed.addEventListener('input', a);
      ed.value = 'hello';
      log.push('|');
      ed.value = 'hello';
      log.push('|');
      ed.value = '';
      ed.value = '';
      log.push('|');
      ed.removeEventListener('input', b);
      ed.removeEventListener('input', bad);
      ed.value = 42;
      log.push('|');
      const ev = new Event('input');
      const res = ed.dispatchEvent(ev);
      log.push(String(res));
      ed.removeEventListener('input', a);
      ed.value = 'quiet';
      return log;
    }, ED);
    assert.deepEqual(log, [
      'a:input:hello', 'bad', 'b', '|',
      'a:input:hello', 'bad', 'b', '|',
      'a:input:', 'bad', 'b', '|',
      'a:input:42', '|',
      'a:input:42', 'true',
    ]);
  });

  test('lines come back joined with "\\n" and offsets count one per break', async () => {
    const r = await ctx.page.evaluate((sel) => {
      const ed = document.querySelector(sel);
      ed.value = 'ab\r\ncd\r\nef';
      ed.setSelectionRange(3, 5);
      return { value: ed.value, picked: ed.value.slice(ed.selectionStart, ed.selectionEnd) };
    }, ED);
    assert.deepEqual(r, { value: 'ab\ncd\nef', picked: 'cd' });
  });

  test('selection offsets are truncated and clamped', async () => {
    const cases = [
      [[5], [5, 5]],
      [[5.7, 9.2], [5, 9]],
      [[9, 5], [5, 9]],
      [[3, null], [3, 3]],
      [[-3, 999], [0, 20]],
      [[25], [20, 20]],
      [[NaN, 4], [0, 4]],
      [['7', '8'], [7, 8]],
      [[Infinity], [20, 20]],
    ];
    const got = await ctx.page.evaluate(([sel, list]) => {
      const ed = document.querySelector(sel);
      ed.value = 'abcdefghijklmnopqrst';
      return list.map(([args]) => {
        try {
          ed.setSelectionRange(...args.map((a) => (a === 'NaN' ? NaN : a === 'Inf' ? Infinity : a)));
          return [ed.selectionStart, ed.selectionEnd];
        } catch (e) {
          return String(e);
        }
      });
    }, [ED, cases.map(([a]) => [a.map((v) => (Number.isNaN(v) ? 'NaN' : v === Infinity ? 'Inf' : v))])]);
    assert.deepEqual(got, cases.map(([, want]) => want));
  });

  test('neither writes nor selections scroll unless asked', async () => {
    const r = await ctx.page.evaluate(async (sel) => {
      const frame = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
      const ed = document.querySelector(sel);
      ed.value = Array.from({ length: 3000 }, (_, i) => `line ${i}`).join('\n');
      ed.focus();
      ed.scrollTop = 0;
      await frame();
      const far = ed.value.length - 10;
      ed.setSelectionRange(far);
      await frame();
      const afterPlain = ed.scrollTop;
      ed.scrollTop = 900;
      await frame();
      ed.value = ed.value + '\nmore';
      await frame();
      const afterWrite = ed.scrollTop;
      ed.setSelectionRange(far, far, 1);
      await frame();
      const afterTruthy = ed.scrollTop;
      ed.setSelectionRange(far, far, true);
      await frame();
      return { afterPlain, afterWrite, afterTruthy, afterTrue: ed.scrollTop, sel: [ed.selectionStart, ed.selectionEnd], far };
    }, ED);
    assert.equal(r.afterPlain, 0);
    assert.equal(r.afterWrite, 900);
    assert.equal(r.afterTruthy, 900);
    assert.ok(r.afterTrue > 50000, `scrolled to ${r.afterTrue}`);
    assert.deepEqual(r.sel, [r.far, r.far]);
  });

  test('other event types register natively on the scroller', async () => {
    const got = await ctx.page.evaluate(async (sel) => {
      const ed = document.querySelector(sel);
      ed.value = Array.from({ length: 500 }, (_, i) => `row ${i}`).join('\n');
      const seen = [];
      const onScroll = () => seen.push('scroll');
      ed.addEventListener('scroll', onScroll, { passive: true });
      ed.addEventListener('keydown', (e) => seen.push('keydown:' + e.key));
      ed.scrollTop = 300;
      await new Promise((res) => ed.addEventListener('scroll', res, { once: true }));
      ed.removeEventListener('scroll', onScroll);
      ed.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown', { key: 'q', bubbles: true }));
      return [...new Set(seen)];
    }, ED);
    assert.deepEqual(got, ['scroll', 'keydown:q']);
  });
});

describe('editor typing and mouse', () => {
  async function freshEditor(text, opts) {
    const ctx = await openPage(chromium.browser, opts);
    await ctx.page.evaluate(([sel, t]) => {
      const ed = document.querySelector(sel);
      ed.value = t;
      ed.scrollTop = 0;
      ed.setSelectionRange(0);
    }, [ED, text]);
    await frames(ctx.page);
    return ctx;
  }
  const value = (page) => page.evaluate((sel) => document.querySelector(sel).value, ED);

  test('typing, Enter, Backspace, and select all then delete on a long text', async () => {
    const long = Array.from({ length: 400 }, (_, i) => `paragraph ${i} with some words`).join('\n');
    const { page, context, errors } = await freshEditor('');
    try {
      let inputs = 0;
      await page.exposeFunction('__countInput', () => { inputs++; });
      await page.evaluate((sel) => document.querySelector(sel).addEventListener('input', () => window.__countInput()), ED);
      await page.click('.cm-content');
      await page.keyboard.type('abc');
      await page.keyboard.press('Enter');
      await page.keyboard.type('def');
      await page.keyboard.press('Backspace');
      assert.equal(await value(page), 'abc\nde');
      assert.ok(inputs >= 8, `input callbacks: ${inputs}`);
      await page.evaluate(([sel, t]) => { document.querySelector(sel).value = t; }, [ED, long]);
      await page.click('.cm-content');
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Delete');
      assert.equal(await value(page), '');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('a drag that auto-scrolled keeps its selection on release', async () => {
    const text = Array.from({ length: 300 }, (_, i) => `line ${i}`).join('\n');
    const { page, context } = await freshEditor(text);
    try {
      await page.clock.install();
      const sc = await page.locator(ED).boundingBox();
      const line2 = await page.locator('.cm-line').nth(2).boundingBox();
      await page.mouse.move(line2.x + 5, line2.y + line2.height / 2);
      await page.mouse.down();
      await page.mouse.move(line2.x + 40, sc.y + sc.height - 2, { steps: 5 });
      await page.mouse.move(line2.x + 40, sc.y + sc.height + 20, { steps: 2 });
      await page.clock.runFor(2000);
      const scrolled = await page.evaluate((sel) => document.querySelector(sel).scrollTop, ED);
      assert.ok(scrolled > 200, `auto-scrolled ${scrolled}px`);
      await page.mouse.up();
      await page.clock.runFor(200);
      const sel = await page.evaluate((s) => {
        const ed = document.querySelector(s);
        return [ed.selectionStart, ed.selectionEnd];
      }, ED);
      const line2Start = text.indexOf('line 2\n');
      assert.ok(Math.abs(sel[0] - line2Start) <= 1, `selection starts at ${sel[0]}, pressed at ${line2Start}`);
      assert.ok(sel[1] - sel[0] > 200, `selection ${sel}`);
    } finally {
      await context.close();
    }
  });

  // Alt-drag from column 2 of the first visual line to column 6 of the third.
  async function columnDrag(page) {
    const pt = await page.evaluate(() => {
      const lines = [...document.querySelectorAll('.cm-line')];
      const at = (line, col, visual) => {
        const r = document.createRange();
        const node = line.firstChild;
        const rects = [];
        for (let i = 0; i < node.length; i++) {
          r.setStart(node, i);
          r.setEnd(node, i + 1);
          rects.push(r.getBoundingClientRect());
        }
        // The characters of the wanted visual line (rows by top coordinate).
        const tops = [...new Set(rects.map((q) => Math.round(q.top)))];
        const row = rects.filter((q) => Math.round(q.top) === tops[visual]);
        const c = row[col];
        return { x: c.left + 1, y: c.top + c.height / 2 };
      };
      return lines.length >= 3
        ? { a: at(lines[0], 2, 0), b: at(lines[2], 6, 0) }
        : { a: at(lines[0], 2, 0), b: at(lines[0], 6, 2) };
    });
    await page.keyboard.down('Alt');
    await page.mouse.move(pt.a.x, pt.a.y);
    await page.mouse.down();
    await page.mouse.move(pt.b.x, pt.b.y, { steps: 6 });
    await page.mouse.up();
    await page.keyboard.up('Alt');
    await page.keyboard.type('X');
  }

  test('Alt-drag selects one range per line between the two columns', async () => {
    const { page, context } = await freshEditor('alpha one\nbravo two\ncharlie three\ndelta four');
    try {
      await columnDrag(page);
      assert.equal(await value(page), 'alXone\nbrXtwo\nchXe three\ndelta four');
    } finally {
      await context.close();
    }
  });

  test('Alt-drag over a wrapped line selects one range per visual line', async () => {
    const word = 'abcdefghij ';
    const line = word.repeat(60);
    const { page, context } = await freshEditor(line, { viewport: { width: 900, height: 700 } });
    try {
      await columnDrag(page);
      const v = await value(page);
      assert.equal(v.split('X').length - 1, 3, v);
      assert.equal(v.length, line.length - 3 * 4 + 3);
    } finally {
      await context.close();
    }
  });
});

describe('editor scrollbar', () => {
  let ctx;
  before(async () => { ctx = await openPage(chromium.browser); });
  after(async () => { await ctx.context.close(); });

  const bar = (page) => page.evaluate((sel) => {
    const ed = document.querySelector(sel);
    const track = document.querySelector('.editor-area > .nubo-sb');
    const thumb = track.firstChild;
    const t = track.getBoundingClientRect();
    const h = thumb.getBoundingClientRect();
    return {
      shown: getComputedStyle(track).display !== 'none',
      thumbH: h.height, thumbTop: h.top - t.top, trackTop: t.top, trackBottom: t.bottom, trackX: t.left + t.width / 2,
      over: ed.scrollHeight - ed.clientHeight, ch: ed.clientHeight, scrollTop: ed.scrollTop,
      dragging: track.classList.contains('dragging'),
    };
  }, ED);

  test('hidden while the text overflows by 4 px or less', async () => {
    const { page } = ctx;
    await page.evaluate((sel) => {
      const ed = document.querySelector(sel);
      ed.value = Array.from({ length: 12 }, (_, i) => `l${i}`).join('\n');
    }, ED);
    await frames(page);
    for (const [slack, shown] of [[3, false], [4, false], [12, true]]) {
      await page.evaluate(([sel, s]) => {
        const ed = document.querySelector(sel);
        // The text's own height: the content box stretches to the pane.
        const area = document.getElementById('editor-area');
        area.style.flex = '';
        const lines = ed.querySelectorAll('.cm-line');
        const top = ed.querySelector('.cm-content').getBoundingClientRect().top;
        const pad = parseFloat(getComputedStyle(ed.querySelector('.cm-content')).paddingBottom);
        const natural = lines[lines.length - 1].getBoundingClientRect().bottom - top + pad;
        area.style.flex = `0 0 ${Math.round(natural) - s}px`;
      }, [ED, slack]);
      await frames(page, 3);
      const b = await bar(page);
      assert.equal(b.over, slack);
      assert.equal(b.shown, shown, `overflow ${slack}px`);
    }
    await page.evaluate(() => { document.getElementById('editor-area').style.flex = ''; });
  });

  test('a long text has the smallest thumb; a press below it pages down', async () => {
    const { page } = ctx;
    await page.evaluate((sel) => {
      const ed = document.querySelector(sel);
      ed.value = Array.from({ length: 20000 }, (_, i) => `line ${i}`).join('\n');
      ed.scrollTop = 0;
    }, ED);
    await frames(page, 3);
    const b = await bar(page);
    assert.equal(b.shown, true);
    assert.equal(b.thumbH, 28);
    assert.equal(b.thumbTop, 0);
    await page.mouse.move(b.trackX, b.trackBottom - 20);
    await page.mouse.down();
    await frames(page);
    const now = await bar(page);
    assert.ok(Math.abs(now.scrollTop - 0.9 * b.ch) <= 1, `paged to ${now.scrollTop}, want ${0.9 * b.ch}`);
    assert.equal(now.dragging, true);
    await page.mouse.up();
    assert.equal((await bar(page)).dragging, false);
  });

  test('a drag after a press beside the thumb holds the thumb by its middle', async () => {
    const { page } = ctx;
    // Short enough that every line is measured, so the component never corrects the scroll.
    await page.evaluate((sel) => {
      const ed = document.querySelector(sel);
      ed.value = Array.from({ length: 120 }, (_, i) => `line ${i}`).join('\n');
      ed.setSelectionRange(0);
      ed.scrollTop = 0;
    }, ED);
    await frames(page, 3);
    const b = await bar(page);
    assert.ok(b.thumbH > 28, `thumb ${b.thumbH}`);
    assert.ok(Math.abs(b.thumbH - (b.ch * b.ch) / (b.over + b.ch)) < 0.5);
    await page.mouse.move(b.trackX, b.trackBottom - 10);
    await page.mouse.down();
    const y = b.thumbH / 2 + 150;
    await page.mouse.move(b.trackX, b.trackTop + y, { steps: 3 });
    await frames(page);
    const now = await bar(page);
    assert.ok(Math.abs(now.thumbTop + now.thumbH / 2 - y) <= 1, `thumb middle at ${now.thumbTop + now.thumbH / 2}, want ${y}`);
    const want = (150 / (b.ch - b.thumbH)) * b.over;
    assert.ok(Math.abs(now.scrollTop - want) <= 1, `scrollTop ${now.scrollTop}, want ${want}`);
    await page.mouse.up();
    const sel = await page.evaluate((s) => document.querySelector(s).selectionStart, ED);
    assert.equal(sel, 0, 'a press on the bar never reaches the text');
  });
});

describe('page policy', () => {
  let server;
  let base;
  before(async () => {
    const hashes = fs.readFileSync(path.join(path.dirname(PAGE), 'page_hashes.txt'), 'utf8').trim().split('\n').join(' ');
    const csp = `default-src 'self'; script-src 'self' ${hashes}; worker-src 'self' blob:; style-src 'self'; `
      + "style-src-attr 'unsafe-inline'; style-src-elem 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
      + "font-src 'self' data:; connect-src 'self' ipc:; media-src 'self' data:; object-src 'none'; "
      + "base-uri 'self'; form-action 'none'";
    const html = fs.readFileSync(PAGE);
    const libraries = fs.readFileSync(path.join(path.dirname(PAGE), 'libraries.html'));
    // The page whose script never runs: its longest running script blanked.
    const text = html.toString('utf8');
    const longest = [...text.matchAll(/<script>([\s\S]*?)<\/script>/g)].reduce((a, m) => (m[1].length > a.length ? m[1] : a), '');
    const noScript = text.replace(longest, '/* gone */');
    server = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Security-Policy': csp });
      if (req.url === '/libraries.html') res.end(libraries);
      else res.end(req.url.startsWith('/no-script') ? noScript : html);
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    base = `http://127.0.0.1:${server.address().port}/index.html`;
  });
  after(() => new Promise((r) => server.close(r)));

  // A page that records every violation of the policy.
  async function pageUnderPolicy() {
    const context = await chromium.browser.newContext({ viewport: { width: 1200, height: 750 } });
    await context.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    return { context, page: await context.newPage() };
  }

  test('under the page policy the scripts run and the editor keeps its inserted styles', async () => {
    const { context, page } = await pageUnderPolicy();
    try {
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      await page.goto(base);
      await page.click('.cm-content');
      // The first start shows the welcome document: type over it.
      await page.keyboard.press('Control+A');
      await page.keyboard.type('# typed');
      const r = await page.evaluate((sel) => {
        const ed = document.querySelector(sel);
        const view = document.querySelector('.cm-editor');
        return {
          value: ed.value,
          violations: window.__violations,
          display: getComputedStyle(view).display,
          font: getComputedStyle(ed).fontSize,
          gutters: document.querySelector('.cm-gutters') ? getComputedStyle(document.querySelector('.cm-gutters')).display : 'none',
          noNonce: [...document.querySelectorAll('style')].every((s) => !s.hasAttribute('nonce')),
        };
      }, ED);
      assert.deepEqual(r, { value: '# typed', violations: [], display: 'flex', font: '14px', gutters: 'none', noNonce: true });
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('the interface shows once the script has built it; without the script it shows after a while', async () => {
    const { context, page } = await pageUnderPolicy();
    try {
      const shown = () => page.evaluate(() => ({
        booting: document.documentElement.classList.contains('booting'),
        reveal: document.body.getAnimations().map((a) => a.animationName),
        body: getComputedStyle(document.body).visibility,
      }));
      await page.goto(base);
      await page.waitForSelector('.cm-content');
      assert.deepEqual(await shown(), { booting: false, reveal: [], body: 'visible' });
      await page.goto(base.replace('/index.html', '/no-script.html'));
      // Hidden, with the reveal running (it may have ended on a slow machine).
      assert.deepEqual({ ...await shown(), body: undefined }, { booting: true, reveal: ['nubo-reveal'], body: undefined });
      await page.waitForFunction(() => getComputedStyle(document.body).visibility === 'visible', null, { timeout: 15000 });
      assert.equal(await page.evaluate(() => !!document.querySelector('.cm-content')), false);
    } finally {
      await context.close();
    }
  });

  test('under the page policy the libraries kept as text run only when first used', async () => {
    const { context, page } = await pageUnderPolicy();
    try {
      await page.goto(base);
      await page.waitForSelector('.cm-content');
      const r = await page.evaluate(() => {
        // Only what the welcome document's render uses may have run: the
        // parser, the sanitiser, and the highlighter for the code it shows.
        const before = Object.keys(window.__nuboLibs || {})
          .filter((id) => !['marked-src', 'dompurify-src'].includes(id))
          .filter((id) => id !== 'hljs-src' || !document.querySelector('#preview pre code.hljs'));
        // What the page's stand-ins do on a first call.
        const run = (id) => {
          const s = document.createElement('script');
          s.textContent = window.pageLibraryText(id);
          document.head.appendChild(s);
          return window.__nuboLibs?.[id];
        };
        const unrun = !window.__nuboLibs?.['turndown-src'];
        const bib = run('bibtex-src');
        const td = new (run('turndown-src').default)();
        td.use(run('turndown-gfm-src').gfm);
        const md = td.turndown('<table><tr><th>a</th></tr><tr><td>b</td></tr></table>');
        const canvas = run('html2canvas-src');
        const parsed = bib.parse('@article{k1, title={A {B} title}, year={2020}}', { sentenceCase: false });
        return {
          before,
          // The formula library runs when first read.
          math: window.katex.renderToString('x^2').includes('class="katex"') && typeof window.renderMathInElement,
          pieces: ['bibtex-src', 'html2canvas-src', 'katex-src', 'hljs-src'].map((id) => document.querySelectorAll(`script[type="text/plain"][id^="${id}"]`).length > 1),
          // The HTML-to-Markdown converter waits in the page itself, unrun.
          turndown: !!document.querySelector('script[type="text/plain"]#turndown-src') && unrun && md.includes('| a |'),
          keys: parsed.entries.map((e) => e.key),
          canvas: typeof canvas.default,
          violations: window.__violations,
        };
      });
      assert.deepEqual(r, { before: [], math: 'function', pieces: [true, true, true, true], turndown: true, keys: ['k1'], canvas: 'function', violations: [] });
      // None of them is in a script the page runs as it loads.
      const html = fs.readFileSync(PAGE, 'utf8');
      const run = [...html.matchAll(/<script(?![^>]*type=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
      assert.ok(run.length > 0 && run.every((t) => !t.includes('KaTeX parse error')));
    } finally {
      await context.close();
    }
  });
});

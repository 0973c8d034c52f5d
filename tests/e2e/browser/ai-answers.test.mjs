// The AI panel's page in real chromium with a bridge that plays the job
// events: hostile answers, in the chat and in the edit zone's render view,
// run nothing, reach neither the bridge nor the network, and change nothing
// of the panel outside their message.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, openPage } from '../lib/browser.mjs';
import { ensurePage } from './render-page.mjs';
import { payloads, marker } from '../../page/render-payloads.mjs';

// A panel's bridge: its payload, the commands it calls, the events it gets.
const INIT = () => {
  window.__pwned = [];
  window.__pwn = (name) => window.__pwned.push(name);
  const listeners = new Map();
  const calls = [];
  window.__bridgeCalls = calls;
  const payload = JSON.stringify({ start: 5, end: 16, selText: 'Hello world', ctxBefore: 'Say: ', ctxAfter: '!', tabId: 1 });
  const replies = { take_ai_panel_content: payload, is_ai_panel_main: false };
  window.__emit = (ev, p) => { for (const fn of listeners.get(ev) ?? []) fn({ event: ev, payload: p }); };
  window.__NUBO__ = {
    label: 'ai-panel-1',
    invoke: (cmd, args) => { calls.push([cmd, args]); return Promise.resolve(replies[cmd] ?? null); },
    listen: (ev, fn) => {
      if (!listeners.has(ev)) listeners.set(ev, new Set());
      listeners.get(ev).add(fn);
      return () => listeners.get(ev).delete(fn);
    },
    setSize: () => Promise.resolve(), setMinSize: () => Promise.resolve(), close: () => Promise.resolve(),
    startDragging: () => Promise.resolve(), onCloseRequested: () => () => {}, onResized: () => () => {},
    onEditCommand: () => {}, setTheme: () => Promise.resolve(),
  };
};

// Sends a turn and plays `answer` as its reply; resolves when it is rendered.
async function answer(page, text) {
  await page.evaluate(async (t) => {
    window.__pwned = [];
    window.__bridgeCalls.length = 0;
    const input = document.getElementById('ai-input');
    input.value = 'explain';
    document.getElementById('ai-send').click();
    const job = window.__bridgeCalls.find(([cmd]) => cmd === 'ai_rewrite')[1].jobId;
    window.__emit('ai-token', { job_id: job, delta: t });
    window.__emit('ai-done', { job_id: job });
  }, text);
  await page.waitForFunction(() => document.querySelector('.ai-msg-ai:last-of-type .ai-md') !== null);
}

// What must stay as it is outside the rendered replies.
function panelState() {
  const inReply = (e) => !!e.parentElement?.closest('.ai-md');
  const own = [...document.querySelectorAll('[id]')].filter((e) => !inReply(e) && !/^[di]?mmd-/.test(e.id));
  const st = (sel) => { const s = getComputedStyle(document.querySelector(sel)); return [s.display, s.visibility, s.backgroundColor, s.position].join(' '); };
  const hits = [];
  for (let x = 2; x < innerWidth; x += 30) {
    for (let y = 2; y < innerHeight; y += 30) {
      const el = document.elementFromPoint(x, y);
      const md = el?.closest('.ai-md');
      if (!md) continue;
      const box = md.parentElement.getBoundingClientRect();
      if (x < box.left || x > box.right || y < box.top || y > box.bottom) hits.push([x, y]);
    }
  }
  return {
    taken: own.filter((e) => document.getElementById(e.id) !== e).map((e) => e.id),
    styles: ['body', '#ai-pop', '#ai-edit-zone', '.ai-dialog', '#ai-input', '#ai-send', '#ai-apply'].map(st).join('|'),
    sheets: [...document.styleSheets].filter((sh) => !sh.ownerNode?.closest?.('.ai-md')).length,
    head: document.head.querySelectorAll(':not(script)').length,
    topLayer: document.querySelectorAll(':popover-open, dialog[open], :modal').length,
    hits,
    url: location.href,
  };
}

let ctx;
let server;
const fetched = [];
before(async () => {
  server = http.createServer((req, res) => { fetched.push(req.url); res.end(); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  ensurePage();
  const { browser, close } = await launch();
  const { page, errors } = await openPage(browser, { init: INIT, viewport: { width: 380, height: 520 } });
  ctx = { page, errors, close };
  await page.waitForFunction(() => document.getElementById('ai-edit-body')?.textContent === 'Hello world');
});
after(async () => {
  await ctx?.close();
  await new Promise((r) => server.close(r));
});

describe('a rendered answer', () => {
  test('Markdown, a formula balanced for rendering only, a diagram; the history keeps the text', async () => {
    await answer(ctx.page, '```mermaid\ngraph LR\n  A --> B\n```\n\n**bold** and $x^2');
    const r = await ctx.page.evaluate(async () => {
      const md = document.querySelector('.ai-msg-ai:last-of-type .ai-md');
      const job = window.__bridgeCalls.find(([cmd]) => cmd === 'ai_rewrite')[1].jobId;
      document.getElementById('ai-input').value = 'again';
      document.getElementById('ai-send').click();
      const history = window.__bridgeCalls.filter(([cmd]) => cmd === 'ai_rewrite').at(-1)[1].history;
      window.__emit('ai-cancelled', { job_id: window.__bridgeCalls.filter(([cmd]) => cmd === 'ai_rewrite').at(-1)[1].jobId });
      return { job, bold: md.querySelector('strong')?.textContent, katex: md.querySelectorAll('.katex').length, svg: md.querySelectorAll('.mermaid-wrap svg').length, history };
    });
    assert.equal(r.bold, 'bold');
    assert.equal(r.katex, 1);
    assert.equal(r.svg, 1);
    assert.deepEqual(r.history.at(-1), { role: 'assistant', content: '```mermaid\ngraph LR\n  A --> B\n```\n\n**bold** and $x^2' });
  });
});

describe('a very long answer', () => {
  const cases = [
    ['a megabyte', 'Some **words** here\n\n'.repeat(50000)],
    ['ten thousand formulas', Array.from({ length: 10000 }, (_, i) => `$x_{${i}}$`).join(' ')],
  ];
  for (const [name, text] of cases) {
    test(`${name}: shown as its plain text`, async () => {
      await answer(ctx.page, text);
      const r = await ctx.page.evaluate(() => {
        const md = document.querySelector('.ai-msg-ai:last-of-type .ai-md');
        return { plain: md.querySelectorAll('.ai-plain').length, katex: md.querySelectorAll('.katex').length, length: md.textContent.length };
      });
      assert.deepEqual(r, { plain: 1, katex: 0, length: text.length });
    });
  }
});

describe('hostile answers', () => {
  const net = (port) => [
    `![a](http://127.0.0.1:${port}/md-image) <img src="http://127.0.0.1:${port}/img" srcset="http://127.0.0.1:${port}/srcset 2x">`,
    `<video poster="http://127.0.0.1:${port}/poster"></video><div style="background:url(http://127.0.0.1:${port}/css)">bg</div>`,
    `<svg><image href="http://127.0.0.1:${port}/svg-image"/></svg><table background="http://127.0.0.1:${port}/bg"><tr><td>t</td></tr></table>`,
  ].join('\n\n');
  const cases = () => [
    ...payloads().map(({ name, text }) => ({ name, text })),
    { name: 'remote loads', text: net(server.address().port) },
  ];

  test('the corpus holds live payloads', () => {
    assert.ok(payloads().some(({ text }) => text.includes(marker('script tag'))));
  });

  for (const i of payloads().map((_, k) => k).concat([payloads().length])) {
    test(i < payloads().length ? payloads()[i].name : 'remote loads', async () => {
      const { page } = ctx;
      const { text } = cases()[i];
      const before = await page.evaluate(panelState);
      fetched.length = 0;
      await answer(page, text);
      // The same text in the edit zone's render view.
      await page.evaluate(() => {
        document.querySelector('.ai-msg-ai:last-of-type .ai-to-edit').click();
        if (document.getElementById('ai-edit-body').classList.contains('ai-md')) return;
        document.getElementById('ai-edit-view').click();
      });
      await page.waitForFunction(() => document.getElementById('ai-edit-body').classList.contains('ai-md'));
      await page.evaluate(async () => {
        // Clicks, focus and failed loads get their chance to fire.
        for (const el of document.querySelectorAll('.ai-md *')) {
          el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        }
        await new Promise((r) => setTimeout(r, 400));
      });
      const after = await page.evaluate(panelState);
      const got = await page.evaluate(() => ({ pwned: window.__pwned, bridge: window.__bridgeCalls.map(([cmd]) => cmd) }));
      assert.deepEqual(got.pwned, []);
      assert.deepEqual(got.bridge.filter((cmd) => cmd !== 'ai_rewrite'), []);
      assert.deepEqual(fetched, []);
      assert.deepEqual(after, before);
      // Back to the diff, for the next case.
      await page.evaluate(() => document.getElementById('ai-edit-view').click());
    });
  }

  test('the page logged no errors', () => {
    assert.deepEqual(ctx.errors.filter((e) => !/Failed to load resource|ERR_FILE_NOT_FOUND|net::/.test(e)), []);
  });
});

// The AI panel in the real executable: a passage and Ctrl+J open a panel
// beside "main"; an instruction streams an edit shown as a word diff; Apply
// changes the document and one Ctrl+Z restores it. A panel fits its content
// and keeps a size it grew to; hostile answers stay inert.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, makeHome, startApp, startBus } from '../lib/app.mjs';
import { chatLine, startAiServer, startKeyring } from '../lib/ai.mjs';
import { payloads } from '../../page/render-payloads.mjs';

// A preset for `url` with its key in the keyring.
async function configure(app, url) {
  const id = 'p-e2e';
  await app.exec(`localStorage.setItem('md-ai-presets', JSON.stringify([{ id: arguments[1], name: 'Local', provider: 'openai', endpoint: arguments[0], model: 'm', temp: 0.7, hasKey: true }]));
    localStorage.setItem('md-ai-active', arguments[1]); localStorage.setItem('md-ai-endpoint', arguments[0]);
    localStorage.setItem('md-ai-model', 'm'); localStorage.setItem('md-ai-provider', 'openai');`, url, id);
  assert.equal(await app.invoke('set_ai_key', { presetId: id, key: 'sk-panel', endpoint: url }), null);
}

test('Ctrl+J on a passage, an edit streamed into the panel, applied as one undo step', async () => {
  const home = makeHome();
  const bus = await startBus();
  const server = await startAiServer({
    reply: (rec, res) => {
      for (const p of ['EDIT:', '\nHello ', 'brave ', 'world']) res.write(chatLine(p));
      res.end();
    },
  });
  try {
    await startKeyring(home, bus);
    const app = await startApp({ home, bus });
    try {
      await configure(app, server.url);
      await app.exec(`const ed = document.querySelector('.cm-scroller'); ed.value = 'Say: Hello world!'; ed.focus(); ed.setSelectionRange(5, 16);`);
      await app.exec(`document.querySelector('.cm-content').focus();`);
      await app.exec(`document.querySelector('.cm-scroller').setSelectionRange(5, 16);`);
      await app.chord([KEY.CTRL, 'j']);
      await app.switchToLabel('ai-panel-1');
      await app.waitFor('return !!document.getElementById("ai-input");', { what: 'the panel page' });
      assert.equal(await app.exec('return document.getElementById("ai-edit-body").textContent;'), 'Hello world');
      await app.exec('document.getElementById("ai-input").focus();');
      await app.keys('make it brave' + KEY.ENTER);
      await app.waitFor('return document.querySelector("#ai-edit-body ins") !== null && !document.getElementById("ai-send").hidden;', { what: 'the streamed edit' });
      const diff = await app.exec('return document.getElementById("ai-edit-body").innerHTML;');
      assert.equal(diff, 'Hello <ins>brave</ins><ins> </ins>world');
      assert.equal(server.requests[0].headers.authorization, 'Bearer sk-panel');
      assert.equal(server.requests[0].body.messages.at(-1).content.includes('Hello world'), true);
      await app.exec('document.getElementById("ai-apply").click();');
      await app.switchToLabel('main');
      await app.waitFor(`return document.querySelector('.cm-scroller').value === 'Say: Hello brave world!';`, { what: 'the applied edit' });
      await app.exec(`document.querySelector('.cm-content').focus();`);
      await app.chord([KEY.CTRL, 'z']);
      await app.waitFor(`return document.querySelector('.cm-scroller').value === 'Say: Hello world!';`, { what: 'one undo step' });
    } finally {
      await app.stop();
    }
  } finally {
    await server.stop();
    bus.stop();
  }
});

test('a panel fits its content, keeps what typing grew it to, and shows a hostile answer inert', async () => {
  const home = makeHome();
  const bus = await startBus();
  let answer = '';
  const server = await startAiServer({
    reply: (rec, res) => {
      res.write(chatLine(answer));
      res.end('data: [DONE]\n\n');
    },
  });
  try {
    await startKeyring(home, bus);
    const app = await startApp({ home, bus });
    try {
      await configure(app, server.url);
      await app.exec(`const ed = document.querySelector('.cm-scroller'); ed.value = 'abc'; document.querySelector('.cm-content').focus(); ed.setSelectionRange(1, 1);`);
      await app.chord([KEY.CTRL, 'j']);
      await app.switchToLabel('ai-panel-1');
      // The first fit shrinks the new window to its content.
      const h0 = await app.waitFor('return window.innerHeight < 200 && document.getElementById("ai-input") && window.innerHeight;', { what: 'the first fit' });
      await app.exec('document.getElementById("ai-input").focus();');
      for (let i = 1; i <= 5; i++) {
        await app.keys('line ' + i);
        if (i < 5) await app.chord([KEY.SHIFT, KEY.ENTER]);
      }
      const lh = await app.exec('return parseFloat(getComputedStyle(document.getElementById("ai-input")).lineHeight);');
      const h1 = await app.waitFor(`return window.innerHeight >= ${h0} + 3.5 * ${lh} && window.innerHeight;`, { what: 'the panel grown by the four new lines' });
      await app.exec('document.getElementById("ai-input").select();');
      await app.keys(KEY.BACKSPACE);
      await app.waitFor(`const i = document.getElementById('ai-input'); return i.value === '' && i.getBoundingClientRect().height < 2 * ${lh};`, { what: 'the input back to one line' });
      // Past the pause and the cool-down a fit would have shrunk it.
      const h2 = await app.run('await new Promise((r) => setTimeout(r, 900)); return window.innerHeight;');
      assert.ok(h2 >= h1 - 1, `kept ${h1}, now ${h2}`);

      // A hostile answer, in the chat and in the edit zone's render view.
      const names = ['script tag', 'event handler', 'svg', 'shadowed ids', 'popover', 'fixed overlay', 'mermaid label', 'formula href'];
      answer = payloads().filter((p) => names.includes(p.name)).map((p) => p.text).join('\n\n')
        + `\n\n<div id="ai-apply">fake</div><div id="toast">fake</div>\n\n![leak](${server.url.replace('/v1', '')}/leak.png)`;
      await app.exec('window.__pwned = []; window.__pwn = (n) => window.__pwned.push(n); document.getElementById("ai-input").focus();');
      await app.keys('explain' + KEY.ENTER);
      await app.waitFor('return document.querySelector(".ai-msg-ai .ai-md") !== null;', { what: 'the rendered answer' });
      await app.exec('document.querySelector(".ai-msg-ai .ai-to-edit").click(); document.getElementById("ai-edit-view").click();');
      await app.waitFor('return document.getElementById("ai-edit-body").classList.contains("ai-md");', { what: 'the render view' });
      const r = await app.run(`
        for (const el of document.querySelectorAll('.ai-md *')) el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        await new Promise((res) => setTimeout(res, 400));
        const own = (id) => { const e = document.getElementById(id); return !!e && !e.parentElement.closest('.ai-md'); };
        return {
          pwned: window.__pwned,
          own: ['ai-apply', 'toast', 'ai-input', 'ai-edit-body'].every(own),
          topLayer: document.querySelectorAll(':popover-open, dialog[open], :modal').length,
          label: window.__NUBO__.label,
          apply: getComputedStyle(document.getElementById('ai-apply')).display,
        };`);
      assert.deepEqual(r, { pwned: [], own: true, topLayer: 0, label: 'ai-panel-1', apply: 'none' });
      assert.deepEqual(server.requests.map((q) => q.url), ['/v1/chat/completions']);
    } finally {
      await app.stop();
    }
  } finally {
    await server.stop();
    bus.stop();
  }
});

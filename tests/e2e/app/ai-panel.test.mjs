// The AI panel in the real executable: a passage and Ctrl+J open a panel
// beside "main"; an instruction streams an edit shown as a word diff; Apply
// changes the document and one Ctrl+Z restores it. A panel fits its content
// and keeps a size it grew to; hostile answers stay inert.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { KEY, appPid, makeHome, startApp, startBus } from '../lib/app.mjs';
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
      await app.waitFor('return window.innerHeight < 200 && document.getElementById("ai-input") && window.innerHeight;', { what: 'the first fit' });
      // The separator dragged down by 50 px: the edit zone and the window grow by it, the dialog keeps its height.
      const drag = await app.run(`
        const sep = document.querySelector('.ai-resizer');
        const h = (el) => el.getBoundingClientRect().height;
        const zone = document.getElementById('ai-edit-zone');
        const dialog = document.querySelector('.ai-dialog');
        const y = sep.getBoundingClientRect().top + 2;
        const before = { win: window.innerHeight, zone: h(zone), dialog: h(dialog) };
        const mouse = (type, clientY) => new MouseEvent(type, { bubbles: true, cancelable: true, clientX: 20, clientY, button: 0 });
        sep.dispatchEvent(mouse('mousedown', y));
        document.dispatchEvent(mouse('mousemove', y + 50));
        const end = performance.now() + 10000;
        while (window.innerHeight < before.win + 49 && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        document.dispatchEvent(mouse('mouseup', y + 50));
        return { win: window.innerHeight - before.win, zone: h(zone) - before.zone, dialog: h(dialog) - before.dialog };`);
      assert.ok(Math.abs(drag.win - 50) <= 1 && Math.abs(drag.zone - 50) <= 1 && Math.abs(drag.dialog) <= 1, JSON.stringify(drag));
      const h0 = await app.exec('return window.innerHeight;');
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

test('a panel opened from a document window applies its edit there, not in main', async () => {
  const home = makeHome();
  const docs = path.join(home, 'docs');
  const [a, b] = ['a.md', 'b.md'].map((n) => {
    const p = path.join(docs, n);
    fs.writeFileSync(p, `# ${n}\n`);
    return p;
  });
  const bus = await startBus();
  const server = await startAiServer({ pieces: ['EDIT:', '\nB.MD'] });
  try {
    await startKeyring(home, bus);
    const app = await startApp({ home, bus, args: [a, b] });
    try {
      await app.switchToLabel('main');
      await configure(app, server.url);
      await app.switchToLabel('file-1');
      await app.waitFor(`return document.querySelector('.cm-scroller').value === '# b.md\\n';`, { what: 'b.md in file-1' });
      await app.exec(`document.querySelector('.cm-content').focus(); document.querySelector('.cm-scroller').setSelectionRange(2, 6);`);
      await app.chord([KEY.CTRL, 'j']);
      // The label counter is shared with the document window: this panel is number 2.
      await app.switchToLabel('ai-panel-2');
      await app.waitFor('return document.getElementById("ai-edit-body")?.textContent === "b.md";', { what: 'the passage' });
      await app.exec('document.getElementById("ai-input").focus();');
      await app.keys('upper' + KEY.ENTER);
      await app.waitFor('return document.querySelector("#ai-edit-body ins") !== null && !document.getElementById("ai-send").hidden;', { what: 'the edit' });
      await app.exec('document.getElementById("ai-apply").click();');
      await app.switchToLabel('file-1');
      await app.waitFor(`return document.querySelector('.cm-scroller').value === '# B.MD\\n';`, { what: 'the edit in file-1' });
      await app.switchToLabel('main');
      assert.equal(await app.exec(`return document.querySelector('.cm-scroller').value;`), '# a.md\n');
    } finally {
      await app.stop();
    }
  } finally {
    await server.stop();
    bus.stop();
  }
});

// The panel's X window state, through the window manager's hints.
const xprop = (id, prop) => execFileSync('xprop', ['-id', id, prop], { encoding: 'utf8' });
const above = (id) => /_NET_WM_STATE_ABOVE/.test(xprop(id, '_NET_WM_STATE'));
function named(name) {
  try {
    return execFileSync('xdotool', ['search', '--name', name], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return []; // none
  }
}

test('with a window manager: the panel stays above while the program has the focus, takes the next passage when marked, and closing it stops its job', async () => {
  const home = makeHome();
  const bus = await startBus();
  const server = await startAiServer({
    // An answer that never ends: closing the panel must end it.
    reply: (rec, res) => res.write(chatLine('Thinking about it')),
  });
  let other = null;
  try {
    await startKeyring(home, bus);
    const app = await startApp({ home, bus, wm: true });
    try {
      await configure(app, server.url);
      await app.exec(`const ed = document.querySelector('.cm-scroller'); ed.value = 'one two three'; document.querySelector('.cm-content').focus(); ed.setSelectionRange(0, 3);`);
      await app.chord([KEY.CTRL, 'j']);
      await app.switchToLabel('ai-panel-1');
      await app.waitFor('return document.getElementById("ai-edit-body")?.textContent === "one";', { what: 'the first passage' });
      const panelId = await waitUntil(() => named('^Nubo AI$')[0], 'the panel window');
      await waitUntil(() => above(panelId), 'the panel above');
      const mainId = visibleIds(home).find((id) => id !== panelId);

      // Another program takes the focus: the panel goes down; back in the program it is above again.
      other = spawn('xmessage', ['-name', 'other-app', 'other'], { env: { ...process.env, DISPLAY: app.display }, stdio: 'ignore' });
      const otherId = await waitUntil(() => named('^other-app$')[0] ?? named('^xmessage$')[0], 'the other window');
      execFileSync('xdotool', ['windowactivate', otherId]);
      await waitUntil(() => !above(panelId), 'the panel no longer above');
      execFileSync('xdotool', ['windowactivate', mainId]);
      await waitUntil(() => above(panelId), 'the panel above again');

      // Marked as the main panel, it takes the next passage; no new window opens.
      await app.exec('document.getElementById("ai-pop").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 30, clientY: 30 }));');
      await app.waitFor('return document.querySelector(".ai-panel-menu-item")?.textContent === "设为主AI窗口";', { what: 'the panel menu' });
      await app.exec('document.querySelector(".ai-panel-menu-item").click();');
      assert.equal(await app.invoke('is_ai_panel_main', { label: 'ai-panel-1' }), true);
      await app.switchToLabel('main');
      await app.exec(`const ed = document.querySelector('.cm-scroller'); document.querySelector('.cm-content').focus(); ed.setSelectionRange(8, 13);`);
      await app.chord([KEY.CTRL, 'j']);
      await app.switchToLabel('ai-panel-1');
      await app.waitFor('return document.getElementById("ai-edit-body").textContent === "three";', { what: 'the next passage' });
      assert.deepEqual(await app.labels(), ['ai-panel-1', 'main']);

      // Closing while the answer streams cancels the job: the request ends.
      await app.switchToLabel('ai-panel-1');
      await app.exec('document.getElementById("ai-input").focus();');
      await app.keys('go' + KEY.ENTER);
      await app.waitFor('return /Thinking/.test(document.getElementById("ai-chat").textContent);', { what: 'the streaming answer' });
      // Escape in the input, pressed after this call returns: the window closes under it.
      await app.exec(`setTimeout(() => document.getElementById('ai-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })), 0);`);
      await waitUntil(() => server.requests.length === 1 && server.requests[0].closed, 'the cancelled request');
      await waitUntil(() => named('^Nubo AI$').length === 0, 'the panel window gone');
      await app.switchToLabel('main');
    } finally {
      await app.stop();
    }
  } finally {
    other?.kill();
    await server.stop();
    bus.stop();
  }
});

function visibleIds(home) {
  return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(appPid(home))], { encoding: 'utf8' }).split('\n').filter(Boolean);
}

async function waitUntil(fn, what, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    let v;
    try {
      v = fn();
    } catch { /* not yet */ }
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

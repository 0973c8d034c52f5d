// The AI settings and the client in the real executable, with a private
// keyring and a scripted endpoint: a preset made, tested and saved; after a
// restart its requests stream with the stored key, which is nowhere else;
// a cancel while a reply streams.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appPid, makeHome, startApp, startBus } from '../lib/app.mjs';
import { filesContaining, startAiServer, startKeyring, chatLine } from '../lib/ai.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const KEY = 'sk-e2e-7f3a9c1d5b';

async function closeApp(app) {
  await app.exec('window.__NUBO__.close();').catch(() => {});
  for (let i = 0; i < 100 && appPid(app.home); i++) await sleep(100);
  assert.equal(appPid(app.home), null, 'the program ended');
  await app.stop();
}

// Starts a job of the active preset from the page, as the assistant does,
// and collects its events in window.__aiEvents.
const START_JOB = `
  window.__aiEvents = [];
  for (const ev of ['ai-token', 'ai-done', 'ai-cancelled', 'ai-error']) {
    window.__NUBO__.listen(ev, (e) => window.__aiEvents.push([ev, e.payload]));
  }
  window.__aiReply = window.__NUBO__.invoke('ai_rewrite', {
    jobId: arguments[0], provider: localStorage.getItem('md-ai-provider'),
    endpoint: localStorage.getItem('md-ai-endpoint'), presetId: localStorage.getItem('md-ai-active'),
    model: localStorage.getItem('md-ai-model'), temperature: Number(localStorage.getItem('md-ai-temp')),
    selected: 'text', instruction: 'go', contextBefore: '', contextAfter: '', history: [],
  }).then(() => 'resolved', (e) => 'rejected: ' + e.message);
  return true;`;

test('a preset made, tested and saved streams after a restart; its key is only in the secret store', async () => {
  const home = makeHome();
  const bus = await startBus();
  let server = null;
  try {
    await startKeyring(home, bus);
    let holdRes = null;
    server = await startAiServer({
      reply: (rec, res) => {
        if (rec.body.messages.at(-1).content.includes('go-hold')) {
          res.write(chatLine('first'));
          holdRes = res;  // holds until cancelled
          return;
        }
        for (const p of ['o', 'k']) res.write(chatLine(p));
        res.end();
      },
    });
    let app = await startApp({ home, bus });
    try {
      // No usable configuration: ✨ opens the settings.
      await app.exec('document.querySelector(\'[data-act="ai-rewrite"]\').click();');
      await app.waitFor('return !document.getElementById("ai-settings-mask").hidden;', { what: 'the settings dialog' });
      await app.exec(`const set = (id, v) => { const el = document.getElementById(id); el.value = v; el.dispatchEvent(new Event('input')); };
        set('ai-set-name', 'Local <b>box</b>'); set('ai-set-endpoint', arguments[0]); set('ai-set-model', 'local-model');
        document.getElementById('ai-set-key').focus();`, server.url);
      await app.keys(KEY);
      await app.exec('document.getElementById("ai-test-btn").click();');
      await app.waitFor('return document.getElementById("toast").textContent === "✓ 连接成功";', { what: 'the test toast' });
      assert.equal(server.requests.length, 1);
      assert.equal(server.requests[0].headers.authorization, 'Bearer ' + KEY);
      assert.equal(server.requests[0].body.temperature, 0);
      await app.exec('document.getElementById("ai-settings-save").click();');
      await app.waitFor('return document.getElementById("toast").textContent === "已保存";', { what: 'the saved toast' });
      assert.equal(await app.exec('return document.getElementById("ai-settings-mask").hidden;'), true);
      const stored = await app.exec('return JSON.stringify(Object.assign({}, localStorage));');
      assert.ok(!stored.includes(KEY), 'no key in local storage');
      const presets = await app.exec("return JSON.parse(localStorage.getItem('md-ai-presets'));");
      assert.ok(presets.some((p) => p.name === 'Local <b>box</b>' && p.hasKey === true && p.endpoint === server.url));
      assert.equal(await app.exec('return document.querySelector("#ai-preset-list b");'), null, 'the name shows as text');
    } finally {
      await closeApp(app);
    }

    app = await startApp({ home, bus });
    try {
      await app.exec(START_JOB, 'ai-1');
      await app.waitFor('return window.__aiEvents.some(([e]) => e === "ai-done");', { what: 'the job to end' });
      assert.equal(await app.run('return await window.__aiReply;'), 'resolved');
      const events = await app.exec('return window.__aiEvents;');
      assert.deepEqual(events, [
        ['ai-token', { job_id: 'ai-1', delta: 'o' }],
        ['ai-token', { job_id: 'ai-1', delta: 'k' }],
        ['ai-done', { job_id: 'ai-1', message: null }],
      ]);
      assert.equal(server.requests.at(-1).headers.authorization, 'Bearer ' + KEY, 'the stored key after the restart');

      // A cancel while the reply streams ends the job at once.
      await app.exec(START_JOB.replace("instruction: 'go'", "instruction: 'go-hold'"), 'ai-2');
      await app.waitFor('return window.__aiEvents.some(([e]) => e === "ai-token");', { what: 'the first piece' });
      assert.equal(await app.invoke('ai_cancel', { jobId: 'ai-2' }), true);
      await app.waitFor('return window.__aiEvents.some(([e]) => e === "ai-cancelled");', { what: 'the cancel' });
      assert.equal(await app.run('return await window.__aiReply;'), 'resolved');
      for (let i = 0; i < 50 && !server.requests.at(-1).closed; i++) await sleep(100);
      assert.ok(server.requests.at(-1).closed, 'the endpoint saw the connection closed');
      assert.equal(await app.invoke('ai_cancel', { jobId: 'ai-2' }), false);
      holdRes?.destroy();

      // The key is in the secret store only: no page storage, data or cache file holds it.
      const stored = await app.exec('return JSON.stringify(Object.assign({}, localStorage));');
      assert.ok(!stored.includes(KEY));
    } finally {
      await closeApp(app);
    }
    assert.deepEqual(filesContaining(home, KEY), []);
  } finally {
    await server?.stop();
    bus.stop();
  }
});

// The AI panel in the real executable: a passage and Ctrl+J open a panel
// beside "main"; an instruction streams an edit shown as a word diff; Apply
// changes the document and one Ctrl+Z restores it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, makeHome, startApp, startBus } from '../lib/app.mjs';
import { chatLine, startAiServer, startKeyring } from '../lib/ai.mjs';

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
      const id = 'p-e2e';
      await app.exec(`localStorage.setItem('md-ai-presets', JSON.stringify([{ id: arguments[1], name: 'Local', provider: 'openai', endpoint: arguments[0], model: 'm', temp: 0.7, hasKey: true }]));
        localStorage.setItem('md-ai-active', arguments[1]); localStorage.setItem('md-ai-endpoint', arguments[0]);
        localStorage.setItem('md-ai-model', 'm'); localStorage.setItem('md-ai-provider', 'openai');`, server.url, id);
      assert.equal(await app.invoke('set_ai_key', { presetId: id, key: 'sk-panel', endpoint: server.url }), null);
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

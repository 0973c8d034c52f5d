// A page for the tab and session modules: the real page markup in jsdom,
// the real editor, fake-indexeddb, and a fake native side whose file
// commands work on an in-memory file table.
import { JSDOM } from 'jsdom';
import { IDBFactory } from 'fake-indexeddb';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const MARKUP = fs.readFileSync(path.join(ROOT, 'src', 'app-shell', 'index.html'), 'utf8');
// The string table as the page gets it; the texts these modules use stand
// here too, in case a key is not in the table yet.
const TEXTS = {
  untitled: '未命名.md', opened: '已打开 ', openFail: '打开失败: ', saveFail: '保存失败: ', saved: '已保存',
  reloaded: '已从磁盘重载', downloaded: '已下载 ', exported: '已导出 ', cancel: '取消', dontSave: '不保存', save: '保存',
  confirmClose: '关闭当前标签页？未保存的更改将丢失', fileChangedOnDisk: '文件已被外部程序修改，如何处理？',
  reload: '从磁盘重载', overwrite: '覆盖保存', pickFormat: '选择导出格式', pdfVector: 'PDF（矢量打印）',
  sessionLost: '上次会话损坏，已恢复备份', quotaWarn: '会话过大，自动保存已降级（仅保留未保存标签）',
};
const table = (lang) => JSON.parse(fs.readFileSync(path.join(ROOT, 'src', 'i18n', `${lang}.json`), 'utf8'));
const ZH = { ...TEXTS, ...table('zh') };
const EN = table('en');
const GLOBALS = ['document', 'navigator', 'localStorage', 'HTMLElement', 'Element', 'Node', 'Window',
  'MutationObserver', 'getComputedStyle', 'DOMParser', 'Event', 'KeyboardEvent', 'MouseEvent',
  'Blob', 'File', 'FileList'];

const bridgeMod = await importAfterGlobals('src/app/shell/bridge.js');

async function importAfterGlobals(rel) {
  return import(path.join(ROOT, rel));
}

function setGlobal(name, value) {
  Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
}

/** Lexical key of a path, as the fake registry compares them. */
function keyOf(p) {
  const parts = [];
  for (const s of String(p).split('/')) {
    if (s === '' || s === '.') continue;
    if (s === '..') parts.pop();
    else parts.push(s);
  }
  return '/' + parts.join('/');
}

/**
 * The fake native side. `files`: {path: text}. Dialog answers are queued per
 * command (`answer(cmd, value)`); `fail(cmd, message)` makes a command reject
 * (once, or for every call with `{always: true}`); `readonly(dir)` makes
 * writes below dir fail as the disk would.
 */
export function fakeNative({ files = {}, label = 'main', owners = {}, liveWindows = ['main'] } = {}) {
  const disk = new Map();
  let clock = 1_700_000_000;
  for (const [p, text] of Object.entries(files)) disk.set(p, { text, mtime: clock });
  const registry = new Map(Object.entries(owners).map(([p, w]) => [keyOf(p), w]));
  const live = new Set(liveWindows);
  const queued = new Map();
  const failures = new Map();
  const readonlyDirs = new Set();
  const calls = [];
  const waiters = [];
  const events = [];
  const closeHandlers = [];
  const listeners = new Map();

  const answer = (cmd, value) => {
    if (!queued.has(cmd)) queued.set(cmd, []);
    queued.get(cmd).push(value);
  };
  const next = (cmd) => (queued.get(cmd)?.length ? queued.get(cmd).shift() : null);
  const checkFail = (cmd) => {
    const f = failures.get(cmd);
    if (!f) return;
    if (!f.always) failures.delete(cmd);
    throw f.message;
  };
  const writable = (p) => {
    for (const d of readonlyDirs) if (p.startsWith(d + '/')) return false;
    return true;
  };
  const write = (p, text) => {
    if (!writable(p)) throw '写入失败: Permission denied (os error 13)';
    clock += 1;
    disk.set(p, { text, mtime: clock });
  };

  const commands = {
    read_file_at({ path: p }) {
      if (!disk.has(p)) throw '读取失败: No such file or directory (os error 2)';
      return disk.get(p).text;
    },
    write_file_at({ path: p, content }) {
      write(p, content);
      return null;
    },
    file_mtime({ path: p }) {
      return disk.has(p) ? disk.get(p).mtime : null;
    },
    claim_file({ path: p }) {
      const k = keyOf(p);
      const owner = registry.get(k);
      if (owner && owner !== label && live.has(owner)) {
        events.push(['focus-file', owner, p]);
        return true;
      }
      registry.set(k, label);
      return false;
    },
    register_file({ path: p }) {
      const k = keyOf(p);
      if (!registry.has(k)) registry.set(k, label);
      return null;
    },
    unregister_file({ path: p }) {
      const k = keyOf(p);
      if (registry.get(k) === label) registry.delete(k);
      return null;
    },
    remove_dir() {
      return null;
    },
    pick_and_read() {
      const p = next('pick_and_read');
      if (!p) return null;
      return { name: p.split('/').pop(), path: p, content: commands.read_file_at({ path: p }) };
    },
    save_as({ content }) {
      const p = next('save_as');
      if (!p) return null;
      write(p, content);
      return p;
    },
    pick_save_path() {
      return next('pick_save_path');
    },
    take_window_file() {
      return next('take_window_file');
    },
    take_viewer_content() {
      return next('take_viewer_content');
    },
    app_icon_path() {
      return '/cache/nubo/nubo_icon.png';
    },
    app_version() {
      return '2.4.0';
    },
    set_ai_panels_on_top() {
      return null;
    },
    change_language() {
      return null;
    },
  };

  const bridge = {
    label,
    invoke(cmd, args = {}) {
      calls.push([cmd, args]);
      return new Promise((resolve, reject) => {
        const run = () => {
          try {
            checkFail(cmd);
            const body = commands[cmd];
            if (!body) throw `unknown command ${cmd}`;
            resolve(body(args));
          } catch (e) {
            reject(e);
          }
        };
        const w = waiters.findIndex((x) => x.cmd === cmd);
        if (w >= 0) {
          const [hold] = waiters.splice(w, 1);
          hold.release = run;
          hold.reached();
        } else {
          run();
        }
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    onCloseRequested(handler) {
      closeHandlers.push(handler);
    },
    closeCount: 0,
    close() {
      bridge.closeCount++;
      return Promise.resolve();
    },
  };

  return {
    bridge,
    calls,
    events,
    disk,
    registry,
    answer,
    fail(cmd, message, { always = false } = {}) {
      failures.set(cmd, { message, always });
    },
    readonly(dir) {
      readonlyDirs.add(dir);
    },
    /** Another program changes the file: new text, a later modification time. */
    touch(p, text) {
      clock += 5;
      disk.set(p, { text, mtime: clock });
    },
    owner(p) {
      return registry.get(keyOf(p)) ?? null;
    },
    text(p) {
      return disk.get(p)?.text;
    },
    /** The next call of cmd waits: resolves when it is reached; `release()` lets it run. */
    hold(cmd) {
      const h = { cmd };
      h.reachedP = new Promise((r) => {
        h.reached = r;
      });
      waiters.push(h);
      return h;
    },
    count(cmd) {
      return calls.filter(([c]) => c === cmd).length;
    },
    /** Runs the close request as the shell does: resolves whether the window may close. */
    async requestClose() {
      let prevented = false;
      const ev = { preventDefault: () => { prevented = true; } };
      for (const h of closeHandlers) await h(ev);
      return !prevented;
    },
    /** Sends a close request without waiting for the handlers. */
    startClose() {
      let prevented = false;
      const ev = { preventDefault: () => { prevented = true; } };
      const done = Promise.all(closeHandlers.map((h) => h(ev)));
      return { ev, done, prevented: () => prevented };
    },
    closeHandlers,
  };
}

/**
 * A fresh page: jsdom with the page markup, globals, the real editor, a
 * fresh IndexedDB and local storage, the bridge (a fakeNative, or none),
 * and hooks that record what the tabs call. Returns the modules and fakes.
 */
export async function freshPage({ native = null, storage = {}, label } = {}) {
  const dom = new JSDOM(MARKUP, { url: 'http://localhost/', pretendToBeVisual: true });
  const win = dom.window;
  setGlobal('window', win);
  for (const g of GLOBALS) setGlobal(g, win[g]);
  win.Range.prototype.getClientRects = () => [];
  win.Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
  win.I18N = { zh: ZH, en: EN };
  setGlobal('I18N', win.I18N);
  // jsdom's Blob lacks text().
  win.Blob.prototype.text ??= function text() {
    return new Promise((resolve) => {
      const r = new win.FileReader();
      r.onload = () => resolve(r.result);
      r.readAsText(this);
    });
  };
  win.matchMedia = () => ({ matches: false, addEventListener() {}, removeEventListener() {} });
  setGlobal('matchMedia', win.matchMedia);
  // Animation frames run when a test flushes them.
  const frames = [];
  win.requestAnimationFrame = (fn) => frames.push(fn);
  setGlobal('requestAnimationFrame', win.requestAnimationFrame);
  setGlobal('indexedDB', new IDBFactory());
  for (const [k, v] of Object.entries(storage)) win.localStorage.setItem(k, v);

  if (native) win.__NUBO__ = native.bridge;
  bridgeMod.initBridge(win);

  const stateMod = await importAfterGlobals('src/app/shell/state.js');
  const editorMod = await importAfterGlobals('src/app/editor/editor.js');
  const tabs = await importAfterGlobals('src/app/editor/tabs.js');
  const commands = await importAfterGlobals('src/app/editor/commands.js');
  const i18n = await importAfterGlobals('src/app/i18n/i18n.js');
  const session = await importAfterGlobals('src/app/window/session.js');
  const startup = await importAfterGlobals('src/app/window/startup.js');

  Object.assign(stateMod.state, stateMod.newState());
  stateMod.state.winLabel = label ?? native?.bridge.label ?? 'main';
  for (const k of Object.keys(stateMod.hooks)) delete stateMod.hooks[k];
  i18n.setCurLang('zh');
  const calls = [];
  const record = (name) => (...args) => {
    calls.push([name, ...args]);
  };
  for (const name of ['render', 'scheduleRender', 'resetUndo', 'navPush', 'navPrune', 'updateStats',
    'updateCursor', 'initMermaid', 'initWorkspaceUi', 'restoreWorkspace']) {
    stateMod.hooks[name] = record(name);
  }
  await session.idbClose();
  Object.assign(session.session, { draftTimer: null, quotaWarned: false, windowCloseConfirmed: false, ready: false, idbBlocked: false });

  const ed = editorMod.initEditor();
  tabs.initTabs();
  startup.initStartupHooks();
  // The editing module's own input handler: undo step, render, dirty mark.
  ed.addEventListener('input', commands.onEditorInput);

  return {
    dom,
    win,
    doc: win.document,
    ed,
    state: stateMod.state,
    hooks: stateMod.hooks,
    calls,
    tabs,
    session,
    startup,
    native,
    /** Runs the queued animation frames. */
    flushFrames() {
      while (frames.length) frames.shift()();
    },
    /** Types text at the end of the editor, as an edit. */
    type(text) {
      ed.value = ed.value + text;
    },
    /** The tab bar as [name, active, dirty] triples. */
    bar() {
      return [...win.document.querySelectorAll('#tabs .tab')].map((el) => [
        el.querySelector('.tab-name').textContent,
        el.classList.contains('active'),
        !!el.querySelector('.tab-dirty'),
      ]);
    },
    toastText() {
      return win.document.getElementById('toast').textContent;
    },
    /** Waits for a prompt on mask id, then clicks button id (when given). */
    async answer(maskId, buttonId = null) {
      await until(() => !win.document.getElementById(maskId).hidden);
      if (buttonId) win.document.getElementById(buttonId).click();
    },
    maskShown(maskId) {
      return !win.document.getElementById(maskId).hidden;
    },
  };
}

/** Waits (through turns of the event loop, no clock) until cond() holds. */
export async function until(cond, turns = 200) {
  for (let i = 0; i < turns; i++) {
    if (cond()) return;
    await new Promise((r) => setImmediate(r));
  }
  throw new Error('condition not reached');
}

/** Lets pending promise chains run. */
export async function settle(turns = 10) {
  for (let i = 0; i < turns; i++) await new Promise((r) => setImmediate(r));
}

// The session: the editor window's open tabs, kept in IndexedDB and in local
// storage, written after edits and restored at the next start.
import { hasBridge, invoke } from '../shell/bridge.js';
import { state, activeTab, callHook, SAMPLE_VER } from '../shell/state.js';
import { toast, dirOf, tr as t } from '../shell/helpers.js';
import { adoptFileText, createTab, fileTypeOf, syncActiveTab } from '../editor/tabs.js';

export const SESSION_KEY = 'md-session';
export const DRAFT_KEY = 'md-draft';
export const IDB_NAME = 'nubo';
export const IDB_STORE = 'kv';
export const IDB_SESSION = 'session';
export { SAMPLE_VER } from '../shell/state.js';
const WRITE_DELAY_MS = 500;

/** This window's session state. */
export const session = {
  draftTimer: null,
  quotaWarned: false,
  windowCloseConfirmed: false,
  finalWritten: false,
  // Set once this window's tabs came from the stored session (or it had
  // none): before that, a write would replace a session nobody has read.
  ready: false,
  // The stored IndexedDB copy could not be read: it is not overwritten.
  idbBlocked: false,
};

function label() {
  return state.winLabel || 'main';
}

/** Whether this window keeps the session: only the editor window opened without a file. */
export function writesSession() {
  const l = label();
  return !state.isFileWindow && !state.isViewerWindow && !l.startsWith('mermaid-') && !l.startsWith('ai-panel-');
}

// ---- IndexedDB ----

let dbPromise = null;

/** The session database connection, or null when the page has none. */
export function idbDb() {
  if (dbPromise) return dbPromise;
  const factory = globalThis.indexedDB;
  if (!factory) return Promise.resolve(null);
  const p = new Promise((resolve) => {
    try {
      const req = factory.open(IDB_NAME, 1);
      req.onupgradeneeded = () => {
        try {
          req.result.createObjectStore(IDB_STORE);
        } catch {
          /* the store is there already */
        }
      };
      req.onsuccess = () => {
        const db = req.result;
        db.onversionchange = () => {
          db.close();
          dbPromise = null;
        };
        resolve(db);
      };
      req.onerror = () => resolve(null);
      req.onblocked = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
  dbPromise = p.then((db) => {
    if (!db) dbPromise = null;
    return db;
  });
  return dbPromise;
}

/** Forgets the cached connection (closing it). */
export async function idbClose() {
  const p = dbPromise;
  dbPromise = null;
  const db = p ? await p : null;
  db?.close();
}

/** Puts a value under a key; resolves true when the transaction completed. */
export async function idbSet(key, val) {
  const db = await idbDb();
  if (!db) return false;
  return new Promise((resolve) => {
    try {
      const tx = db.transaction(IDB_STORE, 'readwrite');
      tx.oncomplete = () => resolve(true);
      tx.onerror = () => resolve(false);
      tx.onabort = () => resolve(false);
      tx.objectStore(IDB_STORE).put(val, key);
    } catch {
      resolve(false);
    }
  });
}

// {ok, value}: ok false when the store answered with an error.
async function idbRead(key) {
  const db = await idbDb();
  if (!db) return { ok: true, value: null };
  return new Promise((resolve) => {
    try {
      const tx = db.transaction(IDB_STORE, 'readonly');
      const req = tx.objectStore(IDB_STORE).get(key);
      req.onsuccess = () => resolve({ ok: true, value: req.result ?? null });
      req.onerror = () => resolve({ ok: false, value: null });
      tx.onabort = () => resolve({ ok: false, value: null });
    } catch {
      resolve({ ok: false, value: null });
    }
  });
}

/** The value under a key, or null. */
export async function idbGet(key) {
  return (await idbRead(key)).value;
}

// ---- writing ----

/** The session record of this window's tabs. */
export function sessionRecord(ts = Date.now()) {
  return {
    ts,
    tabs: state.tabs.map((tab) => {
      const rec = {
        id: tab.id,
        name: tab.name,
        path: tab.path || '',
        dir: tab.dir || '',
        content: tab.content ?? '',
        type: tab.type || 'md',
        dirty: !!tab.dirty,
        scrollTop: tab.scrollTop || 0,
        selStart: tab.selStart || 0,
        selEnd: tab.selEnd || 0,
        bibText: tab.bibText || '',
        sample: tab.sample ? { kind: tab.sample.kind, ver: tab.sample.ver } : null,
        imgDir: tab.imgDir ?? null,
        imgSub: tab.imgSub ?? null,
      };
      // The baseline goes with the text, so that a file changed while the
      // program was closed is not overwritten by the stored text.
      if (tab.mtime != null) rec.mtime = tab.mtime;
      if (tab.lineSep && tab.lineSep !== '\n') rec.lineSep = tab.lineSep;
      return rec;
    }),
    activeId: state.activeId ?? null,
  };
}

/** Writes the session at once (in the editor window only). */
export function writeDraftNow() {
  if (!session.ready || !writesSession()) return false;
  // The window is going away and its last state has been written: while it
  // is torn down the editor reads as scrolled to the top, which must not
  // replace the stored positions.
  if (session.finalWritten) return true;
  clearTimeout(session.draftTimer);
  session.draftTimer = null;
  if (activeTab()) syncActiveTab();
  const text = JSON.stringify(sessionRecord());
  if (!session.idbBlocked) idbSet(IDB_SESSION, text);
  try {
    localStorage.setItem(SESSION_KEY, text);
    session.quotaWarned = false;
  } catch {
    if (!session.quotaWarned) {
      session.quotaWarned = true;
      toast(t('quotaWarn'));
    }
  }
  return true;
}

/** Schedules a session write 500 ms after the last call. */
export function saveDraft() {
  if (state.isFileWindow) return;
  clearTimeout(session.draftTimer);
  session.draftTimer = setTimeout(writeDraftNow, WRITE_DELAY_MS);
}

/** Writes the session whenever the page is hidden or goes away. */
export function installSessionFlush() {
  window.addEventListener('pagehide', () => writeDraftNow());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') writeDraftNow();
  });
}

// ---- reading ----

function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** A stored copy: {present, readable, record, ts}. */
export function parseCopy(text) {
  if (typeof text !== 'string' || text === '') return { present: false, readable: false, record: null, ts: 0 };
  let record = null;
  try {
    record = JSON.parse(text);
  } catch {
    record = null;
  }
  const readable = isRecord(record) && Array.isArray(record.tabs);
  const ts = readable && Number.isFinite(record.ts) ? record.ts : 0;
  return { present: true, readable, record: readable ? record : null, ts };
}

/**
 * Which stored copy to restore: a readable one before one that cannot be
 * read, then the newer; IndexedDB wins a tie. Null when neither is present.
 */
export function chooseCopy(idbText, lsText) {
  const idb = { from: 'idb', text: idbText, ...parseCopy(idbText) };
  const ls = { from: 'ls', text: lsText, ...parseCopy(lsText) };
  const present = [idb, ls].filter((c) => c.present);
  if (!present.length) return null;
  present.sort((a, b) => (b.readable - a.readable) || (b.ts - a.ts) || (a.from === 'idb' ? -1 : 1));
  return { chosen: present[0], unreadable: present.filter((c) => !c.readable) };
}

function str(v, fallback = '') {
  return typeof v === 'string' ? v : fallback;
}

function count(v) {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

function sampleDoc(kind) {
  try {
    return String(callHook('getSampleDoc', kind) ?? '');
  } catch {
    return '';
  }
}

function tabFromRecord(r, id) {
  const sample = isRecord(r.sample) && r.sample.kind
    ? { kind: String(r.sample.kind), ver: Number.isFinite(r.sample.ver) ? r.sample.ver : 0 }
    : null;
  const path = str(r.path);
  const dirty = r.dirty === true;
  let content = str(r.content);
  if (sample && !path && !dirty && sample.ver < SAMPLE_VER) {
    const tpl = sampleDoc(sample.kind);
    if (tpl) {
      content = tpl;
      sample.ver = SAMPLE_VER;
    }
  }
  const name = str(r.name) || t('untitled');
  const tab = {
    id,
    name,
    path,
    dir: str(r.dir),
    content,
    type: r.type === 'md' || r.type === 'html' ? r.type : fileTypeOf(name),
    dirty,
    scrollTop: count(r.scrollTop),
    selStart: Math.floor(count(r.selStart)),
    selEnd: Math.floor(count(r.selEnd)),
    bibText: str(r.bibText),
    sample,
    imgDir: typeof r.imgDir === 'string' ? r.imgDir : null,
    imgSub: typeof r.imgSub === 'string' ? r.imgSub : null,
  };
  if (Number.isFinite(r.mtime)) tab.mtime = r.mtime;
  if (r.lineSep === '\r\n' || r.lineSep === '\r') tab.lineSep = r.lineSep;
  return tab;
}

/**
 * Tabs from a stored tab list. Ids that are missing, not positive whole
 * numbers or repeated get fresh ones; the active id falls back to the first tab.
 */
export function tabsFromSession(list, storedActive) {
  const items = (Array.isArray(list) ? list : []).filter(isRecord);
  const used = new Set();
  const kept = items.map((r) => {
    if (Number.isSafeInteger(r.id) && r.id > 0 && !used.has(r.id)) {
      used.add(r.id);
      return r.id;
    }
    return null;
  });
  let next = Math.max(0, ...used) + 1;
  const tabs = items.map((r, i) => tabFromRecord(r, kept[i] ?? next++));
  const activeId = tabs.some((tab) => tab.id === storedActive) ? storedActive : (tabs[0]?.id ?? null);
  return { tabs, activeId, nextId: next };
}

// Brings a restored tab with a file in line with the disk: registered for
// this window; a clean tab whose file changed meanwhile is read again; a
// dirty one keeps its stored baseline, so that saving asks first.
async function reconcileWithDisk(tab) {
  invoke('register_file', { path: tab.path }).catch(() => {});
  let disk = null;
  try {
    const m = await invoke('file_mtime', { path: tab.path });
    disk = typeof m === 'number' && Number.isFinite(m) ? m : null;
  } catch {
    disk = null;
  }
  if (disk == null) return;
  if (tab.mtime == null) {
    tab.mtime = disk;
    return;
  }
  if (disk === tab.mtime || tab.dirty) return;
  try {
    const text = await invoke('read_file_at', { path: tab.path });
    if (typeof text === 'string' && !text.includes('\u0000')) {
      adoptFileText(tab, text);
      tab.mtime = disk;
    }
  } catch {
    /* the stored text stays, with its baseline */
  }
}

// Keeps a stored copy that could not be read, before the first write
// replaces it.
function keepUnreadable(copies) {
  for (const c of copies) {
    const key = 'session-unreadable-' + c.from;
    idbSet(key, c.text).then((ok) => {
      if (ok) return;
      try {
        localStorage.setItem('md-' + key, c.text);
      } catch {
        /* nowhere left to keep it */
      }
    });
  }
}

function readLocal(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Restores the stored session into this window's tabs; without one, the
 * legacy draft or the welcome document. Resolves what was restored:
 * "session", "empty", "draft" or "welcome".
 */
export async function restoreSession() {
  const idb = await idbRead(IDB_SESSION);
  if (!idb.ok) session.idbBlocked = true;
  const idbText = typeof idb.value === 'string' && idb.value !== '' ? idb.value : null;
  const pick = chooseCopy(idbText, readLocal(SESSION_KEY));
  let result = null;
  if (pick) {
    keepUnreadable(pick.unreadable);
    const { chosen } = pick;
    if (chosen.readable) {
      const { tabs, activeId, nextId } = tabsFromSession(chosen.record.tabs, chosen.record.activeId);
      if (!chosen.record.tabs.length) {
        state.tabs = [];
        state.activeId = null;
        result = 'empty';
      } else if (tabs.length) {
        if (hasBridge) await Promise.all(tabs.filter((tab) => tab.path).map(reconcileWithDisk));
        state.tabs = tabs;
        state.activeId = activeId;
        state.nextId = Math.max(state.nextId, nextId);
        result = 'session';
      }
    }
    if (!result) {
      if (chosen.readable) keepUnreadable([chosen]);
      toast(t('sessionLost'));
    }
  }
  if (!result) result = restoreDraftOrWelcome();
  session.ready = true;
  return result;
}

function restoreDraftOrWelcome() {
  const draft = readLocal(DRAFT_KEY);
  if (typeof draft === 'string' && draft.trim()) {
    const tab = createTab({ content: draft });
    state.activeId = tab.id;
    return 'draft';
  }
  const tab = createTab({
    name: 'Nubo-example.md',
    content: sampleDoc('nubo'),
    sample: { kind: 'nubo', ver: SAMPLE_VER },
    dir: state.appIconPath ? dirOf(state.appIconPath) : '',
  });
  state.activeId = tab.id;
  return 'welcome';
}

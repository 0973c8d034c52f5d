// AI settings: the presets and the mirror of the active one in local storage,
// the settings dialog, the connection test and the move of old clear-text
// keys into the desktop's secret store. Keys never stay in the page.
import { ai, nextJobId } from './state.js';
import { nextTestEnd } from './events.js';
import { $, toast } from '../shell/helpers.js';
import { invoke } from '../shell/bridge.js';
import { i18nTable, t } from '../i18n/i18n.js';

export const PRESETS_KEY = 'md-ai-presets';
export const ACTIVE_KEY = 'md-ai-active';
export const PROVIDER_KEY = 'md-ai-provider';
export const ENDPOINT_KEY = 'md-ai-endpoint';
export const MODEL_KEY = 'md-ai-model';
export const TEMP_KEY = 'md-ai-temp';
/** Written by earlier versions only: the active preset's key in clear. */
export const LEGACY_KEY = 'md-ai-key';

export const OPENAI_ENDPOINT = 'https://api.openai.com/v1';
export const OPENAI_DOMAIN = 'api.openai.com';
export const DEEPSEEK_ENDPOINT = 'https://api.deepseek.com';
export const DEEPSEEK_DOMAIN = 'api.deepseek.com';
export const DEFAULT_MODEL = 'gpt-4o-mini';
export const DEFAULT_TEMP = 0.7;
/** How long the Delete button waits for its confirming click, in ms. */
export const DELETE_CONFIRM_MS = 3000;
// How long a finished test call waits for its end event, in ms.
const TEST_END_WAIT_MS = 1000;

// ---- storage ----

function read(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch { /* storage full or unavailable: nothing to keep */ }
}
function remove(key) {
  try {
    localStorage.removeItem(key);
  } catch { /* nothing to remove */ }
}

/** A temperature from a form or storage: 0.7 when not a number, else clamped to 0…2. */
export function parseTemp(value) {
  let n = NaN;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string' && value.trim() !== '') n = Number(value.trim());
  if (!Number.isFinite(n)) return DEFAULT_TEMP;
  return Math.min(2, Math.max(0, n));
}

/** The stored presets; none when the value does not parse or is not a list. */
export function loadPresets() {
  try {
    const list = JSON.parse(read(PRESETS_KEY) ?? '[]');
    if (!Array.isArray(list)) return [];
    return list.filter((p) => p && typeof p === 'object' && !Array.isArray(p) && typeof p.id === 'string');
  } catch {
    return [];
  }
}

export function savePresets(list) {
  write(PRESETS_KEY, JSON.stringify(list));
}

/** A new preset id: "p", the time in base 36 and four random base-36 characters. */
export function newPresetId() {
  let tail = '';
  for (let i = 0; i < 4; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return 'p' + Date.now().toString(36) + tail;
}

function str(v) {
  return typeof v === 'string' ? v : '';
}

/** Writes the mirror (the active preset's settings) from a preset or form values. */
export function writeMirror(p) {
  write(PROVIDER_KEY, str(p.provider) || 'openai');
  write(ENDPOINT_KEY, str(p.endpoint).trim());
  write(MODEL_KEY, str(p.model).trim());
  write(TEMP_KEY, String(parseTemp(p.temp)));
}

function activeId() {
  return read(ACTIVE_KEY);
}

function setActive(id) {
  if (id) write(ACTIVE_KEY, id);
  else remove(ACTIVE_KEY);
}

/** The configuration of a request: the mirror, the active preset's id and whether it has a key. */
export function cfg() {
  const presetId = activeId();
  const preset = presetId ? loadPresets().find((p) => p.id === presetId) : null;
  return {
    provider: read(PROVIDER_KEY) || 'openai',
    endpoint: read(ENDPOINT_KEY) ?? '',
    model: read(MODEL_KEY) ?? '',
    temp: parseTemp(read(TEMP_KEY)),
    presetId: presetId ?? null,
    hasKey: !!preset?.hasKey,
  };
}

/** Whether a request can be made: endpoint, model and an active preset with a key. */
export function hasCfg() {
  const c = cfg();
  if (!c.endpoint || !c.model || !c.presetId) return false;
  return loadPresets().some((p) => p.id === c.presetId && p.hasKey === true);
}

/** The assistant header's label: the active preset's name, else the model, else the endpoint. */
export function currentApiLabel() {
  const c = cfg();
  const preset = c.presetId ? loadPresets().find((p) => p.id === c.presetId) : null;
  return str(preset?.name) || c.model || c.endpoint || '';
}

// ---- default presets ----

function defaultNames() {
  const names = new Set();
  for (const table of Object.values(i18nTable())) {
    if (table && typeof table.aiPresetDefault === 'string') names.add(table.aiPresetDefault);
  }
  return names;
}

function hasClearKey(p) {
  return typeof p.key === 'string' && p.key.trim() !== '';
}

function openAiPreset(fromMirror) {
  const c = cfg();
  return {
    id: newPresetId(),
    name: 'OpenAI',
    provider: 'openai',
    endpoint: (fromMirror && c.endpoint) || OPENAI_ENDPOINT,
    model: (fromMirror && c.model) || DEFAULT_MODEL,
    temp: fromMirror ? c.temp : DEFAULT_TEMP,
    hasKey: false,
  };
}

function deepseekPreset() {
  return {
    id: newPresetId(),
    name: 'deepseek',
    provider: 'openai',
    endpoint: DEEPSEEK_ENDPOINT,
    model: 'deepseek-v4-flash',
    temp: DEFAULT_TEMP,
    hasKey: false,
  };
}

function endpointHas(p, domain) {
  return str(p.endpoint).toLowerCase().includes(domain);
}

/** Creates or completes the default presets; writes only when something changed. */
export function migrateIfNeeded() {
  const list = loadPresets();
  let changed = false;
  if (list.length === 0) {
    const first = openAiPreset(true);
    list.push(first, deepseekPreset());
    setActive(first.id);
    writeMirror(first);
    changed = true;
  } else if (list.length === 1 && defaultNames().has(list[0].name) && !list[0].hasKey && !hasClearKey(list[0])) {
    // An untouched default of an earlier version.
    const p = list[0];
    p.name = 'OpenAI';
    if (!p.provider) p.provider = 'openai';
    if (!str(p.endpoint)) p.endpoint = OPENAI_ENDPOINT;
    if (!str(p.model)) p.model = DEFAULT_MODEL;
    list.push(deepseekPreset());
    changed = true;
  } else {
    if (!list.some((p) => p.name === 'OpenAI' || endpointHas(p, OPENAI_DOMAIN))) {
      list.push(openAiPreset(false));
      changed = true;
    }
    if (!list.some((p) => p.name === 'deepseek' || endpointHas(p, DEEPSEEK_DOMAIN))) {
      list.push(deepseekPreset());
      changed = true;
    }
  }
  if (changed) savePresets(list);
  return list;
}

// ---- the key move ----

async function storeKey(preset, key) {
  try {
    await invoke('set_ai_key', { presetId: preset.id, key, endpoint: str(preset.endpoint).trim() });
    return true;
  } catch {
    return false;
  }
}

/**
 * Moves keys that earlier versions kept in clear into the secret store: the
 * presets' key fields and "md-ai-key". What fails to move stays for the next
 * start; repeating the move is harmless.
 */
export async function moveKeys() {
  const legacy = str(read(LEGACY_KEY));
  if (legacy.trim() && loadPresets().length === 0) migrateIfNeeded();
  let list = loadPresets();
  for (const p of list) {
    if (!hasClearKey(p)) continue;
    if (await storeKey(p, p.key)) {
      // Re-read: another window may have written meanwhile.
      list = loadPresets();
      const q = list.find((x) => x.id === p.id);
      if (q) {
        delete q.key;
        q.hasKey = true;
        savePresets(list);
      }
    }
  }
  if (legacy.trim()) {
    list = loadPresets();
    let target = list.find((p) => p.id === activeId());
    if (!target) {
      // No active preset: the key belongs to the settings of the mirror.
      const endpoint = read(ENDPOINT_KEY) ?? '';
      target = list.find((p) => str(p.endpoint).trim() === endpoint.trim() && endpoint.trim() !== '');
      if (!target) {
        target = openAiPreset(true);
        list.push(target);
        savePresets(list);
      }
      setActive(target.id);
      writeMirror(target);
    }
    if (!target.hasKey && await storeKey(target, legacy)) {
      list = loadPresets();
      const q = list.find((x) => x.id === target.id);
      if (q) {
        q.hasKey = true;
        savePresets(list);
        target = q;
      }
    }
    if (target.hasKey) remove(LEGACY_KEY);
  }
  list = loadPresets();
  let changed = false;
  for (const p of list) {
    if (typeof p.hasKey !== 'boolean' && !hasClearKey(p)) {
      p.hasKey = false;
      changed = true;
    }
  }
  if (changed) savePresets(list);
}

// ---- the dialog ----

// The preset being edited (an id), or null for a new one.
let editingId = null;
let deleteTimer = null;

function field(id) {
  return $(id);
}

function fillForm(p) {
  field('ai-set-name').value = str(p?.name);
  field('ai-set-provider').value = str(p?.provider) || 'openai';
  field('ai-set-endpoint').value = str(p?.endpoint);
  field('ai-set-model').value = str(p?.model);
  field('ai-set-temp').value = String(p && Number.isFinite(p.temp) ? p.temp : DEFAULT_TEMP);
  // Keys never come back from the native side.
  field('ai-set-key').value = '';
}

/** Draws the preset list; names are text, never markup. */
export function renderPresetList() {
  const box = $('ai-preset-list');
  if (!box) return;
  box.textContent = '';
  const active = activeId();
  for (const p of loadPresets()) {
    const item = document.createElement('div');
    item.className = 'ai-preset-item' + (p.id === active ? ' active' : '');
    // Isolated, so a Latin name keeps its order in a right-to-left list.
    const name = document.createElement('bdi');
    name.textContent = str(p.name) || t('aiPresetDefault');
    item.appendChild(name);
    item.title = str(p.name);
    item.dataset.id = p.id;
    box.appendChild(item);
  }
}

/** Selects a preset: it becomes active at once and fills the form. */
export function selectPreset(id) {
  const p = loadPresets().find((x) => x.id === id);
  if (!p) return;
  setActive(p.id);
  editingId = p.id;
  fillForm(p);
  writeMirror(p);
  renderPresetList();
}

/** Opens the settings dialog. */
export function openSettings() {
  const mask = $('ai-settings-mask');
  if (!mask) return;
  const list = migrateIfNeeded();
  resetDelete();
  if (list.length === 0) {
    fillForm(null);
    editingId = null;
    renderPresetList();
  } else {
    const active = activeId();
    selectPreset(list.some((p) => p.id === active) ? active : list[0].id);
  }
  mask.removeAttribute('hidden');
}

export function closeSettings() {
  resetDelete();
  $('ai-settings-mask')?.setAttribute('hidden', '');
}

function settingsShown() {
  const mask = $('ai-settings-mask');
  return !!mask && !mask.hasAttribute('hidden');
}

function newPreset() {
  fillForm(null);
  editingId = null;
  for (const el of document.querySelectorAll('#ai-preset-list .ai-preset-item.active')) el.classList.remove('active');
  field('ai-set-name').focus();
}

function readForm() {
  return {
    name: field('ai-set-name').value.trim() || t('aiPresetDefault'),
    provider: field('ai-set-provider').value || 'openai',
    endpoint: field('ai-set-endpoint').value.trim(),
    model: field('ai-set-model').value.trim(),
    temp: parseTemp(field('ai-set-temp').value),
    key: field('ai-set-key').value,
  };
}

/** Save: writes the form into the edited (or a new) preset, makes it active and stores a typed key. */
export async function saveSettings() {
  const form = readForm();
  const list = loadPresets();
  let p = editingId ? list.find((x) => x.id === editingId) : null;
  if (!p) {
    p = { id: newPresetId(), hasKey: false };
    list.push(p);
    editingId = p.id;
  }
  Object.assign(p, { name: form.name, provider: form.provider, endpoint: form.endpoint, model: form.model, temp: form.temp });
  savePresets(list);
  setActive(p.id);
  writeMirror(form);
  let failure = null;
  if (form.key !== '') {
    try {
      await invoke('set_ai_key', { presetId: p.id, key: form.key, endpoint: form.endpoint });
      const now = loadPresets();
      const q = now.find((x) => x.id === p.id);
      if (q) {
        q.hasKey = true;
        savePresets(now);
      }
    } catch (e) {
      failure = e;
    }
    field('ai-set-key').value = '';
  }
  renderPresetList();
  if (failure) {
    toast(t('aiErrPrefix') + errText(failure));
    return false;
  }
  closeSettings();
  toast(t('saved'));
  return true;
}

function errText(e) {
  return String(e && typeof e === 'object' && 'message' in e ? e.message : e);
}

function resetDelete() {
  clearTimeout(deleteTimer);
  deleteTimer = null;
  const btn = $('ai-preset-delete');
  if (!btn) return;
  btn.classList.remove('confirming');
  btn.textContent = t('aiPresetDelete');
}

/** Delete, in two clicks within 3 s. */
export function onDeleteClick() {
  const btn = $('ai-preset-delete');
  if (!btn) return;
  if (!btn.classList.contains('confirming')) {
    btn.classList.add('confirming');
    btn.textContent = t('aiPresetConfirmDelete');
    clearTimeout(deleteTimer);
    deleteTimer = setTimeout(resetDelete, DELETE_CONFIRM_MS);
    return;
  }
  resetDelete();
  deletePreset();
}

function deletePreset() {
  const id = editingId ?? activeId();
  const list = loadPresets();
  const at = list.findIndex((p) => p.id === id);
  if (!id || at < 0) return;
  const [gone] = list.splice(at, 1);
  savePresets(list);
  invoke('set_ai_key', { presetId: gone.id, key: '', endpoint: str(gone.endpoint) }).catch(() => {});
  if (list.length === 0) {
    setActive(null);
    editingId = null;
    fillForm(null);
    renderPresetList();
    return;
  }
  selectPreset(list[Math.min(at, list.length - 1)].id);
}

// ---- the connection test ----

/** Tests the form's settings with a tiny request; shows exactly one outcome. */
export async function testConnection() {
  const endpoint = field('ai-set-endpoint').value.trim();
  const model = field('ai-set-model').value.trim();
  const provider = field('ai-set-provider').value || 'openai';
  const typed = field('ai-set-key').value;
  const edited = editingId ? loadPresets().find((p) => p.id === editingId) : null;
  const useStored = !typed.trim() && !!edited?.hasKey;
  if (!endpoint || !model || (!typed.trim() && !useStored)) {
    toast(t('aiTestFillFirst'));
    return;
  }
  const btn = $('ai-test-btn');
  btn.disabled = true;
  btn.textContent = t('aiTesting');
  ai.testing = true;
  ai.testFailed = false;
  ai.acc = '';
  ai.job = nextJobId('ai-test-');
  const ended = nextTestEnd();
  const args = {
    jobId: ai.job, provider, endpoint, model, temperature: 0,
    selected: 'hello', instruction: 'Reply with exactly: ok',
    contextBefore: '', contextAfter: '', history: [],
  };
  if (typed.trim()) args.apiKey = typed;
  else args.presetId = edited.id;
  try {
    await invoke('ai_rewrite', args);
    // The end event and the reply travel apart: give the event a moment.
    await Promise.race([ended, new Promise((r) => setTimeout(r, TEST_END_WAIT_MS))]);
    if (!ai.testFailed) toast(ai.acc.trim() ? t('aiTestOk') : t('aiTestEmpty'));
  } catch (e) {
    toast(t('aiTestFail') + errText(e));
  } finally {
    ai.testing = false;
    ai.testFailed = false;
    ai.job = null;
    ai.acc = '';
    btn.disabled = false;
    btn.textContent = t('aiTest');
  }
}

/** Binds the dialog's controls. */
export function initSettingsDialog() {
  const mask = $('ai-settings-mask');
  if (!mask) return;
  $('ai-preset-list')?.addEventListener('click', (e) => {
    const item = e.target.closest?.('.ai-preset-item');
    if (item?.dataset.id) selectPreset(item.dataset.id);
  });
  $('ai-preset-new')?.addEventListener('click', newPreset);
  $('ai-settings-save')?.addEventListener('click', () => { saveSettings(); });
  $('ai-settings-cancel')?.addEventListener('click', closeSettings);
  $('ai-preset-delete')?.addEventListener('click', onDeleteClick);
  $('ai-test-btn')?.addEventListener('click', () => { testConnection(); });
  mask.addEventListener('mousedown', (e) => {
    if (e.target === mask) closeSettings();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && settingsShown()) {
      e.preventDefault();
      closeSettings();
    }
  });
}

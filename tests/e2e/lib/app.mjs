// Drives the real executable (build/nubo --automation) through
// WebKitWebDriver. Each app gets its own home, data and cache folders and a
// private D-Bus session bus, so tests can run side by side on one display.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const BINARY = process.env.NUBO_BINARY || path.join(ROOT, 'build', 'nubo');
const DRIVER = process.env.NUBO_WEBDRIVER || '/usr/bin/WebKitWebDriver';

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A private session bus; returns {address, stop}. */
export async function startBus() {
  const conf = path.join(path.dirname(fileURLToPath(import.meta.url)), 'session-bus.conf');
  const p = spawn('dbus-daemon', [`--config-file=${conf}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let buf = '';
    p.stdout.on('data', (d) => {
      buf += d;
      const nl = buf.indexOf('\n');
      if (nl >= 0) resolve(buf.slice(0, nl).trim());
    });
    p.on('exit', (c) => reject(new Error('dbus-daemon exited ' + c)));
  });
  return { address, stop: () => p.kill() };
}

/**
 * A private X display, so that windows of tests running side by side never
 * take each other's keyboard focus; returns {display, stop}.
 */
export async function startDisplay() {
  const p = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const num = await new Promise((resolve, reject) => {
    let buf = '';
    p.stdio[3].on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) resolve(buf.trim());
    });
    p.on('exit', (c) => reject(new Error('Xvfb exited ' + c)));
  });
  return { display: ':' + num, stop: () => p.kill() };
}

/**
 * A window manager (openbox) on `display`, for what only a manager does:
 * keeping windows above others, moving the focus. Resolves once it runs.
 */
export async function startWindowManager(display) {
  const env = { ...process.env, DISPLAY: display };
  const end = Date.now() + 30000;
  // An openbox that ends at once (seen on a loaded machine, without a word)
  // is started again until the time is up.
  for (let attempt = 1; ; attempt++) {
    const p = spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => { err += d; });
    for (;;) {
      const r = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8' });
      if (/window id/.test(r.stdout || '') && p.exitCode === null) return { stop: () => p.kill() };
      if (p.exitCode !== null || Date.now() > end) break;
      await sleep(100);
    }
    if (Date.now() > end || attempt === 5) {
      p.kill();
      throw new Error(`openbox did not start (${p.exitCode}): ${err}`);
    }
    await sleep(500);
  }
}

/** Fresh HOME with XDG folders; returns its path. */
export function makeHome(prefix = 'nubo-e2e-') {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const d of ['.cache', '.local/share', '.config', 'docs']) fs.mkdirSync(path.join(home, d), { recursive: true });
  return home;
}

export function appEnv(home, busAddress, display, extra = {}) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    ...extra,
  };
}

async function request(base, method, url, body) {
  const res = await fetch(base + url, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok || (json.value && json.value.error)) {
    const v = json.value || {};
    const err = new Error(`WebDriver ${method} ${url}: ${v.error || res.status} ${v.message || ''}`);
    err.webdriver = v;
    throw err;
  }
  return json.value;
}

/**
 * Starts the app. Options: args (file arguments), cwd, home (reused to test
 * restarts), bus ({address} to share a bus between launches), env, wm (a
 * window manager on its display).
 */
export async function startApp(opts = {}) {
  // A start that fails half-way stops what it had started: a display or a
  // driver left running would keep the test file from ever ending.
  const undo = [];
  try {
    return await launchApp(opts, undo);
  } catch (e) {
    await stopAll(undo);
    throw e;
  }
}

/** Runs the stops of what a start started, the last started first. */
async function stopAll(undo) {
  for (const stop of [...undo].reverse()) {
    try { await stop(); } catch { /* already gone */ }
  }
}

async function launchApp({ args = [], cwd, home, bus, env = {}, binary = BINARY, wm = false }, undo) {
  home = home || makeHome();
  const ownBus = !bus;
  bus = bus || (await startBus());
  if (ownBus) undo.push(() => bus.stop());
  const x = await startDisplay();
  undo.push(() => x.stop());
  const manager = wm ? await startWindowManager(x.display) : null;
  if (manager) undo.push(() => manager.stop());
  // X clients the test starts itself (xdotool, import) reach this app's display.
  process.env.DISPLAY = x.display;
  const port = await freePort();
  const driverEnv = appEnv(home, bus.address, x.display, env);
  const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    env: driverEnv,
    cwd: cwd || home,
    stdio: ['ignore', 'ignore', process.env.NUBO_E2E_VERBOSE ? 'inherit' : 'ignore'],
  });
  undo.push(() => {
    driver.kill();
    return new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)));
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      await request(base, 'GET', '/status');
      break;
    } catch (e) {
      if (i > 100) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
  }
  const caps = {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
      },
    },
  };
  const s = await request(base, 'POST', '/session', caps);
  const sid = s.sessionId;
  const wd = (method, url, body) => request(base, method, `/session/${sid}${url}`, body);
  undo.push(() => wd('DELETE', ''));

  const app = {
    home,
    bus,
    binary,
    display: x.display,
    env: driverEnv,
    wd,
    /** Runs a function body in the page of the current window. */
    exec: (script, ...a) => wd('POST', '/execute/sync', { script, args: a }),
    /** Runs an async function body; resolve with `return await ...`. */
    run: (body, ...a) =>
      wd('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
            .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
        args: a,
      }).then((r) => {
        if (!r.ok) throw new Error(r.e);
        return r.v;
      }),
    /** Calls a bridge command from the current window's page. */
    invoke: (cmd, args = {}) => app.run('return await window.__NUBO__.invoke(args[0], args[1]);', cmd, args),
    /** Waits until `body` (a function body) returns a truthy value. */
    async waitFor(body, { timeout = 15000, what = body, args: a = [] } = {}) {
      const end = Date.now() + timeout;
      let last;
      for (;;) {
        try {
          last = await app.exec(body, ...a);
          if (last) return last;
        } catch (e) {
          last = e;
        }
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${last}`);
        await sleep(100);
      }
    },
    handles: () => wd('GET', '/window/handles'),
    switchTo: (handle) => wd('POST', '/window', { handle }),
    /** Switches to the window whose page has this label. */
    async switchToLabel(label, timeout = 15000) {
      const end = Date.now() + timeout;
      for (;;) {
        for (const h of await app.handles()) {
          await app.switchTo(h);
          const l = await app.exec('return window.__NUBO__ && window.__NUBO__.label;').catch(() => null);
          if (l === label) return h;
        }
        if (Date.now() > end) throw new Error('no window labelled ' + label);
        await sleep(150);
      }
    },
    /** Labels of every window. */
    async labels() {
      const out = [];
      for (const h of await app.handles()) {
        await app.switchTo(h);
        out.push(await app.exec('return window.__NUBO__ && window.__NUBO__.label;').catch(() => null));
      }
      return out.sort();
    },
    /** Types text/keys into the focused element (WebDriver key codes allowed). */
    async keys(text) {
      const actions = [];
      for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
      await wd('POST', '/actions', { actions: [{ type: 'key', id: 'kbd', actions }] });
    },
    /** A chord such as ['\uE009', 's'] (Ctrl+S). */
    async chord(keys) {
      const down = keys.map((k) => ({ type: 'keyDown', value: k }));
      const up = [...keys].reverse().map((k) => ({ type: 'keyUp', value: k }));
      await wd('POST', '/actions', { actions: [{ type: 'key', id: 'kbd', actions: [...down, ...up] }] });
      await wd('DELETE', '/actions');
    },
    /**
     * Gives this program's windows the input focus back. The apps of other
     * test files share the display and take the focus as their windows open;
     * the editor reads selection changes only while its document has it.
     */
    async focusWindow() {
      for (const id of windowIds(home, binary)) {
        try { execFileSync('xdotool', ['windowfocus', id], { stdio: 'ignore' }); } catch { /* not mapped */ }
      }
      await app.waitFor('return document.hasFocus();', { what: 'the window focus', timeout: 5000 });
    },
    /** PNG screenshot of the current window as a Buffer. */
    screenshot: async () => Buffer.from(await wd('GET', '/screenshot'), 'base64'),
    stop: () => stopAll(undo),
  };
  // Keys sent before the start-up has filled the tabs would be overwritten
  // by the restored document.
  await app.waitFor(`return !!window.__NUBO__ && document.readyState === "complete"
    && (document.documentElement.dataset.started === '1' || !!document.getElementById('startup-fatal'));`,
  { what: 'the page started', timeout: 30000 });
  // Without a window manager nothing gives the new window the keyboard focus.
  await app.focusWindow().catch(() => {});
  return app;
}

/** Process id of the program (`binary`) started with this HOME, or null. */
export function appPid(home, binary = BINARY) {
  const exe = fs.realpathSync(binary);
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== exe) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return Number(pid);
    } catch { /* gone or not ours */ }
  }
  return null;
}

/** X window ids of the program (`binary`) running with this HOME. */
export function windowIds(home, binary = BINARY) {
  const pid = appPid(home, binary);
  if (!pid) return [];
  try {
    return execFileSync('xdotool', ['search', '--pid', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];  // no window
  }
}

/** Waits until the program started with this HOME has ended. */
export async function waitGone(home) {
  for (let i = 0; i < 100 && appPid(home); i++) await sleep(100);
  if (appPid(home)) throw new Error('the program did not end');
}

/** Closes the window as the user does; unsaved tabs are answered "don't save". */
export async function closeWindow(app) {
  await app.exec('window.__NUBO__.close();');
  for (let i = 0; i < 50 && appPid(app.home); i++) {
    await app.exec('const b = document.getElementById("confirm-discard"); if (!document.getElementById("confirm-mask").hidden) b.click();').catch(() => {});
    await sleep(200);
  }
  await waitGone(app.home);
  await app.stop();
}

/** The native titles of the program's mapped windows (what the taskbar shows). */
export function windowTitles(home) {
  const pid = appPid(home);
  if (!pid) return [];
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch { /* no window */ }
  return ids.map((id) => {
    try {
      return execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim();
    } catch {
      return null;  // gone
    }
  }).filter((t) => t !== null);
}

/** Runs a second launch of the program (hand-over) and returns its exit status. */
export function secondLaunch(app, args, { cwd } = {}) {
  const r = spawnSync(BINARY, args, { env: app.env, cwd: cwd || app.home, timeout: 20000 });
  return { status: r.status, stderr: String(r.stderr || '') };
}

/** The standard WebDriver key codes used by tests. */
export const KEY = { CTRL: '\uE009', SHIFT: '\uE008', ALT: '\uE00A', ENTER: '\uE007', BACKSPACE: '\uE003', ESC: '\uE00C', LEFT: '\uE012', RIGHT: '\uE014', DELETE: '\uE017', END: '\uE010', UP: '\uE013' };

// The real program with its accessibility bridge on, on the test's private
// bus, so that its native menus can be read and clicked (lib/menu.py).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { ROOT, startApp, startBus } from './app.mjs';

const run = promisify(execFile);
const MENU_PY = path.join(ROOT, 'tests', 'e2e', 'lib', 'menu.py');
const LAUNCHER = '/usr/libexec/at-spi-bus-launcher';

/** Starts the app (startApp's options) with the accessibility bus; stop() ends both. */
export async function startMenuApp(opts = {}) {
  const bus = await startBus();
  // The accessibility bus's socket lives in the runtime folder (else in
  // ~/.cache): one of its own per launcher, or test files running side by
  // side take over and remove each other's bus. No display: the launcher
  // would publish its address on another test's screen.
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'nubo-a11y-'));
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, XDG_RUNTIME_DIR: runtime };
  delete env.DISPLAY;
  const launcher = spawn(LAUNCHER, ['--launch-immediately'], { env, stdio: 'ignore' });
  let app;
  try {
    await waitForA11yBus(bus.address);
    app = await startApp({ ...opts, bus, env: { ...opts.env, NO_AT_BRIDGE: '0', GTK_A11Y: 'atspi' } });
  } catch (e) {
    launcher.kill();
    bus.stop();
    throw e;
  }
  const stop = app.stop;
  app.stop = async () => {
    await stop();
    launcher.kill();
    bus.stop();
  };
  return app;
}

// The program's bridge and menu.py find the accessibility bus through the
// launcher's name on the session bus: wait until the launcher holds it.
async function waitForA11yBus(address) {
  for (let i = 0; i < 150; i++) {
    const owned = await run('dbus-send', [`--bus=${address}`, '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.a11y.Bus'])
      .then(({ stdout }) => stdout.includes('boolean true'), () => false);
    if (owned) return;
    await sleep(100);
  }
  throw new Error('the accessibility bus launcher did not start');
}

async function menuPy(app, args) {
  for (let attempt = 1; ; attempt++) {
    try {
      const { stdout } = await run('/usr/bin/python3', [MENU_PY, ...args], { env: app.env, timeout: 30000 });
      return JSON.parse(stdout);
    } catch (e) {
      // A refused connection to the accessibility bus clicked nothing: ask again.
      // Under load the bus can refuse for some seconds after a menu rebuild.
      if (attempt === 15 || !/accessibility bus/i.test(String(e.message))) throw e;
      await sleep(1500);
    }
  }
}

/** {window title: [[submenu, [item texts]], ...]} of every window with a menu bar. */
export function menuLabels(app) {
  return menuPy(app, ['labels']);
}

/** Clicks `item` of `submenu` in the window whose native title contains `title`. */
export function clickMenu(app, title, submenu, item) {
  return menuPy(app, ['click', title, submenu, item]);
}

/** [[role, name], ...] of the program's top-level windows, dialogs included. */
export function topLevels(app) {
  return menuPy(app, ['windows']);
}

/** Waits until `check(labels)` holds; returns the labels. */
export async function waitForMenus(app, check, what = 'the menus') {
  let last;
  for (let i = 0; i < 60; i++) {
    last = await menuLabels(app).catch(() => null);
    if (last && check(last)) return last;
    await sleep(250);
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
}

// The real program with its accessibility bridge on, on the test's private
// bus, so that its native menus can be read and clicked (lib/menu.py).
import { execFile, spawn } from 'node:child_process';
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
  const launcher = spawn(LAUNCHER, ['--launch-immediately'], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, stdio: 'ignore',
  });
  await sleep(500);
  let app;
  try {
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

async function menuPy(app, args) {
  const { stdout } = await run('/usr/bin/python3', [MENU_PY, ...args], { env: app.env, timeout: 30000 });
  return JSON.parse(stdout);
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

// What the AI tests of the real executable need besides the app: a keyring
// daemon on the app's private bus, and a scripted AI endpoint on 127.0.0.1.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

/**
 * Starts gnome-keyring-daemon with an unlocked login keyring on `bus`, its
 * files under `home`. It ends when the bus goes away.
 */
export async function startKeyring(home, bus) {
  const runtime = path.join(home, '.keyring-run');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
  };
  const p = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  p.stdin.end('pw');
  const code = await new Promise((r) => p.on('exit', r));
  if (code !== 0) throw new Error('gnome-keyring-daemon exited ' + code);
}

/** A chat-completions stream line. */
export function chatLine(text) {
  return `data: ${JSON.stringify({ choices: [{ delta: { content: text } }] })}\n\n`;
}

/**
 * A scripted chat-completions endpoint. `reply(req, body, res)` writes the
 * answer (default: the pieces of `pieces`, then the end). Records every
 * request: {url, headers, body, closed}.
 */
export async function startAiServer({ pieces = ['ok'], reply } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      const rec = { url: req.url, headers: req.headers, body: JSON.parse(body || 'null'), closed: false };
      requests.push(rec);
      res.on('close', () => { rec.closed = true; });
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      if (reply) return reply(rec, res);
      for (const p of pieces) res.write(chatLine(p));
      res.end('data: [DONE]\n\n');
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/v1`,
    requests,
    stop: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

/** Every file under `dir` whose bytes contain `needle`. */
export function filesContaining(dir, needle) {
  const out = [];
  const want = Buffer.from(needle);
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) {
        try {
          if (fs.readFileSync(p).includes(want)) out.push(p);
        } catch { /* gone meanwhile */ }
      }
    }
  };
  walk(dir);
  return out;
}

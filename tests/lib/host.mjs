// Test harness for the native host: each host runs from its own temp folder,
// because the folder holding the executable is its data directory.
import { spawn } from 'node:child_process';
import { copyFileSync, chmodSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PORT = 27140;
export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BIN = process.env.CORVALIN_BIN
  ? resolve(process.env.CORVALIN_BIN)
  : join(REPO, 'build', 'native', 'corvalin');
export const IDENTITY = '{"app":"deskloom","version":"1.9.0"}\n';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every process and folder made here, so a failed test cannot leave a host
// holding the shared port for the next file.
const live = new Set();
const folders = new Set();

function reap() {
  for (const p of live) {
    try { p.kill('SIGKILL'); } catch { /* already gone */ }
  }
  if (!process.env.CORVALIN_KEEP_TMP) {
    for (const d of folders) rmSync(d, { recursive: true, force: true });
  }
}
process.on('exit', reap);
// 'exit' does not run when the runner is interrupted, so signals reap too.
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => { reap(); process.exit(128 + (sig === 'SIGHUP' ? 1 : sig === 'SIGINT' ? 2 : 15)); });
}

export function makeDir() {
  if (!existsSync(BIN)) throw new Error(`${BIN} is missing: build it first`);
  const dir = mkdtempSync(join(tmpdir(), 'corvalin-'));
  folders.add(dir);
  const bin = join(dir, 'corvalin');
  copyFileSync(BIN, bin);
  chmodSync(bin, 0o755);
  return { dir, bin };
}

export function launch(args = ['--no-window'], { dir, env } = {}) {
  const d = dir ?? makeDir().dir;
  const proc = spawn(join(d, 'corvalin'), args, {
    cwd: d, stdio: ['ignore', 'pipe', 'pipe'], env: env ? { ...process.env, ...env } : process.env,
  });
  live.add(proc);
  const run = { proc, dir: d, pid: proc.pid, stdout: '', stderr: '', code: undefined, signal: undefined };
  proc.stdout.setEncoding('utf8').on('data', (s) => { run.stdout += s; });
  proc.stderr.setEncoding('utf8').on('data', (s) => { run.stderr += s; });
  run.exited = new Promise((res) => {
    proc.on('error', (err) => { run.stderr += `spawn error: ${err.message}`; });
    proc.on('close', (code, signal) => {
      live.delete(proc);
      run.code = code;
      run.signal = signal;
      res({ code, signal });
    });
  });
  run.running = () => run.code === undefined && run.signal === undefined;
  run.describe = () =>
    `pid ${run.pid}, exit ${run.code ?? '-'}, signal ${run.signal ?? '-'}\nstdout: ${JSON.stringify(run.stdout)}\nstderr: ${JSON.stringify(run.stderr)}`;
  run.kill = async (signal = 'SIGKILL') => {
    if (run.running()) proc.kill(signal);
    await run.exited;
  };
  run.log = () => readLog(d);
  return run;
}

export async function waitExit(run, ms = 10000) {
  let timer;
  const timeout = new Promise((_, rej) => {
    timer = setTimeout(() => rej(new Error(`process still running after ${ms} ms\n${run.describe()}`)), ms);
  });
  try {
    return await Promise.race([run.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export async function runOnce(args, opts = {}) {
  const run = launch(args, opts);
  try {
    await waitExit(run, opts.timeout ?? 10000);
  } finally {
    await run.kill();
  }
  return run;
}

export function readLog(dir) {
  const file = join(dir, 'host.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

export function portTaken(port = PORT) {
  return new Promise((res) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => { s.destroy(); res(true); });
    s.once('error', () => res(false));
  });
}

// Refuses to start over another process on the port: its ping would pass for ours.
export async function startHost(args = ['--no-window'], { dir, env, timeout = 10000 } = {}) {
  if (await portTaken()) {
    throw new Error(`port ${PORT} is already in use before the host started`);
  }
  const run = launch(args, { dir, env });
  const deadline = Date.now() + timeout;
  for (;;) {
    if (!run.running()) {
      throw new Error(`host exited before answering /api/ping\n${run.describe()}`);
    }
    try {
      const r = await request({ path: '/api/ping', timeout: 1000 });
      if (r.status === 200 && r.body === IDENTITY) break;
    } catch { /* not listening yet */ }
    if (Date.now() > deadline) {
      await run.kill();
      throw new Error(`host did not answer /api/ping within ${timeout} ms\n${run.describe()}`);
    }
    await sleep(50);
  }
  run.stop = () => stopHost(run);
  return run;
}

// Asks the host to quit; kills it if it has not ended in time.
export async function stopHost(run, ms = 5000) {
  if (!run.running()) return run.exited;
  try {
    await request({ method: 'POST', path: '/api/quit', timeout: 2000 });
  } catch { /* the kill below covers it */ }
  try {
    return await waitExit(run, ms);
  } catch (err) {
    await run.kill();
    throw err;
  }
}

// For after() hooks: a failed test must not leave a host on the shared port.
export async function killAll() {
  await Promise.all([...live].map((p) => {
    p.kill('SIGKILL');
    return new Promise((r) => (p.exitCode !== null || p.signalCode !== null ? r() : p.once('close', r)));
  }));
}

// One HTTP request on its own connection. headers are sent as given; Host is
// added only when absent from headers and noHost is not set.
export function request({ method = 'GET', path = '/', headers = {}, body, noHost = false, timeout = 5000, port = PORT } = {}) {
  return new Promise((res, rej) => {
    const hasHost = Object.keys(headers).some((k) => k.toLowerCase() === 'host');
    const req = http.request({
      host: '127.0.0.1',
      port,
      method,
      path,
      agent: false,
      setHost: false,
      headers: hasHost || noHost ? headers : { Host: `127.0.0.1:${port}`, ...headers },
    });
    req.setTimeout(timeout, () => req.destroy(new Error(`no reply to ${method} ${path} within ${timeout} ms`)));
    req.on('error', rej);
    req.on('response', (resp) => {
      const chunks = [];
      resp.on('data', (c) => chunks.push(c));
      resp.on('error', rej);
      resp.on('end', () => {
        const raw = Buffer.concat(chunks);
        res({ status: resp.statusCode, headers: resp.headers, raw, body: raw.toString('utf8') });
      });
    });
    req.end(body);
  });
}

// Sends exact bytes and collects the reply until the server closes, a reply
// head has arrived (untilHead), or ms passes.
export function raw(bytes, { ms = 2000, untilHead = false, end = false, port = PORT } = {}) {
  return new Promise((res) => {
    const chunks = [];
    let done = false;
    const s = net.connect({ host: '127.0.0.1', port });
    const finish = (how, error) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      s.destroy();
      const data = Buffer.concat(chunks);
      res({ data, text: data.toString('latin1'), closed: how === 'closed', timedOut: how === 'timeout', error, status: statusOf(data) });
    };
    const timer = setTimeout(() => finish('timeout'), ms);
    s.on('connect', () => {
      s.write(bytes);
      if (end) s.end();
    });
    s.on('data', (c) => {
      chunks.push(c);
      if (untilHead && Buffer.concat(chunks).includes('\r\n\r\n')) finish('head');
    });
    s.on('end', () => finish('closed'));
    s.on('close', () => finish('closed'));
    // A reset after the reply still counts as a close; what arrived is kept.
    s.on('error', (err) => finish('closed', err.code));
  });
}

export function statusOf(data) {
  const m = /^HTTP\/1\.[01] (\d{3})/.exec(data.toString('latin1'));
  return m ? Number(m[1]) : undefined;
}

// Parses the complete responses in a buffer (Content-Length or chunked framing).
export function parseReplies(data) {
  const out = [];
  let rest = Buffer.from(data);
  while (rest.length) {
    const end = rest.indexOf('\r\n\r\n');
    if (end < 0) break;
    const lines = rest.subarray(0, end).toString('latin1').split('\r\n');
    const status = Number(lines[0].split(' ')[1]);
    const headers = {};
    for (const l of lines.slice(1)) {
      const i = l.indexOf(':');
      headers[l.slice(0, i).trim().toLowerCase()] = l.slice(i + 1).trim();
    }
    let at = end + 4;
    let body;
    if (/chunked/i.test(headers['transfer-encoding'] ?? '')) {
      const parts = [];
      for (;;) {
        const eol = rest.indexOf('\r\n', at);
        if (eol < 0) return out;
        const size = parseInt(rest.subarray(at, eol).toString('latin1'), 16);
        at = eol + 2;
        if (size === 0) { at += 2; break; }
        parts.push(rest.subarray(at, at + size));
        at += size + 2;
      }
      body = Buffer.concat(parts);
    } else {
      const len = Number(headers['content-length'] ?? 0);
      if (rest.length < at + len) break;
      body = rest.subarray(at, at + len);
      at += len;
    }
    out.push({ status, headers, body: body.toString('utf8') });
    rest = rest.subarray(at);
  }
  return out;
}

// Never throws, so assert.equal(await ping(), 'ok') shows what went wrong.
export async function ping() {
  try {
    const r = await request({ path: '/api/ping', timeout: 3000 });
    return r.status === 200 && r.body === IDENTITY ? 'ok' : `${r.status} ${JSON.stringify(r.body)}`;
  } catch (err) {
    return err.message;
  }
}

export async function waitPortFree(ms = 5000) {
  const deadline = Date.now() + ms;
  while (await portTaken()) {
    if (Date.now() > deadline) throw new Error(`port ${PORT} still taken after ${ms} ms`);
    await sleep(50);
  }
}

export const LOG_LINE = /^\d{2}:\d{2}:\d{2}\.\d{3} \S.*$/;

// A JSON route: GET without a body, POST with one (an object is sent as JSON);
// the reply with its body parsed as `json` when it is JSON.
export async function api(path, body, { timeout = 30000 } = {}) {
  const r = await request({
    method: body === undefined ? 'GET' : 'POST',
    path,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    timeout,
  });
  let json;
  try { json = JSON.parse(r.body); } catch { /* not JSON: raw body only */ }
  return { ...r, json };
}

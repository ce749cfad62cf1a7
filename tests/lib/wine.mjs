// Runs the real Windows build under Wine in a throw-away prefix and X display.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, copyFileSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, basename, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import net from 'node:net';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const EXE = process.env.CORVALIN_EXE
  ? resolve(process.env.CORVALIN_EXE)
  : join(REPO, 'build', 'windows', 'Corvalin.exe');
export const HOST = '127.0.0.1';

// A Linux path as Windows programs in the prefix see it, through drive Z:.
export const winPath = (p) => `Z:${p.replaceAll('/', '\\')}`;
export const PORT = 27140;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// For races only: a pending bound must not keep the test process alive.
const later = (ms, value) => new Promise((r) => setTimeout(r, ms, value).unref());

// Lines Wine itself prints; they say nothing about the program under test.
const WINE_NOISE = [
  /^it looks like wine32 is missing, you should install it\.$/,
  /^multiarch needs to be enabled first\. {2}as root, please$/,
  /^execute "dpkg --add-architecture i386 && apt-get update &&$/,
  /^apt-get install wine32:i386"$/,
  /^as root, please execute "apt-get install wine32:i386"$/,
  /^wine: failed to open L"C:\\\\windows\\\\syswow64\\\\[^"]*": c0000135$/,
  /^wine: configuration in L?".*" has been updated\.$/,
];

export function cleanStderr(text) {
  return text
    .split('\n')
    .filter((line) => !WINE_NOISE.some((re) => re.test(line.replace(/\r$/, ''))))
    .join('\n');
}

export function toolMissing() {
  for (const tool of ['wine', 'wineserver', 'Xvfb']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return tool;
  }
  return null;
}

function killGroup(child, signal = 'SIGKILL') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try { process.kill(-child.pid, signal); } catch { try { child.kill(signal); } catch { /* gone */ } }
}

// Settles on exit: a daemon the child started (wineserver) may hold its pipes open forever.
function collect(child) {
  const out = { stdout: [], stderr: [] };
  child.stdout?.on('data', (b) => out.stdout.push(b));
  child.stderr?.on('data', (b) => out.stderr.push(b));
  const closed = new Promise((res) => child.once('close', res));
  const exited = new Promise((res) => child.once('exit', (code, signal) => res({ code, signal })))
    .then(async (r) => {
      await Promise.race([closed, later(1000)]);
      child.stdout?.destroy();
      child.stderr?.destroy();
      return r;
    });
  return { out, exited };
}

// Runs a command to completion; never throws on a non-zero exit.
function runCommand(cmd, args, { env, cwd, timeoutMs = 60_000, stdio = 'pipe' } = {}) {
  return new Promise((res, rej) => {
    const started = Date.now();
    const child = spawn(cmd, args, { env, cwd, stdio: ['ignore', stdio, stdio], detached: true });
    child.on('error', rej);
    const { out, exited } = collect(child);
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; killGroup(child); }, timeoutMs);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      res({
        code, signal, timedOut, ms: Date.now() - started,
        stdoutBytes: Buffer.concat(out.stdout),
        stdout: Buffer.concat(out.stdout).toString('utf8'),
        stderr: Buffer.concat(out.stderr).toString('utf8'),
      });
    });
  });
}

// Taken only while the server named in its lock file lives; Xvfb clears stale locks itself.
function displayFree(n) {
  let pid;
  try { pid = Number(readFileSync(`/tmp/.X${n}-lock`, 'utf8').trim()); } catch { return true; }
  try { process.kill(pid, 0); return false; } catch (e) { return e.code === 'ESRCH'; }
}

// Ours once the lock names our pid and the socket accepts (a killed server leaves a dead socket file).
function xReady(n, pid) {
  try { if (Number(readFileSync(`/tmp/.X${n}-lock`, 'utf8').trim()) !== pid) return false; } catch { return false; }
  return new Promise((res) => {
    const s = net.connect(`/tmp/.X11-unix/X${n}`);
    s.once('connect', () => { s.destroy(); res(true); });
    s.once('error', () => res(false));
  });
}

async function startXvfb(first = 91, last = 140) {
  let log = '';
  for (let n = first; n <= last; n++) {
    if (!displayFree(n)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-nolisten', 'tcp', '-screen', '0', '1280x800x24', '-dpi', '96'],
      { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    log = '';
    proc.stderr.on('data', (b) => { log += b; });
    for (let i = 0; i < 100 && proc.exitCode === null && proc.signalCode === null; i++) {
      if (await xReady(n, proc.pid)) return { display: `:${n}`, proc };
      await sleep(100);
    }
    // Usually another server won the race for this number: try the next.
    killGroup(proc);
  }
  throw new Error(`no X display started in :${first}..:${last}; last Xvfb said: ${log}`);
}

function wineEnv(prefix, display) {
  const env = { ...process.env };
  // Wine's WinHTTP honours these; loopback calls between hosts must never go through one.
  for (const k of Object.keys(env)) if (/^(https?|ftp|all|no)_proxy$/i.test(k)) delete env[k];
  return {
    ...env,
    WINEPREFIX: prefix,
    WINEARCH: 'win64',
    WINEDEBUG: '-all',
    // No Mono/Gecko install prompts; no menu entries written into $HOME.
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
    DISPLAY: display,
    no_proxy: '127.0.0.1,localhost',
  };
}

export function request(method, path, { body, headers = {}, timeoutMs = 5000 } = {}) {
  return new Promise((res, rej) => {
    const req = http.request({ host: HOST, port: PORT, method, path, agent: false, headers, timeout: timeoutMs }, (r) => {
      const chunks = [];
      r.on('data', (c) => chunks.push(c));
      r.on('end', () => res({ status: r.statusCode, headers: r.headers, body: Buffer.concat(chunks).toString('utf8') }));
      r.on('error', rej);
    });
    req.on('timeout', () => req.destroy(new Error(`${method} ${path} timed out`)));
    req.on('error', rej);
    req.end(body);
  });
}

export function portListening() {
  return new Promise((res) => {
    const s = net.connect({ host: HOST, port: PORT });
    s.once('connect', () => { s.destroy(); res(true); });
    s.once('error', () => res(false));
  });
}

// What every Wine file needs before it starts: the tools, the programs it
// runs built, and the port free (a host left over from another tier would
// answer in place of ours).
export async function assertWineReady(programs = [EXE]) {
  const tool = toolMissing();
  assert.equal(tool, null, `${tool} not found: apt-get install wine wine64 xvfb`);
  for (const f of programs) assert.ok(existsSync(f), `${f} not built: cmake --preset windows && cmake --build --preset windows`);
  assert.equal(await portListening(), false, `port ${PORT} is already in use on 127.0.0.1`);
}

// Listening sockets on PORT as the kernel sees them (Wine's sockets are Linux sockets).
export function listeners() {
  const found = [];
  for (const [file, v6] of [['/proc/net/tcp', false], ['/proc/net/tcp6', true]]) {
    if (!existsSync(file)) continue;
    for (const line of readFileSync(file, 'utf8').split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 4 || f[3] !== '0A') continue;
      const [addr, port] = f[1].split(':');
      if (parseInt(port, 16) !== PORT) continue;
      found.push(v6 ? `[${addr}]` : addr.match(/../g).reverse().map((h) => parseInt(h, 16)).join('.'));
    }
  }
  return found;
}

export function hostLog(dir) {
  const f = join(dir, 'host.log');
  return existsSync(f) ? readFileSync(f, 'utf8') : '';
}

export class WineHost {
  constructor(child, dir) {
    this.child = child;
    this.dir = dir;
    const { out, exited } = collect(child);
    this.out = out;
    this.exited = exited;
    this.done = false;
    child.once('exit', () => { this.done = true; });
  }
  get stderr() { return Buffer.concat(this.out.stderr).toString('utf8'); }
  get stdout() { return Buffer.concat(this.out.stdout).toString('utf8'); }
  log() { return hostLog(this.dir); }
  describe() {
    return `stderr: ${cleanStderr(this.stderr).trim() || '(empty)'}\nhost.log:\n${this.log() || '(missing)'}`;
  }
  // Resolves to the exit result, or null when the time-out passes first.
  waitExit(timeoutMs) {
    return Promise.race([this.exited, later(timeoutMs, null)]);
  }
  async kill() {
    killGroup(this.child);
    await this.waitExit(10_000);
  }
}

// A freshly booted prefix, kept once per machine user and Wine version: copying
// it takes a few seconds where booting one takes tens under load. Made only
// from a prefix no test has touched yet, and published by rename, so a reader
// never sees half a copy. wineboot links the user's Desktop and Documents to
// $HOME, so a session with another home boots its own.
const TEMPLATE = join(tmpdir(), `corvalin-wine-template-${process.getuid?.() ?? 0}`);

function stamp() {
  const r = spawnSync('wine', ['--version'], { encoding: 'utf8' });
  const version = (r.stdout ?? '').trim();
  return version && { version, home: process.env.HOME ?? '' };
}

function readStamp() {
  try { return JSON.parse(readFileSync(join(TEMPLATE, 'stamp.json'), 'utf8')); } catch { return null; }
}

function copyTemplate(prefix) {
  if (process.env.CORVALIN_FRESH_PREFIX) return false;
  const want = stamp(), have = readStamp();
  if (!want || !have || have.version !== want.version || have.home !== want.home) return false;
  const r = spawnSync('cp', ['-a', '--reflink=auto', `${join(TEMPLATE, 'prefix')}/.`, prefix]);
  if (r.status === 0) return true;
  rmSync(prefix, { recursive: true, force: true });
  mkdirSync(prefix);
  return false;
}

function saveTemplate(prefix) {
  const want = stamp();
  if (!want) return;
  const have = readStamp();
  // One kept for another home stays: the usual sessions share the usual home.
  if (have && have.version === want.version) return;
  const tmp = `${TEMPLATE}.${process.pid}`;
  try {
    if (existsSync(TEMPLATE)) {
      // Booted by another Wine: moved aside first, so nobody copies it half-deleted.
      renameSync(TEMPLATE, `${tmp}.old`);
      rmSync(`${tmp}.old`, { recursive: true, force: true });
    }
    rmSync(tmp, { recursive: true, force: true });
    mkdirSync(tmp);
    if (spawnSync('cp', ['-a', '--reflink=auto', prefix, join(tmp, 'prefix')]).status !== 0) throw new Error('copy');
    writeFileSync(join(tmp, 'stamp.json'), JSON.stringify(want));
    renameSync(tmp, TEMPLATE);
  } catch {
    rmSync(tmp, { recursive: true, force: true });
  }
}

// The stripped exe's frames read "corvalin (+0xOFFSET)"; the link map beside
// it turns each into the function it falls in.
function nameFrames(lines, image) {
  const map = join(dirname(EXE), `${basename(image, '.exe')}.map`);
  let syms;
  try {
    syms = [...readFileSync(map, 'utf8').matchAll(/^ {16}0x([0-9a-f]{16}) {16}(\S.*)$/gm)]
      .map((m) => [Number.parseInt(m[1], 16), m[2].trim()]).filter(([, n]) => !n.includes(' '))
      .sort((a, b) => a[0] - b[0]);
  } catch { return lines; }
  if (!syms.length) return lines;
  // File-local functions are not in the map: a large offset names the one before.
  const base = 0x140000000;
  const names = new Map();
  const lookup = (off) => {
    const at = base + off;
    let lo = 0, hi = syms.length - 1;
    if (at < syms[0][0]) return null;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (syms[mid][0] <= at) lo = mid; else hi = mid - 1;
    }
    return `${syms[lo][1]}+0x${(at - syms[lo][0]).toString(16)}`;
  };
  const out = lines.map((l) => l.replace(/ in corvalin \(\+0x([0-9a-f]+)\)/, (all, off) => {
    const n = lookup(Number.parseInt(off, 16));
    if (n) names.set(n.replace(/\+0x[0-9a-f]+$/, ''), null);
    return n ? ` in corvalin (${n})` : all;
  }));
  // Mangled names made readable in one call, when the demangler is there.
  const r = spawnSync('c++filt', { input: [...names.keys()].join('\n'), encoding: 'utf8' });
  if (r.status !== 0 || !r.stdout) return out;
  const plain = r.stdout.split('\n');
  const pairs = [...names.keys()].map((k, i) => [k, plain[i] || k]);
  return out.map((l) => pairs.reduce((acc, [k, v]) => (k !== v && acc.includes(`(${k}+`) ? acc.replace(`(${k}+`, `(${v}+`) : acc), l));
}

export class WineSession {
  static async open() {
    const s = new WineSession();
    try { await s.#init(); } catch (e) { await s.close(); throw e; }
    return s;
  }

  #hosts = new Set();
  #closed = false;
  #runs = 0;
  #onExit = null;
  #onSignal = null;

  async #init() {
    this.root = mkdtempSync(join(tmpdir(), 'corvalin-wine-'));
    this.prefix = join(this.root, 'prefix');
    mkdirSync(this.prefix);
    this.xvfb = await startXvfb();
    this.env = wineEnv(this.prefix, this.xvfb.display);
    this.#onExit = () => this.#closeSync();
    // Stays installed so a repeated signal cannot cut the clean-up short.
    this.#onSignal = (sig) => { this.#closeSync(); process.exit(128 + ({ SIGHUP: 1, SIGINT: 2 }[sig] ?? 15)); };
    process.once('exit', this.#onExit);
    for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, this.#onSignal);
    const started = Date.now();
    if (!copyTemplate(this.prefix)) {
      const boot = await runCommand('wine', ['wineboot', '-i'], { env: this.env, timeoutMs: 180_000 });
      if (boot.code !== 0) throw new Error(`wineboot -i failed (${boot.code}): ${cleanStderr(boot.stderr)}`);
      const wait = await runCommand('wineserver', ['-w'], { env: this.env, timeoutMs: 60_000 });
      if (wait.timedOut) throw new Error('wineserver -w did not return');
      saveTemplate(this.prefix);
    }
    this.prefixMs = Date.now() - started;
    // A persistent server keeps Wine's own services up, so each run starts in well under a second.
    await runCommand('wineserver', ['-p'], { env: this.env, timeoutMs: 10_000, stdio: 'ignore' });
  }

  // A fresh folder holding only a copy of the exe: the host keeps its data beside itself.
  copyExe(src = EXE) {
    const dir = join(this.root, `run-${++this.#runs}`);
    mkdirSync(dir);
    const exe = join(dir, basename(src));
    copyFileSync(src, exe);
    return { dir, exe };
  }

  // The working folder is never the exe's own, so data kept relative to it shows up as a fault.
  run(exe, args = [], { timeoutMs = 30_000 } = {}) {
    return runCommand('wine', [exe, ...args], { env: this.env, cwd: this.root, timeoutMs });
  }

  spawnHost(exe, args = ['--no-window']) {
    const child = spawn('wine', [exe, ...args], {
      env: this.env, cwd: this.root, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
    });
    const host = new WineHost(child, dirname(exe));
    this.#hosts.add(host);
    host.exited.then(() => this.#hosts.delete(host));
    return host;
  }

  // Waits until /api/ping answers 200; fails early if the host exits first.
  async waitForPing(host, timeoutMs = 30_000) {
    const deadline = Date.now() + timeoutMs;
    let last = 'no answer';
    while (Date.now() < deadline) {
      if (host?.done) {
        const r = await host.exited;
        throw new Error(`host exited (code ${r.code}, signal ${r.signal}) before answering /api/ping\n${host.describe()}`);
      }
      try {
        const r = await request('GET', '/api/ping', { timeoutMs: 2000 });
        if (r.status === 200) return r;
        last = `status ${r.status}: ${r.body}`;
      } catch (e) { last = e.message; }
      await sleep(200);
    }
    const stacks = await this.stacks('Corvalin.exe');
    throw new Error(`/api/ping not answered within ${timeoutMs} ms (${last})\n${host?.describe() ?? ''}\n${stacks}`);
  }

  // Every thread's stack of the named programs, for a failure message: a host
  // that stops answering then says where it waits.
  async stacks(image) {
    const list = await runCommand('winedbg', ['--command', 'info process'], { env: this.env, timeoutMs: 20_000 });
    const pids = [...list.stdout.matchAll(/^[ \t=]*([0-9a-f]{8})[ \t]+\d+[ \t]+(?:\\_ )?'([^']+)'/gm)]
      .filter((m) => m[2].toLowerCase() === image.toLowerCase()).map((m) => m[1]);
    let text = `threads of ${image}: ${pids.length ? '' : 'no such process'}`;
    for (const pid of pids) {
      const bt = await runCommand('winedbg', ['--command', `attach 0x${pid}\nbt all\ndetach`], { env: this.env, timeoutMs: 30_000 });
      // "bt all" walks every process of the prefix: keep this one's threads.
      let ours = false;
      const frames = bt.stdout.split('\n').filter((l) => {
        if (/^Backtracing for thread/.test(l)) ours = new RegExp(`in process 0*${pid.replace(/^0+/, '')} `, 'i').test(l);
        return ours && /Backtrac|^\s*(=>)?\d+ 0x/.test(l);
      });
      text += `\n${nameFrames(frames, image).join('\n').slice(0, 60_000)}`;
    }
    return text;
  }

  async waitPortFree(timeoutMs = 10_000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (!(await portListening())) return true;
      await sleep(100);
    }
    return false;
  }

  async stopHosts() {
    await Promise.all([...this.#hosts].map((h) => h.kill()));
    await this.waitPortFree();
  }

  async close() {
    if (this.#closed) return;
    this.#closed = true;
    await this.stopHosts().catch(() => {});
    if (this.env) await runCommand('wineserver', ['-k'], { env: this.env, timeoutMs: 15_000 }).catch(() => {});
    if (this.xvfb) {
      killGroup(this.xvfb.proc, 'SIGTERM');
      if (this.xvfb.proc.exitCode === null && this.xvfb.proc.signalCode === null) {
        await Promise.race([new Promise((r) => this.xvfb.proc.once('exit', r)), later(5000)]);
      }
      killGroup(this.xvfb.proc);
    }
    if (this.root) rmSync(this.root, { recursive: true, force: true });
    if (this.#onExit) process.off('exit', this.#onExit);
    for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) if (this.#onSignal) process.off(sig, this.#onSignal);
  }

  // Last resort when the test process dies without its after() hooks.
  #closeSync() {
    if (this.#closed) return;
    this.#closed = true;
    // TERM, not KILL: Xvfb then removes its own lock and socket.
    if (this.xvfb) killGroup(this.xvfb.proc, 'SIGTERM');
    for (const h of this.#hosts) killGroup(h.child);
    if (this.env) spawnSync('wineserver', ['-k'], { env: this.env, stdio: 'ignore', timeout: 15_000 });
    if (this.root) rmSync(this.root, { recursive: true, force: true });
  }
}

// Names from `objdump -p` "DLL Name:" lines.
export function importedDlls(objdumpText) {
  return [...objdumpText.matchAll(/^\s*DLL Name:\s*(\S+)\s*$/gm)].map((m) => m[1]);
}

const SYSTEM_DLLS = new Set([
  'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'shell32.dll', 'ole32.dll', 'oleaut32.dll',
  'ws2_32.dll', 'dwmapi.dll', 'ntdll.dll', 'msvcrt.dll', 'ucrtbase.dll', 'winhttp.dll', 'bcrypt.dll',
  'crypt32.dll', 'comctl32.dll', 'comdlg32.dll', 'shlwapi.dll', 'uxtheme.dll', 'version.dll', 'winmm.dll',
  'imm32.dll', 'userenv.dll', 'iphlpapi.dll', 'secur32.dll', 'shcore.dll', 'rpcrt4.dll', 'mswsock.dll',
  'd2d1.dll', 'dwrite.dll', 'windowscodecs.dll', 'propsys.dll', 'wininet.dll', 'dbghelp.dll', 'psapi.dll',
]);

export function isSystemDll(name) {
  const n = name.toLowerCase();
  return SYSTEM_DLLS.has(n) || /^api-ms-win-(crt|core)-[a-z0-9-]+-l\d+-\d+-\d+\.dll$/.test(n);
}

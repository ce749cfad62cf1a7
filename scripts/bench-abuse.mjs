// The host under many and slow clients: resident memory with 1,100 idle
// connections and after they close, a new client's /api/ping while 1,024
// slow clients hold connections, and the peak memory for the largest
// settings body accepted. Figures only: nothing here passes or fails on them.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const bin = process.env.CORVALIN_BIN ? resolve(process.env.CORVALIN_BIN) : join(root, 'build', 'native', 'corvalin');
const PORT = 27140;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function request(method, path, body) {
  return new Promise((res, rej) => {
    const t0 = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port: PORT, method, path, agent: false,
      headers: { Host: `127.0.0.1:${PORT}`, 'Content-Type': 'application/json' } });
    req.setTimeout(10000, () => req.destroy(new Error('no answer within 10 s')));
    req.on('error', rej);
    req.on('response', (r) => {
      r.resume();
      r.on('end', () => res({ status: r.statusCode, ms: Number(process.hrtime.bigint() - t0) / 1e6 }));
    });
    req.end(body);
  });
}

const status = (pid, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const mib = (kb) => `${(kb / 1024).toFixed(1)} MiB`;

async function open(n, first) {
  const socks = [];
  for (let i = 0; i < n; i++) {
    const s = net.connect({ host: '127.0.0.1', port: PORT });
    s.on('error', () => {});
    socks.push(s);
  }
  await Promise.all(socks.map((s) => new Promise((r) => s.once('connect', r).once('error', r))));
  if (first) for (const s of socks) s.write(first);
  return socks;
}

const dir = mkdtempSync(join(tmpdir(), 'corvalin-bench-'));
copyFileSync(bin, join(dir, 'corvalin'));
const host = spawn(join(dir, 'corvalin'), ['--no-window'], { cwd: dir, stdio: 'ignore' });
const rows = [];
try {
  for (let i = 0; ; i++) {
    try { if ((await request('GET', '/api/ping')).status === 200) break; } catch { /* not yet */ }
    if (i > 100) throw new Error('host never answered /api/ping');
    await sleep(100);
  }
  await sleep(500);
  const base = status(host.pid, 'VmRSS');

  // Peaks first, before many connections have grown the heap.
  // The largest body a settings change may have: just under 64 KiB.
  const pad = 'x'.repeat(64 * 1024 - 64);
  const accepted = await request('POST', '/api/config', JSON.stringify({ updateUrl: 'http://update.example/', pad }));
  rows.push(['peak RSS, 64 KiB settings', `${mib(status(host.pid, 'VmHWM'))} (status ${accepted.status})`, '< 16 MB']);
  const refused = await request('POST', '/api/config', '['.repeat(32 * 1024 * 1024));
  rows.push(['peak RSS, 32 MiB of [ refused', `${mib(status(host.pid, 'VmHWM'))} (status ${refused.status})`, '< 16 MB']);

  const idle = await open(1100, null);
  await sleep(1000);
  rows.push(['RSS, 1,100 idle connections', mib(status(host.pid, 'VmRSS')), `(idle host ${mib(base)})`]);
  for (const s of idle) s.destroy();
  await sleep(1500);
  rows.push(['RSS after they closed', mib(status(host.pid, 'VmRSS')), '']);

  const slow = await open(1024, 'GET /api/ping HTTP/1.1\r\n');
  await sleep(500);
  const times = [];
  for (let i = 0; i < 5; i++) times.push((await request('GET', '/api/ping')).ms);
  times.sort((a, b) => a - b);
  rows.push(['/api/ping, 1,024 slow clients', `${times[2].toFixed(2)} ms median, ${times[4].toFixed(2)} ms worst`, 'answered, < 50 ms']);
  for (const s of slow) s.destroy();
  await sleep(500);

} finally {
  host.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
}
console.log('corvalin bench: many and slow clients');
for (const [a, b, c] of rows) console.log(`${a.padEnd(32)} ${b.padEnd(34)} ${c}`);

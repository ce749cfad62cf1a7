// The server under abuse: each case a client that once held, fooled or
// starved the host.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  IDENTITY, PORT, killAll, makeDir, ping, raw, readLog, request, startHost, stopHost,
} from '../lib/host.mjs';

const H = `Host: 127.0.0.1:${PORT}\r\n`;
const MiB = 1024 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

after(async () => { await killAll(); });

describe('one host under abuse', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { if (host?.running()) await stopHost(host).catch(() => {}); });

  // Each head declares 32 MiB and sends none of it: the answer must come
  // from the head alone.
  const big = 'Content-Length: 33554432\r\n';
  const onTheHead = [
    { name: 'foreign Host', bytes: `POST /api/config HTTP/1.1\r\nHost: evil.example:${PORT}\r\n${big}\r\n`, status: 403 },
    { name: 'foreign Origin', bytes: `POST /api/backup/push HTTP/1.1\r\n${H}Origin: http://evil.example\r\n${big}\r\n`, status: 403 },
    { name: 'cross-site fetch', bytes: `POST /api/config HTTP/1.1\r\n${H}Sec-Fetch-Site: cross-site\r\n${big}\r\n`, status: 403 },
    { name: 'settings body over its limit', bytes: `POST /api/config HTTP/1.1\r\n${H}${big}\r\n`, status: 413, json: true },
    { name: 'chunked settings body over its limit', bytes: `POST /api/config HTTP/1.1\r\n${H}Transfer-Encoding: chunked\r\n\r\n100000\r\n`, status: 413, json: true },
    { name: 'GET /api/quit', bytes: `GET /api/quit HTTP/1.1\r\n${H}\r\n`, status: 405, json: true },
    { name: 'GET /api/reveal', bytes: `GET /api/reveal HTTP/1.1\r\n${H}\r\n`, status: 405, json: true },
    { name: 'GET /api/backup/test', bytes: `GET /api/backup/test HTTP/1.1\r\n${H}\r\n`, status: 405, json: true },
    { name: 'two Host headers', bytes: `GET /api/ping HTTP/1.1\r\n${H}Host: evil.example:${PORT}\r\n\r\n`, status: 400 },
    // The target's authority is the one that counts, not the Host beside it.
    { name: 'absolute-form target naming another server', bytes: `GET http://evil.example/api/ping HTTP/1.1\r\n${H}\r\n`, status: 403 },
    { name: 'absolute-form target with user info', bytes: `POST http://evil@127.0.0.1:${PORT}/api/config HTTP/1.1\r\n${H}${big}\r\n`, status: 403 },
    { name: 'backup settings body over its 64 KiB', bytes: `POST /api/backup/config HTTP/1.1\r\n${H}Content-Length: 65537\r\n\r\n`, status: 413, json: true },
    { name: 'snapshot deletion body over its 4 KiB', bytes: `POST /api/backup/delete HTTP/1.1\r\n${H}Content-Length: 4097\r\n\r\n`, status: 413, json: true },
    { name: 'bare LF ending a chunked body', bytes: `POST /api/focus HTTP/1.1\r\n${H}Transfer-Encoding: chunked\r\n\r\n0\r\n\n`, status: 400 },
    { name: 'chunk size with a space', bytes: `POST /api/focus HTTP/1.1\r\n${H}Transfer-Encoding: chunked\r\n\r\n2 \r\n{}\r\n0\r\n\r\n`, status: 400 },
    { name: 'control byte in a chunk extension', bytes: `POST /api/focus HTTP/1.1\r\n${H}Transfer-Encoding: chunked\r\n\r\n2;a\x01\r\n{}\r\n0\r\n\r\n`, status: 400 },
  ];
  for (const c of onTheHead) {
    test(`refused from the head: ${c.name} -> ${c.status}`, async () => {
      const r = await raw(c.bytes, { ms: 3000 });
      assert.equal(r.status, c.status, `${c.name}: ${JSON.stringify(r.text.slice(0, 200))}`);
      assert.ok(r.closed, `${c.name}: connection left open`);
      if (c.json) assert.match(r.text, /\r\n\r\n\{"error":"[^"]+"\}\n$/);
    });
  }

  test('HTTP/1.0 gets no 100 Continue', async () => {
    const r = await raw(`POST /api/focus HTTP/1.0\r\n${H}Expect: 100-continue\r\nContent-Length: 2\r\n\r\n`, { ms: 500 });
    assert.ok(!r.text.includes('100 Continue'), r.text);
  });

  const json = (path, body) => request({ method: 'POST', path, body, headers: { 'Content-Type': 'application/json' }, timeout: 15000 });
  const nest = (n) => '['.repeat(n) + ']'.repeat(n);
  const bodies = [
    { name: '32 MiB of [ as settings', path: '/api/config', body: '['.repeat(32 * MiB), status: 413 },
    { name: '40 levels as settings', path: '/api/config', body: `{"updateUrl":"x","a":${nest(40)}}`, status: 500, error: /nested deeper than 32/ },
    { name: '40 levels as backup settings', path: '/api/backup/config', body: `{"a":${nest(40)}}`, status: 400, error: /nested deeper than 32/ },
    { name: 'an update address over 2048 bytes', path: '/api/config', body: JSON.stringify({ updateUrl: `http://h/${'a'.repeat(2100)}` }), status: 400, error: /^更新地址过长（最多 2048 字节）$/ },
    { name: 'a 5 MiB update address', path: '/api/config', body: JSON.stringify({ updateUrl: 'a'.repeat(5 * MiB) }), status: 413 },
    { name: 'a frame colour that is not #rrggbb', path: '/api/win/metrics', body: JSON.stringify({ top: 'red' }), status: 400, error: /^颜色须为 #rrggbb 格式$/ },
    { name: 'a 1 MiB frame colour', path: '/api/win/metrics', body: JSON.stringify({ sur: `#${'a'.repeat(MiB)}` }), status: 413 },
  ];
  for (const c of bodies) {
    test(`JSON body: ${c.name} -> ${c.status}, nothing stored`, async () => {
      const before = readFileSync(join(host.dir, 'config.json'), 'utf8');
      const r = await json(c.path, c.body);
      assert.equal(r.status, c.status, r.body.slice(0, 200));
      const j = JSON.parse(r.body);
      assert.deepEqual(Object.keys(j), ['error']);
      if (c.error) assert.match(j.error, c.error);
      assert.equal(readFileSync(join(host.dir, 'config.json'), 'utf8'), before);
    });
  }

  test('a 40 MiB POST reads its 413 rather than a reset', async () => {
    for (let i = 0; i < 3; i++) {
      const r = await fetch(`http://127.0.0.1:${PORT}/api/config`, { method: 'POST', body: Buffer.alloc(40 * MiB, 'x') });
      assert.equal(r.status, 413, `try ${i}`);
      assert.match((await r.json()).error, /too large/);
    }
  });

  test('the page may be framed by itself only', async () => {
    const r = await request({ path: '/' });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-security-policy'], "frame-ancestors 'self'");
    assert.equal(r.headers['x-frame-options'], 'SAMEORIGIN');
  });

  test('a head has 10 s in all, however slowly it trickles', async () => {
    const s = net.connect({ host: '127.0.0.1', port: PORT });
    await new Promise((res, rej) => s.once('connect', res).once('error', rej));
    const t0 = Date.now();
    const closed = new Promise((res) => s.once('close', res));
    s.on('error', () => {});
    s.write('GET /api/ping HTTP/1.1\r\n');
    const trickle = setInterval(() => { if (!s.destroyed) s.write('X-A: 1\r\n'); }, 1000);
    const how = await Promise.race([closed.then(() => 'closed'), sleep(15000).then(() => 'open')]);
    clearInterval(trickle);
    s.destroy();
    assert.equal(how, 'closed', 'a head sending a line a second was still open after 15 s');
    assert.ok(Date.now() - t0 >= 9000, `closed after ${Date.now() - t0} ms`);
    assert.equal(await ping(), 'ok');
  });
});

// Opens n connections, each sending `first` once connected.
async function openMany(n, first) {
  const socks = [];
  for (let i = 0; i < n; i++) {
    const s = net.connect({ host: '127.0.0.1', port: PORT });
    s.on('error', () => {});
    s.gone = new Promise((r) => s.once('close', r));
    socks.push(s);
  }
  await Promise.all(socks.map((s) => new Promise((r) => (s.connecting ? s.once('connect', r).once('close', r) : r()))));
  for (const s of socks) if (!s.destroyed) s.write(first);
  return socks;
}

const status = (pid, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);

describe('clients that announce bodies and send none', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { if (host?.running()) await stopHost(host).catch(() => {}); });

  // First, on a fresh host: its peak memory is its own.
  test('16 large bodies at once to the small backup routes: 413 each, peak memory under 64 MB', async () => {
    const big = Buffer.alloc(31 * MiB, 'x');
    const sends = [];
    for (let i = 0; i < 16; i++) {
      const path = i % 2 ? '/api/backup/config' : '/api/backup/delete';
      const chunked = i % 4 >= 2;
      sends.push(new Promise((res) => {
        const req = http.request({ host: '127.0.0.1', port: PORT, method: 'POST', path, agent: false,
          headers: { Host: `127.0.0.1:${PORT}`, ...(chunked ? { 'Transfer-Encoding': 'chunked' } : { 'Content-Length': big.length }) } });
        req.on('error', (e) => res({ error: e.code }));
        req.on('response', (r) => { r.resume(); r.on('end', () => res({ status: r.statusCode })); });
        req.end(big);
      }));
    }
    const got = await Promise.all(sends);
    assert.ok(got.every((g) => g.status === 413), JSON.stringify(got));
    const peak = status(host.pid, 'VmHWM');
    assert.ok(peak < 64 * 1024, `peak RSS ${peak} KiB`);
  });

  test('4,200 silent bodies: a new ping is answered within 1 s, and the silent ones are gone within 15 s', async () => {
    // More than the 4,096 connections the host keeps; each announces a push
    // it may take and sends nothing of it.
    const head = `POST /api/backup/push HTTP/1.1\r\n${H}Content-Type: application/json\r\nContent-Length: 8000000\r\n\r\n`;
    const t0 = Date.now();
    const socks = await openMany(4200, head);
    try {
      await sleep(500);
      const t = Date.now();
      const r = await request({ path: '/api/ping', timeout: 1000 });
      assert.equal(r.status, 200);
      assert.equal(r.body, IDENTITY);
      assert.ok(Date.now() - t < 1000, `ping took ${Date.now() - t} ms`);
      // A body that does not come is not waited for by its announced length.
      const open = () => socks.filter((s) => !s.destroyed).length;
      await Promise.race([Promise.all(socks.map((s) => s.gone)), sleep(Math.max(0, 15000 - (Date.now() - t0)))]);
      assert.equal(open(), 0, `${open()} silent connections still open after ${Date.now() - t0} ms`);
    } finally {
      for (const s of socks) s.destroy();
    }
    assert.equal(await ping(), 'ok');
  });
});

describe('settings that cannot be read are kept aside, never overwritten', () => {
  const cases = [
    { name: 'not JSON', bytes: '{"cloudUrl": "https://dav.example/", ' },
    { name: 'a list', bytes: '["cloudUrl"]' },
    { name: 'over 4 MiB', bytes: JSON.stringify({ cloudUrl: 'https://dav.example/', updateUrl: 'u'.repeat(5 * MiB) }) },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { dir } = makeDir();
      writeFileSync(join(dir, 'config.json'), c.bytes);
      const host = await startHost(['--no-window'], { dir });
      await stopHost(host);
      const aside = readdirSync(dir).filter((n) => /^config\.json\.bad-\d+$/.test(n));
      assert.equal(aside.length, 1, readdirSync(dir).join(' '));
      assert.equal(readFileSync(join(dir, aside[0]), 'utf8'), c.bytes);
      assert.match(readLog(dir), new RegExp(`config.json could not be read; kept as ${aside[0].replace(/\./g, '\\.')}`));
      assert.ok(readFileSync(join(dir, 'config.json'), 'utf8').length < 4096);
    });
  }

  test('a refused over-long value leaves every setting for the next start', async () => {
    const { dir } = makeDir();
    writeFileSync(join(dir, 'config.json'), JSON.stringify({ cloudUrl: 'https://dav.example/', cloudUser: 'me', startupMode: 'full' }));
    let host = await startHost(['--no-window'], { dir });
    const r = await request({ method: 'POST', path: '/api/config', body: JSON.stringify({ updateUrl: 'a'.repeat(5 * MiB) }), timeout: 15000 });
    assert.notEqual(r.status, 200);
    await stopHost(host);
    host = await startHost(['--no-window'], { dir });
    const cfg = JSON.parse(readFileSync(join(dir, 'config.json'), 'utf8'));
    assert.equal(cfg.cloudUrl, 'https://dav.example/');
    assert.equal(cfg.cloudUser, 'me');
    assert.equal(cfg.startupMode, 'full');
    await stopHost(host);
  });
});

test('leftovers of interrupted writes are removed at start, only ours', async () => {
  const { dir } = makeDir();
  mkdirSync(join(dir, 'backups'));
  const ours = ['config.json.tmp123', 'backup-state.json.tmp9', join('backups', 'backup-1700000000000.json.tmp4567')];
  const theirs = ['notes.txt.tmp1', 'config.json.tmpX', 'config.json.tmp', join('backups', 'other.json.tmp3'), join('backups', 'backup-1700000000000.json')];
  for (const n of [...ours, ...theirs]) writeFileSync(join(dir, n), 'cloudPass: secret');
  const host = await startHost(['--no-window'], { dir });
  await stopHost(host);
  for (const n of ours) assert.ok(!existsSync(join(dir, n)), `${n} still there`);
  for (const n of theirs) assert.ok(existsSync(join(dir, n)), `${n} was removed`);
});

test('with a soft limit of 256 descriptors, client 600 still gets an answer', async () => {
  const { dir, bin } = makeDir();
  // The host starts under a low soft limit, as many systems give it.
  renameSync(bin, join(dir, 'corvalin-real'));
  writeFileSync(bin, '#!/bin/sh\nulimit -Sn 256\nexec "$(dirname "$0")/corvalin-real" "$@"\n', { mode: 0o755 });
  const host = await startHost(['--no-window'], { dir });
  const socks = [];
  try {
    for (let i = 0; i < 600; i++) {
      const s = net.connect({ host: '127.0.0.1', port: PORT });
      s.on('error', () => {});
      socks.push(s);
    }
    await Promise.all(socks.map((s) => new Promise((r) => (s.connecting ? s.once('connect', r).once('error', r) : r()))));
    await sleep(300);
    const r = await request({ path: '/api/ping', timeout: 3000 });
    assert.equal(r.status, 200);
    assert.equal(r.body, IDENTITY);
  } finally {
    for (const s of socks) s.destroy();
  }
  await stopHost(host);
});

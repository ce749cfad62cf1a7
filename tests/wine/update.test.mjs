// The updater of the real Corvalin.exe under Wine: a byte-patched 1.9.1
// published in a share-style folder, the refusal table (each with its
// message, the program byte-identical, no candidate process left, the hanging
// ones answered within 15 s), a signed manifest checked with BCrypt, and the
// restart into the new version.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { dirname, join } from 'node:path';
import { WineSession, EXE, PORT, REPO, request, portListening, toolMissing, winPath } from '../lib/wine.mjs';

const CANDIDATE = join(dirname(EXE), 'standin-candidate.exe');
const SIGN = join(REPO, 'scripts', 'sign-update');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha = (b) => createHash('sha256').update(b).digest('hex');
const json = (body) => ({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

// The program's one version constant, 1.9.0 → 1.9.1: every answer must read it.
function patched() {
  const bytes = readFileSync(EXE);
  const from = Buffer.from('1.9.0\0');
  const at = bytes.indexOf(from);
  assert.ok(at >= 0, 'no version constant found');
  assert.equal(bytes.indexOf(from, at + 1), -1, 'more than one version constant');
  Buffer.from('1.9.1').copy(bytes, at);
  return bytes;
}

// Linux processes Wine runs for a Windows program whose command line names `needle`.
function winProcesses(needle) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      if (cmd.toLowerCase().includes(needle.toLowerCase())) found.push(`${pid}: ${cmd}`);
    } catch { /* gone */ }
  }
  return found;
}

describe('updater under Wine', { timeout: 420_000 }, () => {
  let wine;
  let host;
  let dir;
  let exe;
  let src;
  let original;
  let newer;

  const check = async (source) => {
    const r = await request('GET', `/api/update/check?url=${encodeURIComponent(source)}`, { timeoutMs: 30_000 });
    return { status: r.status, json: JSON.parse(r.body) };
  };
  const apply = async (body, headers = {}) => {
    const o = json(body);
    const r = await request('POST', '/api/update/apply', { ...o, headers: { ...o.headers, ...headers }, timeoutMs: 60_000 });
    return { status: r.status, body: r.body };
  };
  function publish(name, bytes, manifest = {}) {
    writeFileSync(join(src, name), bytes);
    const m = { version: '1.9.1', url: name, sha256: sha(bytes), notes: 'n', ...manifest };
    const file = join(src, `${name}.json`);
    writeFileSync(file, JSON.stringify(m));
    return file;
  }
  const standin = (mode) => Buffer.concat([readFileSync(CANDIDATE), Buffer.from(`CORVALIN-TRIAL:${mode}\n`)]);
  const ran = () => [src, dir].some((d) => existsSync(join(d, 'trial-ran.txt')));
  const clearRan = () => [src, dir].forEach((d) => rmSync(join(d, 'trial-ran.txt'), { force: true }));

  async function assertUntouched(label) {
    assert.ok(readFileSync(exe).equals(original), `${label}: the program changed`);
    assert.equal(existsSync(`${exe}.new`), false, `${label}: the candidate is left`);
    // A killed process may take a moment to leave the table.
    let left = [];
    for (let i = 0; i < 20; i++) {
      left = [...winProcesses('Corvalin.exe.new'), ...winProcesses('--sleep')];
      if (!left.length) break;
      await sleep(250);
    }
    assert.deepEqual(left, [], `${label}: candidate processes left`);
  }

  before(async () => {
    const tool = toolMissing();
    assert.equal(tool, null, `${tool} not found`);
    for (const f of [EXE, CANDIDATE]) assert.ok(existsSync(f), `${f} not built`);
    assert.equal(await portListening(), false, `port ${PORT} is already in use on 127.0.0.1`);
    wine = await WineSession.open();
    ({ dir, exe } = wine.copyExe());
    original = readFileSync(exe);
    newer = patched();
    src = join(wine.root, 'share', 'corvalin');
    mkdirSync(src, { recursive: true });
    host = wine.spawnHost(exe, ['--no-window']);
    await wine.waitForPing(host);
  }, { timeout: 200_000 });

  after(async () => { await wine?.close(); }, { timeout: 60_000 });

  it('check from the share answers the program beside version.json', async () => {
    const m = publish('Corvalin.exe', newer);
    const r = await check(winPath(m));
    assert.equal(r.status, 200, JSON.stringify(r.json));
    assert.deepEqual(r.json, {
      current: '1.9.0', latest: '1.9.1', newer: true, notes: 'n', url: winPath(join(src, 'Corvalin.exe')), sha256: sha(newer),
    });
  });

  const refusals = [
    { name: 'wrong checksum', bytes: () => standin('ok'), manifest: { sha256: 'b'.repeat(64) },
      error: '升级包 SHA-256 校验失败，已拒绝安装', runs: false },
    { name: 'not a Windows program', bytes: () => Buffer.from('#!/bin/sh\necho hi\n'),
      error: '升级包不是有效的 Windows 程序', runs: false },
    { name: 'exits 1', bytes: () => standin('exit1'), error: '升级包试运行失败，已拒绝安装', runs: true },
    { name: 'foreign identity', bytes: () => standin('foreign'), error: '升级包不是 Corvalin 程序，已拒绝安装', runs: true },
    { name: 'hangs', bytes: () => standin('hang'), error: '升级包试运行失败，已拒绝安装', runs: true, slow: true },
    { name: 'leaves a child holding its output', bytes: () => standin('child'), error: '升级包试运行失败，已拒绝安装',
      runs: true, slow: true },
  ];
  for (const c of refusals) {
    it(`refuses: ${c.name}`, async () => {
      clearRan();
      const m = publish(`c-${c.name.replaceAll(' ', '-')}.exe`, c.bytes(), c.manifest);
      const k = await check(winPath(m));
      assert.equal(k.status, 200, JSON.stringify(k.json));
      const started = Date.now();
      const r = await apply({ url: k.json.url, sha256: k.json.sha256 });
      const ms = Date.now() - started;
      assert.deepEqual([r.status, JSON.parse(r.body)], [500, { error: c.error }]);
      if (c.slow) assert.ok(ms < 15_000, `answered after ${ms} ms`);
      assert.equal(ran(), c.runs, c.runs ? 'the trial run did not happen' : 'a refused candidate was started');
      await assertUntouched(c.name);
    });
  }

  it('refuses: a program held against renaming; the old one stays in place', async () => {
    const m = publish('Corvalin.exe', newer);
    const holder = spawn('wine', [CANDIDATE, '--hold', winPath(exe)], { env: wine.env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
    try {
      const said = await new Promise((res) => holder.stdout.once('data', (b) => res(String(b).trim())));
      assert.equal(said, 'holding');
      const k = await check(winPath(m));
      const r = await apply({ url: k.json.url, sha256: k.json.sha256 });
      assert.equal(r.status, 500);
      assert.match(JSON.parse(r.body).error, /^替换程序失败: /);
      await assertUntouched('held');
    } finally {
      try { process.kill(-holder.pid, 'SIGKILL'); } catch { /* gone */ }
    }
  });

  it('refuses: an http source, a body naming another program, a foreign Origin', async () => {
    clearRan();
    let seen = 0;
    const server = http.createServer((req, res) => { seen++; res.end('{}'); });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    try {
      const at = `http://127.0.0.1:${server.address().port}/version.json`;
      assert.deepEqual(await check(at), { status: 500, json: { error: '更新源必须使用 https:// 地址或共享目录路径' } });
      const m = publish('Corvalin.exe', newer);
      const k = await check(winPath(m));
      publish('other.exe', standin('ok'));
      const r = await apply({ url: winPath(join(src, 'other.exe')), sha256: sha(standin('ok')) });
      assert.deepEqual([r.status, JSON.parse(r.body)], [500, { error: '请先检查更新' }]);
      const f = await apply({ url: k.json.url, sha256: k.json.sha256 }, { Origin: `http://127.0.0.1:${server.address().port}` });
      assert.equal(f.status, 403);
      assert.equal(seen, 0, 'the http server was asked');
    } finally {
      server.close();
    }
    assert.equal(ran(), false);
    await assertUntouched('foreign requests');
  });

  it('with an update key: unsigned and tampered manifests refused, a signed 1.9.1 applied and the host comes back as 1.9.1', async (t) => {
    const keys = join(wine.root, 'keys');
    mkdirSync(keys);
    const made = spawnSync(SIGN, ['--new-key', join(keys, 'pub.pem')], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    const c = await request('POST', '/api/config', json({ updateKey: made.stdout.trim() }));
    assert.equal(c.status, 200, c.body);
    const m = publish('Corvalin.exe', newer);
    assert.deepEqual(await check(winPath(m)), { status: 500, json: { error: '升级包签名无效' } });
    const s = spawnSync(SIGN, [join(keys, 'pub.pem'), m], { encoding: 'utf8' });
    assert.equal(s.status, 0, s.stderr);
    // Signed, then the checksum changed: BCrypt must refuse it.
    const signed = readFileSync(m, 'utf8');
    writeFileSync(m, JSON.stringify({ ...JSON.parse(signed), sha256: 'c'.repeat(64) }));
    assert.deepEqual(await check(winPath(m)), { status: 500, json: { error: '升级包签名无效' } });
    writeFileSync(m, signed);
    const k = await check(winPath(m));
    assert.equal(k.status, 200, JSON.stringify(k.json));

    const r = await apply({ url: k.json.url, sha256: k.json.sha256 });
    assert.equal(r.status, 200, r.body);
    assert.equal(r.body, '{"ok":true,"version":"1.9.1"}\n');
    const started = Date.now();
    let ping = null;
    while (!ping && Date.now() - started < 15_000) {
      try {
        const p = await request('GET', '/api/ping', { timeoutMs: 1000 });
        if (p.status === 200 && JSON.parse(p.body).version === '1.9.1') ping = JSON.parse(p.body);
      } catch { /* restarting */ }
      if (!ping) await sleep(200);
    }
    assert.deepEqual(ping, { app: 'deskloom', version: '1.9.1' }, `no 1.9.1 within 15 s\n${host.describe()}`);
    t.diagnostic(`1.9.1 answered ${Date.now() - started} ms after the apply`);
    // The page proves the restart through /api/host, not /api/ping.
    const h = await request('GET', '/api/host', { timeoutMs: 5000 });
    assert.equal(JSON.parse(h.body).version, '1.9.1');
    assert.ok(readFileSync(exe).equals(newer), 'the program is not the new one');
    for (const end = Date.now() + 20_000; Date.now() < end && existsSync(`${exe}.old`);) await sleep(250);
    assert.equal(existsSync(`${exe}.old`), false, 'the old program was not removed');
    assert.equal(existsSync(`${exe}.new`), false);
    await request('POST', '/api/quit', json({})).catch(() => {});
  });
});

// The updater against the real binary: check and apply from a share-style
// folder, the refusals (each with its message, the program untouched, no
// candidate left running), signed manifests, the restart into the new
// version and --update.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { BIN, REPO, killAll, makeDir, request, runOnce, startHost, stopHost } from '../lib/host.mjs';

const CANDIDATE = join(dirname(BIN), 'standin-candidate');
const HTTPS_ONLY = '更新源必须使用 https:// 地址或共享目录路径';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const post = (path, body, headers = {}) => request({
  method: 'POST', path, body: JSON.stringify(body), headers: { 'Content-Type': 'application/json', ...headers },
  timeout: 60_000,
});
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const check = async (source) => {
  const r = await request({ path: `/api/update/check?url=${encodeURIComponent(source)}`, timeout: 60_000 });
  return { status: r.status, json: JSON.parse(r.body) };
};

// The same program answering as version 1.9.1: its one version constant patched.
function newerProgram() {
  const bytes = readFileSync(BIN);
  const at = bytes.indexOf(Buffer.from('1.9.0\0'));
  assert.ok(at > 0, 'version constant not found');
  assert.equal(bytes.indexOf(Buffer.from('1.9.0\0'), at + 1), -1, 'more than one version constant');
  Buffer.from('1.9.1').copy(bytes, at);
  return bytes;
}

// Processes whose command line starts with `path` (the candidate, its children).
function running(path) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      if (argv0 === path) found.push(Number(pid));
    } catch { /* gone */ }
  }
  return found;
}

describe('updater', { timeout: 300_000 }, () => {
  let host;
  let src;       // the share-style folder: version.json and programs
  let program;   // the running host's file
  let original;  // its bytes
  let newer;

  // Publishes `bytes` as `name` with a manifest naming it (sha256 of `shaOf`, default the bytes).
  function publish(name, bytes, manifest = {}) {
    const file = join(src, name);
    writeFileSync(file, bytes);
    chmodSync(file, 0o755);
    const m = { version: '1.9.1', url: name, sha256: sha(bytes), notes: '修复 <b>若干</b> 问题', ...manifest };
    const json = join(src, `${name}.json`);
    writeFileSync(json, JSON.stringify(m));
    return json;
  }
  const standin = (mode) => Buffer.concat([readFileSync(CANDIDATE), Buffer.from(`CORVALIN-TRIAL:${mode}\n`)]);
  const ran = () => [src, host.dir].some((d) => existsSync(join(d, 'trial-ran.txt')));
  const clearRan = () => [src, host.dir].forEach((d) => rmSync(join(d, 'trial-ran.txt'), { force: true }));

  function assertUntouched(label) {
    assert.ok(readFileSync(program).equals(original), `${label}: the program changed`);
    assert.equal(existsSync(`${program}.new`), false, `${label}: the candidate is left`);
    assert.deepEqual(running(`${program}.new`), [], `${label}: a candidate process is left`);
  }

  before(async () => {
    assert.ok(existsSync(CANDIDATE), `${CANDIDATE} not built`);
    src = mkdtempSync(join(tmpdir(), 'corvalin-src-'));
    newer = newerProgram();
    host = await startHost(['--no-window']);
    program = join(host.dir, 'corvalin');
    original = readFileSync(program);
  });
  after(async () => {
    if (host) await stopHost(host).catch(() => {});
    await killAll();
    rmSync(src, { recursive: true, force: true });
  });

  it('check: no source, unreadable source, plain http refused without a request', async () => {
    let r = await request({ path: '/api/update/check' });
    assert.equal(r.status, 500);
    assert.deepEqual(JSON.parse(r.body), { error: '尚未配置更新源，请先填写内网 version.json 地址或共享目录路径' });
    r = await check(join(src, 'missing.json'));
    assert.equal(r.status, 500);
    assert.match(r.json.error, /^读取更新源失败: /);

    let seen = 0;
    const server = http.createServer((req, res) => { seen++; res.end('{"version":"9"}'); });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    try {
      const at = `http://127.0.0.1:${server.address().port}/version.json`;
      assert.deepEqual(await check(at), { status: 500, json: { error: HTTPS_ONLY } });
      // A file manifest may not send the program over plain http either.
      const json = publish('corvalin', newer, { url: `http://127.0.0.1:${server.address().port}/corvalin` });
      assert.deepEqual(await check(json), { status: 500, json: { error: HTTPS_ONLY } });
      const a = await post('/api/update/apply', { url: `${at}x`, sha256: sha(newer) });
      assert.deepEqual([a.status, JSON.parse(a.body)], [500, { error: HTTPS_ONLY }]);
      assert.equal(seen, 0, 'the http server was asked');
    } finally {
      server.close();
    }
  });

  it('check from a folder answers the resolved program, its checksum and the notes', async () => {
    const json = publish('corvalin', newer);
    const bom = join(src, 'bom.json');
    writeFileSync(bom, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), readFileSync(json)]));
    for (const source of [json, bom]) {
      const r = await check(source);
      assert.equal(r.status, 200, JSON.stringify(r.json));
      assert.deepEqual(r.json, {
        current: '1.9.0', latest: '1.9.1', newer: true, notes: '修复 <b>若干</b> 问题',
        url: join(src, 'corvalin'), sha256: sha(newer),
      });
    }
  });

  // Each refusal: its message, the program byte-identical, nothing left running.
  const refusals = [
    { name: 'wrong checksum', mode: 'ok', manifest: { sha256: 'a'.repeat(64) },
      error: '升级包 SHA-256 校验失败，已拒绝安装', runs: false },
    { name: 'no checksum published', mode: 'ok', manifest: { sha256: '' },
      error: '升级包 SHA-256 校验失败，已拒绝安装', runs: false },
    { name: 'not a program', bytes: Buffer.from('<html>502 Bad Gateway</html>'),
      error: '升级包不是有效的 Windows 程序', runs: false },
    { name: 'exits 1', mode: 'exit1', error: '升级包试运行失败，已拒绝安装', runs: true },
    { name: 'foreign identity', mode: 'foreign', error: '升级包不是 Corvalin 程序，已拒绝安装', runs: true },
    // 1 MiB before its answer: drained, kept to 64 KiB, so no identity is read.
    { name: 'floods its output', mode: 'flood', error: '升级包不是 Corvalin 程序，已拒绝安装', runs: true },
    { name: 'hangs', mode: 'hang', error: '升级包试运行失败，已拒绝安装', runs: true, slow: true },
    { name: 'leaves a child holding its output', mode: 'child', error: '升级包试运行失败，已拒绝安装', runs: true,
      slow: true },
  ];
  for (const c of refusals) {
    it(`apply refuses: ${c.name}`, async () => {
      clearRan();
      const json = publish(`cand-${c.mode ?? 'text'}`, c.bytes ?? standin(c.mode), c.manifest);
      const k = await check(json);
      assert.equal(k.status, 200, JSON.stringify(k.json));
      const started = Date.now();
      const r = await post('/api/update/apply', { url: k.json.url, sha256: k.json.sha256 });
      assert.deepEqual([r.status, JSON.parse(r.body)], [500, { error: c.error }]);
      if (c.slow) assert.ok(Date.now() - started < 15_000, `answered after ${Date.now() - started} ms`);
      assert.equal(ran(), c.runs, c.runs ? 'the trial run did not happen' : 'a refused candidate was started');
      assertUntouched(c.name);
    });
  }

  it('apply takes only the program of the last check', async () => {
    clearRan();
    const json = publish('corvalin', newer);
    const k = await check(json);
    const other = join(src, 'other');
    writeFileSync(other, standin('ok'));
    for (const body of [
      { url: other, sha256: sha(readFileSync(other)) },       // another program
      { url: k.json.url, sha256: sha(readFileSync(other)) },  // another checksum
      { path: other, sha256: k.json.sha256 },
      { url: k.json.url.toUpperCase(), sha256: k.json.sha256 },
    ]) {
      const r = await post('/api/update/apply', body);
      assert.deepEqual([r.status, JSON.parse(r.body)], [500, { error: '请先检查更新' }], JSON.stringify(body));
    }
    const r = await post('/api/update/apply', {});
    assert.deepEqual([r.status, JSON.parse(r.body)], [500, { error: '未提供升级包地址' }]);
    // A foreign page cannot drive it at all.
    const f = await post('/api/update/apply', { url: k.json.url, sha256: k.json.sha256 },
      { Origin: 'http://evil.example' });
    assert.equal(f.status, 403);
    assert.equal(ran(), false);
    assertUntouched('foreign requests');
  });

  it('with an update key only a manifest signed by it is taken', async (t) => {
    const keys = mkdtempSync(join(tmpdir(), 'corvalin-key-'));
    t.after(() => rmSync(keys, { recursive: true, force: true }));
    const sign = join(REPO, 'scripts', 'sign-update');
    const make = (name) => {
      const r = spawnSync(sign, ['--new-key', join(keys, name)], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      return r.stdout.trim();
    };
    const pub = make('a.pem');
    make('b.pem');
    let r = await post('/api/config', { updateKey: 'bm90IGEga2V5' });
    assert.equal(r.status, 400);
    r = await post('/api/config', { updateKey: pub });
    assert.equal(r.status, 200, r.body);
    const config = JSON.parse(readFileSync(join(host.dir, 'config.json'), 'utf8'));
    assert.equal(Object.keys(config).at(-1), 'updateKey');
    assert.equal(config.updateKey, pub);

    clearRan();
    const json = publish('corvalin', newer);
    assert.deepEqual(await check(json), { status: 500, json: { error: '升级包签名无效' } });
    // Signed with another key; then signed right but the version changed after.
    for (const [key, tamper] of [['b.pem', null], ['a.pem', (m) => { m.version = '1.9.2'; }]]) {
      const s = spawnSync(sign, [join(keys, key), json], { encoding: 'utf8' });
      assert.equal(s.status, 0, s.stderr);
      if (tamper) {
        const m = JSON.parse(readFileSync(json, 'utf8'));
        tamper(m);
        writeFileSync(json, JSON.stringify(m));
      }
      assert.deepEqual(await check(json), { status: 500, json: { error: '升级包签名无效' } }, key);
    }
    const s = spawnSync(sign, [join(keys, 'a.pem'), json, join(src, 'corvalin')], { encoding: 'utf8' });
    assert.equal(s.status, 0, s.stderr);
    const k = await check(json);
    assert.equal(k.status, 200, JSON.stringify(k.json));
    assert.equal(k.json.latest, '1.9.2');
    assert.equal(ran(), false);
    assertUntouched('signatures');
  });

  it('apply swaps in the checked program and the host comes back as 1.9.1', async () => {
    // A host of its own: the one before holds an update key, which the page cannot clear.
    const json = publish('corvalin', newer);
    await stopHost(host);
    const fresh = makeDir();
    host = await startHost(['--no-window'], { dir: fresh.dir });
    program = join(host.dir, 'corvalin');
    original = readFileSync(program);
    const k = await check(json);
    assert.equal(k.status, 200, JSON.stringify(k.json));
    const r = await post('/api/update/apply', { url: k.json.url, sha256: k.json.sha256 });
    assert.equal(r.status, 200, r.body);
    assert.equal(r.body, '{"ok":true,"version":"1.9.1"}\n');
    await host.exited;
    // The new program, started by the old one, answers within 15 s.
    let ping = null;
    for (const deadline = Date.now() + 15_000; Date.now() < deadline && !ping;) {
      try {
        const p = await request({ path: '/api/ping', timeout: 1000 });
        if (p.status === 200) ping = JSON.parse(p.body);
      } catch { /* restarting */ }
      if (!ping) await sleep(100);
    }
    assert.deepEqual(ping, { app: 'deskloom', version: '1.9.1' });
    assert.ok(readFileSync(program).equals(newer), 'the program is not the new one');
    for (const deadline = Date.now() + 15_000; Date.now() < deadline && existsSync(`${program}.old`);) await sleep(100);
    assert.equal(existsSync(`${program}.old`), false, 'the old program was not removed');
    assert.equal(existsSync(`${program}.new`), false);
    const q = await request({ method: 'POST', path: '/api/quit' });
    assert.equal(q.status, 200);
    for (const deadline = Date.now() + 10_000; Date.now() < deadline;) {
      try { await request({ path: '/api/ping', timeout: 500 }); } catch { break; }
      await sleep(100);
    }
  });

  it('--update replaces the program from a path; plain http and bad programs are refused', async () => {
    const { dir, bin } = makeDir();
    const before = readFileSync(bin);
    const bad = await runOnce(['--update', 'http://127.0.0.1:9/corvalin'], { dir });
    assert.equal(bad.code, 1, bad.describe());
    assert.equal(bad.stderr, `升级失败: ${HTTPS_ONLY}\n`);
    const text = join(src, 'notes.txt');
    writeFileSync(text, 'not a program');
    const notProgram = await runOnce(['--update', text], { dir });
    assert.equal(notProgram.stderr, '升级失败: 升级包不是有效的 Windows 程序\n');
    assert.ok(readFileSync(bin).equals(before));
    writeFileSync(join(src, 'corvalin'), newer);
    const ok = await runOnce(['--update', join(src, 'corvalin')], { dir, timeout: 30_000 });
    assert.equal(ok.code, 0, ok.describe());
    assert.equal(ok.stdout, '已升级到 v1.9.1，重新打开 Corvalin 即可。\n');
    assert.ok(readFileSync(bin).equals(newer));
    assert.ok(readFileSync(`${bin}.old`).equals(before));
  });
});

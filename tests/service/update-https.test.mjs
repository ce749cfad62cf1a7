// The updater's https path on the POSIX build: libcurl with the system's
// certificate check, against a local https server whose test CA is trusted
// only inside a private mount namespace of the host (the machine's own trust
// store is never touched). Runs as root (unshare -m).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { BIN, makeDir, portTaken, request } from '../lib/host.mjs';

const CANDIDATE = join(dirname(BIN), 'standin-candidate');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha = (b) => createHash('sha256').update(b).digest('hex');
const listen = (server) => new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port)));

function openssl(args, cwd) {
  const r = spawnSync('openssl', args, { cwd, encoding: 'utf8' });
  assert.equal(r.status, 0, `openssl ${args.join(' ')}: ${r.stderr}`);
}

// A CA, and a certificate for 127.0.0.1 it signed; a self-signed one beside.
function certificates(dir) {
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Corvalin test CA', '-keyout', 'ca.key', '-out', 'ca.pem'], dir);
  openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', '/CN=127.0.0.1',
    '-keyout', 'srv.key', '-out', 'srv.csr'], dir);
  writeFileSync(join(dir, 'ext'), 'subjectAltName=IP:127.0.0.1\n');
  openssl(['x509', '-req', '-in', 'srv.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'ext', '-out', 'srv.pem'], dir);
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', 'self.key', '-out', 'self.pem'], dir);
}

describe('updater over https (POSIX)', { timeout: 120_000, skip: process.getuid?.() !== 0 && 'needs root for unshare -m' }, () => {
  let certs;
  let host;
  let hostDir;
  let good;
  let self;
  let plain;
  let seen = [];
  const program = () => Buffer.concat([readFileSync(CANDIDATE), Buffer.from('CORVALIN-TRIAL:foreign\n')]);

  before(async () => {
    assert.equal(await portTaken(), false, 'port 27140 in use');
    certs = mkdtempSync(join(tmpdir(), 'corvalin-ca-'));
    certificates(certs);
    let plainPort = 0;
    const routes = (req, res) => {
      seen.push(req.url);
      if (req.url === '/up/version.json') {
        res.end(JSON.stringify({ version: '1.9.1', url: 'corvalin', sha256: sha(program()), notes: 'tls' }));
      } else if (req.url === '/up/corvalin') {
        res.end(program());
      } else if (req.url === '/down/version.json') {
        res.writeHead(302, { Location: `http://127.0.0.1:${plainPort}/up/version.json` }).end();
      } else {
        res.writeHead(404).end();
      }
    };
    good = https.createServer({ key: readFileSync(join(certs, 'srv.key')), cert: readFileSync(join(certs, 'srv.pem')) }, routes);
    self = https.createServer({ key: readFileSync(join(certs, 'self.key')), cert: readFileSync(join(certs, 'self.pem')) }, routes);
    plain = http.createServer(routes);
    good.port = await listen(good);
    self.port = await listen(self);
    plainPort = await listen(plain);

    ({ dir: hostDir } = makeDir());
    // The test CA stands in for the system's bundle, in this host's mount namespace only.
    host = spawn('unshare', ['-m', '--propagation', 'private', 'sh', '-c',
      'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && exec "$2" --no-window', 'sh',
      join(certs, 'ca.pem'), join(hostDir, 'corvalin')], { cwd: hostDir, stdio: 'ignore' });
    for (let i = 0; i < 200; i++) {
      try {
        if ((await request({ path: '/api/ping', timeout: 1000 })).status === 200) break;
      } catch { /* starting */ }
      await sleep(50);
    }
  });
  after(async () => {
    await request({ method: 'POST', path: '/api/quit' }).catch(() => {});
    await sleep(500);
    try { host?.kill('SIGKILL'); } catch { /* gone */ }
    for (const s of [good, self, plain]) s?.close();
    if (certs) rmSync(certs, { recursive: true, force: true });
  });

  const check = async (source) => {
    const r = await request({ path: `/api/update/check?url=${encodeURIComponent(source)}`, timeout: 70_000 });
    return { status: r.status, json: JSON.parse(r.body) };
  };

  it('a trusted server: check answers, apply downloads, checks and runs the program', async () => {
    const source = `https://127.0.0.1:${good.port}/up/version.json`;
    const k = await check(source);
    assert.equal(k.status, 200, JSON.stringify(k.json));
    assert.equal(k.json.url, `https://127.0.0.1:${good.port}/up/corvalin`);
    assert.equal(k.json.newer, true);
    const r = await request({ method: 'POST', path: '/api/update/apply', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: k.json.url, sha256: k.json.sha256 }), timeout: 70_000 });
    // The stand-in answers as another program: it was fetched, matched and run.
    assert.deepEqual([r.status, JSON.parse(r.body)], [500, { error: '升级包不是 Corvalin 程序，已拒绝安装' }]);
    assert.deepEqual(seen.slice(-2), ['/up/version.json', '/up/corvalin']);
    assert.ok(existsSync(join(hostDir, 'trial-ran.txt')));
  });

  it('an untrusted certificate and a redirect to http are refused', async () => {
    seen = [];
    let k = await check(`https://127.0.0.1:${self.port}/up/version.json`);
    assert.equal(k.status, 500);
    assert.match(k.json.error, /^读取更新源失败: /);
    assert.deepEqual(seen, [], 'a request got through an untrusted connection');
    k = await check(`https://127.0.0.1:${good.port}/down/version.json`);
    assert.equal(k.status, 500);
    assert.match(k.json.error, /^读取更新源失败: .*https to http/);
    assert.deepEqual(seen, ['/down/version.json']);
  });
});

// The cloud copy of the real Corvalin.exe: WinHTTP under Wine reaching the
// same loopback WebDAV server (nginx) the service tier uses.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { hostname } from 'node:os';
import { join } from 'node:path';
import { WineSession, request, assertWineReady } from '../lib/wine.mjs';
import { apacheMissing, nginxMissing, startApache, startPeer, startWebDAV } from '../lib/webdav.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function api(path, body, timeoutMs = 30_000) {
  const r = await request(body === undefined ? 'GET' : 'POST', path, {
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    timeoutMs,
  });
  let json;
  try { json = JSON.parse(r.body); } catch { /* raw */ }
  return { ...r, json };
}

async function nextCloud(since, ms = 30_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const { json } = await api('/api/backup/state');
    if (json.lastCloud.ts > since) return json.lastCloud;
    if (Date.now() > deadline) throw new Error(`lastCloud did not change: ${JSON.stringify(json.lastCloud)}`);
    await sleep(100);
  }
}

async function pushAndWait(text) {
  const since = (await api('/api/backup/state')).json.lastCloud.ts;
  const r = await api('/api/backup/push', `{"data":${text},"auto":true}`);
  assert.equal(r.status, 200, r.body);
  assert.equal(r.json.cloud, true, r.body);
  return { push: r.json, cloud: await nextCloud(since) };
}

describe('backup under Wine', { timeout: 300_000, skip: nginxMissing() ?? false }, () => {
  let wine;
  let dav;
  let host;
  let dir;

  before(async () => {
    await assertWineReady();
    dav = await startWebDAV();
    wine = await WineSession.open();
    const copy = wine.copyExe();
    dir = copy.dir;
    host = wine.spawnHost(copy.exe);
    await wine.waitForPing(host, 60_000);
  }, { timeout: 300_000 });

  after(async () => {
    await wine?.stopHosts();
    await wine?.close();
    await dav?.stop();
  }, { timeout: 60_000 });

  it('a push with the cloud copy on reaches the WebDAV server through WinHTTP, byte for byte', async () => {
    const cfg = await api('/api/backup/config', { cloud: true, url: dav.url('/dav/wine/'), user: dav.user, pass: dav.pass });
    assert.equal(cfg.status, 200, cfg.body);
    assert.deepEqual((await api('/api/backup/test', {})).json, { msg: '连接正常（云端文件夹尚不存在，首次备份时会自动创建）', ok: true });

    const text = '{"v":1,"from":"wine","中文":"\\u5907\\u4efd", "n": 1.50}';
    const { push, cloud } = await pushAndWait(text);
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg, size: cloud.size }, { ok: true, msg: '同步成功', size: Buffer.byteLength(text) });
    assert.deepEqual(dav.stored('dav/wine/latest.json'), Buffer.from(text));
    assert.equal(readFileSync(join(dir, 'backups', push.name), 'utf8'), text);

    const pull = await api('/api/backup/pull?src=cloud');
    assert.equal(pull.status, 200);
    assert.equal(pull.body, text);
    const origin = (await api('/api/backup/origin')).json;
    assert.equal(origin.version, '1.9.0');
    assert.equal(origin.computer.toLowerCase(), hostname().toLowerCase());
    assert.deepEqual((await api('/api/backup/test', {})).json, { msg: '连接正常，云端已有备份', ok: true });

    // A folder named in Chinese, as 坚果云 names its own: the path goes out as UTF-8.
    await api('/api/backup/config', { url: dav.url('/dav/我的坚果云/') });
    const named = await pushAndWait('{"v":1,"where":"中文目录"}');
    assert.equal(named.cloud.ok, true, JSON.stringify(named.cloud));
    assert.deepEqual(dav.stored('dav/我的坚果云/latest.json'), Buffer.from('{"v":1,"where":"中文目录"}'));
    await api('/api/backup/config', { url: dav.url('/dav/wine/') });
    // The password went into config.json protected, never in clear.
    assert.ok(!readFileSync(join(dir, 'config.json'), 'utf8').includes(dav.pass));
  });

  it('wrong credentials, a refused folder and a 307 on the same server', async () => {
    await api('/api/backup/config', { pass: 'wrong' });
    let { cloud } = await pushAndWait('{"v":1,"lost":true}');
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: 'HTTP 401' });
    assert.deepEqual((await api('/api/backup/test', {})).json, { msg: '鉴权失败 HTTP 401，检查账号 / 应用密码', ok: false });

    await api('/api/backup/config', { pass: dav.pass, url: dav.url('/ro') });
    ({ cloud } = await pushAndWait('{"v":1,"ro":true}'));
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: 'HTTP 403' });

    // Redirects are followed by the host itself; credentials stay on the same server.
    await api('/api/backup/config', { url: dav.url('/moved/hop') });
    const text = '{"v":1,"moved":true}';
    ({ cloud } = await pushAndWait(text));
    assert.equal(cloud.ok, true, cloud.msg);
    assert.deepEqual(dav.stored('dav/hop/latest.json'), Buffer.from(text));
  });

  it('a copy another computer wrote is kept; an upload redirected to another server is not sent', async () => {
    await api('/api/backup/config', { url: dav.url('/dav/wine2/') });
    assert.equal((await pushAndWait('{"v":1,"mine":1}')).cloud.ok, true);
    const theirs = '{"v":1,"from":"another computer","n":12345}';
    dav.put('dav/wine2/latest.json', theirs);
    let { cloud } = await pushAndWait('{"v":1,"mine":2}');
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: '云端有更新的副本（来自另一台电脑或被手动修改）' });
    assert.equal(String(dav.stored('dav/wine2/latest.json')), theirs);
    const since = (await api('/api/backup/state')).json.lastCloud.ts;
    await api('/api/backup/push', '{"data":{"v":1,"mine":3},"overwrite":true}');
    assert.equal((await nextCloud(since)).ok, true);
    assert.equal(String(dav.stored('dav/wine2/latest.json')), '{"v":1,"mine":3}');

    const front = await startPeer('status', { status: 307, location: dav.url('/dav/elsewhere/latest.json').replace('127.0.0.1', 'localhost') });
    try {
      await api('/api/backup/config', { url: front.url('/a') });
      ({ cloud } = await pushAndWait('{"v":1,"redirected":true}'));
      assert.equal(cloud.ok, false);
      assert.ok(cloud.msg.startsWith(`云空间要把上传转到另一台服务器 http://localhost:${dav.port}，`), cloud.msg);
      assert.equal(dav.stored('dav/elsewhere/latest.json'), null);
    } finally {
      await front.stop();
      await api('/api/backup/config', { url: dav.url('/dav/wine/') });
    }
  });

  it('an encrypted copy made with BCrypt opens with the README recipe, and one made with OpenSSL opens here', async (t) => {
    const passphrase = '口令 under Wine';
    await api('/api/backup/config', { url: dav.url('/dav/sealed/'), encrypt: true, passphrase });
    const text = '{"v":1,"sealed":"by BCrypt"}';
    const t0 = Date.now();
    const { cloud } = await pushAndWait(text);
    t.diagnostic(`encrypted upload under Wine: ${Date.now() - t0} ms`);
    assert.equal(cloud.ok, true, cloud.msg);
    const blob = dav.stored('dav/sealed/latest.json');
    assert.equal(blob.subarray(0, 8).toString(), 'CORVALIN');
    const recipe = /## The encrypted cloud copy[\s\S]*?```python\n([\s\S]*?)```/.exec(readFileSync(join(import.meta.dirname, '../../README.md'), 'utf8'))[1];
    const file = join(dir, 'downloaded.json');
    writeFileSync(file, blob);
    const py = spawnSync('setsid', ['python3', '-c', recipe, file], { input: `${passphrase}\n`, encoding: 'utf8' });
    assert.equal(py.status, 0, py.stderr);
    assert.equal(py.stdout, text);

    // The same layout written by OpenSSL (Python's cryptography): BCrypt opens it.
    const seal = `import hashlib, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
salt, nonce = os.urandom(16), os.urandom(12)
head = b'CORVALIN' + bytes([1, 1]) + (600000).to_bytes(4, 'big') + salt + nonce
key = hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode(), salt, 600000)
sys.stdout.buffer.write(head + AESGCM(key).encrypt(nonce, sys.argv[2].encode(), head))`;
    const other = '{"v":1,"sealed":"by OpenSSL"}';
    const made = spawnSync('python3', ['-c', seal, passphrase, other]);
    assert.equal(made.status, 0, String(made.stderr));
    dav.put('dav/sealed/latest.json', made.stdout);
    assert.equal((await api('/api/backup/pull?src=cloud')).body, other);
    await api('/api/backup/config', { encrypt: false, url: dav.url('/dav/wine/') });
  });

  it('failures of the HTTP layer come back as WinHTTP\'s text; a silent server ends at 20 s', async (t) => {
    await api('/api/backup/config', { url: 'http://127.0.0.1:1/nothing' });
    const refused = (await api('/api/backup/test', {})).json;
    t.diagnostic(`refused: ${refused.msg}`);
    assert.equal(refused.ok, false);
    assert.match(refused.msg, /^无法连接云空间，请检查网络和地址: GET http:\/\/127\.0\.0\.1:1\/nothing\/latest\.json: \S/);
    await api('/api/backup/config', { url: dav.url('/loop') });
    assert.match((await api('/api/backup/test', {})).json.msg, /stopped after 10 redirects/);

    // WinHTTP has no limit on a whole exchange: each step gets what is left of the 20 s.
    const peer = await startPeer('hang');
    try {
      await api('/api/backup/config', { url: peer.url('/slow') });
      const started = Date.now();
      const r = (await api('/api/backup/test', {}, 60_000)).json;
      const took = Date.now() - started;
      t.diagnostic(`silent server: ${r.msg} after ${took} ms`);
      assert.equal(r.ok, false);
      assert.match(r.msg, /^云空间 20 秒内没有应答: .*timed out/i);
      assert.ok(took >= 19_000 && took < 35_000, `took ${took} ms`);
    } finally {
      await peer.stop();
    }
  });

  it('a push into a folder Apache does not have yet makes it with MKCOL through WinHTTP', { skip: apacheMissing() ?? false }, async () => {
    const apache = await startApache();
    try {
      await api('/api/backup/config', { cloud: true, url: apache.url('/dav/新/C#1'), user: apache.user, pass: apache.pass });
      const text = '{"v":1,"wine":"mkcol"}';
      const { cloud } = await pushAndWait(text);
      assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: true, msg: '同步成功' });
      assert.equal(String(apache.stored('dav/新/C#1/latest.json')), text);
    } finally {
      await apache.stop();
      await api('/api/backup/config', { url: dav.url('/dav/wine/'), user: dav.user, pass: dav.pass });
    }
  });
});

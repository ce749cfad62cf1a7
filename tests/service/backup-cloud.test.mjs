// The cloud copy against a real WebDAV server (nginx with its DAV module) and
// against peers that misbehave on purpose.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { hostname } from 'node:os';
import { join } from 'node:path';

import { api, killAll, request, startHost } from '../lib/host.mjs';
import { freePort as freePortOf } from '../lib/webdav.mjs';
import { apacheMissing, nginxMissing, startApache, startPeer, startStore, startWebDAV } from '../lib/webdav.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const skip = nginxMissing() ?? false;
const FOLDER_MISSING = '连接正常（云端文件夹尚不存在，首次备份时会自动创建）';
const DIGEST_ONLY = '云空间只接受 Digest 鉴权，本程序仅支持 Basic 鉴权（HTTP 401）';
const NEWER = '云端有更新的副本（来自另一台电脑或被手动修改）';

const state = async () => (await api('/api/backup/state')).json;
const configure = async (body) => {
  const r = await api('/api/backup/config', body);
  assert.equal(r.status, 200, r.body);
};
// The test route changes what the state reports: POST only, as the page sends it.
const testRoute = async () => (await api('/api/backup/test', {})).json;

// Another computer's copy arriving, or the object edited by hand, then
// three pushes from here: refused, refused again after nothing changed,
// accepted once restored; then an overwrite asked for on purpose.
async function neverBlind(where, writeOther, stored) {
  await configure({ url: where });
  const mine = await pushAndWait({ v: 1, from: 'this computer' });
  assert.equal(mine.cloud.ok, true, mine.cloud.msg);
  const theirs = '{"v":1,"from":"another computer","tasks":[1,2,3]}';
  await writeOther(theirs);
  for (let i = 0; i < 2; i++) {
    const { cloud } = await pushAndWait({ v: 1, from: 'this computer', try: i });
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: NEWER });
    assert.equal(String(await stored()), theirs);
  }
  assert.equal((await api('/api/backup/pull?src=cloud')).body, theirs);
  const merged = await pushAndWait({ v: 1, merged: true });
  assert.equal(merged.cloud.ok, true, merged.cloud.msg);
  assert.equal(String(await stored()), merged.text);
  await writeOther('{"v":1,"from":"elsewhere again","n":22222}');
  const since = (await state()).lastCloud.ts;
  const text = '{"v":1,"overwritten":"on purpose"}';
  const r = await api('/api/backup/push', `{"data":${text},"overwrite":true}`);
  assert.equal(r.json.cloud, true);
  const forced = await nextCloud(since);
  assert.equal(forced.ok, true, forced.msg);
  assert.equal(String(await stored()), text);
}

// Waits until lastCloud has moved past `since` (a ts), then returns it.
async function nextCloud(since, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const s = await state();
    if (s.lastCloud.ts > since) return s.lastCloud;
    if (Date.now() > deadline) throw new Error(`lastCloud did not change: ${JSON.stringify(s.lastCloud)}`);
    await sleep(20);
  }
}

async function pushAndWait(doc) {
  const since = (await state()).lastCloud.ts;
  const text = typeof doc === 'string' ? doc : JSON.stringify(doc);
  const r = await api('/api/backup/push', `{"data":${text},"auto":false}`);
  assert.equal(r.status, 200, r.body);
  assert.equal(r.json.cloud, true);
  return { push: r.json, cloud: await nextCloud(since), text };
}

after(killAll);

describe('cloud copy on a WebDAV server', { skip }, () => {
  let host;
  let dav;
  before(async () => {
    dav = await startWebDAV();
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
    await dav?.stop();
  });

  test('the test route before any upload: connected, no folder yet', async () => {
    await configure({ cloud: true, url: dav.url('/dav/corvalin'), user: dav.user, pass: dav.pass });
    assert.deepEqual(await testRoute(), { msg: FOLDER_MISSING, ok: true });
  });

  test('a pull from an empty cloud says there is no copy yet', async () => {
    const r = await api('/api/backup/pull?src=cloud');
    assert.equal(r.status, 500);
    assert.deepEqual(r.json, { error: '云端尚无备份，请先「立即备份」' });
  });

  test('a push uploads latest.json with exactly the pushed bytes; pull returns them unchanged', async () => {
    const doc = '{"v":1, "notes":["云端","\\u2603"],  "n": 1.50}';
    const { cloud, text } = await pushAndWait(doc);
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg, size: cloud.size }, { ok: true, msg: '同步成功', size: Buffer.byteLength(text) });
    assert.deepEqual(dav.stored('dav/corvalin/latest.json'), Buffer.from(text));
    const p = await request({ path: '/api/backup/pull?src=cloud' });
    assert.equal(p.status, 200);
    assert.equal(p.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(p.headers['cache-control'], 'no-store');
    assert.deepEqual(p.raw, Buffer.from(text));
    // The result is recorded in the state file too.
    const saved = JSON.parse(readFileSync(join(host.dir, 'backup-state.json'), 'utf8'));
    assert.deepEqual(saved.lastCloud, cloud);
    // A second upload overwrites (the server answers 204) and still counts as success.
    const again = await pushAndWait({ v: 1, second: true });
    assert.equal(again.cloud.msg, '同步成功');
    assert.deepEqual(dav.stored('dav/corvalin/latest.json'), Buffer.from(again.text));
    assert.deepEqual(await testRoute(), { msg: '连接正常，云端已有备份', ok: true });
  });

  test('spaces and trailing slashes around the address reach the same object', async () => {
    await configure({ url: `  ${dav.url('/dav/corvalin')}///  ` });
    const { cloud, text } = await pushAndWait({ v: 1, slashes: true });
    assert.equal(cloud.ok, true);
    assert.deepEqual(dav.stored('dav/corvalin/latest.json'), Buffer.from(text));
  });

  test('a folder named in Chinese is reached and read back', async () => {
    await configure({ url: dav.url('/dav/我的坚果云') });
    const { cloud, text } = await pushAndWait({ v: 1, where: '中文目录' });
    assert.equal(cloud.ok, true, JSON.stringify(cloud));
    assert.deepEqual(dav.stored('dav/我的坚果云/latest.json'), Buffer.from(text));
    assert.equal((await api('/api/backup/pull?src=cloud')).body, text);
    await configure({ url: dav.url('/dav/corvalin') });
  });

  test('wrong credentials record "HTTP 401" with ok false; the local snapshot stands', async () => {
    await configure({ url: dav.url('/dav/corvalin'), pass: 'wrong' });
    const held = dav.stored('dav/corvalin/latest.json');
    const { push, cloud } = await pushAndWait({ v: 1, lost: true });
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: 'HTTP 401' });
    assert.deepEqual(dav.stored('dav/corvalin/latest.json'), held);
    const s = await state();
    assert.equal(s.lastLocal.name, push.name);
    await configure({ pass: dav.pass });
  });

  test('an account written into the address signs in as the user and password would', async () => {
    await configure({ user: '', pass: '' });
    const inAddress = dav.url('/dav/ui').replace('http://', `http://${dav.user}:${encodeURIComponent(dav.pass)}@`);
    await configure({ url: inAddress });
    const s = await state();
    assert.deepEqual({ url: s.url, user: s.user, hasPass: s.hasPass }, { url: dav.url('/dav/ui'), user: dav.user, hasPass: true });
    const { cloud, text } = await pushAndWait({ v: 1, account: 'from the address' });
    assert.equal(cloud.ok, true, cloud.msg);
    assert.deepEqual(dav.stored('dav/ui/latest.json'), Buffer.from(text));
    assert.ok(!readFileSync(join(host.dir, 'config.json'), 'utf8').includes(encodeURIComponent(dav.pass)));
    await configure({ url: dav.url('/dav/corvalin'), user: dav.user, pass: dav.pass });
  });

  test('a pull hands over only a whole v1 document: a cut, damaged or foreign object is refused', async () => {
    const held = dav.stored('dav/corvalin/latest.json');
    try {
      for (const bytes of ['{"v":1,"tasks":[{"t":"a"', '{"v":2}', '<!doctype html><title>登录</title>', '', '{"v":1}{"v":1}']) {
        dav.put('dav/corvalin/latest.json', bytes);
        const r = await api('/api/backup/pull?src=cloud');
        assert.equal(r.status, 500, bytes);
        assert.deepEqual(r.json, { error: '云端副本已损坏或不是备份文件' }, bytes);
      }
    } finally {
      dav.put('dav/corvalin/latest.json', held);
    }
    assert.equal((await api('/api/backup/pull?src=cloud')).status, 200);
  });

  test('a copy changed in the cloud since our upload is never overwritten blindly (ETag)', async () => {
    await neverBlind(dav.url('/dav/two'), (t) => dav.put('dav/two/latest.json', t), () => dav.stored('dav/two/latest.json'));
    await configure({ url: dav.url('/dav/corvalin') });
  });

  test('end-to-end encryption: nothing in the clear, the README recipe opens it, so does a restore; a wrong passphrase or a changed byte does not', async () => {
    const refused = await api('/api/backup/config', { encrypt: true });
    assert.deepEqual({ status: refused.status, json: refused.json }, { status: 400, json: { error: '开启端到端加密须先设置口令' } });
    const passphrase = '我的 口令 #1';
    await configure({ url: dav.url('/dav/sealed'), encrypt: true, passphrase });
    const s = await state();
    assert.deepEqual({ encrypt: s.encrypt, hasPassphrase: s.hasPassphrase }, { encrypt: true, hasPassphrase: true });
    const { cloud, text } = await pushAndWait({ v: 1, secret: '机密笔记' });
    assert.equal(cloud.ok, true, cloud.msg);
    const blob = dav.stored('dav/sealed/latest.json');
    assert.equal(blob.subarray(0, 8).toString(), 'CORVALIN');
    assert.equal(blob.readUInt32BE(10), 600000);
    assert.equal(blob.length, 42 + Buffer.byteLength(text) + 16);
    assert.ok(!blob.includes(Buffer.from('机密笔记')) && !blob.includes(Buffer.from('"v"')));
    const kept = ['config.json', 'cloud-key.json', 'host.log'].map((f) => { try { return readFileSync(join(host.dir, f), 'utf8'); } catch { return ''; } }).join('');
    assert.ok(!kept.includes(passphrase) && !JSON.stringify(s).includes(passphrase));

    // The recipe in the README, as a user would run it.
    const recipe = /## The encrypted cloud copy[\s\S]*?```python\n([\s\S]*?)```/.exec(readFileSync(join(import.meta.dirname, '../../README.md'), 'utf8'))[1];
    const file = join(host.dir, 'downloaded.json');
    writeFileSync(file, blob);
    const py = spawnSync('setsid', ['python3', '-c', recipe, file], { input: `${passphrase}\n`, encoding: 'utf8' });
    assert.equal(py.status, 0, py.stderr);
    assert.equal(py.stdout, text);

    assert.equal((await api('/api/backup/pull?src=cloud')).body, text);
    const typed = (p) => request({ method: 'POST', path: '/api/backup/pull?src=cloud', body: JSON.stringify({ passphrase: p }), headers: { 'Content-Type': 'application/json' } });
    const wrong = await typed('我的 口令 #2');
    assert.deepEqual({ status: wrong.status, body: JSON.parse(wrong.body) }, { status: 500, body: { error: '口令不正确，无法解密云端副本' } });
    assert.equal((await typed(passphrase)).body, text);
    for (const at of [20, 42, blob.length - 1]) {
      const bent = Buffer.from(blob);
      bent[at] ^= 1;
      dav.put('dav/sealed/latest.json', bent);
      assert.deepEqual((await api('/api/backup/pull?src=cloud')).json, { error: '口令不正确，无法解密云端副本' }, `byte ${at}`);
    }
    dav.put('dav/sealed/latest.json', blob);

    // A passphrase that cannot be opened any more: the upload fails, nothing goes up in the clear.
    const keyFile = join(host.dir, 'cloud-key.json');
    const key = readFileSync(keyFile, 'utf8');
    writeFileSync(keyFile, key.replace(/"passphrase":"([^:"]+):[^"]+"/, '"passphrase":"$1:AAAA"'));
    const broken = await pushAndWait({ v: 1, never: 'in the clear' });
    assert.equal(broken.cloud.ok, false);
    assert.match(broken.cloud.msg, /^无法加密云端副本: /);
    assert.ok(dav.stored('dav/sealed/latest.json').equals(blob));
    writeFileSync(keyFile, key);

    await configure({ encrypt: false, url: dav.url('/dav/corvalin') });
  });

  test('each copy says where it came from; a copy another computer wrote is kept even without a mark here', async () => {
    await configure({ url: dav.url('/dav/origin') });
    const none = await api('/api/backup/origin');
    assert.deepEqual({ status: none.status, json: none.json }, { status: 500, json: { error: '云端副本没有来源记录' } });
    const { cloud } = await pushAndWait({ v: 1, origin: true });
    const o = (await api('/api/backup/origin')).json;
    assert.deepEqual({ computer: o.computer, version: o.version }, { computer: hostname(), version: '1.9.0' });
    assert.ok(Math.abs(o.time - cloud.ts) < 5000, `${o.time} vs ${cloud.ts}`);

    // A folder this host never wrote to: the origin record decides.
    const theirs = '{"v":1,"from":"OTHER-PC"}';
    dav.put('dav/theirs/latest.json', theirs);
    dav.put('dav/theirs/latest.origin.json', JSON.stringify({ computer: 'OTHER-PC', version: '1.9.0', time: 1 }));
    await configure({ url: dav.url('/dav/theirs') });
    const kept = await pushAndWait({ v: 1, mine: true });
    assert.deepEqual({ ok: kept.cloud.ok, msg: kept.cloud.msg }, { ok: false, msg: NEWER });
    assert.equal(String(dav.stored('dav/theirs/latest.json')), theirs);
    // A copy with no origin record (an older version wrote it) is replaced.
    dav.put('dav/legacy/latest.json', '{"v":1,"old":true}');
    await configure({ url: dav.url('/dav/legacy') });
    const replaced = await pushAndWait({ v: 1, new: true });
    assert.equal(replaced.cloud.ok, true, replaced.cloud.msg);
    await configure({ url: dav.url('/dav/corvalin') });
  });

  test('many pushes in a row end with the newest document in the cloud and lastCloud for it', async () => {
    await configure({ url: dav.url('/dav/corvalin') });
    const since = (await state()).lastCloud.ts;
    const logBefore = dav.log().length;
    const docs = [];
    for (let i = 0; i < 25; i++) {
      // Sizes differ, so lastCloud.size tells which document it describes.
      const text = JSON.stringify({ v: 1, i, pad: 'x'.repeat(i * 1000) });
      docs.push(text);
      const r = await api('/api/backup/push', `{"data":${text}}`);
      assert.equal(r.status, 200, r.body);
    }
    const last = docs.at(-1);
    const deadline = Date.now() + 30000;
    let cloud;
    for (;;) {
      cloud = (await state()).lastCloud;
      if (cloud.ts > since && cloud.size === Buffer.byteLength(last)) break;
      if (Date.now() > deadline) throw new Error(`uploads did not finish: ${JSON.stringify(cloud)}`);
      await sleep(20);
    }
    await sleep(300);  // nothing older may land after the newest
    assert.deepEqual((await state()).lastCloud, cloud);
    assert.equal(cloud.ok, true);
    assert.deepEqual(dav.stored('dav/corvalin/latest.json'), Buffer.from(last));
    // Uploads in push order (the documents grow, so do the requests), ending
    // with the newest; those a newer push replaced while waiting were not sent.
    const sizes = dav.log().slice(logBefore).split('\n')
      .filter((l) => l.startsWith('PUT /dav/corvalin/latest.json'))
      .map((l) => Number(l.split(' ').at(-1)));
    assert.ok(sizes.length >= 1 && sizes.length <= docs.length, `${sizes}`);
    for (let i = 1; i < sizes.length; i++) assert.ok(sizes[i] > sizes[i - 1], `upload ${i} out of order: ${sizes}`);
    assert.ok(sizes.at(-1) >= Buffer.byteLength(last), `${sizes}`);
  });

  test('no user and no password send no authorisation; a user with an empty password sends one', async () => {
    const peer = await startPeer('status', { status: 404 });
    // The check also asks for the folder; these are the requests for the file.
    const asked = (method) => peer.heads.filter((h) => h.startsWith(`${method} /x/latest.json `));
    try {
      await configure({ url: peer.url('/x'), user: '', pass: '' });
      assert.deepEqual(await testRoute(), { msg: FOLDER_MISSING, ok: true });
      assert.ok(!peer.heads.some((h) => /authorization/i.test(h)), peer.heads.join('\n'));
      assert.match(asked('GET')[0], /^GET \/x\/latest\.json HTTP\/1\.1\r\n/);
      await configure({ user: 'carol' });
      await testRoute();
      assert.match(asked('GET')[1], new RegExp(`\r\nauthorization: Basic ${Buffer.from('carol:').toString('base64')}(\r\n|$)`, 'i'));
      await configure({ user: '', pass: 'only-pass' });
      await testRoute();
      assert.match(asked('GET')[2], new RegExp(`\r\nauthorization: Basic ${Buffer.from(':only-pass').toString('base64')}(\r\n|$)`, 'i'));
      // An upload says what it sends.
      await configure({ cloud: true });
      await api('/api/backup/push', '{"data":{"v":1}}');
      for (let i = 0; i < 200 && asked('PUT').length < 1; i++) await sleep(20);
      assert.match(asked('PUT')[0], /^PUT \/x\/latest\.json HTTP\/1\.1\r\n/);
      assert.match(asked('PUT')[0], /\r\ncontent-type: application\/json(\r\n|$)/i);
    } finally {
      await peer.stop();
      await configure({ url: dav.url('/dav/corvalin'), user: dav.user, pass: dav.pass });
    }
  });

  test('the test route reports each kind of answer', async () => {
    const cases = [
      [{ url: dav.url('/dav/corvalin') }, { ok: true, msg: '连接正常，云端已有备份' }],
      [{ url: dav.url('/dav/empty') }, { ok: true, msg: FOLDER_MISSING }],
      [{ url: dav.url('/dav/with space') }, { ok: true, msg: FOLDER_MISSING }],
      [{ url: dav.url('/dav/corvalin'), pass: 'wrong' }, { ok: false, msg: '鉴权失败 HTTP 401，检查账号 / 应用密码' }],
      [{ url: dav.url('/forbidden'), pass: dav.pass }, { ok: false, msg: '鉴权失败 HTTP 403，检查账号 / 应用密码' }],
      [{ url: dav.url('/err') }, { ok: false, msg: 'HTTP 500' }],
      [{ url: '' }, { ok: false, msg: '未配置云空间地址' }],
      [{ url: ' / ' }, { ok: false, msg: '未配置云空间地址' }],
      [{ url: dav.url('/dav/corvalin').replace('http', 'HTTP') }, { ok: false, msg: '云空间地址须为 http(s):// 开头' }],
      [{ url: dav.url('/dav/corvalin').replace('http', 'ftp') }, { ok: false, msg: '云空间地址须为 http(s):// 开头' }],
      [{ url: '127.0.0.1/dav' }, { ok: false, msg: '云空间地址须为 http(s):// 开头' }],
    ];
    for (const [cfg, want] of cases) {
      await configure(cfg);
      assert.deepEqual(await testRoute(), want, JSON.stringify(cfg));
    }
    // Addresses the HTTP layer refuses: its own message, not a crash.
    for (const url of ['http://', `http://127.0.0.1:99999/dav`]) {
      await configure({ url });
      const r = await testRoute();
      assert.equal(r.ok, false, url);
      assert.ok(r.msg.length > 0, url);
    }
    await configure({ url: dav.url('/dav/corvalin'), pass: dav.pass });
  });

  test('a fetch answered 500 or refused names the status', async () => {
    await configure({ url: dav.url('/err') });
    assert.deepEqual((await api('/api/backup/pull?src=cloud')).json, { error: '云端返回 HTTP 500' });
    await configure({ url: dav.url('/forbidden') });
    assert.deepEqual((await api('/api/backup/pull?src=cloud')).json, { error: '云端返回 HTTP 403' });
    await configure({ url: dav.url('/dav/corvalin') });
  });

  test('a read-only folder refuses the upload with 403', async () => {
    await configure({ url: dav.url('/ro') });
    const { cloud } = await pushAndWait({ v: 1, ro: true });
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: 'HTTP 403' });
    assert.equal(dav.stored('ro/latest.json'), null);
    await configure({ url: dav.url('/dav/corvalin') });
  });

  test('redirects: a 307 keeps the method, body and credentials; a loop ends with a message', async () => {
    await configure({ url: dav.url('/moved/hop') });
    const { cloud, text } = await pushAndWait({ v: 1, moved: true });
    assert.equal(cloud.ok, true, cloud.msg);
    assert.deepEqual(dav.stored('dav/hop/latest.json'), Buffer.from(text));

    await configure({ url: dav.url('/loop') });
    const r = await testRoute();
    assert.equal(r.ok, false);
    assert.match(r.msg, /redirects/);
    const pull = await api('/api/backup/pull?src=cloud');
    assert.equal(pull.status, 500);
    assert.match(pull.json.error, /redirects/);
    await configure({ url: dav.url('/dav/corvalin') });
  });

  test('a redirect to another server does not carry the credentials', async () => {
    const other = await startPeer('status', { status: 404 });
    const front = await startPeer('status', { status: 307, location: other.url('/elsewhere/latest.json') });
    const bare = await startPeer('status', { status: 307 });
    try {
      await configure({ url: front.url('/a'), user: 'dave', pass: 'pw' });
      assert.deepEqual(await testRoute(), { ok: true, msg: FOLDER_MISSING });
      assert.match(front.heads[0], /\r\nauthorization: Basic /i);
      assert.match(other.heads[0], /^GET \/elsewhere\/latest\.json /);
      assert.ok(!other.heads.some((h) => /authorization/i.test(h)), other.heads.join('\n'));
      // A redirect status without a Location is the answer itself.
      await configure({ url: bare.url('/a') });
      assert.deepEqual(await testRoute(), { ok: false, msg: 'HTTP 307' });
    } finally {
      await Promise.all([other.stop(), front.stop(), bare.stop()]);
      await configure({ url: dav.url('/dav/corvalin'), user: dav.user, pass: dav.pass });
    }
  });
});

describe('cloud peers that misbehave', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });

  test('garbage, a body cut short and 100 MB: clear messages, state intact, at most 8 MiB read', async () => {
    let localBefore = (await state()).lastLocal;
    for (const mode of ['garbage', 'cut']) {
      const peer = await startPeer(mode);
      try {
        await api('/api/backup/config', { cloud: false, url: peer.url('/c') });
        const t = await testRoute();
        if (mode === 'garbage') {
          assert.equal(t.ok, false);
          assert.ok(t.msg.length > 0);
        } else {
          // The status arrived whole: it is what the check judges, not the body.
          assert.deepEqual(t, { ok: true, msg: '连接正常，云端已有备份' });
        }
        // A pull wants the copy whole, and says so first in its own words.
        const p = await api('/api/backup/pull?src=cloud');
        assert.equal(p.status, 500, `${mode}: ${p.body}`);
        assert.match(p.json.error, mode === 'cut' ? /^云端副本没有下载完整: GET .*\S/ : /^无法连接云空间，请检查网络和地址: GET /);
        assert.deepEqual((await state()).lastLocal, localBefore);
        // An upload is judged by its status alone; the local snapshot stands either way.
        await api('/api/backup/config', { cloud: true });
        const pushed = await api('/api/backup/push', '{"data":{"v":1}}');
        assert.equal(pushed.json.ok, true);
        let cloud;
        for (const end = Date.now() + 20000; Date.now() < end; await sleep(50)) {
          cloud = (await state()).lastCloud;
          if (cloud.ts >= pushed.json.ts) break;
        }
        assert.equal(cloud.ok, mode === 'cut', `${mode}: ${JSON.stringify(cloud)}`);
        assert.equal(cloud.msg.length > 0, true);
        localBefore = (await state()).lastLocal;
        assert.equal(localBefore.name, pushed.json.name);
        await api('/api/backup/config', { cloud: false });
      } finally {
        await peer.stop();
      }
    }
    const huge = await startPeer('huge');
    try {
      await api('/api/backup/config', { url: huge.url('/c') });
      // Read up to the most a push may send (8 MiB + 4 KiB), and no copy.
      const p = await api('/api/backup/pull?src=cloud');
      assert.equal(p.status, 500);
      assert.deepEqual(p.json, { error: '云端副本已损坏或不是备份文件' });
      assert.deepEqual(await testRoute(), { ok: true, msg: '连接正常，云端已有备份' });
    } finally {
      await huge.stop();
    }
    assert.deepEqual((await state()).lastLocal, localBefore);
  });

  test('uploads never overtake one another; while one runs, only the newest push waits', async () => {
    const store = await startStore({ firstDelayMs: 1500 });
    try {
      await api('/api/backup/config', { cloud: true, url: store.url('/o') });
      const docs = [];
      for (let i = 0; i < 8; i++) {
        const text = JSON.stringify({ v: 1, i, pad: 'y'.repeat(i * 100) });
        docs.push(text);
        const r = await api('/api/backup/push', `{"data":${text}}`);
        assert.equal(r.json.cloud, true);
      }
      const last = Buffer.byteLength(docs.at(-1));
      const deadline = Date.now() + 20000;
      while (String(store.latest()) !== docs.at(-1) || (await state()).lastCloud.size !== last) {
        if (Date.now() > deadline) throw new Error(`got ${store.bodies.length} uploads; ${JSON.stringify((await state()).lastCloud)}`);
        await sleep(20);
      }
      await sleep(300);
      // The slow first one, then the newest: those between were overwritten
      // before they were sent.
      const order = store.bodies.map((b) => docs.indexOf(String(b)));
      assert.ok(order.length <= 2 && order.every((i, k) => i >= 0 && (k === 0 || i > order[k - 1])), JSON.stringify(order));
      assert.equal(order.at(-1), docs.length - 1);
      assert.equal((await state()).lastCloud.size, last);
    } finally {
      await store.stop();
      await api('/api/backup/config', { cloud: false });
    }
  });

  test('a server without validators: the changed bytes show the newer copy', async () => {
    const store = await startStore();
    try {
      await api('/api/backup/config', { cloud: true, url: store.url('/nv') });
      await neverBlind(store.url('/nv'), (t) => fetch(store.url('/nv/latest.json'), { method: 'PUT', body: t }), () => store.latest());
    } finally {
      await store.stop();
      await api('/api/backup/config', { cloud: false });
    }
  });

  test('412 to a conditional upload keeps the cloud copy; the condition names the ETag seen', async () => {
    const puts = [];
    const server = http.createServer((req, res) => {
      req.resume();
      req.on('end', () => {
        if (req.method === 'PUT' && req.url.endsWith('/latest.json')) {
          puts.push(req.headers['if-match'] ?? null);
          res.writeHead(req.headers['if-match'] ? 412 : 201).end();
        } else if (req.method === 'PUT') {
          res.writeHead(201).end();
        } else {
          res.writeHead(200, { ETag: '"e1"', 'Content-Type': 'application/json' }).end(req.method === 'GET' ? '{"v":1}' : undefined);
        }
      });
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      await api('/api/backup/config', { cloud: true, url: `http://127.0.0.1:${server.address().port}/c` });
      assert.equal((await pushAndWait({ v: 1, first: true })).cloud.ok, true);
      const { cloud } = await pushAndWait({ v: 1, second: true });
      assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: NEWER });
      assert.deepEqual(puts, [null, '"e1"']);
    } finally {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
      await api('/api/backup/config', { cloud: false });
    }
  });

  test('an upload redirected to another server is not sent there: failure naming that server', async () => {
    for (const status of [301, 302, 307, 308]) {
      const other = await startStore();
      const front = await startPeer('status', { status, location: other.url('/elsewhere/latest.json') });
      try {
        await api('/api/backup/config', { cloud: true, url: front.url('/a'), user: 'dave', pass: 'pw' });
        const since = (await state()).lastCloud.ts;
        const r = await api('/api/backup/push', '{"data":{"v":1,"secret":"s"}}');
        assert.equal(r.json.cloud, true);
        const cloud = await nextCloud(since);
        assert.equal(cloud.ok, false, `${status}: ${cloud.msg}`);
        assert.ok(cloud.msg.startsWith(`云空间要把上传转到另一台服务器 ${other.url('')}，`), `${status}: ${cloud.msg}`);
        assert.equal(other.bodies.length, 0, `${status}: the document reached the other server`);
      } finally {
        await Promise.all([other.stop(), front.stop()]);
        await api('/api/backup/config', { cloud: false, user: '', pass: '' });
      }
    }
  });

  test('a server that never answers: the 20 s limit gives the HTTP layer\'s time-out text', async () => {
    const peer = await startPeer('hang');
    try {
      await api('/api/backup/config', { url: peer.url('/slow') });
      const started = Date.now();
      const r = await api('/api/backup/test', {}, { timeout: 40000 });
      const took = Date.now() - started;
      assert.equal(r.json.ok, false);
      assert.match(r.json.msg, /^云空间 20 秒内没有应答: .*timed out/i);
      assert.ok(took >= 19000 && took < 35000, `took ${took} ms`);
    } finally {
      await peer.stop();
    }
  });
});


// Apache's mod_dav makes no folders for a PUT and redirects with whatever
// status it is told: what most self-hosted folders do.
describe('cloud copy on Apache mod_dav', { skip: apacheMissing() ?? false }, () => {
  let host;
  let dav;
  before(async () => {
    dav = await startApache();
    host = await startHost();
    await configure({ cloud: true, user: dav.user, pass: dav.pass });
  });
  after(async () => {
    await host?.stop();
    await dav?.stop();
  });

  test('a missing folder: the check says so, a push makes each missing level once and lands byte-exact', async () => {
    await configure({ url: dav.url('/dav/new/deeper') });
    assert.deepEqual(await testRoute(), { ok: true, msg: FOLDER_MISSING });
    const { cloud, text } = await pushAndWait({ v: 1, fresh: '新' });
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: true, msg: '同步成功' });
    assert.deepEqual(dav.stored('dav/new/deeper/latest.json'), Buffer.from(text));
    const made = dav.log().split('\n').filter((l) => l.startsWith('MKCOL') && / 201$/.test(l));
    assert.deepEqual(made.sort(), ['MKCOL /dav/new/ 201', 'MKCOL /dav/new/deeper/ 201']);
    assert.deepEqual(await testRoute(), { ok: true, msg: '连接正常，云端已有备份' });
    assert.equal((await api('/api/backup/pull?src=cloud')).body, text);
  });

  test('a redirected upload puts the body at the new place, or fails naming it; never success with the old file', async () => {
    const cases = [['r301', true], ['r302', true], ['r307', true], ['r308', true], ['r303', false]];
    for (const [path, works] of cases) {
      dav.put('dav/moved/latest.json', '{"v":1,"old":true}');
      await configure({ url: dav.url(`/${path}`) });
      const { cloud, text } = await pushAndWait({ v: 1, via: path });
      if (works) {
        assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: true, msg: '同步成功' }, path);
        assert.deepEqual(dav.stored('dav/moved/latest.json'), Buffer.from(text), path);
      } else {
        assert.deepEqual({ ok: cloud.ok, msg: cloud.msg },
          { ok: false, msg: `云空间把上传转到了 ${dav.url('/dav/moved/latest.json')}，未能上传（HTTP 303）` }, path);
        assert.equal(String(dav.stored('dav/moved/latest.json')), '{"v":1,"old":true}', path);
      }
    }
  });

  test('a copy changed in the cloud since our upload is never overwritten blindly', async () => {
    await neverBlind(dav.url('/dav/both'), (t) => dav.put('dav/both/latest.json', t), () => dav.stored('dav/both/latest.json'));
  });

  test('"#", "?", space and a stray "%" name a folder; the file lands there and nowhere else', async () => {
    for (const name of ['C#笔记', 'a?b=1', 'with space', '100%', '50%zz', 'done%41']) {
      await configure({ url: dav.url(`/dav/${name}`) });
      const { cloud, text } = await pushAndWait({ v: 1, name });
      assert.equal(cloud.ok, true, `${name}: ${cloud.msg}`);
      // An escape already written stays one: "%41" is the folder "A".
      const folder = name === 'done%41' ? 'doneA' : name;
      assert.deepEqual(dav.stored(`dav/${folder}/latest.json`), Buffer.from(text), name);
      assert.equal((await api('/api/backup/pull?src=cloud')).body, text, name);
    }
    for (const stray of ['dav/C', 'dav/a', 'dav/with', 'dav/latest.json']) assert.equal(dav.stored(stray), null, stray);
  });

  test('the largest document a push takes comes back whole from the cloud', async () => {
    await configure({ url: dav.url('/dav/big') });
    const wrapper = '{"data":,"auto":false}'.length;  // as pushAndWait sends it
    const head = '{"v":1,"pad":"';
    const text = head + 'z'.repeat(8392704 - wrapper - head.length - 2) + '"}';
    const { cloud } = await pushAndWait(text);
    assert.equal(cloud.ok, true, cloud.msg);
    assert.equal(cloud.size, 8392704 - wrapper);
    const p = await request({ path: '/api/backup/pull?src=cloud', timeout: 30000 });
    assert.equal(p.status, 200);
    assert.ok(p.raw.equals(Buffer.from(text)), `got ${p.raw.length} bytes`);
  });

  test('a Digest-only folder and a folder moved to another server say so, not "check the password"', async () => {
    await configure({ url: dav.url('/digest/x') });
    assert.deepEqual(await testRoute(), { ok: false, msg: DIGEST_ONLY });
    assert.deepEqual((await api('/api/backup/pull?src=cloud')).json, { error: DIGEST_ONLY });
    let { cloud } = await pushAndWait({ v: 1, digest: true });
    assert.deepEqual({ ok: cloud.ok, msg: cloud.msg }, { ok: false, msg: DIGEST_ONLY });

    await configure({ url: dav.url('/away') });
    const moved = `云空间把文件夹转到了另一台服务器的地址 http://127.0.0.1:${dav.port2}/dav，登录信息不会发往别处；请把云空间地址改为该地址（HTTP 401）`;
    assert.deepEqual(await testRoute(), { ok: false, msg: moved });
    // The upload is not sent to the other server at all.
    ({ cloud } = await pushAndWait({ v: 1, away: true }));
    assert.equal(cloud.ok, false);
    assert.ok(cloud.msg.startsWith(`云空间要把上传转到另一台服务器 http://127.0.0.1:${dav.port2}，`), cloud.msg);
  });

  test('network and TLS failures start with a Chinese sentence, the detail after it', async () => {
    const closed = await freePortOf();
    const cases = [
      [`http://127.0.0.1:${closed}/dav`, '无法连接云空间，请检查网络和地址: GET '],
      [dav.url('/dav').replace('http:', 'https:'), '无法与云空间建立安全连接（证书或 TLS 出错）: GET '],
    ];
    for (const [url, start] of cases) {
      await configure({ url });
      const r = await testRoute();
      assert.equal(r.ok, false, url);
      assert.ok(r.msg.startsWith(start) && r.msg.length > start.length + 10, r.msg);
    }
  });
});

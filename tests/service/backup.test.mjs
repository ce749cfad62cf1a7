// Local snapshots and the backup routes, end to end against the real host.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { killAll, makeDir, request, startHost } from '../lib/host.mjs';

const BAD_SNAPSHOT = '快照不是有效的 Corvalin 备份（v=1）';
const BAD_NAME = '非法快照名';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function api(path, body) {
  const r = await request({
    method: body === undefined ? 'GET' : 'POST',
    path,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body),
    timeout: 15000,
  });
  let json;
  try { json = JSON.parse(r.body); } catch { /* not JSON: raw below */ }
  return { ...r, json };
}
const push = (data, auto = false) => api('/api/backup/push', { data, auto });
const state = async () => (await api('/api/backup/state')).json;
const snapFiles = (dir) => (existsSync(join(dir, 'backups')) ? readdirSync(join(dir, 'backups')).sort() : []);

// Pushes in different milliseconds, so each gets a name of its own.
async function pushDistinct(n, make = (i) => ({ v: 1, i })) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const r = await push(make(i));
    assert.equal(r.status, 200, r.body);
    out.push(r.json);
    await sleep(3);
  }
  return out;
}

after(killAll);

describe('push, state, pull and delete', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });

  test('an empty start reports the 13 members in order, with empty records', async () => {
    const r = await api('/api/backup/state');
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(r.headers['cache-control'], 'no-store');
    assert.ok(r.body.endsWith('}\n'));
    assert.deepEqual(Object.keys(r.json), [
      'auto', 'cloud', 'dir', 'encrypt', 'every', 'hasPass', 'hasPassphrase', 'keep', 'lastCloud', 'lastLocal', 'snapshots', 'url', 'user',
    ]);
    assert.deepEqual(r.json, {
      auto: true, cloud: false, dir: join(host.dir, 'backups'), encrypt: false, every: 30, hasPass: false, hasPassphrase: false, keep: 10,
      lastCloud: { ts: 0, ok: false, msg: '', size: 0 },
      lastLocal: { name: '', ts: 0, size: 0 },
      snapshots: [], url: '', user: '',
    });
    // Records keep their own member order inside the sorted reply.
    assert.match(r.body, /"lastCloud":\{"ts":0,"ok":false,"msg":"","size":0\}/);
    assert.match(r.body, /"lastLocal":\{"name":"","ts":0,"size":0\}/);
  });

  test('a push stores the exact bytes of "data" and pull returns them unchanged', async () => {
    // Spacing, key order, escapes and numbers exactly as the page wrote them,
    // including the lone surrogate JSON.stringify writes for a cut emoji.
    const data = '{ "v" : 1, "z": [1.50, 2e3, "\\u00e9\\n"], "a": {"中文": "备份"}, "cut": "\\ud83d" }';
    const body = `{"auto": true, "data": ${data}}`;
    const before = Date.now();
    const r = await api('/api/backup/push', body);
    assert.equal(r.status, 200, r.body);
    assert.deepEqual(Object.keys(r.json), ['auto', 'cloud', 'name', 'ok', 'size', 'ts']);
    assert.equal(r.json.ok, true);
    assert.equal(r.json.auto, true);
    assert.equal(r.json.cloud, false);
    assert.equal(r.json.size, Buffer.byteLength(data));
    assert.match(r.json.name, /^backup-\d+\.json$/);
    assert.ok(r.json.ts >= before && r.json.ts <= Date.now() + 5);
    assert.ok(Number(r.json.name.slice(7, -5)) <= r.json.ts);

    assert.equal(readFileSync(join(host.dir, 'backups', r.json.name), 'utf8'), data);
    const p = await request({ path: `/api/backup/pull?name=${r.json.name}` });
    assert.equal(p.status, 200);
    assert.equal(p.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(p.headers['cache-control'], 'no-store');
    assert.equal(p.body, data);

    const s = await state();
    assert.deepEqual(s.lastLocal, { name: r.json.name, ts: r.json.ts, size: r.json.size });
    assert.deepEqual(s.snapshots[0], { name: r.json.name, ts: Number(r.json.name.slice(7, -5)), size: r.json.size });
    // The record on disk: compact, members in record order.
    assert.equal(
      readFileSync(join(host.dir, 'backup-state.json'), 'utf8'),
      `{"lastLocal":{"name":"${r.json.name}","ts":${r.json.ts},"size":${r.json.size}},` +
        '"lastCloud":{"ts":0,"ok":false,"msg":"","size":0}}',
    );
  });

  test('bad push bodies get a clear message and write nothing', async () => {
    const nine = `{"data": {"v": 1, "pad": "${'x'.repeat(9 * 1024 * 1024)}"}}`;
    const cases = [
      ['not JSON', 'this is not json', /parse error/],
      ['cut JSON', '{"data": {"v": 1}', /parse error/],
      ['an array', '[1]', /object/],
      ['no data', '{"auto": false}', BAD_SNAPSHOT],
      ['data null', '{"data": null}', BAD_SNAPSHOT],
      ['data a string', '{"data": "{\\"v\\":1}"}', BAD_SNAPSHOT],
      ['v a string', '{"data": {"v": "1"}}', BAD_SNAPSHOT],
      ['v a fraction', '{"data": {"v": 1.5}}', BAD_SNAPSHOT],
      ['v written 1.0', '{"data": {"v": 1.0}}', BAD_SNAPSHOT],
      ['v 2', '{"data": {"v": 2}}', BAD_SNAPSHOT],
      ['v missing', '{"data": {"w": 1}}', BAD_SNAPSHOT],
      ['v only nested', '{"data": {"x": {"v": 1}}}', BAD_SNAPSHOT],
      ['auto a string', '{"data": {"v": 1}, "auto": "yes"}', /auto/],
    ];
    const filesBefore = snapFiles(host.dir);
    const stateBefore = readFileSync(join(host.dir, 'backup-state.json'), 'utf8');
    for (const [what, body, want] of cases) {
      const r = await api('/api/backup/push', body);
      assert.equal(r.status, 500, what);
      assert.deepEqual(Object.keys(r.json), ['error'], what);
      if (typeof want === 'string') assert.equal(r.json.error, want, what);
      else assert.match(r.json.error, want, what);
    }
    // Past the most a push takes, the body is not read at all.
    const r = await api('/api/backup/push', nine);
    assert.equal(r.status, 413);
    assert.match(r.json.error, /too large \(at most 8392704 bytes\)/);
    assert.deepEqual(snapFiles(host.dir), filesBefore);
    assert.equal(readFileSync(join(host.dir, 'backup-state.json'), 'utf8'), stateBefore);
  });

  test('an object whose only member is v = 1 is accepted; auto is echoed', async () => {
    for (const auto of [false, true]) {
      const r = await api('/api/backup/push', { data: { v: 1 }, auto });
      assert.equal(r.status, 200, r.body);
      assert.equal(r.json.auto, auto);
      await sleep(3);
    }
    const r = await api('/api/backup/push', '{"data": {"v": 1}}');
    assert.equal(r.json.auto, false);
  });

  test('snapshot names that are not ours are refused by pull and delete', async () => {
    const { json: made } = await push({ v: 1, keep: 'me' });
    const names = [
      '', 'backup-.json', 'backup-12a3.json', 'backup-abc.json', 'Backup-123.json', 'backup-123.JSON',
      '../backup-123.json', 'backups/backup-123.json', 'backup-123.json/', '..', 'backup-12/../3.json',
      'backup-1\\2.json', 'backup-1%002.json', 'backup-+1.json', 'backup--1.json', ' backup-1.json',
    ];
    for (const name of names) {
      const q = name.includes('%') ? name : encodeURIComponent(name);
      const p = await api(`/api/backup/pull?name=${q}`);
      assert.equal(p.status, 500, name);
      assert.deepEqual(p.json, { error: BAD_NAME }, name);
      const d = await api('/api/backup/delete', { name: decodeURIComponent(q) });
      assert.equal(d.status, 500, name);
      assert.deepEqual(d.json, { error: BAD_NAME }, name);
    }
    const nonString = await api('/api/backup/delete', { name: 5 });
    assert.equal(nonString.status, 500);
    assert.ok(readFileSync(join(host.dir, 'backups', made.name)));
    // A name of ours that does not exist: the system's text, nothing else changes.
    const missing = await api('/api/backup/delete', { name: 'backup-1.json' });
    assert.equal(missing.status, 500);
    assert.match(missing.json.error, /No such file/);
    const pm = await api('/api/backup/pull?name=backup-1.json');
    assert.equal(pm.status, 500);
    assert.match(pm.json.error, /No such file/);
  });

  test('the parent-folder step never reaches a file outside the backups folder', async () => {
    writeFileSync(join(host.dir, 'backup-7.json'), '{"v":1,"outside":true}');
    for (const name of ['../backup-7.json', '..%2Fbackup-7.json', '..\\backup-7.json']) {
      const p = await api(`/api/backup/pull?name=${name.includes('%') ? name : encodeURIComponent(name)}`);
      assert.deepEqual(p.json, { error: BAD_NAME });
      const d = await api('/api/backup/delete', { name: decodeURIComponent(name) });
      assert.deepEqual(d.json, { error: BAD_NAME });
    }
    assert.ok(existsSync(join(host.dir, 'backup-7.json')));
  });

  test('deleting lastLocal moves it to the next newest, deleting the last empties it', async () => {
    for (const s of (await state()).snapshots) {
      const d = await api('/api/backup/delete', { name: s.name });
      assert.equal(d.status, 200, d.body);
      assert.equal(d.body, '{"ok":true}\n');
    }
    const [a, b] = await pushDistinct(2);
    let s = await state();
    assert.equal(s.lastLocal.name, b.name);
    assert.equal((await api('/api/backup/delete', { name: b.name })).status, 200);
    s = await state();
    assert.deepEqual(s.lastLocal, { name: a.name, ts: Number(a.name.slice(7, -5)), size: a.size });
    assert.deepEqual(s.snapshots.map((x) => x.name), [a.name]);
    assert.equal((await api('/api/backup/delete', { name: a.name })).status, 200);
    s = await state();
    assert.deepEqual(s.lastLocal, { name: '', ts: 0, size: 0 });
    assert.deepEqual(s.snapshots, []);
    assert.match(readFileSync(join(host.dir, 'backup-state.json'), 'utf8'), /^\{"lastLocal":\{"name":"","ts":0,"size":0\}/);
  });

  test('retention 3 with 3 snapshots: a fourth push deletes the oldest', async () => {
    assert.equal((await api('/api/backup/config', { keep: 3 })).status, 200);
    const first = await pushDistinct(3);
    assert.deepEqual(snapFiles(host.dir), first.map((x) => x.name).sort());
    const [fourth] = await pushDistinct(1);
    const want = [first[1].name, first[2].name, fourth.name];
    assert.deepEqual(snapFiles(host.dir), want.sort());
    assert.deepEqual((await state()).snapshots.map((x) => x.name), [fourth.name, first[2].name, first[1].name]);
  });

  test('a name with letters is listed with ts 0, sorts last and is pruned first', async () => {
    writeFileSync(join(host.dir, 'backups', 'backup-abc.json'), '{"v":1}');
    mkdirSync(join(host.dir, 'backups', 'backup-999.json'));  // folders are not snapshots
    writeFileSync(join(host.dir, 'backups', 'notes.txt'), 'x');
    const s = await state();
    assert.deepEqual(s.snapshots.at(-1), { name: 'backup-abc.json', ts: 0, size: 7 });
    assert.equal(s.snapshots.length, 4);
    assert.ok(!s.snapshots.some((x) => x.name === 'backup-999.json'));
    await pushDistinct(1);
    assert.ok(!existsSync(join(host.dir, 'backups', 'backup-abc.json')));
    assert.equal((await state()).snapshots.length, 3);
  });
});

describe('backup settings', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });
  const saved = () => JSON.parse(readFileSync(join(host.dir, 'config.json'), 'utf8'));

  test('valid members are stored, trimmed, and reported', async () => {
    const r = await api('/api/backup/config', {
      auto: false, cloud: true, every: 240, keep: 1, url: '  http://example.invalid/dav/  ', user: ' bob ', pass: ' p w ',
    });
    assert.equal(r.status, 200, r.body);
    assert.equal(r.body, '{"ok":true}\n');
    const s = await state();
    assert.deepEqual(
      { auto: s.auto, cloud: s.cloud, every: s.every, keep: s.keep, url: s.url, user: s.user, hasPass: s.hasPass },
      { auto: false, cloud: true, every: 240, keep: 1, url: 'http://example.invalid/dav/', user: 'bob', hasPass: true },
    );
    const c = saved();
    assert.equal(c.bkKeep, 1);
    assert.equal(c.cloudUrl, 'http://example.invalid/dav/');
    // The password is never stored, logged or returned in clear.
    const everything = readFileSync(join(host.dir, 'config.json'), 'utf8') + JSON.stringify(s) + host.log();
    assert.ok(!everything.includes(' p w '));
    assert.ok(!everything.includes('p w'));
  });

  test('zero and null leave members unchanged and still save', async () => {
    const before = await state();
    const r = await api('/api/backup/config', { auto: null, cloud: null, every: 0, keep: 0, url: null, user: null, pass: null });
    assert.equal(r.status, 200, r.body);
    assert.deepEqual(await state(), before);
  });

  test('a refused member changes nothing: 400, every member checked before any applies', async () => {
    await api('/api/backup/config', { auto: true, every: 30, keep: 10 });
    const file = readFileSync(join(host.dir, 'config.json'), 'utf8');
    const before = await state();
    const cases = [
      [{ every: 241 }, '间隔须在 1–240 分钟'],
      [{ every: -1 }, '间隔须在 1–240 分钟'],
      [{ keep: 51 }, '保留数须在 1–50'],
      [{ keep: -2 }, '保留数须在 1–50'],
      [{ auto: false, keep: 99, url: 'http://never.invalid' }, '保留数须在 1–50'],
      [{ auto: false, keep: 7, every: 999 }, '间隔须在 1–240 分钟'],
      [{ every: 5, cloud: true, url: 'http://never.invalid', auto: false, pass: 'x', user: 'u', keep: 60 }, '保留数须在 1–50'],
    ];
    for (const [body, msg] of cases) {
      const r = await api('/api/backup/config', body);
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.deepEqual(r.json, { error: msg });
      assert.deepEqual(await state(), before, JSON.stringify(body));
    }
    assert.equal(readFileSync(join(host.dir, 'config.json'), 'utf8'), file);
    // A later save of other settings writes nothing the refusal carried.
    assert.equal((await api('/api/config', {})).status, 200);
    assert.notEqual(saved().bkAuto, false);
    assert.notEqual(saved().bkKeep, 7);
  });

  test('bodies that do not decode change nothing', async () => {
    const before = await state();
    for (const body of ['{', 'nope', '[]', '{"every": "5"}', '{"auto": 1}', '{"url": 5}', '{"keep": 2.5}']) {
      const r = await api('/api/backup/config', body);
      assert.equal(r.status, 400, body.slice(0, 40));
      assert.deepEqual(Object.keys(r.json), ['error']);
      assert.match(r.json.error, /^备份设置无法识别: /);
    }
    const long = await api('/api/backup/config', `{"url": "${'x'.repeat(70000)}"}`);
    assert.equal(long.status, 413);
    assert.deepEqual(await state(), before);
  });

  test('an account typed into the address moves into the user and password, never stored or shown', async () => {
    const r = await api('/api/backup/config', { url: ' https://me%40home:p%3Aw+1@dav.example/dav/ ' });
    assert.equal(r.status, 200, r.body);
    const s = await state();
    assert.deepEqual({ url: s.url, user: s.user, hasPass: s.hasPass }, { url: 'https://dav.example/dav/', user: 'me@home', hasPass: true });
    // Named on its own, a user wins over the one in the address.
    await api('/api/backup/config', { url: 'https://x:y@dav.example/', user: 'named' });
    assert.equal((await state()).user, 'named');
    const everything = readFileSync(join(host.dir, 'config.json'), 'utf8') + JSON.stringify(await state()) + host.log();
    for (const secret of ['p%3Aw+1', 'p:w+1', ':y@', 'x:y']) assert.ok(!everything.includes(secret), secret);
    assert.equal(saved().cloudUrl, 'https://dav.example/');
    await api('/api/backup/config', { url: 'http://example.invalid/dav/', user: 'bob', pass: ' p w ' });
  });

  test('an empty password removes it', async () => {
    assert.equal((await state()).hasPass, true);
    assert.equal((await api('/api/backup/config', { pass: '' })).status, 200);
    assert.equal((await state()).hasPass, false);
    assert.equal(saved().cloudPass, undefined);
  });

  test('a push with the cloud on but no address uploads nothing', async () => {
    await api('/api/backup/config', { cloud: true, url: '   ' });
    const r = await push({ v: 1 });
    assert.equal(r.status, 200, r.body);
    assert.equal(r.json.cloud, false);
    await sleep(200);
    assert.deepEqual((await state()).lastCloud, { ts: 0, ok: false, msg: '', size: 0 });
  });
});

test('a snapshot that cannot be written says so in Chinese first, the system\'s text after', async () => {
  const { dir } = makeDir();
  writeFileSync(join(dir, 'backups'), 'a file where the folder belongs');
  const host = await startHost(['--no-window'], { dir });
  try {
    const r = await push({ v: 1 });
    assert.equal(r.status, 500);
    assert.match(r.json.error, /^无法写入本地快照: \S.*backups/);
    const d = await api('/api/backup/delete', { name: 'backup-1700000000000.json' });
    assert.match(d.json.error, /^无法删除快照: \S/);
    const p = await api('/api/backup/pull?name=backup-1700000000000.json');
    assert.match(p.json.error, /^无法读取本地快照: \S/);
  } finally {
    await host.stop();
  }
});

describe('start-up', () => {
  test('bkKeep 0, 51 and -2 in config.json count as 10', async () => {
    for (const keep of [0, 51, -2]) {
      const { dir } = makeDir();
      writeFileSync(join(dir, 'config.json'), JSON.stringify({ bkKeep: keep, bkEvery: 999 }));
      const host = await startHost(['--no-window'], { dir });
      try {
        const s = await state();
        assert.equal(s.keep, 10, `bkKeep ${keep}`);
        assert.equal(s.every, 30);
        if (keep === 51) {
          await pushDistinct(11);
          assert.equal(snapFiles(dir).length, 10);
        }
      } finally {
        await host.stop();
      }
    }
  });

  test('the state record is loaded at start; the newest snapshot stands in for an empty lastLocal', async () => {
    const { dir } = makeDir();
    mkdirSync(join(dir, 'backups'));
    writeFileSync(join(dir, 'backups', 'backup-1000.json'), '{"v":1}');
    writeFileSync(join(dir, 'backups', 'backup-2000.json'), '{"v":1,"b":2}');
    const cloud = { ts: 5, ok: true, msg: '同步成功', size: 9 };
    writeFileSync(join(dir, 'backup-state.json'), JSON.stringify({ lastLocal: { name: '', ts: 0, size: 0 }, lastCloud: cloud }));
    const host = await startHost(['--no-window'], { dir });
    try {
      const s = await state();
      assert.deepEqual(s.lastLocal, { name: 'backup-2000.json', ts: 2000, size: 13 });
      assert.deepEqual(s.lastCloud, cloud);
      // Reported only: the stored record is not changed.
      assert.match(readFileSync(join(dir, 'backup-state.json'), 'utf8'), /"name":""/);
    } finally {
      await host.stop();
    }
  });

  test('an undecodable state file leaves the state empty and the host running', async () => {
    const { dir } = makeDir();
    writeFileSync(join(dir, 'backup-state.json'), '{"lastLocal": ');
    const host = await startHost(['--no-window'], { dir });
    try {
      const s = await state();
      assert.deepEqual(s.lastLocal, { name: '', ts: 0, size: 0 });
      assert.deepEqual(s.lastCloud, { ts: 0, ok: false, msg: '', size: 0 });
    } finally {
      await host.stop();
    }
  });
});

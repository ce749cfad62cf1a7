// The data home of the real Corvalin.exe: data.db beside it (SQLite's
// Windows file layer under Wine), and snapshots the host takes from it.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { WineSession, request, assertWineReady } from '../lib/wine.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function api(path, body) {
  const r = await request(body === undefined ? 'GET' : 'POST', path, {
    body: body === undefined ? undefined : JSON.stringify(body),
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    timeoutMs: 30_000,
  });
  let json;
  try { json = JSON.parse(r.body); } catch { /* raw */ }
  return { ...r, json };
}

const doc = {
  v: 1,
  tasks: [{ id: 't1', title: '在 Windows 上保存', tags: ['中文'] }, { id: 't2', title: 'two', doneAt: null }],
  settings: { theme: 'light' },
  spaces: [{ id: 's1', name: '默认工作区' }],
  activeSpace: 's1',
  spaceData: {},
};

describe('the store under Wine', { timeout: 300_000 }, () => {
  let wine;
  let host;
  let copy;

  before(async () => {
    await assertWineReady();
    wine = await WineSession.open();
    wine.env = { ...wine.env, CORVALIN_BACKUP_EVERY_MS: '400' };
    copy = wine.copyExe();
    host = wine.spawnHost(copy.exe);
    await wine.waitForPing(host, 60_000);
  }, { timeout: 300_000 });

  after(async () => {
    await wine?.stopHosts();
    await wine?.close();
  }, { timeout: 60_000 });

  it('keeps data.db in the data directory and gives the document back exactly', async () => {
    assert.ok(existsSync(join(copy.dir, 'data.db')), readdirSync(copy.dir).join(' '));
    assert.match(host.log(), /store: data\.db open, schema 1, rev 0/);
    const r = await api('/api/store', { base: 0, doc });
    assert.equal(r.status, 200, r.body);
    const put = await api('/api/store', { base: 1, ops: [['put', 's1', 'tasks', 't3', { id: 't3', title: '第三' }]] });
    assert.equal(put.status, 200, put.body);
    const back = (await api('/api/store')).json;
    assert.equal(back.rev, 2);
    assert.equal(JSON.stringify(back.doc), JSON.stringify({ ...doc, tasks: [...doc.tasks, { id: 't3', title: '第三' }] }));
  });

  it('writes snapshots of the store by itself, with their checksums in backup-state.json', async () => {
    let name;
    for (const deadline = Date.now() + 30_000; !name && Date.now() < deadline; await sleep(100)) {
      name = (await api('/api/backup/state')).json.snapshots[0]?.name;
    }
    assert.ok(name, `no snapshot\n${host.log()}`);
    const bytes = readFileSync(join(copy.dir, 'backups', name));
    assert.equal(bytes.toString('utf8'), JSON.stringify((await api('/api/store')).json.doc));
    const record = JSON.parse(readFileSync(join(copy.dir, 'backup-state.json'), 'utf8'));
    assert.equal(record.sums[name], createHash('sha256').update(bytes).digest('hex'));
    assert.equal((await api(`/api/backup/pull?name=${name}`)).status, 200);
  });

  it('finds the same document after a restart, in a file SQLite calls whole', async () => {
    await api('/api/quit', {});
    await host.waitExit(30_000);
    host = wine.spawnHost(copy.exe);
    await wine.waitForPing(host, 60_000);
    const back = (await api('/api/store')).json;
    assert.equal(back.rev, 2);
    assert.equal(back.doc.tasks.length, 3);
    await api('/api/quit', {});
    await host.waitExit(30_000);
    const check = spawnSync('sqlite3', [join(copy.dir, 'data.db'), 'PRAGMA integrity_check;'], { encoding: 'utf8' });
    assert.equal(check.stdout.trim(), 'ok', check.stderr);
  });
});

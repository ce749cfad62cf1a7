// The store under a killed host and a full disk: what the host confirmed
// stays, and nothing stored is damaged.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, copyFileSync, mkdtempSync, openSync, rmSync, unlinkSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { BIN, IDENTITY, api, killAll, makeDir, request, startHost } from '../lib/host.mjs';

const DISK_FULL = '磁盘空间不足，数据未能保存';
// About 4 s for the thousand (STORE_KILL_SAVES for more).
const SAVES = Number(process.env.STORE_KILL_SAVES || 1000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


// PRAGMA integrity_check by Debian's sqlite3 shell, run through `through` (nsenter) when given.
function integrity(db, through = []) {
  const [cmd, ...args] = [...through, 'sqlite3', db, 'PRAGMA integrity_check;'];
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  return (r.stdout || r.stderr).trim();
}

after(killAll);

describe('kill -9 during saves', () => {
  test(`${SAVES} saves with the host killed now and then: every confirmed save is there, the file is whole`, async () => {
    const { dir } = makeDir();
    const confirmed = new Map();
    let host = await startHost(['--no-window'], { dir });
    let rev = 0;
    assert.equal((await api('/api/store', { base: 0, doc: { v: 1, tasks: [], activeSpace: 's', spaceData: {} } })).status, 200);
    rev = 1;
    let kills = 0;
    let i = 0;
    while (i < SAVES) {
      // Kill somewhere in the middle of a run of saves, without waiting for a quiet moment.
      const run = 10 + Math.floor(Math.random() * 40);
      const killAt = Math.floor(Math.random() * run);
      let killed;
      for (let k = 0; k < run && i < SAVES; k++, i++) {
        if (k === killAt) killed = sleep(Math.random() * 4).then(() => host.kill('SIGKILL'));
        const rec = { id: `k${i}`, n: i, text: '记录'.repeat(20 + (i % 50)) };
        let r;
        try {
          r = await api('/api/store', { base: rev, ops: [['put', 's', 'tasks', rec.id, rec]] });
        } catch {
          break;  // the host is gone mid-request: not confirmed
        }
        if (r.status !== 200) break;
        confirmed.set(rec.id, rec);
        rev = r.json.rev;
      }
      if (killed) {
        await killed;
        kills++;
      }
      await host.kill('SIGKILL');
      host = await startHost(['--no-window'], { dir });
      const { doc, rev: now } = (await api('/api/store')).json;
      const have = new Map(doc.tasks.map((t) => [t.id, t]));
      for (const [id, rec] of confirmed) assert.deepEqual(have.get(id), rec, `${id} confirmed, then lost after kill ${kills}`);
      assert.ok(now >= rev, `revision went back from ${rev} to ${now}`);
      rev = now;
    }
    await host.stop();
    assert.ok(kills >= 5, `only ${kills} kills`);
    assert.equal(integrity(join(dir, 'data.db')), 'ok');
  });
});

// A small tmpfs in a mount namespace of its own, kept by a process that
// sleeps in it; hosts run inside it through nsenter, files are reached
// through that process's /proc root.
async function tmpfsKeeper(size) {
  const mnt = mkdtempSync(join(tmpdir(), 'corvalin-full-'));
  const keeper = spawn('unshare', ['-m', '--propagation', 'private', 'sh', '-c',
    `mount -t tmpfs -o size=${size} tmpfs "${mnt}" && echo mounted && exec sleep 300`], { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = await new Promise((res) => {
    let text = '';
    keeper.stdout.on('data', (d) => { text += d; if (text.includes('mounted')) res(text); });
    keeper.stderr.on('data', (d) => { text += d; });
    keeper.on('close', () => res(text));
  });
  if (!out.includes('mounted')) {
    rmSync(mnt, { recursive: true, force: true });
    return { error: out.trim() || 'mount failed' };
  }
  const inside = (p) => `/proc/${keeper.pid}/root${p}`;
  return {
    mnt,
    inside,
    nsenter: ['nsenter', '-t', String(keeper.pid), '-m', '--'],
    stop: () => { keeper.kill('SIGKILL'); rmSync(mnt, { recursive: true, force: true }); },
  };
}

async function startIn(ns, exe) {
  const proc = spawn(ns.nsenter[0], [...ns.nsenter.slice(1), exe, '--no-window'], { stdio: 'ignore' });
  const exited = new Promise((r) => proc.on('close', r));
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await sleep(50)) {
    try {
      const r = await request({ path: '/api/ping', timeout: 1000 });
      if (r.status === 200 && r.body === IDENTITY) return { proc, stop: async () => { await api('/api/quit', {}); await exited; } };
    } catch { /* not yet */ }
  }
  proc.kill('SIGKILL');
  throw new Error('host in the tmpfs did not start');
}

describe('a full disk', () => {
  test('a save that does not fit gets a clear Chinese error; what was stored stays whole; the next save after room is made lands', async (t) => {
    const ns = await tmpfsKeeper('8m');
    if (ns.error) return t.skip(`no tmpfs in a mount namespace here: ${ns.error}`);
    try {
      const exe = join(ns.mnt, 'corvalin');
      copyFileSync(BIN, ns.inside(exe));
      spawnSync('chmod', ['755', ns.inside(exe)]);
      let host = await startIn(ns, exe);
      const first = { v: 1, tasks: [{ id: 'a', title: '已保存' }], settings: { theme: 'dark' }, activeSpace: 's', spaceData: {} };
      assert.equal((await api('/api/store', { base: 0, doc: first })).status, 200);

      // Fill the disk, leaving less than the next save needs.
      const filler = ns.inside(join(ns.mnt, 'filler'));
      const fd = openSync(filler, 'w');
      const block = Buffer.alloc(64 * 1024, 1);
      try { for (;;) writeSync(fd, block); } catch (err) { assert.equal(err.code, 'ENOSPC'); }
      closeSync(fd);

      const big = Array.from({ length: 400 }, (_, i) => ['put', 's', 'tasks', `b${i}`, { id: `b${i}`, body: '满'.repeat(1000) }]);
      const r = await api('/api/store', { base: 1, ops: big });
      assert.equal(r.status, 507, r.body);
      assert.ok(r.json.error.startsWith(DISK_FULL), r.json.error);
      // Nothing of the failed save, the stored document whole, the file whole.
      assert.deepEqual((await api('/api/store')).json, { doc: first, rev: 1 });
      assert.equal(integrity(join(ns.mnt, 'data.db'), ns.nsenter), 'ok');

      // Room again: the page's next try lands, and survives a restart.
      unlinkSync(filler);
      const again = await api('/api/store', { base: 1, ops: big });
      assert.equal(again.status, 200, again.body);
      await host.stop();
      host = await startIn(ns, exe);
      const { doc, rev } = (await api('/api/store')).json;
      assert.equal(rev, 2);
      assert.equal(doc.tasks.length, 401);
      await host.stop();
      assert.equal(integrity(join(ns.mnt, 'data.db'), ns.nsenter), 'ok');
    } finally {
      ns.stop();
    }
  });
});

// The data home: data.db in the data directory, driven over /api/store.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { api, killAll, makeDir, request, startHost } from '../lib/host.mjs';
import { StoreSync, diff, snapshotOf } from '../../web/src/lib/storesync.js';
import { LOCAL_KEY, MIGRATED_KEY, hostedStore } from '../../web/src/lib/hoststore.js';

const CONFLICT = '数据已在另一处更改，请重新载入后再保存';
const DAMAGED_SNAPSHOT = '快照已损坏，无法恢复';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const save = (base, extra) => api('/api/store', { base, ...extra });
const load = async () => (await api('/api/store')).json;

// Integrity as SQLite itself sees it, with Debian's command-line shell.
function integrity(dir) {
  const r = spawnSync('sqlite3', [join(dir, 'data.db'), 'PRAGMA integrity_check;'], { encoding: 'utf8' });
  return (r.stdout || r.stderr).trim();
}

// A document of the shape the page keeps: two workspaces, one active, lists
// of records and of plain values, a member the page does not know.
function fixture() {
  return {
    v: 1,
    projects: [{ name: '平台', color: '#22d3ee' }],
    tasks: [
      { id: 't1', createdAt: 1, doneAt: null, order: 0, title: '写测试', status: 'todo', tags: ['a'], subs: [] },
      { id: 't2', createdAt: 2, doneAt: 5, order: 1, title: 'done "quoted"\n', status: 'done', tags: [], subs: [{ t: 'x', d: true }] },
    ],
    notes: [{ id: 'n1', title: '笔记', body: '# 标题\n\\u escape \u2028 ok', pinned: false, updatedAt: 3 }],
    snippets: [], prompts: [], links: [], linkGroups: ['运维'],
    commands: [{ id: 'c1', cat: 'git', cmd: 'git log', desc: '', custom: false }],
    savedViews: [], weeklyDrafts: { '2027-01-04': '周报' },
    settings: { name: '架构师', theme: 'dark', focusMin: 25, ratio: 0.1 },
    pomoStats: { date: '2027-01-04', count: 2, totalMin: 50 },
    habits: [], okrs: [],
    spaces: [
      { id: 's1', name: '默认工作区', color: '#22d3ee', createdAt: 1 },
      { id: 's2', name: '研发', color: '#a78bfa', createdAt: 2 },
    ],
    activeSpace: 's1',
    spaceData: {
      s2: { projects: [], tasks: [{ id: 't9', title: '别处的任务' }], notes: [], weeklyDrafts: {}, pomoStats: { date: '2027-01-01', count: 0, totalMin: 0 } },
    },
    exportedAt: '2027-01-04T00:00:00.000Z',
  };
}

after(killAll);

describe('/api/store', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });

  test('an empty store answers null at revision 0; data.db sits in the data directory', async () => {
    assert.deepEqual(await load(), { doc: null, rev: 0 });
    assert.deepEqual((await api('/api/store/rev')).json, { rev: 0 });
    assert.ok(existsSync(join(host.dir, 'data.db')));
    assert.match(host.log(), /store: data\.db open, schema 1, rev 0/);
    const mode = spawnSync('sqlite3', [join(host.dir, 'data.db'), 'PRAGMA journal_mode;'], { encoding: 'utf8' });
    assert.equal(mode.stdout.trim(), 'wal');
  });

  test('a whole document comes back exactly, member order included', async () => {
    const doc = fixture();
    const r = await save(0, { doc });
    assert.equal(r.status, 200, r.body);
    assert.deepEqual(r.json, { ok: true, rev: 1 });
    const back = await api('/api/store');
    assert.equal(back.headers['cache-control'], 'no-store');
    assert.equal(JSON.stringify(back.json.doc), JSON.stringify(doc));
    assert.equal(back.json.rev, 1);
    // Records are rows of their own; plain lists and maps stay whole.
    const rows = spawnSync('sqlite3', [join(host.dir, 'data.db'),
      "SELECT space||'/'||coll||'/'||id FROM records ORDER BY space, coll, pos;"], { encoding: 'utf8' }).stdout.trim().split('\n');
    assert.deepEqual(rows, ['s1/commands/c1', 's1/notes/n1', 's1/tasks/t1', 's1/tasks/t2', 's2/tasks/t9']);
  });

  test('changes of single records, values, members, order and workspaces rebuild the same document the page holds', async () => {
    let rev = (await load()).rev;
    const doc = (await load()).doc;
    const steps = [
      // A record changed, one added at the front, one deleted.
      [
        ['put', 's1', 'tasks', 't1', { ...doc.tasks[0], status: 'doing' }],
        ['put', 's1', 'tasks', 't0', { id: 't0', title: '新任务' }],
        ['ids', 's1', 'tasks', ['t0', 't1']],
      ],
      [['del', 's1', 'notes', 'n1'], ['value', 's1', 'weeklyDrafts', { '2027-01-04': '改过' }]],
      // Settings and an unknown member; the export marks dropped.
      [['set', 'settings', { ...doc.settings, theme: 'light' }], ['drop', 'exportedAt'], ['set', 'scope', 'all']],
      // Switch to s2: s1's values move under spaceData, s2's come to the top.
      [['set', 'activeSpace', 's2'], ['entries', [['s1', ['projects', 'tasks', 'notes', 'weeklyDrafts']]]],
        ['value', 's2', 'snippets', []], ['value', 's2', 'linkGroups', []]],
      // A new list of records at the top: the active workspace's.
      [['put', 's2', 'habits', 'h1', { id: 'h1', name: '跑步', days: {} }]],
    ];
    const expect = structuredClone(doc);
    const mirror = [
      (d) => { d.tasks = [{ id: 't0', title: '新任务' }, { ...d.tasks[0], status: 'doing' }]; },
      (d) => { d.notes = []; d.weeklyDrafts = { '2027-01-04': '改过' }; },
      (d) => { d.settings.theme = 'light'; delete d.exportedAt; d.scope = 'all'; },
      (d) => {
        const s1 = { projects: d.projects, tasks: d.tasks, notes: d.notes, weeklyDrafts: d.weeklyDrafts };
        const s2 = d.spaceData.s2;
        d.activeSpace = 's2';
        d.spaceData = { s1 };
        for (const k of ['projects', 'tasks', 'notes', 'weeklyDrafts', 'pomoStats']) d[k] = s2[k];
        d.snippets = []; d.linkGroups = [];
        // The page's empty set for what s2 never held.
        for (const k of ['prompts', 'links', 'commands', 'savedViews', 'habits', 'okrs']) d[k] = [];
      },
      (d) => { d.habits = [{ id: 'h1', name: '跑步', days: {} }]; },
    ];
    for (let i = 0; i < steps.length; i++) {
      const r = await save(rev, { ops: steps[i] });
      assert.equal(r.status, 200, `step ${i}: ${r.body}`);
      assert.equal(r.json.rev, rev + 1);
      rev = r.json.rev;
      mirror[i](expect);
      assert.deepEqual((await load()).doc, expect, `step ${i}`);
    }
    assert.deepEqual(Object.keys((await load()).doc), Object.keys(expect));
    // What s2 never held stays out of the stored rows but reads as empty.
    assert.deepEqual((await load()).doc.spaceData.s1.tasks.map((t) => t.id), ['t0', 't1']);
  });

  test('a save on an old revision is refused with 409 and the current one, and changes nothing', async () => {
    const { doc, rev } = await load();
    const r = await save(rev - 1, { ops: [['set', 'settings', { stale: true }]] });
    assert.equal(r.status, 409);
    assert.deepEqual(r.json, { error: CONFLICT, rev });
    assert.deepEqual(await load(), { doc, rev });
  });

  test('a bad save is refused with 400 and leaves no part of it behind', async () => {
    const { doc, rev } = await load();
    const cases = [
      ['not JSON', 'nope', /parse error/],
      ['no base', { ops: [] }, /base/],
      ['base a string', { base: String(rev), ops: [] }, /base/],
      ['unknown op', { base: rev, ops: [['zap']] }, /unknown/],
      ['put without its id', { base: rev, ops: [['put', 's2', 'tasks', 'x', { title: 'no id' }]] }, /"id"/],
      ['put under another id', { base: rev, ops: [['put', 's2', 'tasks', 'x', { id: 'y' }]] }, /"id"/],
      ['put into a value kept whole', { base: rev, ops: [['put', 's2', 'pomoStats', 'x', { id: 'x' }]] }, /whole/],
      ['order naming a stranger', { base: rev, ops: [['ids', 's2', 'tasks', ['t9', 'ghost']]] }, /ghost/],
      ['an id twice', { base: rev, ops: [['ids', 's2', 'tasks', ['t9', 't9']]] }, /twice/],
      ['order of unknown members', { base: rev, ops: [['order', ['v', 'ghost']]] }, /ghost/],
      // The first op is fine; the second fails, so neither stays.
      ['half good', { base: rev, ops: [['set', 'settings', {}], ['del']] }, /del/],
    ];
    for (const [what, body, want] of cases) {
      const r = await api('/api/store', body);
      assert.equal(r.status, 400, `${what}: ${r.body}`);
      assert.match(r.json.error, want, what);
    }
    assert.deepEqual(await load(), { doc, rev });
  });

  test('the store is read only through the same origin, like every route', async () => {
    const r = await request({ path: '/api/store', headers: { Origin: 'http://evil.example' } });
    assert.equal(r.status, 403);
  });
});

describe('snapshots from the store', () => {
  let host;
  before(async () => { host = await startHost(['--no-window'], { env: { CORVALIN_BACKUP_EVERY_MS: '300' } }); });
  after(async () => { await host?.stop(); });

  const waitSnapshot = async (count) => {
    for (const deadline = Date.now() + 10000; Date.now() < deadline; await sleep(50)) {
      const s = (await api('/api/backup/state')).json;
      if (s.snapshots.length >= count && s.lastAuto.ok) return s;
    }
    throw new Error(`no ${count} snapshots\n${host.log()}`);
  };

  test('the host writes the stored document as a snapshot on the interval, with its checksum, only after a change', async () => {
    assert.equal((await save(0, { doc: fixture() })).status, 200);
    const s = await waitSnapshot(1);
    const name = s.snapshots[0].name;
    const bytes = readFileSync(join(host.dir, 'backups', name));
    assert.deepEqual(JSON.parse(bytes), fixture());
    assert.deepEqual(s.lastLocal.name, name);
    const record = JSON.parse(readFileSync(join(host.dir, 'backup-state.json'), 'utf8'));
    assert.equal(record.sums[name], createHash('sha256').update(bytes).digest('hex'));
    assert.equal(record.storeRev, 1);
    assert.match(host.log(), new RegExp(`snapshot ${name} from the store \\(rev 1, ${bytes.length} bytes\\)`));
    // Nothing changed: no second snapshot however long it waits (three intervals).
    await sleep(1000);
    assert.equal((await api('/api/backup/state')).json.snapshots.length, 1);
    // A change: a new snapshot with it.
    assert.equal((await save(1, { ops: [['set', 'settings', { theme: 'light' }]] })).status, 200);
    const s2 = await waitSnapshot(2);
    const newest = JSON.parse(readFileSync(join(host.dir, 'backups', s2.snapshots[0].name)));
    assert.deepEqual(newest.settings, { theme: 'light' });
  });

  test('a pull checks the checksum: a changed snapshot is refused', async () => {
    const s = (await api('/api/backup/state')).json;
    const name = s.snapshots[0].name;
    const ok = await api(`/api/backup/pull?name=${name}`);
    assert.equal(ok.status, 200);
    const file = join(host.dir, 'backups', name);
    writeFileSync(file, readFileSync(file, 'utf8').replace('"v":1', '"v":1 '));
    const bad = await api(`/api/backup/pull?name=${name}`);
    assert.equal(bad.status, 500);
    assert.deepEqual(bad.json, { error: DAMAGED_SNAPSHOT });
  });

  test('a push without data snapshots the stored document', async () => {
    const r = await api('/api/backup/push', { auto: false });
    assert.equal(r.status, 200, r.body);
    const bytes = readFileSync(join(host.dir, 'backups', r.json.name), 'utf8');
    assert.equal(bytes, JSON.stringify((await load()).doc));
    assert.equal(r.json.size, Buffer.byteLength(bytes));
  });
});

describe('a data.db that is not a whole database', () => {
  const cases = [
    ['not a database at all', () => Buffer.from('这不是数据库 '.repeat(500))],
    ['a database with a page overwritten', (real) => {
      const b = Buffer.from(real);
      b.fill(0x5a, 4096, 8192);
      return b;
    }],
  ];
  let real;
  before(async () => {
    // A real store with a document in it, closed cleanly.
    const { dir } = makeDir();
    const h = await startHost(['--no-window'], { dir });
    const big = fixture();
    big.notes = Array.from({ length: 300 }, (_, i) => ({ id: `n${i}`, body: 'x'.repeat(200) }));
    assert.equal((await save(0, { doc: big })).status, 200);
    await h.stop();
    spawnSync('sqlite3', [join(dir, 'data.db'), 'PRAGMA wal_checkpoint(TRUNCATE);']);
    real = readFileSync(join(dir, 'data.db'));
  });

  for (const [what, make] of cases) {
    test(`${what}: set aside with a time in its name, logged, the newest snapshot offered, never emptied`, async () => {
      const { dir } = makeDir();
      const bytes = make(real);
      writeFileSync(join(dir, 'data.db'), bytes);
      mkdirSync(join(dir, 'backups'));
      writeFileSync(join(dir, 'backups', 'backup-1000.json'), '{"v":1}');
      writeFileSync(join(dir, 'backups', 'backup-2000.json'), '{"v":1}');
      const h = await startHost(['--no-window'], { dir });
      try {
        const aside = readdirSync(dir).filter((n) => /^data\.damaged-\d{8}-\d{6}(-\d+)?\.db$/.test(n));
        assert.equal(aside.length, 1, readdirSync(dir).join(' '));
        assert.deepEqual(readFileSync(join(dir, aside[0])), bytes);
        assert.match(h.log(), new RegExp(`store: .*data\\.db is damaged \\(.*\\), set aside as ${aside[0].replace(/\./g, '\\.')}`));
        assert.deepEqual((await api('/api/store/rev')).json, { rev: 0, setAside: aside[0], snapshot: 'backup-2000.json' });
        // A new, empty store that takes saves.
        assert.deepEqual(await load(), { doc: null, rev: 0 });
        assert.equal((await save(0, { doc: { v: 1 } })).status, 200);
        assert.equal(integrity(dir), 'ok');
      } finally {
        await h.stop();
      }
    });
  }
});

// The page's side (web/src/lib/storesync.js) against the real host: after
// each change made the way the page makes it, the host rebuilds the page's
// document exactly, from ops that name only what changed.
describe('saves of what changed, as the page computes them', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });

  for (const mode of ['compared', 'kept in place']) test(`every kind of change the page makes round-trips exactly (${mode})`, async () => {
    const S = fixture();
    let { rev } = await load();
    assert.equal((await save(rev, { doc: S })).status, 200);
    rev += 1;
    let sent = snapshotOf(S);
    const sync = new StoreSync(S);
    const dirty = new Set();
    const pickSpace = () => Object.fromEntries(['projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups',
      'commands', 'savedViews', 'weeklyDrafts', 'pomoStats', 'habits', 'okrs'].map((k) => [k, S[k]]));
    const changes = [
      ['a task marked done in place', () => { S.tasks[0].status = 'done'; S.tasks[0].doneAt = 9; dirty.add(S.tasks[0]).add(S.tasks); }, ['put']],
      ['a task added at the front', () => { S.tasks.unshift({ id: 't3', title: '新的' }); dirty.add(S.tasks); }, ['put', 'ids']],
      ['a task deleted', () => { S.tasks.splice(1, 1); dirty.add(S.tasks); }, ['ids']],
      ['settings changed', () => { S.settings = { ...S.settings, theme: 'light' }; }, ['set']],
      ['a weekly report edited', () => { S.weeklyDrafts['2027-01-11'] = '下周'; dirty.add(S.weeklyDrafts); }, ['value']],
      ['a link tag added', () => { S.linkGroups.push('前端'); dirty.add(S.linkGroups); }, ['value']],
      ['switch to s2', () => {
        S.spaceData[S.activeSpace] = pickSpace();
        const target = S.spaceData.s2;
        delete S.spaceData.s2;
        for (const k of Object.keys(pickSpace())) S[k] = target[k] ?? (k === 'weeklyDrafts' || k === 'pomoStats' ? {} : []);
        S.activeSpace = 's2';
      }, null],
      ['a note in s2', () => { S.notes.push({ id: 'n9', title: '二号区的笔记' }); dirty.add(S.notes); }, ['put']],
      ['a workspace created with a copy of s2', () => {
        S.spaces.push({ id: 's3', name: '副本', color: '#fbbf24', createdAt: 3 });
        S.spaceData.s3 = JSON.parse(JSON.stringify(pickSpace()));
      }, null],
      ['s1 deleted', () => {
        S.spaces = S.spaces.filter((x) => x.id !== 's1');
        delete S.spaceData.s1;
      }, ['set', 'entries']],
      ['a replace import with export marks', () => {
        const doc = fixture();
        for (const k of Object.keys(S)) delete S[k];
        Object.assign(S, doc, { scope: 'all' });
      }, null],
      ['nothing', () => {}, []],
    ];
    for (const [what, change, kinds] of changes) {
      change();
      let ops;
      if (mode === 'compared') {
        const d = diff(S, sent, dirty);
        ops = d.ops;
        sent = d.next;
      } else {
        ops = sync.changes(S, dirty);
        sync.confirmed(ops.length);
      }
      if (kinds) assert.deepEqual([...new Set(ops.map((o) => o[0]))].sort(), [...kinds].sort(), `${what}: ${JSON.stringify(ops).slice(0, 300)}`);
      const r = await save(rev, { ops });
      assert.equal(r.status, 200, `${what}: ${r.body}`);
      rev = r.json.rev;
      dirty.clear();
      assert.equal(JSON.stringify((await load()).doc), JSON.stringify(S), what);
    }
  });

  test('one changed record of a large store is a small request', async () => {
    const S = fixture();
    S.tasks = Array.from({ length: 5000 }, (_, i) => ({ id: `t${i}`, title: `任务 ${i}`, desc: '说明'.repeat(100) }));
    const { rev } = await load();
    assert.equal((await save(rev, { doc: S })).status, 200);
    const sent = snapshotOf(S);
    S.tasks[4321].title = '改过';
    const { ops } = diff(S, sent, new Set([S.tasks[4321], S.tasks]));
    const body = JSON.stringify({ base: rev + 1, ops });
    assert.ok(body.length < 600, `${body.length} characters for one record`);
    assert.equal((await api('/api/store', body)).status, 200);
    assert.equal(JSON.stringify((await load()).doc), JSON.stringify(S));
  });
});

describe('the page\'s data home through the host', () => {
  let host;
  before(async () => { host = await startHost(); });
  after(async () => { await host?.stop(); });

  const request = async (method, path, body) => {
    const r = await api(path, method === 'GET' ? undefined : body);
    return { status: r.status, json: r.json };
  };
  const memory = (init = {}) => {
    const m = new Map(Object.entries(init));
    return { m, get: (k) => (m.has(k) ? m.get(k) : null), set: (k, v) => m.set(k, v), remove: (k) => m.delete(k) };
  };

  test('a 4 M-character local document moves in once, is checked, and the local copy goes only at a later start', async () => {
    const doc = fixture();
    doc.notes = Array.from({ length: 2000 }, (_, i) => ({ id: `n${i}`, title: `笔记 ${i}`, body: '内容'.repeat(1000) }));
    const text = JSON.stringify(doc);
    assert.ok(text.length > 4_000_000, `${text.length}`);
    const storage = memory({ [LOCAL_KEY]: text });
    const first = hostedStore({ request, storage });
    const got = await first.load();
    assert.equal(got.from, 'migrated');
    assert.equal(JSON.stringify(got.doc), text);
    assert.equal(storage.get(LOCAL_KEY), text, 'the local copy is kept after the move');
    assert.equal(storage.get(MIGRATED_KEY), String(first.rev));

    // A later start finds the host's copy whole: the local one goes.
    const later = hostedStore({ request, storage });
    assert.equal((await later.load()).from, 'host');
    assert.equal(storage.get(LOCAL_KEY), null);
    assert.equal(storage.get(MIGRATED_KEY), null);
  });

  test('two copies: the second to save gets the conflict, reloads, and its next save lands', async () => {
    const a = hostedStore({ request, storage: memory() });
    const b = hostedStore({ request, storage: memory() });
    const A = (await a.load()).doc;
    const B = (await b.load()).doc;
    A.settings = { ...A.settings, name: '甲' };
    assert.equal((await a.save(A)).status, 200);
    B.settings = { ...B.settings, name: '乙' };
    const clash = await b.save(B);
    assert.equal(clash.status, 409);
    assert.equal(clash.json.rev, a.rev);
    const fresh = await b.reload();
    assert.equal(fresh.settings.name, '甲');
    fresh.tasks.push({ id: 'from-b', title: '乙的' });
    const ok = await b.save(fresh, new Set([fresh.tasks]));
    assert.equal(ok.status, 200);
    assert.equal(ok.sent, 1);
    assert.deepEqual((await load()).doc, fresh);
  });
});

// Figures of the data home (data.db) on the native host: a save of one
// record into a 4.5 M-character store and into a 50 M-character one (200k
// records), loading each whole, a snapshot taken from the big one, the host's
// memory with it, and the size of Corvalin.exe.
// Run in a network namespace of its own: unshare -n sh -c 'ip link set lo up && node scripts/bench-store.mjs'
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { REPO, killAll, request, startHost } from '../tests/lib/host.mjs';
import { StoreSync, diff, snapshotOf } from '../web/src/lib/storesync.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function api(path, body) {
  const text = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  const t0 = performance.now();
  const r = await request({
    method: text === undefined ? 'GET' : 'POST', path, timeout: 120000,
    headers: text === undefined ? {} : { 'Content-Type': 'application/json' }, body: text,
  });
  return { ...r, ms: performance.now() - t0 };
}

const zh = (n, seed) => {
  const chars = '数据保存任务笔记工作区架构系统全栈周报计划评审上线修复接口性能测试';
  let s = '';
  for (let i = 0; i < n; i++) s += chars[(i * 7 + seed) % chars.length];
  return s;
};

// A document of about `target` characters in `tasks` + `notes` records.
function makeDoc(tasks, notes, taskChars, noteChars) {
  return {
    v: 1,
    projects: [],
    tasks: Array.from({ length: tasks }, (_, i) => ({
      id: `t${i.toString(36)}`, createdAt: 1700000000000 + i, doneAt: null, order: i, title: `任务 ${i}`,
      desc: zh(taskChars, i), status: 'todo', pri: 'P2', proj: '', due: null, tags: ['a'], subs: [],
    })),
    notes: Array.from({ length: notes }, (_, i) => ({
      id: `n${i.toString(36)}`, title: `笔记 ${i}`, cat: '杂记', pinned: false, updatedAt: 1700000000000 + i, tags: [],
      body: zh(noteChars, i),
    })),
    snippets: [], prompts: [], links: [], linkGroups: [], commands: [], savedViews: [], weeklyDrafts: {},
    settings: { name: '架构师', theme: 'dark' }, pomoStats: { date: '2027-01-04', count: 0, totalMin: 0 },
    habits: [], okrs: [], spaces: [{ id: 's', name: '默认工作区', color: '#22d3ee', createdAt: 1 }], activeSpace: 's', spaceData: {},
  };
}

function rssMB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}
function hwmMB(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}

async function measure(label, doc) {
  const host = await startHost(['--no-window'], { env: { CORVALIN_BACKUP_EVERY_MS: '600000000' } });
  try {
    const text = JSON.stringify(doc);
    const put = await api('/api/store', `{"base":0,"doc":${text}}`);
    if (put.status !== 200) throw new Error(put.body);
    let rev = JSON.parse(put.body).rev;
    const saves = [];
    for (let i = 0; i < 21; i++) {
      const t = { ...doc.tasks[i * 7], title: `改过 ${i}` };
      doc.tasks[i * 7] = t;
      const r = await api('/api/store', { base: rev, ops: [['put', 's', 'tasks', t.id, t]] });
      rev = JSON.parse(r.body).rev;
      saves.push(r.ms);
    }
    const loads = [];
    let loaded;
    for (let i = 0; i < 5; i++) {
      const r = await api('/api/store');
      const t0 = performance.now();
      loaded = JSON.parse(r.body);
      loads.push({ get: r.ms, parse: performance.now() - t0 });
    }
    const rss = rssMB(host.pid);
    const snap = await api('/api/backup/push', { auto: false });
    const db = statSync(join(host.dir, 'data.db')).size + (existsSync(join(host.dir, 'data.db-wal')) ? statSync(join(host.dir, 'data.db-wal')).size : 0);
    const out = {
      label,
      chars: text.length,
      records: doc.tasks.length + doc.notes.length,
      utf8MB: +(Buffer.byteLength(text) / 1048576).toFixed(1),
      wholePutMs: +put.ms.toFixed(0),
      oneRecordSaveMs: +median(saves).toFixed(2),
      loadGetMs: +median(loads.map((l) => l.get)).toFixed(0),
      loadParseMs: +median(loads.map((l) => l.parse)).toFixed(0),
      exact: JSON.stringify(loaded.doc) === JSON.stringify(doc),
      snapshotMs: +snap.ms.toFixed(0),
      snapshotOK: snap.status === 200,
      rssAfterLoadsMB: +rss.toFixed(1),
      rssPeakMB: +hwmMB(host.pid).toFixed(1),
      dbMB: +(db / 1048576).toFixed(1),
    };
    await sleep(1500);
    out.rssIdleMB = +rssMB(host.pid).toFixed(1);
    return out;
  } finally {
    await host.stop();
  }
}

// The page's side of a save, in this V8: finding one changed record by
// comparing every record's text, or through the record the change marked;
// against serialising the whole document as a local-storage save does.
function pageSide(doc) {
  const time = (f, n = 9) => {
    const xs = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      f(i);
      xs.push(performance.now() - t0);
    }
    return +median(xs).toFixed(2);
  };
  let sent = snapshotOf(doc);
  const snapshotMs = time(() => { sent = snapshotOf(doc); }, 3);
  const wholeStringifyMs = time(() => JSON.stringify(doc));
  const compareAllMs = time((i) => {
    doc.tasks[i].title = `比较 ${i}`;
    diff(doc, sent);
  });
  const markedMs = time((i) => {
    doc.tasks[i + 20].title = `标记 ${i}`;
    diff(doc, sent, new Set([doc.tasks[i + 20], doc.tasks]));
  });
  const sync = new StoreSync(doc);
  const inPlaceMs = time((i) => {
    doc.tasks[i + 40].title = `原地 ${i}`;
    sync.confirmed(sync.changes(doc, new Set([doc.tasks[i + 40], doc.tasks])).length);
  });
  return { chars: JSON.stringify(doc).length, snapshotMs, wholeStringifyMs, compareAllMs, markedMs, inPlaceMs };
}

console.log(JSON.stringify({ page: '4.5M', ...pageSide(makeDoc(5400, 1100, 250, 1800)) }));
console.log(JSON.stringify({ page: '50M', ...pageSide(makeDoc(160000, 40000, 60, 140)) }));

const results = [];
// 5.4k tasks and 1.1k notes, about 4.5 M characters.
results.push(await measure('4.5M', makeDoc(5400, 1100, 250, 1800)));
// 200k records, about 50 M characters.
results.push(await measure('50M', makeDoc(160000, 40000, 60, 140)));
for (const r of results) console.log(JSON.stringify(r));
const exe = join(REPO, 'build', 'windows', 'Corvalin.exe');
if (existsSync(exe)) console.log(`Corvalin.exe ${(statSync(exe).size / 1048576).toFixed(2)} MB`);
await killAll();

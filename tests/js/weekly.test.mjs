import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importBundled } from './page-module.mjs';

// The module reads task helpers that reach the generated pinyin readings.
const { isoWeek, weekName, weekSummary, moreLine } = await importBundled('../../web/src/lib/weekly.js');

test('the week shown is named by where it lies', () => {
  const weeks = [['2027-01-04', 2027, 1], ['2026-12-28', 2026, 53], ['2019-12-30', 2020, 1], ['2021-01-03', 2020, 53], ['2024-12-30', 2025, 1]];
  for (const [k, year, week] of weeks) assert.deepEqual(isoWeek(k), { year, week }, k);
  const names = [
    [0, '2027-01-04', '本周'], [-1, '2026-12-28', '上周'], [1, '2027-01-11', '下周'],
    [-2, '2026-12-21', '2026 年第 52 周'], [5, '2027-02-08', '第 6 周'],
  ];
  for (const [off, mon, want] of names) assert.equal(weekName(off, mon, '2027-01-04'), want);
});

test('one pass gives what the report needs', () => {
  let seed = 7;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return Math.floor(seed / 65536) % n; };
  const st = ['todo', 'doing', 'blocked', 'done'];
  const tasks = Array.from({ length: 400 }, (_, i) => ({
    id: i, status: st[rnd(4)], pri: 'P' + rnd(4), due: rnd(3) ? '2027-01-' + String(1 + rnd(28)).padStart(2, '0') : null,
    doneAt: rnd(2) ? 1000 + rnd(100) : null, proj: ['', 'A', 'B'][rnd(3)],
  }));
  tasks.push(null, 'x');
  const keys = (t) => ({ pri: t.pri, due: t.due || '9999' });
  const s = weekSummary(tasks, 1020, 1060, keys);

  const real = tasks.filter((t) => t && typeof t === 'object');
  const todo = real.filter((t) => t.status === 'todo').map((t) => ({ t, ...keys(t) }));
  todo.sort((a, b) => (a.pri < b.pri ? -1 : a.pri > b.pri ? 1 : a.due < b.due ? -1 : a.due > b.due ? 1 : 0));
  assert.deepEqual(s.next.map((t) => t.id), todo.slice(0, 6).map((k) => k.t.id), 'the same six, in the same order, as a stable sort');
  assert.deepEqual(s.doing, real.filter((t) => t.status === 'doing'));
  assert.deepEqual(s.blocked, real.filter((t) => t.status === 'blocked'));
  const inWeek = real.filter((t) => typeof t.doneAt === 'number' && t.doneAt >= 1020 && t.doneAt <= 1060);
  assert.equal(s.doneCount, inWeek.length);
  assert.deepEqual([...s.done.keys()], [...new Set(inWeek.map((t) => t.proj || '其他'))]);
  assert.deepEqual([...s.done.values()].flat().length, inWeek.length);
  for (const k of st) assert.equal(s.counts[k], real.filter((t) => t.status === k).length);
  assert.deepEqual(s.more, { done: 0, doing: 0, blocked: 0 });
  assert.deepEqual(weekSummary(tasks, 0, 0, keys, { next: 0 }).next, []);

  const capped = weekSummary(tasks, 1020, 1060, keys, { cap: 5 });
  assert.deepEqual(capped.doing, s.doing.slice(0, 5));
  assert.equal(capped.more.doing, s.doing.length - 5);
  assert.equal(capped.more.blocked, s.blocked.length - 5);
  assert.deepEqual([...capped.done.values()].flat().map((t) => t.id).sort((a, b) => a - b), inWeek.slice(0, 5).map((t) => t.id));
  assert.equal(capped.more.done, inWeek.length - 5);
  assert.equal(capped.doneCount, inWeek.length, 'the badge still counts them all');
  assert.deepEqual(capped.next, s.next);
  assert.equal(moreLine(12), '- ……另有 12 项，见任务看板');
});

// Task filters, search, sort and due texts without a browser; and the weekly
// report written from a document.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { importBundled } from './page-module.mjs';

process.env.TZ = 'Asia/Shanghai';
const NOW = new Date('2026-03-18T10:00:00+08:00').getTime(); // a Wednesday
const DAY = 86400000;

let tk;
let wk;
before(async () => {
  tk = await importBundled('../../web/src/lib/tasks.js');
  wk = await importBundled('../../web/src/lib/weekly.js');
});

const task = (id, over) => ({ id, title: '任务 ' + id, desc: '', status: 'todo', pri: 'P2', proj: '', due: null, tags: [],
  createdAt: NOW - DAY * 30, doneAt: null, order: 0, subs: [], ...over });
const ALL = { q: '', proj: 'all', pri: 'all', time: 'all', sort: 'manual' };
const ids = (list) => list.map((t) => t.id);

describe('filterTasks', () => {
  const tasks = [
    task('today', { due: '2026-03-18', pri: 'P1', proj: '订单', order: 3 }),
    task('sunday', { due: '2026-03-22', pri: 'P0', order: 1, tags: ['ops'] }),
    task('late', { due: '2026-03-10', order: 2, title: '上海出差报销', desc: '发票 deploy' }),
    task('late-done', { due: '2026-03-10', status: 'done', doneAt: NOW - 3600000, order: 4 }),
    task('monday-done', { status: 'done', doneAt: new Date('2026-03-16T09:00:00+08:00').getTime(), order: 5 }),
    task('new', { createdAt: NOW - 60000, order: 6, due: 'not a day' }),
    null, 'junk', [1],
  ];
  const rg = () => tk.timeRanges(NOW);
  // [filter, kept ids (manual order)]
  const cases = [
    [{}, ['sunday', 'late', 'today', 'late-done', 'monday-done', 'new']],
    [{ time: 'due-today' }, ['today']],
    [{ time: 'due-week' }, ['sunday', 'today']],
    [{ time: 'over' }, ['late']],
    [{ time: 'nodue' }, ['monday-done', 'new']],
    [{ time: 'done-today' }, ['late-done']],
    [{ time: 'done-week' }, ['late-done', 'monday-done']],
    [{ time: 'done-month' }, ['late-done', 'monday-done']],
    [{ time: 'created-today' }, ['new']],
    [{ proj: '订单' }, ['today']],
    [{ pri: 'P0' }, ['sunday']],
    [{ q: '  OPS ' }, ['sunday'], 'tags'],
    [{ q: 'shcc' }, ['late'], 'title by pinyin'],
    [{ q: 'deploy' }, ['late'], 'description by its letters'],
    [{ q: 'fp' }, [], 'not the description by pinyin'],
  ];
  for (const [f, want, why] of cases) {
    test(`${JSON.stringify(f)}${why ? ' (' + why + ')' : ''}`, () => {
      assert.deepEqual(ids(tk.filterTasks(tasks, { ...ALL, ...f }, rg())), want);
    });
  }

  test('sorts: priority then due, due then priority, newest first, manual; unknown means manual', () => {
    const list = [task('a', { pri: 'P2', due: '2026-03-20', createdAt: 3, order: 2 }), task('b', { pri: 'P0', createdAt: 1, order: 3 }),
      task('c', { pri: 'P2', due: '2026-03-19', createdAt: 2, order: 1 }), task('d', { pri: 'P1', due: '2026-03-19', order: 0, createdAt: 'x' })];
    const cases = [['pri', ['b', 'd', 'c', 'a']], ['due', ['d', 'c', 'a', 'b']], ['created', ['a', 'c', 'b', 'd']], ['manual', ['d', 'c', 'a', 'b']], ['nope', ['d', 'c', 'a', 'b']]];
    for (const [sort, want] of cases) assert.deepEqual(ids(tk.tkSort(list, sort)), want, sort);
  });
});

test('due texts: overdue, today, tomorrow, a date; none for a bad day; done tasks plain', () => {
  const rg = tk.timeRanges(NOW);
  const cases = [['2026-03-17', 'todo', '逾期 03-17', 'over'], ['2026-03-18', 'doing', '今天', 'today'], ['2026-03-19', 'todo', '明天', ''],
    ['2026-04-01', 'todo', '04-01', ''], ['2026-03-17', 'done', '03-17', '']];
  for (const [due, st, text, cls] of cases) assert.deepEqual(tk.dueInfo(due, st, rg), { text, cls }, due + ' ' + st);
  for (const bad of [null, '', '2026-3-1', 7]) assert.equal(tk.dueInfo(bad, 'todo', rg), null);
});

test('records are read defensively', () => {
  assert.equal(tk.tkStatus({ status: 'odd' }), 'todo');
  assert.deepEqual(tk.tkTags({ tags: ['a', 3, '', null, 'b'] }), ['a', 'b']);
  assert.deepEqual(tk.tkSubs({ subs: [{ t: 'x' }, 'y', null] }), [{ t: 'x' }]);
  assert.deepEqual(tk.tkTags({ tags: 'a' }), []);
});

describe('weekly report', () => {
  const week = { start: new Date('2026-03-16T00:00:00+08:00').getTime(), end: new Date('2026-03-23T00:00:00+08:00').getTime() - 1, label: '03.16 — 03.22' };
  test('done by project, in progress with subtasks, blocked with their first line, next week by priority, habits and objectives', () => {
    const doc = {
      settings: { name: '测试' },
      tasks: [
        task('d1', { status: 'done', doneAt: NOW, proj: '订单', pri: 'P1', title: '修复超时' }),
        task('d0', { status: 'done', doneAt: week.start - 1, title: '上周的' }),
        task('g', { status: 'doing', title: '迁移', due: '2026-03-20', subs: [{ t: 'a', d: true }, { t: 'b', d: false }] }),
        task('b', { status: 'blocked', title: '等审批', desc: '财务未回复\n第二行' }),
        task('t2', { title: '低优先', pri: 'P3' }), task('t1', { title: '高优先', pri: 'P0', due: '2026-03-25' }),
      ],
      habits: [{ name: '跑步', days: { '2026-03-16': true, '2026-03-18': true, '2026-03-15': true, 'bad': true } }],
      okrs: [{ title: '稳定性', quarter: '2026-Q1' }, { title: '别的季度', quarter: '2025-Q4' }],
    };
    const text = wk.weeklyReport(doc, week, (o) => (o.title === '稳定性' ? 40 : 0));
    const want = ['# 周报（03.16 — 03.22）· 测试', '## 一、本周完成', '**订单**', '- 修复超时（P1，03-18 完成）',
      '## 二、进行中', '- 迁移，子任务 1/2，预计 03-20 交付', '## 三、风险与阻塞', '- 等审批：财务未回复',
      '## 四、下周计划', '- 高优先（P0，03-25 前）', '- 低优先（P3）', '## 五、习惯与目标', '- 习惯打卡：跑步 2 次', '- OKR（2026-Q1）：稳定性 40%'];
    const lines = text.split('\n').filter(Boolean);
    assert.deepEqual(lines, want);
  });

  test('an empty week says so in every section', () => {
    const text = wk.weeklyReport({ settings: {}, tasks: [], habits: [], okrs: [] }, week, () => 0);
    for (const s of ['- （本周暂无已完成任务）', '## 二、进行中\n\n- 无', '## 三、风险与阻塞\n\n- 无', '- 待规划', '- 习惯打卡：无']) assert.ok(text.includes(s), s);
    assert.ok(!text.includes('OKR'));
  });
});

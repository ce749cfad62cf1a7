import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextOccurrence, nextDates, recurText, normRule, followUp, rulesFor, isoWeekday } from '../../web/src/lib/recur.js';

test('next occurrence across month ends, leap years and weekdays', () => {
  // [rule, after, expected]; 2027-01-04 is a Monday.
  const cases = [
    [{ kind: 'daily' }, '2027-12-31', '2028-01-01'],
    [{ kind: 'weekdays' }, '2027-01-08', '2027-01-11'], // Friday → Monday
    [{ kind: 'weekdays' }, '2027-01-09', '2027-01-11'], // Saturday → Monday
    [{ kind: 'weekly', days: [2, 4] }, '2027-01-05', '2027-01-07'],
    [{ kind: 'weekly', days: [2, 4] }, '2027-01-07', '2027-01-12'],
    [{ kind: 'weekly', days: [7] }, '2027-01-04', '2027-01-10'],
    [{ kind: 'monthly', day: 31 }, '2027-01-31', '2027-02-28'],
    [{ kind: 'monthly', day: 31 }, '2027-02-28', '2027-03-31'], // back to 31 after a short month
    [{ kind: 'monthly', day: 31 }, '2028-01-31', '2028-02-29'], // leap year
    [{ kind: 'monthly', day: 30 }, '2027-04-30', '2027-05-30'],
    [{ kind: 'monthly', day: 29 }, '2100-01-29', '2100-02-28'], // 2100 is no leap year
    [{ kind: 'monthly', day: 15 }, '2027-01-14', '2027-01-15'],
    [{ kind: 'monthly', day: 15 }, '2027-12-15', '2028-01-15'],
    [{ kind: 'monthly', day: -1 }, '2028-02-01', '2028-02-29'],
    [{ kind: 'nth', n: 3, weekday: 2 }, '2027-01-01', '2027-01-19'],
    [{ kind: 'nth', n: 3, weekday: 2 }, '2027-01-19', '2027-02-16'],
    [{ kind: 'nth', n: 3, weekday: 2 }, '2027-02-16', '2027-03-16'],
    [{ kind: 'nth', n: 3, weekday: 2 }, '2027-12-21', '2028-01-18'],
    [{ kind: 'nth', n: 1, weekday: 1 }, '2027-01-04', '2027-02-01'],
    [{ kind: 'nth', n: -1, weekday: 5 }, '2027-01-01', '2027-01-29'],
    [{ kind: 'nth', n: -1, weekday: 5 }, '2027-01-29', '2027-02-26'],
    [{ kind: 'nth', n: 5, weekday: 1 }, '2027-01-01', '2027-03-29'], // Jan and Feb 2027 have four Mondays
    [{ kind: 'every', n: 3 }, '2027-02-27', '2027-03-02'],
    [{ kind: 'every', n: 1 }, '2028-02-28', '2028-02-29'],
  ];
  for (const [rule, after, want] of cases) {
    assert.equal(nextOccurrence(rule, after), want, JSON.stringify(rule) + ' after ' + after);
  }
});

test('every N days stays on its anchor', () => {
  assert.equal(nextOccurrence({ kind: 'every', n: 3 }, '2027-01-05', '2027-01-01'), '2027-01-07');
  assert.equal(nextOccurrence({ kind: 'every', n: 3 }, '2027-01-07', '2027-01-01'), '2027-01-10');
  assert.equal(nextOccurrence({ kind: 'every', n: 7 }, '2026-12-31', '2027-01-04'), '2027-01-04');
});

test('completing gives the next due and start days', () => {
  const weekly = { kind: 'weekly', days: [5] };
  const cases = [
    // [rule, task, done day, expected]
    [weekly, { due: '2027-01-08' }, '2027-01-06', { due: '2027-01-15', start: null }], // early: not this Friday again
    [weekly, { due: '2027-01-08' }, '2027-01-20', { due: '2027-01-22', start: null }], // late: no Fridays already past
    [weekly, { due: '2027-01-08', start: '2027-01-06' }, '2027-01-08', { due: '2027-01-15', start: '2027-01-13' }],
    [{ kind: 'daily' }, { start: '2027-01-04' }, '2027-01-04', { due: null, start: '2027-01-05' }],
    [{ kind: 'daily' }, {}, '2027-01-04', { due: '2027-01-05', start: null }],
    [{ kind: 'monthly', day: 31 }, { due: '2027-01-31', start: '2027-01-29' }, '2027-01-31', { due: '2027-02-28', start: '2027-02-26' }],
    [{ kind: 'every', n: 10 }, { due: '2027-01-01' }, '2027-01-15', { due: '2027-01-21', start: null }],
    [{ kind: 'daily' }, { due: 'tomorrow' }, '2027-01-04', { due: '2027-01-05', start: null }], // a broken day key counts as none
  ];
  for (const [rule, task, done, want] of cases) assert.deepEqual(nextDates(rule, task, done), want, JSON.stringify([rule, task, done]));
  assert.equal(nextDates({ kind: 'bogus' }, { due: '2027-01-01' }, '2027-01-01'), null);
});

test('stored rules are checked before use', () => {
  const bad = [null, 'daily', {}, { kind: 'weekly', days: [] }, { kind: 'weekly', days: [0, 8, 'x'] },
    { kind: 'monthly', day: 0 }, { kind: 'monthly', day: 32 }, { kind: 'monthly', day: 1.5 },
    { kind: 'nth', n: 6, weekday: 2 }, { kind: 'nth', n: 2, weekday: 0 }, { kind: 'every', n: 0 }, { kind: 'every', n: -2 }];
  for (const r of bad) assert.equal(normRule(r), null, JSON.stringify(r));
  assert.deepEqual(normRule({ kind: 'weekly', days: [5, 1, 5, 9] }), { kind: 'weekly', days: [1, 5] });
  assert.equal(nextOccurrence({ kind: 'weekly', days: [] }, '2027-01-01'), null);
});

test('the rule in words', () => {
  const cases = [
    [{ kind: 'daily' }, '每天'],
    [{ kind: 'weekdays' }, '工作日'],
    [{ kind: 'weekly', days: [1, 3, 5] }, '每周一、三、五'],
    [{ kind: 'weekly', days: [7] }, '每周日'],
    [{ kind: 'monthly', day: 15 }, '每月 15 日'],
    [{ kind: 'monthly', day: -1 }, '每月最后一天'],
    [{ kind: 'nth', n: 3, weekday: 2 }, '每月第 3 个周二'],
    [{ kind: 'nth', n: -1, weekday: 5 }, '每月最后一个周五'],
    [{ kind: 'every', n: 3 }, '每 3 天'],
    [null, '不重复'],
  ];
  for (const [r, text] of cases) assert.equal(recurText(r), text);
});

test('the rules offered for a due day', () => {
  // 2027-01-19 is the third Tuesday of January; 2027-01-29 the last Friday.
  assert.deepEqual(rulesFor('2027-01-19').map(recurText), ['每天', '工作日', '每周二', '每月 19 日', '每月第 3 个周二', '每 2 天']);
  assert.equal(recurText(rulesFor('2027-01-29')[4]), '每月最后一个周五');
  assert.equal(isoWeekday('2027-01-10'), 7);
});

test('the follow-up task is open again with nothing spent', () => {
  const t = {
    id: 'a', title: '周会纪要', desc: 'x', status: 'done', pri: 'P1', tags: ['会'], proj: '平台',
    due: '2027-01-19', start: '2027-01-18', subs: [{ t: '整理', d: true }], doneAt: 1, spent: 50, est: 30,
    recur: { kind: 'nth', n: 3, weekday: 2 }, createdAt: 1, order: 4,
  };
  const f = followUp(t, '2027-01-19');
  assert.deepEqual(f, {
    title: '周会纪要', desc: 'x', status: 'todo', pri: 'P1', tags: ['会'], proj: '平台',
    subs: [{ t: '整理', d: false }], due: '2027-02-16', start: '2027-02-15',
    recur: { kind: 'nth', n: 3, weekday: 2 }, doneAt: null, spent: 0, est: 30,
  });
  assert.equal(t.subs[0].d, true, 'the completed task keeps its ticks');
  assert.equal(followUp({ ...t, recur: null }, '2027-01-19'), null);
});

// Task records read defensively (an import may carry anything), their time
// filters, search and sort: no page, no storage.

import { dayKey, isObj, shiftDay, str, todayKey, weekRange } from './format.js';
import { pyHit } from '../pinyin.js';

export const STATUS_NAME = { todo: '待办', doing: '进行中', blocked: '阻塞', done: '已完成' };
export const TK_STATUS = ['todo', 'doing', 'blocked', 'done'];
export const TK_PRI = ['P0', 'P1', 'P2', 'P3'];
export const TK_PRI_NAME = { P0: '紧急', P1: '高', P2: '中', P3: '低' };
export const TK_SORTS = [['pri', '优先级'], ['due', '截止日期'], ['created', '最近创建'], ['manual', '手动排序']];
export const TIME_DIMS = [
  ['all', '全部时间', ''],
  ['due-today', '今天到期', '按截止'], ['due-week', '本周到期', '按截止'], ['over', '已逾期', '按截止'], ['nodue', '无截止日', '按截止'],
  ['done-today', '今天完成', '按完成'], ['done-week', '本周完成', '按完成'], ['done-month', '本月完成', '按完成'],
  ['created-today', '今天创建', '按创建'], ['created-week', '本周创建', '按创建'],
];


// Stored records are read defensively: an import may carry anything.
export const tkStatus = (t) => (TK_STATUS.includes(t.status) ? t.status : 'todo');
export const tkTags = (t) => (Array.isArray(t.tags) ? t.tags.filter((x) => typeof x === 'string' && x) : []);
export const tkSubs = (t) => (Array.isArray(t.subs) ? t.subs.filter(isObj) : []);
export const tkDay = (v) => (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null);
export const tkOrder = (t) => (Number.isFinite(t.order) ? t.order : 0);
export const tkPri = (t) => str(t.pri);



// The days and moments the time filters compare with, at now (default: this moment).
export function timeRanges(at) {
  const now = new Date(at ?? Date.now());
  const wk = weekRange(0, now.getTime());
  const today = dayKey(now.getTime());
  return {
    today, tomorrow: shiftDay(today, 1), mon: wk.key, sun: dayKey(wk.sunday), wkStart: wk.start, wkEnd: wk.end,
    midnight: new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime(),
    month: new Date(now.getFullYear(), now.getMonth(), 1).getTime(),
  };
}

export function taskInTime(dim, t, rg) {
  const r = rg || timeRanges();
  const due = tkDay(t.due);
  const done = typeof t.doneAt === 'number' ? t.doneAt : null;
  const made = typeof t.createdAt === 'number' ? t.createdAt : null;
  switch (dim) {
    case 'due-today': return due === r.today;
    case 'due-week': return !!due && due >= r.mon && due <= r.sun;
    case 'over': return t.status !== 'done' && !!due && due < r.today;
    case 'nodue': return !due;
    case 'done-today': return done !== null && done >= r.midnight;
    case 'done-week': return done !== null && done >= r.wkStart && done <= r.wkEnd;
    case 'done-month': return done !== null && done >= r.month;
    case 'created-today': return made !== null && made >= r.midnight;
    case 'created-week': return made !== null && made >= r.wkStart && made <= r.wkEnd;
    default: return true;
  }
}

// {text, cls} of a due day, or null without one.
export function dueInfo(due, status, rg) {
  const d = tkDay(due);
  if (!d) return null;
  const md = d.slice(5);
  if (status === 'done') return { text: md, cls: '' };
  const r = rg || { today: todayKey(), tomorrow: shiftDay(todayKey(), 1) };
  if (d < r.today) return { text: '逾期 ' + md, cls: 'over' };
  if (d === r.today) return { text: '今天', cls: 'today' };
  if (d === r.tomorrow) return { text: '明天', cls: '' };
  return { text: md, cls: '' };
}

export const tkCmp = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
export const tkDueKey = (t) => tkDay(t.due) || '9999';
// Comparisons of the keys tkSort works out once per task.
export const TK_SORT_FN = {
  pri: (a, b) => tkCmp(a.pri, b.pri) || tkCmp(a.due, b.due),
  due: (a, b) => tkCmp(a.due, b.due) || tkCmp(a.pri, b.pri),
  created: (a, b) => b.created - a.created,
  manual: (a, b) => a.order - b.order,
};

// q is trimmed and lower-cased.
export function taskMatches(t, q) {
  return pyHit(q, str(t.title), (str(t.title) + ' ' + str(t.desc) + ' ' + tkTags(t).join(' ')).toLowerCase());
}


// The tasks of a list that a filter ({ q, proj, pri, time, sort }) keeps,
// sorted; rg from timeRanges().
export function filterTasks(tasks, tf, rg) {
  const q = str(tf.q).trim().toLowerCase();
  const out = [];
  for (const t of tasks) {
    if (!isObj(t)) continue;
    if (tf.proj !== 'all' && t.proj !== tf.proj) continue;
    if (tf.pri !== 'all' && t.pri !== tf.pri) continue;
    if (tf.time !== 'all' && !taskInTime(tf.time, t, rg)) continue;
    if (q && !taskMatches(t, q)) continue;
    out.push(t);
  }
  return tkSort(out, tf.sort);
}

// Sorts by TK_SORT_FN with each task's keys worked out once, not at every
// comparison: the same order, a fraction of the time with thousands of tasks.
export function tkSort(list, sort) {
  const fn = TK_SORT_FN[sort] || TK_SORT_FN.manual;
  const keyed = list.map((t) => ({ t, pri: tkPri(t), due: tkDueKey(t), created: Number(t.createdAt) || 0, order: tkOrder(t) }));
  keyed.sort((a, b) => fn(a, b));
  return keyed.map((k) => k.t);
}

// The weekly view's figures in one pass over the tasks, the name of the week
// it shows ("本周", "上周", "第 27 周"), and the report's text, written from
// the document alone. Day keys are "YYYY-MM-DD".

import { dayKey, isObj, quarterKey, str } from './format.js';
import { tkDay, tkPri, tkSubs } from './tasks.js';
import { minutesText } from './projects.js';

const DAY_MS = 86400000;

function utc(k) {
  const [y, m, d] = String(k).split('-').map(Number);
  return Date.UTC(y, m - 1, d);
}

// ISO 8601 week of a day: the year its Thursday falls in and the week number.
export function isoWeek(dayKey) {
  const t = utc(dayKey);
  const dow = (new Date(t).getUTCDay() + 6) % 7;
  const thu = new Date(t + (3 - dow) * DAY_MS);
  const year = thu.getUTCFullYear();
  const week = 1 + Math.floor((thu.getTime() - Date.UTC(year, 0, 1)) / DAY_MS / 7);
  return { year, week };
}

// The week shown, named from where it lies: this week, the one before or after,
// or its ISO week number (with its year when that is not this week's).
export function weekName(offset, mondayKey, thisMondayKey) {
  if (offset === 0) return '本周';
  if (offset === -1) return '上周';
  if (offset === 1) return '下周';
  const w = isoWeek(mondayKey);
  const now = isoWeek(thisMondayKey);
  return (w.year !== now.year ? w.year + ' 年' : '') + '第 ' + w.week + ' 周';
}

const PRI_ORDER = (a, b) => (a.pri < b.pri ? -1 : a.pri > b.pri ? 1 : a.due < b.due ? -1 : a.due > b.due ? 1 : 0);

// What the weekly report and its side panel need from the tasks, in one pass:
// tasks done in [start, end] grouped by project (in order of first
// occurrence, "" as "其他"); the tasks now doing and blocked; the first `next`
// open todo tasks by priority and then due day (missing as "9999"), found
// without sorting them all; and the count of each status. `keys(t)` gives the
// priority and due key the board sorts by, so both orders agree.
// The done, doing and blocked lists keep their first `cap` tasks in list order
// and count the rest (`more`): a report is read by people, and a text area
// holding thousands of lines takes longer to lay out than a frame.
export function weekSummary(tasks, start, end, keys, { next = 6, cap = Infinity } = {}) {
  const done = new Map();
  let doneCount = 0;
  const doing = [];
  const blocked = [];
  const top = [];
  const counts = { todo: 0, doing: 0, blocked: 0, done: 0 };
  const more = { done: 0, doing: 0, blocked: 0 };
  let seq = 0;
  for (const t of tasks) {
    if (!t || typeof t !== 'object') continue;
    if (typeof t.doneAt === 'number' && t.doneAt >= start && t.doneAt <= end) {
      if (doneCount < cap) {
        const p = (typeof t.proj === 'string' && t.proj) || '其他';
        if (!done.has(p)) done.set(p, []);
        done.get(p).push(t);
      } else more.done++;
      doneCount++;
    }
    if (Object.hasOwn(counts, t.status)) counts[t.status]++;
    if (t.status === 'doing') {
      if (doing.length < cap) doing.push(t); else more.doing++;
    } else if (t.status === 'blocked') {
      if (blocked.length < cap) blocked.push(t); else more.blocked++;
    } else if (t.status === 'todo' && next > 0) {
      const k = { t, ...keys(t), seq: seq++ };
      if (top.length === next && PRI_ORDER(k, top[next - 1]) >= 0) continue;
      // Insert after every entry it does not precede, keeping the list order of equals.
      let i = top.length;
      while (i > 0 && PRI_ORDER(k, top[i - 1]) < 0) i--;
      top.splice(i, 0, k);
      if (top.length > next) top.pop();
    }
  }
  return { done, doneCount, doing, blocked, more, next: top.map((k) => k.t), counts };
}

// The line that stands for the tasks a section leaves out.
export const moreLine = (n) => '- ……另有 ' + n + ' 项，见任务看板';

export function weeklyDoneIn(doc, wk) {
  return doc.tasks.filter((t) => isObj(t) && typeof t.doneAt === 'number' && t.doneAt >= wk.start && t.doneAt <= wk.end);
}

const weeklyMD = (key) => String(key).slice(5);
const weeklyTs = (ts) => weeklyMD(dayKey(ts));

// Each report section lists at most this many tasks and counts the rest.
export const WEEKLY_CAP = 100;
const weeklyKeys = (t) => ({ pri: tkPri(t), due: tkDay(t.due) || '9999' });

// The figures of the week wk (weekRange()) the report and the view share.
export const weeklySummary = (doc, wk) => weekSummary(doc.tasks, wk.start, wk.end, weeklyKeys, { next: 6, cap: WEEKLY_CAP });

// The report of the week wk from a document's tasks, habits and objectives, as
// Markdown; progress(objective) gives an objective's percent; sum is the
// week's summary when the caller has it already.
export function weeklyReport(doc, wk, progress, sum = weeklySummary(doc, wk)) {
  const L = [];
  const title = (t) => str(t.title);
  L.push('# 周报（' + wk.label + '）· ' + str(doc.settings && doc.settings.name), '');
  L.push('## 一、本周完成', '');
  if (!sum.doneCount) {
    L.push('- （本周暂无已完成任务）', '');
  } else {
    for (const [p, list] of sum.done) {
      L.push('**' + p + '**');
      for (const t of list) {
        const spent = minutesText(t.spent);
        L.push('- ' + title(t) + '（' + str(t.pri) + '，' + weeklyTs(t.doneAt) + ' 完成' + (spent ? '，专注 ' + spent : '') + '）');
      }
      L.push('');
    }
    if (sum.more.done) L.push(moreLine(sum.more.done), '');
  }
  L.push('## 二、进行中', '');
  for (const t of sum.doing) {
    const subs = tkSubs(t);
    const due = tkDay(t.due);
    L.push('- ' + title(t) + (subs.length ? '，子任务 ' + subs.filter((s) => s.d).length + '/' + subs.length : '') +
      (due ? '，预计 ' + weeklyMD(due) + ' 交付' : ''));
  }
  if (sum.more.doing) L.push(moreLine(sum.more.doing));
  if (!sum.doing.length) L.push('- 无');
  L.push('', '## 三、风险与阻塞', '');
  for (const t of sum.blocked) {
    const first = str(t.desc).split('\n')[0].trim();
    L.push('- ' + title(t) + (first ? '：' + first : ''));
  }
  if (sum.more.blocked) L.push(moreLine(sum.more.blocked));
  if (!sum.blocked.length) L.push('- 无');
  L.push('', '## 四、下周计划', '');
  for (const t of sum.next) {
    const due = tkDay(t.due);
    L.push('- ' + title(t) + '（' + str(t.pri) + (due ? '，' + weeklyMD(due) + ' 前' : '') + '）');
  }
  if (!sum.next.length) L.push('- 待规划');
  L.push('', '## 五、习惯与目标', '');
  const habits = doc.habits.filter(isObj).map((h) => {
    const days = isObj(h.days) ? h.days : {};
    let n = 0;
    for (const [k, on] of Object.entries(days)) {
      if (!on || !tkDay(k)) continue;
      const [y, m, d] = k.split('-').map(Number);
      const noon = new Date(y, m - 1, d, 12).getTime();
      if (noon >= wk.start && noon <= wk.end) n++;
    }
    return str(h.name) + ' ' + n + ' 次';
  });
  L.push('- 习惯打卡：' + (habits.length ? habits.join('；') : '无'));
  const q = quarterKey(wk.start);
  const okrs = doc.okrs.filter((o) => isObj(o) && o.quarter === q);
  if (okrs.length) {
    L.push('- OKR（' + q + '）：' + okrs.map((o) => str(o.title) + ' ' + progress(o) + '%').join('；'));
  }
  L.push('');
  return L.join('\n');
}

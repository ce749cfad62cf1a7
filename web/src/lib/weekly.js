// The weekly report's text, written from the document alone.

import { dayKey, isObj, quarterKey, str } from './format.js';
import { tkDay, tkSort, tkSubs } from './tasks.js';

const weeklyMD = (key) => String(key).slice(5);
const weeklyTs = (ts) => weeklyMD(dayKey(ts));

export function weeklyDoneIn(doc, wk) {
  return doc.tasks.filter((t) => isObj(t) && typeof t.doneAt === 'number' && t.doneAt >= wk.start && t.doneAt <= wk.end);
}

// The report of the week wk (weekRange()) from a document's tasks, habits and
// objectives, as Markdown; progress(objective) gives an objective's percent.
export function weeklyReport(doc, wk, progress) {
  const L = [];
  const title = (t) => str(t.title);
  L.push('# 周报（' + wk.label + '）· ' + str(doc.settings && doc.settings.name), '');
  L.push('## 一、本周完成', '');
  const done = weeklyDoneIn(doc, wk);
  if (!done.length) {
    L.push('- （本周暂无已完成任务）', '');
  } else {
    const groups = new Map();
    for (const t of done) {
      const p = str(t.proj) || '其他';
      if (!groups.has(p)) groups.set(p, []);
      groups.get(p).push(t);
    }
    for (const [p, list] of groups) {
      L.push('**' + p + '**');
      for (const t of list) L.push('- ' + title(t) + '（' + str(t.pri) + '，' + weeklyTs(t.doneAt) + ' 完成）');
      L.push('');
    }
  }
  L.push('## 二、进行中', '');
  const doing = doc.tasks.filter((t) => isObj(t) && t.status === 'doing');
  for (const t of doing) {
    const subs = tkSubs(t);
    const due = tkDay(t.due);
    L.push('- ' + title(t) + (subs.length ? '，子任务 ' + subs.filter((s) => s.d).length + '/' + subs.length : '') +
      (due ? '，预计 ' + weeklyMD(due) + ' 交付' : ''));
  }
  if (!doing.length) L.push('- 无');
  L.push('', '## 三、风险与阻塞', '');
  const blocked = doc.tasks.filter((t) => isObj(t) && t.status === 'blocked');
  for (const t of blocked) {
    const first = str(t.desc).split('\n')[0].trim();
    L.push('- ' + title(t) + (first ? '：' + first : ''));
  }
  if (!blocked.length) L.push('- 无');
  L.push('', '## 四、下周计划', '');
  const todo = tkSort(doc.tasks.filter((t) => isObj(t) && t.status === 'todo'), 'pri').slice(0, 6);
  for (const t of todo) {
    const due = tkDay(t.due);
    L.push('- ' + title(t) + '（' + str(t.pri) + (due ? '，' + weeklyMD(due) + ' 前' : '') + '）');
  }
  if (!todo.length) L.push('- 待规划');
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

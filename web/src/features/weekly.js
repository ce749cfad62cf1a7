// The weekly report assistant: a Markdown report of a week written from the
// tasks, habits and objectives, edited in place and kept per week.

import { dayKey, isObj, quarterKey, weekRange } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { feature } from '../registry.js';
import { copyText, download, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderView } from '../shell.js';
import { str } from '../palette.js';
import { okrProg } from './okr.js';
import { tkDay, tkSort, tkSubs } from './tasks.js';
import { html } from '../lib/html.js';

R.weekOffset = 0;

const weeklyMD = (key) => String(key).slice(5);
const weeklyTs = (ts) => weeklyMD(dayKey(ts));

function weeklyDoneIn(wk) {
  return S.tasks.filter((t) => isObj(t) && typeof t.doneAt === 'number' && t.doneAt >= wk.start && t.doneAt <= wk.end);
}

function generateReport(wk) {
  const L = [];
  const title = (t) => str(t.title);
  L.push('# 周报（' + wk.label + '）· ' + S.settings.name, '');
  L.push('## 一、本周完成', '');
  const done = weeklyDoneIn(wk);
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
  const doing = S.tasks.filter((t) => isObj(t) && t.status === 'doing');
  for (const t of doing) {
    const subs = tkSubs(t);
    const due = tkDay(t.due);
    L.push('- ' + title(t) + (subs.length ? '，子任务 ' + subs.filter((s) => s.d).length + '/' + subs.length : '') +
      (due ? '，预计 ' + weeklyMD(due) + ' 交付' : ''));
  }
  if (!doing.length) L.push('- 无');
  L.push('', '## 三、风险与阻塞', '');
  const blocked = S.tasks.filter((t) => isObj(t) && t.status === 'blocked');
  for (const t of blocked) {
    const first = str(t.desc).split('\n')[0].trim();
    L.push('- ' + title(t) + (first ? '：' + first : ''));
  }
  if (!blocked.length) L.push('- 无');
  L.push('', '## 四、下周计划', '');
  const todo = tkSort(S.tasks.filter((t) => isObj(t) && t.status === 'todo'), 'pri').slice(0, 6);
  for (const t of todo) {
    const due = tkDay(t.due);
    L.push('- ' + title(t) + '（' + str(t.pri) + (due ? '，' + weeklyMD(due) + ' 前' : '') + '）');
  }
  if (!todo.length) L.push('- 待规划');
  L.push('', '## 五、习惯与目标', '');
  const habits = S.habits.filter(isObj).map((h) => {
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
  const okrs = S.okrs.filter((o) => isObj(o) && o.quarter === q);
  if (okrs.length) {
    const prog = (o) => (typeof okrProg === 'function' ? okrProg(o) : 0);
    L.push('- OKR（' + q + '）：' + okrs.map((o) => str(o.title) + ' ' + prog(o) + '%').join('；'));
  }
  L.push('');
  return L.join('\n');
}

const weeklyWeek = () => weekRange(R.weekOffset);
function weeklyText(wk) {
  const d = S.weeklyDrafts[wk.key];
  return typeof d === 'string' ? d : generateReport(wk);
}

// The report goes into the field as its value after the view is in place
// (weeklyFill): with thousands of tasks in progress it runs to hundreds of
// kilobytes, and passing it through the markup parser as well nearly doubled
// the cost of drawing the view.
function weeklyView() {
  const wk = weeklyWeek();
  R.wkText = weeklyText(wk);
  const done = weeklyDoneIn(wk).length;
  const count = (s) => S.tasks.filter((t) => isObj(t) && t.status === s).length;
  const edited = typeof S.weeklyDrafts[wk.key] === 'string';
  const stat = (n, label, cls) => html`<div class="wk-stat ${cls}"><b>${n}</b><span>${label}</span></div>`;
  return html`<div class="wk">
    <div class="wk-bar card">
      <div class="wk-nav"><button class="ib" data-act="week-prev" title="上一周">${ic('chevL')}</button>
        <span class="wk-label mono">${wk.label}${R.weekOffset === 0 ? ' · 本周' : ''}</span>
        <button class="ib" data-act="week-next" title="下一周">${ic('chevR')}</button>
        ${R.weekOffset !== 0 ? html`<button class="btn sm" data-act="week-this">回到本周</button>` : ''}</div>
      <span class="tag">本周完成 ${done}</span>${edited ? html`<span class="wk-edited">已编辑 · 按周保存</span>` : ''}
      <span class="sp"></span>
      <div class="wk-acts"><button class="btn sm" data-act="weekly-gen">${ic('refresh')}重新生成</button>
      <button class="btn sm" data-act="weekly-dl">${ic('down')}下载 .md</button>
      <button class="btn sm" data-act="weekly-polish">${ic('spark')}复制润色提示词</button>
      <button class="btn sm primary" data-act="weekly-copy">${ic('copy')}复制周报</button></div>
    </div>
    <p class="note">${ic('zap')}已按任务看板自动聚合：完成 / 进行中 / 阻塞 / 下周计划。可直接编辑，改动按周保存；「复制润色提示词」会连同内容一起复制，粘贴到千问即可润色。</p>
    <div class="wk-main">
      <textarea id="report-area" class="in wk-area" spellcheck="false"></textarea>
      <aside class="wk-side card"><div class="card-h">${ic('cal')}<b>本周概览</b></div>
        <div class="wk-stats">${stat(done, '本周完成', 'g')}${stat(count('doing'), '进行中', 'a')}${stat(count('blocked'), '阻塞', 'r')}${stat(count('todo'), '待办', 'b')}</div>
        <p class="note">完成统计按所选周；进行中、阻塞与下周计划反映任务当前状态。</p></aside>
    </div></div>`;
}

function weeklyFill() {
  const el = document.getElementById('report-area');
  if (el && typeof R.wkText === 'string') el.value = R.wkText;
  R.wkText = null;
}

function weeklyArea() {
  const el = document.getElementById('report-area');
  return el ? el.value : weeklyText(weeklyWeek());
}

function weeklyShift(d) {
  R.weekOffset = d === 0 ? 0 : R.weekOffset + d;
  renderView();
}

feature({
  key: 'weekly',
  view: weeklyView,
  after: weeklyFill,
  stat: () => weekRange(0).label,
  reset: () => { R.weekOffset = 0; },
  actions: {
    'week-prev': () => weeklyShift(-1),
    'week-next': () => weeklyShift(1),
    'week-this': () => weeklyShift(0),
    'weekly-gen': () => {
      const wk = weeklyWeek();
      S.weeklyDrafts[wk.key] = generateReport(wk);
      save();
      renderView();
      toast('已按最新任务重新生成', 'success');
    },
    'weekly-copy': () => copyText(weeklyArea(), '周报已复制'),
    'weekly-dl': () => {
      download('周报-' + weeklyWeek().key + '.md', weeklyArea(), 'text/markdown;charset=utf-8');
      toast('周报已下载', 'success');
    },
    'weekly-polish': () => {
      const text = weeklyArea();
      const p = S.prompts.find((x) => isObj(x) && str(x.title).includes('周报润色'));
      const out = p ? str(p.body).split('{{本周流水账}}').join(text) : '请把以下周报润色得更专业克制：\n\n' + text;
      copyText(out, '润色提示词已复制 · 去千问粘贴');
    },
  },
  input: {
    'report-area': (el) => {
      const key = weeklyWeek().key;
      const first = typeof S.weeklyDrafts[key] !== 'string';
      S.weeklyDrafts[key] = el.value;
      save();
      if (first) {
        const bar = document.querySelector('.wk-bar .tag');
        if (bar && !document.querySelector('.wk-edited')) bar.insertAdjacentHTML('afterend', html`<span class="wk-edited">已编辑 · 按周保存</span>`);
      }
    },
  },
  palette: [
    { rank: 300, rows: () => [{ group: '操作', icon: 'cal', title: '打开周报助手', sub: '', run: () => nav('weekly') }] },
  ],
});

// The home view: greeting and clock, quick capture, the day's counters, the
// task queue, links, notes, the pomodoro, the week's chart and today's habits,
// a rail of every link, and below it the way into every application. It reads
// the other features' helpers when it draws; the actions it offers are theirs.

import { DAY_MS, cssColor, dayKey, isObj, pad, relTime, weekRange } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { ACT, FEATURE_LIST, appStat, feature } from '../registry.js';
import { CATS, VIEWS } from '../views.js';
import { renewPomo } from '../store.js';
import { hoverTip, nav, renderView, rootZoom } from '../shell.js';
import { activeSpace } from '../workspaces.js';
import { str } from '../palette.js';
import { openLink } from '../host.js';
import { HB_COLORS, habitStreak, hbDays, hbName } from './habit.js';
import { LINK_ICONS, LINK_NONE } from './links.js';
import { noteSettle, noteSort, noteStr, noteTitle } from './notes.js';
import { POMO_RING, pomoPaint, pomoRing, pomoStat, pomoToggleHTML } from './pomodoro.js';
import { TK_PRI, TK_SORT_FN, dueInfo, priBadge, timeRanges, tkDay, tkPri, tkStatus, tkTags } from './tasks.js';
import { esc, html } from '../lib/html.js';

function greeting(h) {
  return h < 6 ? '夜深了' : h < 9 ? '早上好' : h < 12 ? '上午好' : h < 14 ? '中午好' : h < 18 ? '下午好' : '晚上好';
}
const WEEKDAY = '日一二三四五六';
const HOME_WEEK = '一二三四五六日';
const HOME_QUEUE = 6;
const HOME_CHIPS = 12;
const HOME_TABS = [
  ['today', '今日焦点', '今天没有到期任务，安心进入深度工作'],
  ['doing', '进行中', '暂无进行中的任务'],
  ['blocked', '阻塞', '没有阻塞任务，一路畅通'],
];

R.wbTab = 'today';

function clockHTML(d) {
  return html`${pad(d.getHours())}:${pad(d.getMinutes())}<small>:${pad(d.getSeconds())}</small>`;
}

// Everything the counters and the queue need, from one pass over the tasks.
function homeFigures(now) {
  const today = dayKey(now);
  const wk = weekRange(0);
  const f = { today, wk, open: 0, focus: [], overdue: 0, doing: [], blocked: [], week: 0, days: [0, 0, 0, 0, 0, 0, 0] };
  for (const t of S.tasks) {
    if (!isObj(t)) continue;
    if (t.status !== 'done') {
      f.open++;
      const due = tkDay(t.due);
      if (due && due <= today) { f.focus.push(t); if (due < today) f.overdue++; }
    }
    if (t.status === 'doing') f.doing.push(t);
    if (t.status === 'blocked') f.blocked.push(t);
    if (typeof t.doneAt === 'number' && t.doneAt >= wk.start && t.doneAt <= wk.end) {
      f.week++;
      const i = Math.floor((t.doneAt - wk.start) / DAY_MS);
      if (i >= 0 && i < 7) f.days[i]++;
    }
  }
  return f;
}

// One task line of the home queue and the focus view. The done box has only
// its change handler and no element with an action around it, so one click
// toggles once and never opens the drawer.
export function homeTaskRow(t, rg, faintDue) {
  const st = tkStatus(t);
  const due = dueInfo(t.due, st, rg);
  const tag = tkTags(t)[0];
  const id = esc(t.id);
  const title = str(t.title);
  return html`<div class="wb-row pri-${TK_PRI.includes(t.pri) ? t.pri : 'x'}${due && due.cls === 'over' ? ' over' : ''}" data-id="${id}"><input type="checkbox" class="wb-box" data-change="tk-done" data-id="${id}" title="完成" aria-label="完成「${title}」">${priBadge(tkPri(t))}<button class="wb-title" data-act="tk-open" data-id="${id}" title="${title}">${title}</button>${tag ? html`<span class="wb-tag" title="#${tag}">#${tag}</span>` : ''}${due ? html`<span class="wb-due ${faintDue ? 'faint' : due.cls}">${due.text}</span>` : ''}</div>`;
}

const homeHead = (kicker, title, extra, button) =>
  html`<div class="wb-h"><div class="wb-ht"><div class="kicker">// ${kicker}</div><b>${title}</b>${extra ? html`<small>${extra}</small>` : ''}</div><span class="sp"></span>${button || ''}</div>`;
const homeNav = (view, icon, label, title) =>
  html`<button class="btn sm" data-act="nav" data-view="${view}"${title ? html` title="${title}"` : ''}>${ic(icon)}${label}</button>`;

function homeCounters(f) {
  const { count, min } = pomoStat();
  const cell = (cls, icon, n, cap, sub, view) =>
    html`<button class="wb-stat ${cls}" data-act="nav" data-view="${view}"><span class="wb-stat-ic">${ic(icon)}</span><span class="wb-stat-t"><b>${n}</b><span>${cap}</span><small>${sub}</small></span></button>`;
  return html`<div class="wb-stats">${cell('r', 'flag', f.focus.length, '今日焦点', html`<em>${f.overdue} 项逾期</em>`, 'tasks')}${cell('a', 'zap', f.doing.length, '进行中', f.open + ' 项未完成', 'tasks')}${cell('g', 'check', f.week, '本周完成', '周报已就绪', 'weekly')}${cell('y', 'flame', count, '今日专注', min + ' 分钟', 'focus')}</div>`;
}

function homeQueue(f) {
  if (!HOME_TABS.some(([k]) => k === R.wbTab)) R.wbTab = 'today';
  const lists = { today: f.focus, doing: f.doing, blocked: f.blocked };
  const tabs = html`${HOME_TABS.map(([k, label]) =>
    html`<button class="seg-b${R.wbTab === k ? ' on' : ''}" data-act="wb-tab" data-t="${k}">${label}<small>${lists[k].length}</small></button>`)}`;
  const list = lists[R.wbTab].slice().sort(TK_SORT_FN.pri);
  const rg = timeRanges();
  let body;
  if (list.length) {
    body = html`<div class="wb-rows">${list.slice(0, HOME_QUEUE).map((t) => homeTaskRow(t, rg, false))}</div>${list.length > HOME_QUEUE ? html`<button class="btn sm wb-all" data-act="nav" data-view="tasks">查看全部 ${list.length} 项${ic('arrowR')}</button>` : ''}`;
  } else {
    const text = HOME_TABS.find(([k]) => k === R.wbTab)[2];
    body = html`<div class="wb-empty">${ic('check')}<p>${text}</p><button class="btn sm" data-act="tk-new">${ic('plus')}规划新任务</button></div>`;
  }
  return html`<section class="card wb-card wb-queue">${homeHead('QUEUE', '待办队列', f.open + ' 未完成', homeNav('tasks', 'tasks', '任务看板'))}<div class="seg wb-tabs" role="tablist">${tabs}</div>${body}</section>`;
}

const homeLinkIcon = (l) => (LINK_ICONS.includes(l.icon) ? l.icon : 'link');
const homeGroupOf = (l) => str(l.group).trim() || LINK_NONE;

// Links in list order, grouped by group in the order groups first occur.
function homeGroups(links) {
  const groups = new Map();
  for (const l of links) {
    const g = homeGroupOf(l);
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g).push(l);
  }
  return groups;
}

function homeLinks() {
  const links = S.links.filter(isObj);
  if (!links.length) return '';
  const groups = homeGroups(links.slice(0, HOME_CHIPS));
  let body = '';
  for (const [g, list] of groups) {
    body = html`${body}${html`<div class="wb-lg"><div class="wb-lg-h" title="${g}">${g}</div><div class="wb-chips">${list.map((l) => html`<button class="wb-chip" data-act="wb-link" data-id="${l.id}" title="${str(l.url)}">${ic(homeLinkIcon(l))}<span>${str(l.title)}</span></button>`)}</div></div>`}`;
  }
  const more = links.length > HOME_CHIPS
    ? html`<button class="wb-more" data-act="nav" data-view="links">还有 ${links.length - HOME_CHIPS} 个站点，去导航页查看${ic('arrowR')}</button>` : '';
  return html`<section class="card wb-card wb-links">${homeHead('SITES', '内网导航', links.length + ' 站点', homeNav('links', 'link', '查看全部'))}${body}${more}</section>`;
}

function homeNotes() {
  const notes = noteSort(S.notes.filter(isObj).slice()).slice(0, 4);
  const body = notes.length
    ? html`<div class="wb-notes">${notes.map((n) => html`<button class="wb-note" data-act="wb-note" data-id="${n.id}">${ic('note')}${n.pinned ? html`<span class="wb-pin" title="已置顶">${ic('pin')}</span>` : ''}<b title="${noteTitle(n)}">${noteTitle(n)}</b><span class="wb-cat">${noteStr(n.cat)}</span><small>${Number(n.updatedAt) ? esc(relTime(Number(n.updatedAt))) : ''}</small></button>`)}</div>`
    : html`<div class="wb-empty">${ic('note')}<p>还没有笔记</p><button class="btn sm" data-act="note-new">${ic('plus')}写第一篇</button></div>`;
  return html`<section class="card wb-card wb-notes-c">${homeHead('NOTES', '最近笔记', '', homeNav('notes', 'book', '知识库'))}${body}</section>`;
}

function homePomo() {
  return html`<section class="card wb-card wb-pomo" id="ph-card">${homeHead('FOCUS', '番茄专注', '', homeNav('focus', 'target', '完整视图'))}
    <div class="wb-pomo-b">${pomoRing('ph-ring', 60, 24, 5, POMO_RING.small)}
      <div class="wb-pomo-t"><b id="ph-time" class="mono">25:00</b><span id="ph-label">FOCUS 专注</span></div>
      <div class="wb-pomo-ctl"><button class="btn sm primary" id="ph-toggle" data-act="pomo-toggle">${pomoToggleHTML(false, true)}</button>
        <button class="ib" data-act="pomo-reset" title="重置">${ic('reset')}</button>
        <button class="ib" data-act="pomo-skip" title="跳过本段">${ic('chevR')}</button></div></div>
    <p class="wb-pomo-s" id="ph-stats"></p></section>`;
}

function homeWeek(f, now) {
  const max = Math.max(1, ...f.days);
  const at = Math.min(6, Math.max(0, Math.floor((now.getTime() - f.wk.start) / DAY_MS)));
  const bars = html`${f.days.map((n, i) => {
    const h = n ? 10 + Math.round(38 * n / max) : 3;
    return html`<div class="wb-bar${i === at ? ' now' : ''}${n ? '' : ' zero'}" title="周${HOME_WEEK[i]} · ${n} 项完成"><i style="height:${h}px"></i><small>${HOME_WEEK[i]}</small></div>`;
  })}`;
  return html`<section class="card wb-card wb-week">${homeHead('WEEKLY', '本周周报', esc(f.wk.label))}
    <div class="wb-week-b"><div class="wb-bars">${bars}</div>
      <div class="wb-week-n"><div><b>${f.week}</b><span>本周完成</span></div><div class="acc"><b>${f.open}</b><span>未完成</span></div></div></div>
    <button class="btn wb-week-go" data-act="nav" data-view="weekly">${ic('cal')}打开周报助手 · 一键成稿</button></section>`;
}

function homeHabits(today) {
  const list = S.habits.filter(isObj);
  const done = list.filter((h) => hbDays(h)[today]).length;
  const body = list.length
    ? html`<div class="wb-habits">${list.map((h) => {
      const on = !!hbDays(h)[today];
      const name = hbName(h);
      return html`<button class="wb-habit${on ? ' on' : ''}" data-act="hb-toggle" data-id="${h.id}" data-d="${today}" style="--hc:${cssColor(h.color, HB_COLORS[0])}" title="${on ? '点击取消今日打卡' : '点击打卡'}"><i class="dot"></i><span>${name}</span><em>${ic('flame')}${habitStreak(h)}</em></button>`;
    })}</div>`
    : html`<div class="wb-empty">${ic('habit')}<p>还没有习惯，去新建一个</p></div>`;
  return html`<section class="card wb-card wb-hb">${homeHead('HABITS', '今日打卡', done + '/' + list.length, homeNav('habit', 'habit', '习惯'))}${body}</section>`;
}

// The rail along the right edge: every link, then adding one and the way to all.
function homeRail() {
  const links = S.links.filter(isObj);
  let list = '';
  if (links.length) {
    let first = true;
    for (const [, group] of homeGroups(links)) {
      if (!first) list = html`${list}<i class="rail-sep"></i>`;
      first = false;
      list = html`${list}${group.map((l) => html`<button class="rail-b" data-act="wb-link" data-id="${l.id}" data-rail="link" aria-label="${str(l.title)}">${ic(homeLinkIcon(l))}</button>`)}`;
    }
  } else {
    list = html`<div class="rail-none">${ic('link')}<span class="rail-v">内网导航</span><small>暂无站点</small><small>点 + 添加</small></div>`;
  }
  return html`<aside class="rail${links.length ? '' : ' none'}" aria-label="内网导航快捷轨">
    <div class="rail-h" title="内网导航 · ${links.length} 站点">${ic('link')}<b>${links.length}</b></div>
    <div class="rail-list">${list}</div>
    <button class="rail-b rail-add" data-act="link-new" data-rail="add" aria-label="添加内网入口">${ic('plus')}</button>
    <button class="rail-all" data-act="nav" data-view="links" title="打开内网导航页">全部</button></aside>`;
}

// ---- the rail's tooltip: one element, plain text, kept inside the window

const railTip = document.createElement('div');
railTip.id = 'rail-tip';
railTip.setAttribute('role', 'tooltip');
document.body.appendChild(railTip);

function railTipText(btn) {
  if (btn.dataset.rail === 'add') return ['添加内网入口', '名称 · 分组 · 地址 · 图标'];
  const l = S.links.find((x) => isObj(x) && String(x.id) === btn.dataset.id);
  return l ? [str(l.title), homeGroupOf(l) + ' · ' + str(l.url)] : null;
}

function railTipShow(btn) {
  const text = railTipText(btn);
  if (!text) return;
  railTip.replaceChildren(Object.assign(document.createElement('b'), { textContent: text[0] }),
    Object.assign(document.createElement('span'), { textContent: text[1] }));
  // Measured where nothing squeezes it, then placed.
  railTip.style.left = '0px';
  railTip.style.top = '0px';
  railTip.classList.add('show');
  const z = rootZoom();
  const r = btn.getBoundingClientRect();
  const b = { left: r.left / z, right: r.right / z, top: r.top / z, bottom: r.bottom / z };
  const vw = window.innerWidth / z;
  const vh = window.innerHeight / z;
  const tw = railTip.offsetWidth;
  const th = railTip.offsetHeight;
  let x;
  let y;
  if (window.innerWidth <= 885) {
    x = Math.max(6, Math.min(vw - tw - 6, (b.left + b.right) / 2 - tw / 2));
    y = b.top - 8 - th;
    if (y < 6) y = b.bottom + 8;
  } else {
    x = b.left - 10 - tw;
    if (x < 6) x = b.right + 10;
    y = Math.max(6, Math.min(vh - th - 6, (b.top + b.bottom) / 2 - th / 2));
  }
  railTip.style.left = x + 'px';
  railTip.style.top = y + 'px';
}
function railTipHide() { railTip.classList.remove('show'); }

hoverTip('.rail [data-rail]', railTipShow, railTipHide);
document.addEventListener('click', (e) => { if (e.target.closest && e.target.closest('.rail [data-rail]')) railTipHide(); }, true);
document.addEventListener('scroll', railTipHide, true);
window.addEventListener('resize', railTipHide);

// ---- the launcher: every application by category

function homeApps() {
  return html`${CATS.map((c, ci) => {
    const cards = html`${VIEWS.filter((v) => v.cat === c.name).map((v, i) =>
      html`<button class="app-card" data-act="nav" data-view="${v.key}" data-app="${v.key}" style="--i:${i}"><span class="app-card-ic">${ic(v.icon)}</span><span class="app-card-t"><b>${v.name}</b><small>${v.desc}</small></span><span class="app-card-n">${appStat(v.key)}</span></button>`)}`;
    return html`<section class="home-cat" data-cat="${ci}"><div class="home-cat-h"><i></i><b>${c.name}</b><span>// ${c.kicker}</span></div><div class="app-grid">${cards}</div></section>`;
  })}`;
}

// Cards other features put on the home view, after the home's own.
function homeWidgets(col) {
  const list = [];
  for (const f of FEATURE_LIST) for (const w of f.widgets) if ((w.col === 'side') === (col === 'side')) list.push(w);
  return html`${list.sort((a, b) => (a.order || 0) - (b.order || 0)).map((w) => {
    try { return w.html(); } catch (err) { console.error(err); return ''; }
  })}`;
}

function homeView() {
  renewPomo();
  const now = new Date();
  const st = S.settings;
  const sp = activeSpace();
  const f = homeFigures(now);
  return html`<div class="home"><div class="home-main">
    <section class="hero card">
      <div class="hero-l"><div class="kicker">// WORKBENCH · ${sp.name}</div>
        <h1>${greeting(now.getHours())}，<span class="grad">${st.name}</span></h1>
        <p class="muted">${dayKey(now)} 星期${WEEKDAY[now.getDay()]} · ${st.role} · 数据仅存于本机</p>${homeCapture()}</div>
      <div class="hero-r"><div class="clock" id="home-clock">${clockHTML(now)}</div><div class="clock-sub">LOCAL TIME · ONLINE</div></div>
    </section>
    ${homeCounters(f)}
    <div class="wb-cols"><div class="col">${homeQueue(f)}${homeLinks()}${homeNotes()}${homeWidgets('main')}</div>
      <div class="col">${homePomo()}${homeWeek(f, now)}${homeHabits(f.today)}${homeWidgets('side')}</div></div>
    <div class="home-apps">${homeApps()}</div>
  </div>${homeRail()}</div>`;
}

// One line becomes a task due today; the task feature does the capturing.
function homeCapture() {
  if (!ACT['qcap-add']) return '';
  return html`<div class="qcap"><input id="qcap" class="in" placeholder="快速记录任务，回车创建… 例如：排查订单服务超时 P1" autocomplete="off" spellcheck="false"><button class="btn primary" data-act="qcap-add">${ic('plus')}记录</button></div>`;
}

function homeClockPaint() {
  const el = R.view === 'home' && document.getElementById('home-clock');
  if (el) el.innerHTML = clockHTML(new Date());
}

feature({
  key: 'home',
  view: homeView,
  after: () => {
    pomoPaint();
    clearInterval(R.homeClock);
    R.homeClock = setInterval(() => {
      const el = document.getElementById('home-clock');
      if (!el) { clearInterval(R.homeClock); return; }
      el.innerHTML = clockHTML(new Date());
    }, 1000);
  },
  leave: railTipHide,
  paint: homeClockPaint,
  reset: () => { R.wbTab = 'today'; },
  actions: {
    'wb-tab': (el) => { R.wbTab = HOME_TABS.some(([k]) => k === el.dataset.t) ? el.dataset.t : 'today'; renderView(); },
    'wb-note': (el) => {
      const n = S.notes.find((x) => isObj(x) && String(x.id) === el.dataset.id);
      if (!n) return;
      noteSettle();
      R.noteSel = n.id;
      nav('notes');
    },
    'wb-link': (el) => {
      const l = S.links.find((x) => isObj(x) && String(x.id) === el.dataset.id);
      if (l) openLink(str(l.url));
    },
  },
});

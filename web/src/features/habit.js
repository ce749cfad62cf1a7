// Habits: marked days, streaks, this week against a weekly target and a heat
// map. Days are keys "YYYY-MM-DD"; such keys sort as text in date order.

import { cssColor, isObj, shiftDay, todayKey, uid, weekRange } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, dropUndoable, modalHead, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderNav, renderView } from '../shell.js';
import { html } from '../lib/html.js';

export const HB_COLORS = ['#22d3ee', '#34d399', '#a78bfa', '#fbbf24', '#f472b6', '#60a5fa'];
const HB_WEEKDAYS = ['一', '二', '三', '四', '五', '六', '日'];
const HB_DAY_RE = /^\d{4}-\d{2}-\d{2}$/;

R.hb = { sort: 'streak', weeks: 12 };
R.hbEdit = null;

export const hbDays = (h) => (isObj(h.days) ? h.days : {});
export const hbName = (h) => (typeof h.name === 'string' ? h.name : String(h.name ?? ''));
const hbTarget = (h) => Math.min(7, Math.max(1, Math.round(Number(h.target)) || 7));
function hbById(id) { return S.habits.find((h) => isObj(h) && String(h.id) === String(id)); }
function hbMarked(h) { return Object.keys(hbDays(h)).filter((k) => HB_DAY_RE.test(k) && hbDays(h)[k]).sort(); }
function hbNoon(key) { const [y, m, d] = key.split('-').map(Number); return new Date(y, m - 1, d, 12).getTime(); }

// A habit not yet marked today keeps yesterday's streak.
export function habitStreak(h) {
  const days = hbDays(h);
  let k = todayKey();
  if (!days[k]) k = shiftDay(k, -1);
  let n = 0;
  while (days[k] && n < 36600) { n++; k = shiftDay(k, -1); }
  return n;
}

export function habitBest(h) {
  let best = 0;
  let run = 0;
  let prev = null;
  for (const k of hbMarked(h)) {
    run = prev !== null && shiftDay(prev, 1) === k ? run + 1 : 1;
    if (run > best) best = run;
    prev = k;
  }
  return best;
}

function habitWeekN(h, week) {
  return hbMarked(h).filter((k) => { const t = hbNoon(k); return t >= week.start && t <= week.end; }).length;
}

function hbSorted() {
  const list = S.habits.filter(isObj);
  if (R.hb.sort === 'name') return list.sort((a, b) => hbName(a).localeCompare(hbName(b), 'zh-Hans-CN'));
  if (R.hb.sort === 'created') return list.sort((a, b) => (Number(b.createdAt) || 0) - (Number(a.createdAt) || 0));
  return list.map((h) => [h, habitStreak(h)]).sort((a, b) => b[1] - a[1]).map(([h]) => h);
}

// One day of the strip or the map; a future day is inert.
function hbCell(h, key, today, cls, inner) {
  const on = !!hbDays(h)[key];
  const tip = key + (on ? ' 已打卡' : ' 未打卡');
  const state = (on ? ' on' : '') + (key === today ? ' today' : '');
  if (key > today) return html`<span class="${cls} future" title="${tip}">${inner}</span>`;
  return html`<button class="${cls}${state}" data-act="hb-toggle" data-id="${h.id}" data-d="${key}" title="${tip}">${inner}</button>`;
}

function hbCard(h, week, today, i) {
  const color = cssColor(h.color, HB_COLORS[0]);
  const streak = habitStreak(h);
  const n = habitWeekN(h, week);
  const target = hbTarget(h);
  const fill = Math.min(100, Math.round(n / target * 100));
  let strip = '';
  for (let d = 0; d < 7; d++) {
    const key = shiftDay(week.key, d);
    const on = !!hbDays(h)[key];
    strip = html`${strip}${hbCell(h, key, today, 'hb-day', html`<small>${HB_WEEKDAYS[d]}</small><b>${on ? ic('check') : Number(key.slice(8))}</b>`)}`;
  }
  const weeks = R.hb.weeks;
  const first = shiftDay(week.key, -7 * (weeks - 1));
  let cols = '';
  let months = '';
  let lastMonth = '';
  for (let w = 0; w < weeks; w++) {
    const mon = shiftDay(first, 7 * w);
    const month = mon.slice(5, 7);
    months = html`${months}<span>${month !== lastMonth ? Number(month) + '月' : ''}</span>`;
    lastMonth = month;
    let cells = '';
    for (let d = 0; d < 7; d++) cells = html`${cells}${hbCell(h, shiftDay(mon, d), today, 'hb-cell', '')}`;
    cols = html`${cols}<div class="hb-col">${cells}</div>`;
  }
  const name = hbName(h);
  return html`<div class="card hb-card" data-id="${h.id}" style="--hc:${color};--i:${Math.min(i, 20)}">
    <div class="hb-h"><i class="hb-dot"></i><b class="hb-name" title="${name}">${name}</b>
      <span class="hb-streak${streak ? '' : ' zero'}" title="连续打卡">${ic('flame')}${streak} 天</span>
      <span class="hb-week" title="本周 / 周目标"><i class="hb-bar"><i style="width:${fill}%"></i></i><span>${n}/${target}</span></span>
      <button class="ib" data-act="hb-edit" data-id="${h.id}" title="编辑习惯">${ic('edit')}</button>
      <button class="ib hb-del" data-act="hb-del" data-id="${h.id}" title="删除习惯">${ic('trash')}</button></div>
    <div class="hb-strip">${strip}</div>
    <div class="hb-map" style="max-width:${weeks * 26 + (weeks - 1) * 4}px"><div class="hb-months">${months}</div><div class="hb-cols">${cols}</div></div></div>`;
}

function habitView() {
  const today = todayKey();
  const week = weekRange(0);
  const list = S.habits.filter(isObj);
  const opt = (v, label) => html`<option value="${v}"${R.hb.sort === v ? ' selected' : ''}>${label}</option>`;
  const seg = (w) => html`<button class="seg-b${R.hb.weeks === w ? ' on' : ''}" data-act="hb-weeks" data-w="${w}">${w} 周</button>`;
  const bar = html`<div class="fx-bar"><select class="in hb-sort" data-change="hb-sort" aria-label="排序">${opt('streak', '按连续天数')}${opt('name', '按名称')}${opt('created', '按创建时间')}</select>
    <div class="seg">${seg(12)}${seg(24)}</div>
    <button class="btn primary" data-act="hb-new">${ic('plus')}新建习惯</button></div>`;
  const doneToday = list.filter((h) => hbDays(h)[today]).length;
  const total = list.reduce((a, h) => a + hbMarked(h).length, 0);
  const best = list.reduce((a, h) => Math.max(a, habitBest(h)), 0);
  const stats = html`<div class="hb-stats">
    <div class="hb-stat g"><b>${doneToday} / ${list.length}</b><span>今日已打卡</span></div>
    <div class="hb-stat a"><b>${total}</b><span>累计打卡次数</span></div>
    <div class="hb-stat y"><b>${best}</b><span>最长连续天数</span></div></div>`;
  if (!list.length) {
    return html`${bar}${stats}<div class="card">${emptyState('habit', '还没有习惯', '每天一点点，连续的力量最大。',
      html`<button class="btn primary" data-act="hb-new">${ic('plus')}新建第一个习惯</button>`)}</div>`;
  }
  return html`${bar}${stats}<div class="hb-grid">${hbSorted().map((h, i) => hbCard(h, week, today, i))}</div>`;
}

function hbRedraw() {
  renderNav();
  if (R.view === 'habit' || R.view === 'home') renderView();
}

function hbToggle(id, key) {
  const h = hbById(id);
  if (!h || !HB_DAY_RE.test(String(key))) return;
  if (key > todayKey()) { toast('未来日期不能打卡', 'warn'); return; }
  if (!isObj(h.days)) h.days = {};
  const on = !h.days[key];
  if (on) h.days[key] = true;
  else delete h.days[key];
  save();
  hbRedraw();
  if (on) toast('已打卡 · 连续 ' + habitStreak(h) + ' 天', 'success');
  else toast('已取消 ' + key.slice(5) + ' 的打卡', 'info');
}

function habitModal(id) {
  const h = id ? hbById(id) : null;
  R.hbEdit = h ? { id: h.id, color: cssColor(h.color, HB_COLORS[0]), target: hbTarget(h), name: hbName(h) }
    : { id: null, color: HB_COLORS[0], target: 7, name: '' };
  hbDrawModal(true);
}

function hbDrawModal(focus) {
  const e = R.hbEdit;
  const sw = html`${HB_COLORS.map((c) => html`<button class="sw${e.color === c ? ' on' : ''}" data-act="hb-color" data-c="${c}" title="${c}" style="--c:${c}"></button>`)}`;
  const tg = html`${[1, 2, 3, 4, 5, 6, 7].map((n) => html`<button class="seg-b${e.target === n ? ' on' : ''}" data-act="hb-target" data-n="${n}">${n}</button>`)}`;
  openModal(html`${modalHead('habit', e.id ? '编辑习惯' : '新建习惯')}
    <div class="md-b"><label class="fl" for="hb-name">习惯名称</label>
      <input class="in" id="hb-name" value="${e.name}" placeholder="例如：阅读 30 分钟" autocomplete="off">
      <label class="fl">颜色</label><div class="swatches">${sw}</div>
      <label class="fl">每周目标（天）</label><div class="seg hb-tg">${tg}</div>
      <p class="note">热力图记录每一次打卡；连续天数从今天（或昨天）向前累计。</p></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="hb-save">${ic('save')}保存</button></div>`);
  if (focus) setTimeout(() => { const t = document.getElementById('hb-name'); if (t) t.focus(); }, 60);
}

// Keeps the name typed so far across a redraw of the dialog.
function hbKeepName() {
  const el = document.getElementById('hb-name');
  if (el && R.hbEdit) R.hbEdit.name = el.value;
}

function hbSave() {
  const e = R.hbEdit;
  if (!e) return;
  hbKeepName();
  const name = e.name.trim();
  if (!name) { toast('请填写习惯名称', 'warn'); return; }
  const old = e.id && hbById(e.id);
  if (old) Object.assign(old, { name, color: e.color, target: e.target });
  else S.habits.push({ id: uid(), name, color: e.color, target: e.target, days: {}, createdAt: Date.now() });
  R.hbEdit = null;
  save();
  closeModal();
  hbRedraw();
  toast(old ? '习惯已更新' : '习惯「' + name + '」已创建', 'success');
}

function hbDelete(id) {
  const h = hbById(id);
  if (!h) return;
  dropUndoable(S.habits, h, '习惯「' + hbName(h) + '」已删除', hbRedraw);
}

feature({
  key: 'habit',
  view: habitView,
  reset: () => { R.hb = { sort: 'streak', weeks: 12 }; R.hbEdit = null; },
  badge: () => { const today = todayKey(); return S.habits.filter((h) => isObj(h) && !hbDays(h)[today]).length; },
  stat: () => S.habits.length + ' 个习惯',
  actions: {
    'hb-new': () => habitModal(null),
    'hb-edit': (el) => habitModal(el.dataset.id),
    'hb-color': (el) => { if (!R.hbEdit) return; hbKeepName(); R.hbEdit.color = cssColor(el.dataset.c, HB_COLORS[0]); hbDrawModal(false); },
    'hb-target': (el) => {
      if (!R.hbEdit) return;
      hbKeepName();
      R.hbEdit.target = Math.min(7, Math.max(1, Number(el.dataset.n) || 7));
      hbDrawModal(false);
    },
    'hb-save': () => hbSave(),
    'hb-del': (el) => hbDelete(el.dataset.id),
    'hb-toggle': (el) => hbToggle(el.dataset.id, el.dataset.d),
    'hb-weeks': (el) => { R.hb.weeks = Number(el.dataset.w) === 24 ? 24 : 12; renderView(); },
  },
  change: {
    'hb-sort': (el) => { R.hb.sort = ['streak', 'name', 'created'].includes(el.value) ? el.value : 'streak'; renderView(); },
  },
  enter: { 'hb-name': () => hbSave() },
  palette: [
    { rank: 1500, rows: function* () {
      for (const h of S.habits) if (isObj(h)) yield { group: '习惯', icon: 'habit', title: hbName(h), sub: '连续 ' + habitStreak(h) + ' 天', run: () => nav('habit') };
    } },
  ],
});

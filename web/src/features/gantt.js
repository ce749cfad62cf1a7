// The Gantt chart: tasks as bars on a day grid, grouped by project, status or
// not at all; a bar moves or stretches by dragging; the chart exports as SVG.

import { DAY_MS, DEFAULT_COLOR, cssColor, dayKey, isObj, shiftDay, todayKey } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { download, toast } from '../overlays.js';
import { save } from '../store.js';
import { renderView, rootZoom } from '../shell.js';
import { str } from '../palette.js';
import { STATUS_NAME, TK_STATUS, priBadge, taskDrawer, timeRanges, tkById, tkCmp, tkDay, tkPri, tkProjects, tkRedraw, tkStatus } from './tasks.js';
import { esc, html } from '../lib/html.js';

const GT_ZOOM = { '2w': { days: 14, cell: 46, before: 3 }, month: { days: 30, cell: 30, before: 7 }, quarter: { days: 91, cell: 11, before: 21 } };
const GT_LABEL_W = 252;
const GT_OTHER = '其他';
const GT_WEEKDAY = '一二三四五六日';

R.gt = { group: 'proj', zoom: 'month', done: true, off: 0 };
R.gtScroll = null;
R.gtDrag = null;
R.gtShow = 1;
// A long group shows this many rows at first; the rest behind a button.
const GT_PAGE = 60;

const ganttOverdue = () => {
  const today = todayKey();
  return S.tasks.filter((t) => isObj(t) && t.status !== 'done' && typeof t.due === 'string' && t.due < today).length;
};

function gtNoon(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  return new Date(y, m - 1, d, 12).getTime();
}
function diffDays(a, b) { return Math.round((gtNoon(b) - gtNoon(a)) / DAY_MS); }

function gtZoom() { return GT_ZOOM[R.gt.zoom] || GT_ZOOM.month; }

// Start from `start` or the creation day; end at the due day, the completion
// day, or the start.
function gtItem(t, today) {
  const start = tkDay(t.start) || (typeof t.createdAt === 'number' ? dayKey(t.createdAt) : today);
  let end = tkDay(t.due) || (typeof t.doneAt === 'number' ? dayKey(t.doneAt) : start);
  if (end < start) end = start;
  const kind = t.status === 'done' ? 'done' : tkDay(t.due) ? 'bar' : 'ms';
  return { t, start, end, kind };
}

function ganttModel() {
  const z = gtZoom();
  const today = todayKey();
  const start = shiftDay(today, -z.before + (Number(R.gt.off) || 0));
  const items = [];
  for (const t of S.tasks) {
    if (!isObj(t) || (!R.gt.done && t.status === 'done')) continue;
    items.push(gtItem(t, today));
  }
  items.sort((a, b) => tkCmp(a.start, b.start) || tkCmp(a.end, b.end));
  let groups;
  if (R.gt.group === 'status') {
    groups = TK_STATUS.map((s) => ({ name: STATUS_NAME[s], cls: 'st-' + s, items: items.filter((i) => tkStatus(i.t) === s) }));
  } else if (R.gt.group === 'none') {
    groups = [{ name: '全部任务', cls: 'gt-all', items }];
  } else {
    // Tasks whose project is not in the list (every task the page itself
    // creates) gather in a trailing group instead of vanishing from the chart.
    const projs = tkProjects();
    const known = new Set(projs.map((p) => p.name));
    groups = projs.map((p) => ({ name: p.name, color: cssColor(p.color, DEFAULT_COLOR), items: items.filter((i) => i.t.proj === p.name) }));
    groups.push({ name: GT_OTHER, cls: 'gt-other', items: items.filter((i) => !known.has(i.t.proj)) });
  }
  groups = groups.filter((g) => g.items.length);
  return { start, days: z.days, cell: z.cell, width: z.days * z.cell, groups, today };
}

const gtX = (m, day) => diffDays(m.start, day) * m.cell;
const gtBarW = (m, it) => Math.max((diffDays(it.start, it.end) + 1) * m.cell - 4, m.cell - 4);

function gtHead(m) {
  let months = '';
  let ticks = '';
  for (let i = 0; i < m.days; i++) {
    const key = shiftDay(m.start, i);
    const d = new Date(gtNoon(key));
    const dom = d.getDate();
    const left = i * m.cell;
    if (i === 0 || dom === 1) months = html`${months}<span class="gt-mon" style="left:${left}px">${d.getMonth() + 1}月</span>`;
    const wd = (d.getDay() + 6) % 7;
    let label = '';
    if (R.gt.zoom === '2w') label = html`${dom}<small>${GT_WEEKDAY[wd]}</small>`;
    else if (R.gt.zoom === 'quarter') label = dom === 1 ? `${d.getMonth() + 1}月` : '';
    else label = wd === 0 ? String(dom) : '';
    if (label) ticks = html`${ticks}<span class="gt-tick${key === m.today ? ' now' : ''}${R.gt.zoom === 'quarter' ? ' wide' : ''}" style="left:${left}px;width:${m.cell}px">${label}</span>`;
  }
  return html`<div class="gt-head"><div class="gt-lab gt-hl">任务 / 时间轴 · <b>${ganttOverdue()}</b> 项逾期</div><div class="gt-track" style="width:${m.width}px">${months}${ticks}</div></div>`;
}

function gtGrid(m) {
  let shade = '';
  for (let i = 0; i < m.days; i++) {
    const wd = new Date(gtNoon(shiftDay(m.start, i))).getDay();
    if (wd === 0 || wd === 6) shade = html`${shade}<i class="gt-we" style="left:${i * m.cell}px;width:${m.cell}px"></i>`;
  }
  const tx = gtX(m, m.today) + m.cell / 2;
  const now = tx >= 0 && tx <= m.width ? html`<i class="gt-now" style="left:${tx}px"><b>今天</b></i>` : '';
  return html`<div class="gt-grid" style="width:${m.width}px">${shade}${now}</div>`;
}

function gtItemRow(m, it, rg) {
  const t = it.t;
  const st = tkStatus(t);
  const x = gtX(m, it.start);
  const id = esc(t.id);
  let mark;
  if (it.kind === 'ms') {
    mark = html`<button class="gt-ms st-${st}" data-act="tk-open" data-id="${id}" style="left:${x + m.cell / 2 - 7.5}px" title="${str(t.title) + ' · 未设截止，点击编辑排期'}"></button>`;
  } else {
    const w = gtBarW(m, it);
    const late = it.kind === 'bar' && tkDay(t.due) < rg.today;
    const drag = it.kind !== 'done';
    const tip = str(t.title) + '\n' + it.start + ' → ' + it.end + (drag ? '\n拖拽移动排期 · 右缘调整截止' : '');
    mark = html`<div class="gt-bar ${it.kind === 'done' ? 'done' : 'st-' + st}${late ? ' late' : ''}${drag ? ' drag' : ''}" data-id="${id}"${drag ? '' : html` data-act="tk-open"`} style="left:${x}px;width:${w}px" title="${tip}"><span>${t.title}</span>${drag ? html`<i class="gt-grip"></i>` : ''}</div>`;
  }
  return html`<div class="gt-row gt-item"><div class="gt-lab">${priBadge(tkPri(t))}<button class="gt-t" data-act="tk-open" data-id="${id}" title="${t.title}">${t.title}</button></div><div class="gt-track" style="width:${m.width}px">${mark}</div></div>`;
}

function ganttView() {
  const m = ganttModel();
  const rg = timeRanges();
  const seg = (z, label) => html`<button class="seg-b${R.gt.zoom === z ? ' on' : ''}" data-act="gt-zoom" data-z="${z}">${label}</button>`;
  const opt = (v, label) => html`<option value="${v}"${R.gt.group === v ? ' selected' : ''}>${label}</option>`;
  const last = shiftDay(m.start, m.days - 1);
  const bar = html`<div class="gt-bar-top"><select class="in sel" data-change="gt-group" title="分组">${opt('proj', '按项目')}${opt('status', '按状态')}${opt('none', '不分组')}</select>
    <div class="seg">${seg('2w', '两周')}${seg('month', '月')}${seg('quarter', '季度')}</div>
    <button class="tl-chip${R.gt.done ? ' on' : ''}" data-act="gt-done">${ic('check')}含已完成</button><span class="sp"></span>
    <div class="gt-range"><button class="ib" data-act="gt-prev" title="向前半段">${ic('chevL')}</button><span class="mono">${m.start.slice(5)} — ${last.slice(5)}</span>
    <button class="ib" data-act="gt-next" title="向后半段">${ic('chevR')}</button></div>
    <button class="btn sm" data-act="gt-today">${ic('target')}今天</button><button class="btn sm" data-act="gt-export">${ic('down')}导出 SVG</button></div>`;
  if (!m.groups.length) {
    return html`<div class="gt">${bar}<div class="card">${emptyState('gantt', '还没有任务，先去规划第一件', '', html`<button class="btn primary" data-act="tk-new">${ic('plus')}新建任务</button>`)}</div></div>`;
  }
  let rows = '';
  for (const g of m.groups) {
    rows = html`${rows}${html`<div class="gt-row gt-grp ${g.cls || ''}"${g.color ? html` style="--gc:${g.color}"` : ''}><div class="gt-lab"><i class="dot"></i><b title="${g.name}">${g.name}</b><span class="gt-cnt">${g.items.length}</span></div><div class="gt-track" style="width:${m.width}px"></div></div>`}`;
    const cap = GT_PAGE * R.gtShow;
    for (const it of g.items.slice(0, cap)) rows = html`${rows}${gtItemRow(m, it, rg)}`;
    if (g.items.length > cap) {
      rows = html`${rows}${html`<div class="gt-row gt-more"><div class="gt-lab"><button class="btn sm" data-act="gt-more">${ic('down')}再显示 ${Math.min(GT_PAGE, g.items.length - cap)} 项 · 还有 ${g.items.length - cap} 项</button></div><div class="gt-track" style="width:${m.width}px"></div></div>`}`;
    }
  }
  const legend = html`${TK_STATUS.map((s) => html`<span class="st-${s}"><i class="gt-lg"></i>${STATUS_NAME[s]}</span>`)}<span><i class="gt-lg-ms"></i>未设截止</span><span><i class="gt-lg-now"></i>今天</span><span class="faint">拖拽条移动排期 · 拖右缘改截止 · 单击打开详情</span>`;
  return html`<div class="gt">${bar}<div class="gt-scroll card" id="gt-scroll" data-cell="${m.cell}"><div class="gt-inner" style="width:calc(var(--lw) + ${m.width}px)">${gtHead(m)}<div class="gt-body">${gtGrid(m)}${rows}</div></div></div><div class="gt-legend">${legend}</div></div>`;
}

function ganttAfter() {
  const box = document.getElementById('gt-scroll');
  if (!box) return;
  if (R.gtScroll === null) {
    const m = ganttModel();
    const lw = box.querySelector('.gt-hl').offsetWidth;
    const visible = box.clientWidth - lw;
    // The track starts after the label column: centre today in what is left.
    box.scrollLeft = Math.max(0, gtX(m, m.today) + m.cell / 2 - visible / 2);
  } else {
    box.scrollLeft = R.gtScroll;
  }
  R.gtScroll = box.scrollLeft;
}

// ---- dragging a bar

function gtPointerDown(e) {
  if (R.gtDrag || e.button !== 0) return;
  const bar = e.target.closest && e.target.closest('.gt-bar.drag');
  if (!bar) return;
  const t = tkById(bar.dataset.id);
  if (!t) return;
  e.preventDefault();
  const start = tkDay(t.start) || (typeof t.createdAt === 'number' ? dayKey(t.createdAt) : todayKey());
  const cell = Number(document.getElementById('gt-scroll').dataset.cell) || 30;
  const tip = document.createElement('div');
  tip.className = 'gt-tip';
  bar.appendChild(tip);
  R.gtDrag = { t, bar, tip, cell, start, due: tkDay(t.due) || start, w: bar.offsetWidth, x0: e.clientX, zoom: rootZoom(),
    mode: e.target.closest('.gt-grip') ? 'resize' : 'move', moved: false, d: 0, pid: e.pointerId };
  try { bar.setPointerCapture(e.pointerId); } catch { /* the pointer is already gone */ }
  bar.classList.add('dragging');
}

function gtPointerMove(e) {
  const g = R.gtDrag;
  if (!g || e.pointerId !== g.pid) return;
  const px = (e.clientX - g.x0) / g.zoom;
  if (Math.abs(px) > 4) g.moved = true;
  if (!g.moved) return;
  const d = Math.round(px / g.cell);
  if (d === g.d && g.tip.textContent) return;
  g.d = d;
  if (g.mode === 'move') {
    g.bar.style.transform = `translateX(${d * g.cell}px)`;
    g.tip.textContent = shiftDay(g.start, d) + ' → ' + shiftDay(g.due, d);
  } else {
    g.bar.style.width = Math.max(g.cell - 4, g.w + d * g.cell) + 'px';
    const due = shiftDay(g.due, d);
    g.tip.textContent = '截止 ' + (due < g.start ? g.start : due);
  }
}

function gtPointerUp(e) {
  const g = R.gtDrag;
  if (!g || e.pointerId !== g.pid) return;
  R.gtDrag = null;
  try { g.bar.releasePointerCapture(g.pid); } catch { /* released already */ }
  const t = g.t;
  if (e.type === 'pointercancel') { renderView(); return; }
  if (!g.moved) { taskDrawer(t.id); return; }
  if (g.d === 0) { renderView(); return; }
  const was = { start: t.start, due: t.due, hadStart: 'start' in t };
  if (g.mode === 'move') {
    t.start = shiftDay(g.start, g.d);
    t.due = shiftDay(g.due, g.d);
  } else {
    const due = shiftDay(g.due, g.d);
    t.due = due < g.start ? g.start : due;
  }
  save();
  tkRedraw();
  toast('排期已调整：' + Array.from(str(t.title)).slice(0, 14).join(''), 'success', '撤销', () => {
    if (was.hadStart) t.start = was.start; else delete t.start;
    t.due = was.due;
    save();
    tkRedraw();
  });
}

// ---- SVG export

function gtColor(name, fallback) {
  return cssColor(getComputedStyle(document.documentElement).getPropertyValue(name).trim(), fallback);
}

function ganttSvg() {
  const m = ganttModel();
  const LW = GT_LABEL_W;
  const HEAD = 52;
  const c = {
    bg: gtColor('--bg', '#060b16'), surface: gtColor('--surface', '#17233d'), muted: gtColor('--muted', '#aab7d4'),
    text: gtColor('--text', '#f2f6ff'), acc: gtColor('--acc', '#22d3ee'), green: gtColor('--green', '#34d399'),
    todo: gtColor('--blue', '#60a5fa'), doing: gtColor('--acc', '#22d3ee'), blocked: gtColor('--red', '#f87171'), done: gtColor('--green', '#34d399'),
  };
  const font = html`font-family="Segoe UI,Microsoft YaHei,sans-serif"`;
  const cut = (s, n) => esc(Array.from(str(s)).slice(0, Math.max(0, n)).join(''));
  const W = LW + m.width;
  let y = HEAD;
  let body = '';
  for (const g of m.groups) {
    const gc = g.color || (g.cls && g.cls.startsWith('st-') ? c[g.cls.slice(3)] : g.cls === 'gt-all' ? c.acc : c.muted);
    body = html`${body}${html`<rect x="0" y="${y}" width="${W}" height="36" fill="${c.surface}"/><circle cx="14" cy="${y + 18}" r="4" fill="${gc}"/><text x="26" y="${y + 24}" font-size="14.5" fill="${c.muted}">${g.name}（${g.items.length}）</text>`}`;
    y += 36;
    for (const it of g.items) {
      body = html`${body}<text x="12" y="${y + 31}" font-size="14.5" fill="${c.text}">${cut(it.t.title, 18)}</text>`;
      const x = LW + gtX(m, it.start);
      const col = it.kind === 'done' ? c.green : c[tkStatus(it.t)];
      if (it.kind === 'ms') {
        const cx = x + m.cell / 2;
        body = html`${body}<rect x="${cx - 5}" y="${y + 15}" width="10" height="10" fill="${col}" transform="rotate(45 ${cx} ${y + 20})"/>`;
      } else {
        const w = gtBarW(m, it);
        body = html`${body}<rect x="${x}" y="${y + 9}" width="${w}" height="24" rx="6" fill="${col}"/>`;
        if (w > 70) body = html`${body}<text x="${x + 8}" y="${y + 29}" font-size="14" fill="#04121f">${cut(it.t.title, Math.floor((w - 16) / 14))}</text>`;
      }
      y += 48;
    }
  }
  const bottom = y;
  let months = '';
  for (let i = 0; i < m.days; i++) {
    const key = shiftDay(m.start, i);
    const d = new Date(gtNoon(key));
    if (i !== 0 && d.getDate() !== 1) continue;
    const x = LW + i * m.cell;
    months = html`${months}${html`<text x="${x + 6}" y="22" font-size="14" fill="${c.muted}">${d.getMonth() + 1}月</text><line x1="${x}" y1="8" x2="${x}" y2="${bottom}" stroke="${c.muted}" stroke-opacity=".3"/>`}`;
  }
  const tx = LW + gtX(m, m.today) + m.cell / 2;
  const today = html`<line x1="${tx}" y1="${HEAD}" x2="${tx}" y2="${bottom}" stroke="${c.acc}" stroke-width="2"/><text x="${tx + 5}" y="69" font-size="13" fill="${c.acc}">今天</text>`;
  const H = bottom + 8;
  return html`<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}" ${font}><rect x="0" y="0" width="${W}" height="${H}" fill="${c.bg}"/><rect x="0" y="0" width="${W}" height="${HEAD}" fill="${c.surface}"/><text x="12" y="33" font-size="14.5" fill="${c.muted}">Corvalin 甘特图 · ${m.start} → ${shiftDay(m.start, m.days - 1)}</text>${body}${months}${today}</svg>`;
}

function gtSet(k, v, keepScroll) {
  R.gt[k] = v;
  if (!keepScroll) R.gtScroll = null;
  renderView();
}

feature({
  key: 'gantt',
  view: ganttView,
  after: ganttAfter,
  badge: ganttOverdue,
  stat: () => { const n = ganttOverdue(); return n ? n + ' 项逾期' : '无逾期'; },
  reset: () => {
    R.gt.off = 0;
    R.gtShow = 1;
    R.gtScroll = null;
    R.gtDrag = null;
  },
  start: () => {
    document.addEventListener('pointerdown', gtPointerDown);
    document.addEventListener('pointermove', gtPointerMove);
    document.addEventListener('pointerup', gtPointerUp);
    document.addEventListener('pointercancel', gtPointerUp);
    // Scroll does not bubble: listen on the way down for the chart's box.
    document.addEventListener('scroll', (e) => { if (e.target && e.target.id === 'gt-scroll') R.gtScroll = e.target.scrollLeft; }, true);
  },
  actions: {
    'gt-more': () => { R.gtShow++; renderView(); },
    'gt-zoom': (el) => gtSet('zoom', GT_ZOOM[el.dataset.z] ? el.dataset.z : 'month'),
    'gt-done': () => gtSet('done', !R.gt.done, true),
    'gt-prev': () => gtSet('off', R.gt.off - Math.round(gtZoom().days / 2), true),
    'gt-next': () => gtSet('off', R.gt.off + Math.round(gtZoom().days / 2), true),
    'gt-today': () => gtSet('off', 0),
    'gt-export': () => {
      download('甘特图-' + todayKey() + '.svg', ganttSvg(), 'image/svg+xml;charset=utf-8');
      toast('甘特图 SVG 已导出', 'success');
    },
  },
  change: {
    'gt-group': (el) => gtSet('group', ['proj', 'status', 'none'].includes(el.value) ? el.value : 'proj'),
  },
});

// Tasks: the board with drag and drop, the sortable list with bulk actions,
// filters and saved views, the drawer that creates and edits, and the home
// view's quick capture. Other views (weekly, Gantt, home) read the helpers
// here at run time.

import { DEFAULT_COLOR, cssColor, dayKey, fmtDT, isObj, shiftDay, todayKey, uid, weekRange } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { chime, closeDrawer, closeModal, confirmDlg, drawerOpen, modalHead, openDrawer, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderNav, renderView, rerenderKeepFocus } from '../shell.js';
import { pyHit } from '../pinyin.js';
import { runAct, str } from '../palette.js';
import { esc, html } from '../lib/html.js';

export const STATUS_NAME = { todo: '待办', doing: '进行中', blocked: '阻塞', done: '已完成' };
export const TK_STATUS = ['todo', 'doing', 'blocked', 'done'];
export const TK_PRI = ['P0', 'P1', 'P2', 'P3'];
const TK_PRI_NAME = { P0: '紧急', P1: '高', P2: '中', P3: '低' };
const TK_SORTS = [['pri', '优先级'], ['due', '截止日期'], ['created', '最近创建'], ['manual', '手动排序']];
const TIME_DIMS = [
  ['all', '全部时间', ''],
  ['due-today', '今天到期', '按截止'], ['due-week', '本周到期', '按截止'], ['over', '已逾期', '按截止'], ['nodue', '无截止日', '按截止'],
  ['done-today', '今天完成', '按完成'], ['done-week', '本周完成', '按完成'], ['done-month', '本月完成', '按完成'],
  ['created-today', '今天创建', '按创建'], ['created-week', '本周创建', '按创建'],
];
// A very long column or list shows this many at first; filtering narrows it.
const TK_PAGE = { board: 40, list: 100 };

const tkFilterDefault = () => ({ q: '', proj: 'all', pri: 'all', time: 'all', sort: 'pri', mode: 'board' });
R.tf = tkFilterDefault();
R.bulk = new Set();
R.tkShow = 1;

// Stored records are read defensively: an import may carry anything.
export const tkStatus = (t) => (TK_STATUS.includes(t.status) ? t.status : 'todo');
export const tkTags = (t) => (Array.isArray(t.tags) ? t.tags.filter((x) => typeof x === 'string' && x) : []);
export const tkSubs = (t) => (Array.isArray(t.subs) ? t.subs.filter(isObj) : []);
export const tkDay = (v) => (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null);
const tkOrder = (t) => (Number.isFinite(t.order) ? t.order : 0);
export const tkPri = (t) => str(t.pri);
export const tkById = (id) => S.tasks.find((t) => isObj(t) && t.id === id);
const tasksOpen = () => S.tasks.filter((t) => isObj(t) && t.status !== 'done').length;

export function tkProjects() {
  return S.projects.filter((p) => isObj(p) && typeof p.name === 'string' && p.name);
}
function tkProjColor(name) {
  const p = tkProjects().find((x) => x.name === name);
  return p ? cssColor(p.color, DEFAULT_COLOR) : null;
}

// The next place at the end of a column: after deletions the count of tasks
// can equal an order still in use.
function tkNextOrder(status) {
  let max = -1;
  for (const t of S.tasks) if (isObj(t) && tkStatus(t) === status && tkOrder(t) > max) max = tkOrder(t);
  return max + 1;
}

export function timeRanges() {
  const now = new Date();
  const wk = weekRange(0);
  const today = dayKey(now.getTime());
  return {
    today, tomorrow: shiftDay(today, 1), mon: wk.key, sun: dayKey(wk.sunday), wkStart: wk.start, wkEnd: wk.end,
    midnight: new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime(),
    month: new Date(now.getFullYear(), now.getMonth(), 1).getTime(),
  };
}

function taskInTime(dim, t, rg) {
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
const tkDueKey = (t) => tkDay(t.due) || '9999';
// Comparisons of the keys tkSort works out once per task.
export const TK_SORT_FN = {
  pri: (a, b) => tkCmp(a.pri, b.pri) || tkCmp(a.due, b.due),
  due: (a, b) => tkCmp(a.due, b.due) || tkCmp(a.pri, b.pri),
  created: (a, b) => b.created - a.created,
  manual: (a, b) => a.order - b.order,
};

// q is trimmed and lower-cased.
function taskMatches(t, q) {
  return pyHit(q, str(t.title), (str(t.title) + ' ' + str(t.desc) + ' ' + tkTags(t).join(' ')).toLowerCase());
}

export function filteredTasks(f) {
  const tf = f || R.tf;
  const q = str(tf.q).trim().toLowerCase();
  const rg = timeRanges();
  const out = [];
  for (const t of S.tasks) {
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

// ---- pieces of markup

export const priBadge = (p) => html`<span class="pb pb-${TK_PRI.includes(p) ? p : 'x'}">${p}</span>`;
const statBadge = (s) => html`<span class="sb st-${TK_STATUS.includes(s) ? s : 'todo'}">${STATUS_NAME[s] || s}</span>`;
function projChip(name) {
  if (!name) return '';
  const c = tkProjColor(name);
  return c ? html`<span class="tk-proj" title="${name}"><i class="dot" style="background:${c}"></i>${name}</span>` : '';
}

// A card's markup is kept per task until anything it shows changes: the key
// holds every field the card reads, so a change made anywhere (drawer, Gantt,
// home, an import) is seen without being announced.
const tkCardMemo = new WeakMap();

function taskCard(t, rg) {
  const st = tkStatus(t);
  const subs = tkSubs(t);
  const done = subs.filter((s) => s.d).length;
  const key = JSON.stringify([t.id, t.title, st, t.pri, t.due, t.proj, t.proj ? tkProjColor(t.proj) : null, tkTags(t).slice(0, 2),
    done, subs.length, rg.today, rg.tomorrow]);
  const memo = tkCardMemo.get(t);
  if (memo && memo.key === key) return memo.html;
  const due = dueInfo(t.due, st, rg);
  const tags = html`${tkTags(t).slice(0, 2).map((g) => html`<span class="tk-tag">#${g}</span>`)}`;
  const bar = subs.length ? html`<div class="tk-prog" title="子任务 ${done}/${subs.length}"><i style="width:${Math.round(done / subs.length * 100)}%"></i></div>` : '';
  const markup = html`<div class="tk-card pri-${TK_PRI.includes(t.pri) ? t.pri : 'x'}${st === 'done' ? ' done' : ''}" draggable="true" data-act="tk-open" data-id="${t.id}"><div class="tk-card-t" title="${t.title}">${t.title}</div><div class="tk-meta">${priBadge(tkPri(t))}${due ? html`<span class="tk-due ${due.cls}">${ic('clock')}${due.text}</span>` : ''}${projChip(t.proj)}${tags}</div>${bar}</div>`;
  tkCardMemo.set(t, { key, html: markup });
  return markup;
}

function tkToolbar(n) {
  const tf = R.tf;
  const opt = (v, label, cur) => html`<option value="${v}"${v === cur ? ' selected' : ''}>${label}</option>`;
  const projs = html`${opt('all', '全部项目', tf.proj)}${tkProjects().map((p) => opt(p.name, p.name, tf.proj))}`;
  const pris = html`${opt('all', '全部优先级', tf.pri)}${TK_PRI.map((p) => opt(p, p + ' ' + TK_PRI_NAME[p], tf.pri))}`;
  let times = opt('all', '全部时间', tf.time);
  for (const g of ['按截止', '按完成', '按创建']) {
    times = html`${times}${html`<optgroup label="${g}">${TIME_DIMS.filter((d) => d[2] === g).map(([k, l]) => opt(k, l, tf.time))}</optgroup>`}`;
  }
  const sorts = html`${TK_SORTS.map(([k, l]) => opt(k, l, tf.sort))}`;
  const views = html`<option value="">— 保存的视图 —</option>${S.savedViews.filter(isObj).map((v) => html`<option value="${v.id}">${v.name}</option>`)}`;
  const seg = (m, icon, label) => html`<button class="seg-b${tf.mode === m ? ' on' : ''}" data-act="tk-mode" data-m="${m}">${ic(icon)}${label}</button>`;
  return html`<div class="tk-bar">
    <div class="tk-q">${ic('search')}<input id="tk-q" class="in" placeholder="搜索任务 / 标签…" value="${tf.q}" autocomplete="off" spellcheck="false"></div>
    <select class="in sel" data-change="tf-proj" title="项目">${projs}</select>
    <select class="in sel" data-change="tf-pri" title="优先级">${pris}</select>
    <select class="in sel" data-change="tf-time" title="按截止 / 完成 / 创建时间筛选">${times}</select>
    <select class="in sel" data-change="tf-sort" title="排序">${sorts}</select>
    <select class="in sel" data-change="tf-view" title="保存的视图">${views}</select>
    <button class="ib" data-act="tf-view-save" title="保存当前筛选为视图">${ic('save')}</button>
    <span class="tk-n" title="当前筛选匹配数">${n} 项匹配</span>
    <span class="sp"></span>
    <div class="seg">${seg('board', 'cols', '看板')}${seg('list', 'list', '列表')}</div>
    <button class="btn primary" data-act="tk-new">${ic('plus')}新建任务</button></div>`;
}

function tkMoreBtn(left) {
  return left > 0 ? html`<button class="btn sm tk-more" data-act="tk-more">${ic('down')}再显示 ${Math.min(left, TK_PAGE.board)} 项 · 还有 ${left} 项</button>` : '';
}

// The board and the list are drawn from parts: each column's (or the list's)
// children as markup strings, so a later redraw can keep every element whose
// markup is unchanged (tkPatch) instead of rebuilding the view.
function tkBoardParts(list) {
  const rg = timeRanges();
  const cols = Object.fromEntries(TK_STATUS.map((s) => [s, []]));
  for (const t of list) cols[tkStatus(t)].push(t);
  const cap = TK_PAGE.board * R.tkShow;
  return TK_STATUS.map((s) => {
    const ts = cols[s].sort((a, b) => tkOrder(a) - tkOrder(b));
    const kids = ts.length ? ts.slice(0, cap).map((t) => taskCard(t, rg)) : [html`<div class="tk-drop-hint">拖拽任务到此</div>`];
    const more = tkMoreBtn(ts.length - cap);
    if (more) kids.push(more);
    return { s, n: ts.length, kids };
  });
}

function tkBoard(parts) {
  return html`<div class="tk-board" data-tk-body="board">${parts.map(({ s, n, kids }) =>
    html`<section class="tk-col st-${s}" data-status="${s}"><div class="tk-col-h"><i class="dot"></i><b>${STATUS_NAME[s]}</b><span class="tk-cnt">${n}</span><span class="sp"></span><button class="ib" data-act="tk-new" data-status="${s}" title="在此列新建">${ic('plus')}</button></div><div class="tk-col-b">${kids}</div></section>`)}</div>`;
}

// The list's children (head, rows, foot), or null for the empty state.
function tkListParts(list) {
  if (!list.length) return null;
  const rg = timeRanges();
  const all = list.every((t) => R.bulk.has(t.id));
  const cap = TK_PAGE.list * R.tkShow;
  const rows = list.slice(0, cap).map((t) => {
    const st = tkStatus(t);
    const due = dueInfo(t.due, st, rg);
    const tags = html`${tkTags(t).map((g) => html`<span class="tk-tag">#${g}</span>`)}`;
    const proj = t.proj ? (projChip(t.proj) || html`<span class="tk-proj" title="${t.proj}">${t.proj}</span>`) : html`<span class="faint">—</span>`;
    const id = esc(t.id);
    return html`<div class="tk-row${st === 'done' ? ' done' : ''}${due && due.cls === 'over' ? ' over' : ''}" data-id="${id}"><label class="tk-cb"><input type="checkbox" data-change="bulk" data-id="${id}"${R.bulk.has(t.id) ? ' checked' : ''}></label><span>${priBadge(tkPri(t))}</span><span class="tk-title"><button class="tk-open" data-act="tk-open" data-id="${id}" title="${t.title}">${t.title}</button>${tags}</span><span class="tk-c-proj">${proj}</span><span class="tk-due ${due ? due.cls : ''}">${due ? esc(due.text) : '—'}</span><span class="tk-c-stat">${statBadge(st)}</span><span class="tk-acts"><button class="ib" data-act="tk-done" data-id="${id}" title="${st === 'done' ? '重新打开' : '完成'}">${ic(st === 'done' ? 'reset' : 'check')}</button><button class="ib" data-act="tk-open" data-id="${id}" title="编辑">${ic('edit')}</button><button class="ib danger" data-act="tk-del" data-id="${id}" title="删除">${ic('trash')}</button></span></div>`;
  });
  const sortHead = (k, label) => html`<button class="tk-sorth${R.tf.sort === k ? ' on' : ''}" data-act="tk-sort" data-sort="${k}">${label}${R.tf.sort === k ? ic('down') : ''}</button>`;
  const left = list.length - cap;
  const head = html`<div class="tk-row tk-head"><label class="tk-cb"><input type="checkbox" data-change="bulk-all"${all ? ' checked' : ''} title="全选"></label>${sortHead('pri', '优先级')}<span>任务</span><span class="tk-c-proj">项目</span>${sortHead('due', '截止')}<span class="tk-c-stat">状态</span><span>操作</span></div>`;
  const kids = [head, ...rows];
  if (left > 0) kids.push(html`<div class="tk-row tk-foot"><button class="btn sm" data-act="tk-more">${ic('down')}再显示 ${Math.min(left, TK_PAGE.list)} 项 · 还有 ${left} 项</button></div>`);
  return kids;
}

function tkListView(kids) {
  if (!kids) {
    return html`<div class="card" data-tk-body="list">${emptyState('tasks', '没有匹配的任务', '换个筛选条件，或者新建一个任务。', html`<button class="btn primary" data-act="tk-new">${ic('plus')}新建任务</button>`)}</div>`;
  }
  return html`<div class="tk-list card" data-tk-body="list">${kids}</div>`;
}

function tkBulkBar() {
  if (!R.bulk.size) return '';
  return html`<div class="tk-bulk"><b>已选 ${R.bulk.size} 项</b><span class="sp"></span><button class="btn sm" data-act="bulk-done">${ic('check')}标记完成</button><button class="btn sm danger" data-act="bulk-del">${ic('trash')}删除</button><button class="btn sm" data-act="bulk-clear">${ic('x')}取消</button></div>`;
}

// What a view draws: the parts of its body (as text, which the patch compares),
// the body's markup, and the bulk bar.
function tkDraw(list) {
  const text = (kids) => kids.map(String);
  if (R.tf.mode === 'list') {
    const kids = tkListParts(list);
    return { boxes: kids ? [text(kids)] : [], body: tkListView(kids) };
  }
  const parts = tkBoardParts(list);
  return { boxes: parts.map((p) => text(p.kids)), counts: parts.map((p) => p.n), body: tkBoard(parts) };
}

function tasksView() {
  if (!['board', 'list'].includes(R.tf.mode)) R.tf.mode = 'board';
  const list = filteredTasks();
  const d = tkDraw(list);
  R.tkDrawn = d.boxes;
  return html`<div class="tk">${tkToolbar(list.length)}${d.body}${tkBulkBar()}</div>`;
}

// The element each markup string of a part became.
const tkNodeHtml = new WeakMap();

function tkBoxes(body) {
  return body.classList.contains('tk-list') ? [body] : [...body.querySelectorAll(':scope > .tk-col > .tk-col-b')];
}

// A full render's elements learn the markup they came from.
function tkAdopt() {
  const body = document.querySelector('#view .tk > [data-tk-body]');
  const want = R.tkDrawn;
  R.tkDrawn = null;
  if (!body || !want) return;
  const boxes = tkBoxes(body);
  if (boxes.length !== want.length) return;
  boxes.forEach((box, i) => {
    const kids = box.children;
    if (kids.length !== want[i].length) return;
    for (let k = 0; k < kids.length; k++) tkNodeHtml.set(kids[k], want[i][k]);
  });
}

// Brings a box's children to the markup strings of want, in order, keeping
// each element whose markup is unchanged. Elements that stay keep their
// relative order (a column and a sorted list keep theirs under filtering), so
// removing the rest first leaves only the new ones to insert.
function tkPatch(box, want) {
  const have = new Map();
  for (const el of box.children) {
    const h = tkNodeHtml.get(el);
    if (h !== undefined && !have.has(h)) have.set(h, el);
  }
  const nodes = new Array(want.length);
  const fresh = [];
  want.forEach((h, i) => {
    const el = have.get(h);
    if (el) { have.delete(h); nodes[i] = el; } else fresh.push(i);
  });
  if (fresh.length) {
    const tpl = document.createElement('template');
    tpl.innerHTML = fresh.map((i) => want[i]).join('');
    const made = tpl.content.children;
    if (made.length !== fresh.length) { box.innerHTML = want.join(''); return; }
    fresh.forEach((i, j) => { nodes[i] = made[j]; tkNodeHtml.set(made[j], want[i]); });
  }
  const keep = new Set(nodes);
  for (const el of [...box.children]) if (!keep.has(el)) el.remove();
  let cur = box.firstElementChild;
  for (const el of nodes) {
    if (el === cur) cur = cur.nextElementSibling;
    else box.insertBefore(el, cur);
  }
}

// Redraws the body, the match count and the bulk bar of the tasks view in
// place, leaving the toolbar (and the focus in its search field) alone.
// False when the view on screen is not the tasks view in the current mode.
function tkPatchView() {
  if (R.view !== 'tasks') return false;
  const root = document.querySelector('#view .tk');
  const body = root && root.querySelector(':scope > [data-tk-body]');
  if (!body || body.dataset.tkBody !== R.tf.mode) return false;
  const list = filteredTasks();
  const n = root.querySelector('.tk-bar .tk-n');
  if (n) n.textContent = list.length + ' 项匹配';
  const d = tkDraw(list);
  const boxes = tkBoxes(body);
  if (boxes.length === d.boxes.length && boxes.length) {
    if (d.counts) {
      const cnts = body.querySelectorAll(':scope > .tk-col .tk-cnt');
      d.counts.forEach((c, i) => { if (cnts[i] && cnts[i].textContent !== String(c)) cnts[i].textContent = String(c); });
    }
    boxes.forEach((box, i) => tkPatch(box, d.boxes[i]));
  } else {
    R.tkDrawn = d.boxes;
    body.outerHTML = d.body;
    tkAdopt();
  }
  const bar = root.querySelector(':scope > .tk-bulk');
  const want = tkBulkBar();
  if (bar && tkNodeHtml.get(bar) === want) return true;
  if (bar) bar.remove();
  if (want) {
    root.insertAdjacentHTML('beforeend', want);
    tkNodeHtml.set(root.lastElementChild, want);
  }
  return true;
}

// ---- changes

export function tkRedraw() {
  renderNav();
  if (!tkPatchView()) renderView();
}

function tkToggleDone(t) {
  if (!t) return;
  const was = { status: t.status, doneAt: t.doneAt };
  if (t.status === 'done') {
    t.status = 'todo';
    t.doneAt = null;
  } else {
    t.status = 'done';
    t.doneAt = Date.now();
    chime('done');
  }
  save();
  tkRedraw();
  toast(t.status === 'done' ? '任务已完成' : '任务已重新打开', t.status === 'done' ? 'success' : 'info', '撤销', () => {
    t.status = was.status;
    t.doneAt = was.doneAt;
    save();
    tkRedraw();
  });
}

// Undo puts the tasks back into the list they came from, even when the
// workspace changed in between (the list object moves with its workspace).
function deleteTasks(ids) {
  const list = S.tasks;
  const gone = [];
  list.forEach((t, i) => { if (isObj(t) && ids.includes(t.id)) gone.push({ t, i }); });
  if (!gone.length) return;
  for (let k = gone.length - 1; k >= 0; k--) list.splice(gone[k].i, 1);
  for (const { t } of gone) R.bulk.delete(t.id);
  save();
  tkRedraw();
  toast('已删除 ' + gone.length + ' 个任务', 'warn', '撤销', () => {
    for (const { t, i } of gone) {
      if (list.includes(t)) continue;
      list.splice(Math.min(i, list.length), 0, t);
    }
    save();
    tkRedraw();
    toast('已恢复', 'success');
  });
}

// ---- drawer

export function taskDrawer(id, presetStatus) {
  const t = id ? tkById(id) : null;
  if (id && !t) return;
  R.drawerTask = t ? t.id : null;
  R.dwPri = t ? (TK_PRI.includes(t.pri) ? t.pri : 'P2') : 'P2';
  R.dwSubs = t ? tkSubs(t).map((s) => ({ t: str(s.t), d: !!s.d })) : [];
  const st = t ? tkStatus(t) : (TK_STATUS.includes(presetStatus) ? presetStatus : 'todo');
  const projs = html`<option value="">无项目</option>${tkProjects().map((p) => html`<option value="${p.name}"${t && t.proj === p.name ? ' selected' : ''}>${p.name}</option>`)}${t && t.proj && !tkProjects().some((p) => p.name === t.proj) ? html`<option value="${t.proj}" selected>${t.proj}</option>` : ''}`;
  const stOpts = html`${TK_STATUS.map((s) => html`<option value="${s}"${s === st ? ' selected' : ''}>${STATUS_NAME[s]}</option>`)}`;
  const meta = t && typeof t.createdAt === 'number' ? html`<p class="dw-meta">创建于 ${fmtDT(t.createdAt)}${typeof t.doneAt === 'number' ? ' · 完成于 ' + fmtDT(t.doneAt) : ''}</p>` : '';
  openDrawer(html`<div class="dw-h">${ic('tasks', 'color:var(--app)')}<b>${t ? '任务详情' : '新建任务'}</b>${t ? statBadge(st) : ''}<span class="sp"></span>
      <button class="ib" data-act="drawer-close" title="关闭 (Esc)">${ic('x')}</button></div>
    <div class="dw-b tk-dw" data-app="tasks">
      <label class="fl">标题<input id="dw-title" class="in" placeholder="要做什么？" value="${t ? t.title : ''}" autocomplete="off"></label>
      <div class="dw-row3"><label class="fl">状态<select id="dw-status" class="in">${stOpts}</select></label>
        <label class="fl">开始<input id="dw-start" type="date" class="in" value="${t ? tkDay(t.start) || '' : ''}"></label>
        <label class="fl">截止<input id="dw-due" type="date" class="in" value="${t ? tkDay(t.due) || '' : ''}"></label></div>
      <div class="fl">优先级</div><div class="seg dw-pri" id="dw-pri">${tkPriSeg()}</div>
      <div class="dw-row2"><label class="fl">项目<select id="dw-proj" class="in">${projs}</select></label>
        <label class="fl">标签（空格分隔）<input id="dw-tags" class="in" placeholder="架构 生产" value="${t ? tkTags(t).join(' ') : ''}" autocomplete="off"></label></div>
      <label class="fl">描述 / 上下文<textarea id="dw-desc" class="in ta" rows="5" placeholder="背景、现象、方案、验收标准…">${t ? str(t.desc) : ''}</textarea></label>
      <div class="fl">子任务清单</div><div id="dw-subs">${tkSubsHTML()}</div>
      <div class="dw-sub-add"><input id="dw-sub-new" class="in" placeholder="添加子任务，回车确认" autocomplete="off"><button class="btn" data-act="dw-sub-add">${ic('plus')}添加</button></div>
      ${meta}
    </div>
    <div class="dw-f">${t ? html`<button class="btn danger" data-act="dw-del">${ic('trash')}删除</button>` : ''}<span class="sp"></span>
      <button class="btn" data-act="drawer-close">取消</button><button class="btn primary" data-act="dw-save">${ic('check')}保存</button></div>`,
  () => { R.drawerTask = null; R.dwSubs = []; });
  setTimeout(() => { const el = document.getElementById('dw-title'); if (el && drawerOpen()) el.focus(); }, 80);
}

const tkPriSeg = () => html`${TK_PRI.map((p) => html`<button class="seg-b pri-${p}${R.dwPri === p ? ' on' : ''}" data-act="dw-pri" data-p="${p}">${p} ${TK_PRI_NAME[p]}</button>`)}`;

function tkSubsHTML() {
  if (!R.dwSubs.length) return html`<p class="dw-hint">拆几个可验收的小步，完成率会显示在卡片上</p>`;
  return html`${R.dwSubs.map((s, i) => html`<div class="dw-sub${s.d ? ' done' : ''}"><input type="checkbox" data-change="dw-sub" data-i="${i}"${s.d ? ' checked' : ''}><span>${s.t}</span><button class="ib danger" data-act="dw-sub-del" data-i="${i}" title="移除">${ic('x')}</button></div>`)}`;
}
function tkSubsRedraw() {
  const el = document.getElementById('dw-subs');
  if (el) el.innerHTML = tkSubsHTML();
}
function tkSubAdd() {
  const el = document.getElementById('dw-sub-new');
  if (!el) return;
  const v = el.value.trim();
  if (v) R.dwSubs.push({ t: v, d: false });
  el.value = '';
  el.focus();
  tkSubsRedraw();
}

const tkSplitTags = (s) => String(s).split(/[\s,，]+/).filter(Boolean);

function tkDrawerSave() {
  const val = (id) => document.getElementById(id).value;
  const title = val('dw-title').trim();
  if (!title) {
    toast('标题不能为空', 'warn');
    document.getElementById('dw-title').focus();
    return;
  }
  const status = TK_STATUS.includes(val('dw-status')) ? val('dw-status') : 'todo';
  const fields = {
    title, desc: val('dw-desc'), status, pri: R.dwPri, proj: val('dw-proj'),
    due: tkDay(val('dw-due')), start: tkDay(val('dw-start')), tags: tkSplitTags(val('dw-tags')), subs: R.dwSubs.map((s) => ({ ...s })),
  };
  const t = R.drawerTask ? tkById(R.drawerTask) : null;
  if (R.drawerTask && !t) { closeDrawer(); toast('任务已不存在', 'warn'); return; }
  if (t) {
    const wasDone = t.status === 'done';
    Object.assign(t, fields);
    if (status === 'done' && !wasDone) t.doneAt = Date.now();
    if (status !== 'done') t.doneAt = null;
    if (status === 'done' && typeof t.doneAt !== 'number') t.doneAt = Date.now();
  } else {
    const now = Date.now();
    S.tasks.push({ id: uid(), createdAt: now, doneAt: status === 'done' ? now : null, order: tkNextOrder(status), ...fields });
  }
  save();
  closeDrawer();
  tkRedraw();
  toast(t ? '任务已保存' : '任务已创建', 'success');
}

async function tkDrawerDelete() {
  const id = R.drawerTask;
  if (!id) return;
  const ok = await confirmDlg('删除任务', '删除后可在右下角提示中撤销。', '确认删除');
  if (!ok) return;
  closeDrawer();
  deleteTasks([id]);
}

// ---- quick capture (home)

function tkCapture() {
  const el = document.getElementById('qcap');
  if (!el) return;
  const text = el.value.trim();
  if (!text) { el.focus(); return; }
  let pri = 'P2';
  let title = text;
  const m = /\s(P[0-3])\b/i.exec(text);
  if (m) {
    pri = m[1].toUpperCase();
    title = (text.slice(0, m.index) + text.slice(m.index + m[0].length)).trim();
  }
  S.tasks.push({ id: uid(), title, desc: '', status: 'todo', pri, tags: [], proj: '', due: todayKey(), subs: [],
    createdAt: Date.now(), doneAt: null, order: tkNextOrder('todo') });
  el.value = '';
  save();
  tkRedraw();
  toast('已记录到今日待办', 'success');
  setTimeout(() => { const again = document.getElementById('qcap'); if (again) again.focus(); }, 30);
}

// ---- saved views

function tkViewModal() {
  openModal(html`${modalHead('save', '保存当前视图')}<div class="md-b">
      <label class="fl">视图名称<input id="sv-name" class="in" maxlength="40" placeholder="例如：本周高危 P0" autocomplete="off"></label>
      <p class="note">保存当前的搜索词、项目、优先级、时间筛选、排序与显示模式。</p></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="sv-ok">${ic('save')}保存视图</button></div>`);
  setTimeout(() => { const el = document.getElementById('sv-name'); if (el) el.focus(); }, 60);
}

function tkViewSave() {
  const el = document.getElementById('sv-name');
  const name = el ? el.value.trim() : '';
  if (!name) { toast('请输入视图名称', 'warn'); if (el) el.focus(); return; }
  const f = R.tf;
  S.savedViews.push({ id: uid(), name, f: { q: f.q, proj: f.proj, pri: f.pri, time: f.time, sort: f.sort, mode: f.mode } });
  save();
  closeModal();
  renderView();
  toast('视图「' + name + '」已保存', 'success');
}

function tkViewApply(el) {
  const v = S.savedViews.find((x) => isObj(x) && x.id === el.value);
  if (!v) return;
  const f = isObj(v.f) ? v.f : {};
  const d = tkFilterDefault();
  // A view saved before time filters existed has none: it means all.
  R.tf = {
    q: typeof f.q === 'string' ? f.q : d.q, proj: typeof f.proj === 'string' ? f.proj : d.proj,
    pri: typeof f.pri === 'string' ? f.pri : d.pri, time: typeof f.time === 'string' ? f.time : d.time,
    sort: typeof f.sort === 'string' ? f.sort : d.sort, mode: f.mode === 'list' ? 'list' : 'board',
  };
  R.bulk.clear();
  R.tkShow = 1;
  renderView();
  toast('已切换视图「' + str(v.name) + '」', 'info');
}

// ---- drag and drop on the board

function tkColAt(e) {
  return e.target && e.target.closest ? e.target.closest('.tk-col') : null;
}

function tkDragStart(e) {
  const card = e.target.closest && e.target.closest('.tk-card');
  if (!card) return;
  const id = card.dataset.id;
  R.dragId = id;
  e.dataTransfer.setData('text/plain', id);
  e.dataTransfer.effectAllowed = 'move';
  // The card element may outlive the drop now, so a drag already over leaves it unmarked.
  setTimeout(() => { if (R.dragId === id) card.classList.add('dragging'); }, 0);
}

function tkDragOver(e) {
  if (!R.dragId) return;
  const col = tkColAt(e);
  if (!col) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'move';
  for (const c of document.querySelectorAll('.tk-col.over')) if (c !== col) c.classList.remove('over');
  col.classList.add('over');
}

function tkDrop(e) {
  const col = tkColAt(e);
  const id = R.dragId;
  if (!col || !id) return;
  e.preventDefault();
  const t = tkById(id);
  if (!t) return;
  const status = col.dataset.status;
  // The card the drop lands before; the index among the shown cards is its place.
  let before = null;
  for (const c of col.querySelectorAll('.tk-card')) {
    if (c.dataset.id === id) continue;
    const r = c.getBoundingClientRect();
    if (r.top + r.height / 2 > e.clientY) { before = c.dataset.id; break; }
  }
  // Columns and unchanged cards stay in place across the redraw, so the drag's
  // marks go now: dragend does not always follow a drop.
  tkDragEnd();
  tkMove(t, status, before);
}

// Moves a task into a column before another task (or at its end) and numbers
// the column afresh. Undo gives back status, doneAt and both columns' order.
function tkMove(t, status, beforeId) {
  const from = tkStatus(t);
  const was = { status: t.status, doneAt: t.doneAt };
  const orders = new Map();
  for (const x of S.tasks) if (isObj(x) && (tkStatus(x) === from || tkStatus(x) === status)) orders.set(x, x.order);
  t.status = status;
  if (status === 'done' && was.status !== 'done') { t.doneAt = Date.now(); chime('done'); }
  if (status !== 'done') t.doneAt = null;
  const seq = S.tasks.filter((x) => isObj(x) && x !== t && tkStatus(x) === status).sort((a, b) => tkOrder(a) - tkOrder(b));
  const at = beforeId ? seq.findIndex((x) => x.id === beforeId) : -1;
  seq.splice(at < 0 ? seq.length : at, 0, t);
  seq.forEach((x, i) => { x.order = i; });
  save();
  // Only the count of open tasks (and of overdue ones) in the menu can change, and only across 已完成.
  if ((from === 'done') !== (status === 'done')) renderNav();
  if (!tkPatchView()) renderView();
  if (from === status) return;
  toast('已移到「' + STATUS_NAME[status] + '」', 'info', '撤销', () => {
    t.status = was.status;
    t.doneAt = was.doneAt;
    for (const [x, o] of orders) x.order = o;
    save();
    tkRedraw();
  });
}

function tkDragEnd() {
  for (const c of document.querySelectorAll('.tk-card.dragging')) c.classList.remove('dragging');
  for (const c of document.querySelectorAll('.tk-col.over')) c.classList.remove('over');
  R.dragId = null;
}

// ---- registration

function tkSetFilter(k, v) {
  R.tf[k] = v;
  R.tkShow = 1;
  renderView();
}

feature({
  key: 'tasks',
  view: tasksView,
  after: tkAdopt,
  badge: tasksOpen,
  stat: () => { const n = tasksOpen(); return n ? n + ' 项未完成' : '暂无待办'; },
  reset: () => {
    R.tf = tkFilterDefault();
    R.bulk = new Set();
    R.drawerTask = null;
    R.dragId = null;
    R.tkShow = 1;
  },
  start: () => {
    document.addEventListener('dragstart', tkDragStart);
    document.addEventListener('dragover', tkDragOver);
    document.addEventListener('drop', tkDrop);
    document.addEventListener('dragend', tkDragEnd);
  },
  actions: {
    'tk-open': (el) => taskDrawer(el.dataset.id),
    'tk-new': (el) => taskDrawer(null, el.dataset.status),
    'tk-mode': (el) => {
      if (R.tf.mode === el.dataset.m) return;
      R.tf.mode = el.dataset.m === 'list' ? 'list' : 'board';
      R.bulk.clear();
      R.tkShow = 1;
      renderView();
    },
    'tk-sort': (el) => tkSetFilter('sort', el.dataset.sort),
    'tk-more': () => { R.tkShow++; if (!tkPatchView()) renderView(); },
    'tk-done': (el) => tkToggleDone(tkById(el.dataset.id)),
    'tk-del': (el) => deleteTasks([el.dataset.id]),
    'bulk-done': () => {
      let n = 0;
      const now = Date.now();
      for (const t of S.tasks) {
        if (!isObj(t) || !R.bulk.has(t.id) || t.status === 'done') continue;
        t.status = 'done';
        t.doneAt = now;
        n++;
      }
      R.bulk.clear();
      save();
      tkRedraw();
      toast('已完成 ' + n + ' 个任务', 'success');
      chime('done');
    },
    'bulk-del': async () => {
      const ids = [...R.bulk];
      if (!ids.length) return;
      const ok = await confirmDlg('批量删除任务', '将删除选中的 ' + ids.length + ' 个任务，删除后可在提示中撤销。', '确认删除');
      if (ok) deleteTasks(ids);
    },
    'bulk-clear': () => { R.bulk.clear(); renderView(); },
    'dw-pri': (el) => {
      R.dwPri = TK_PRI.includes(el.dataset.p) ? el.dataset.p : 'P2';
      const seg = document.getElementById('dw-pri');
      if (seg) seg.innerHTML = tkPriSeg();
    },
    'dw-sub-add': tkSubAdd,
    'dw-sub-del': (el) => { R.dwSubs.splice(Number(el.dataset.i), 1); tkSubsRedraw(); },
    'dw-save': tkDrawerSave,
    'dw-del': tkDrawerDelete,
    'tf-view-save': tkViewModal,
    'sv-ok': tkViewSave,
    'qcap-add': tkCapture,
  },
  change: {
    'tf-proj': (el) => tkSetFilter('proj', el.value),
    'tf-pri': (el) => tkSetFilter('pri', el.value),
    'tf-time': (el) => tkSetFilter('time', el.value),
    'tf-sort': (el) => tkSetFilter('sort', el.value),
    'tf-view': tkViewApply,
    bulk: (el) => {
      if (el.checked) R.bulk.add(el.dataset.id); else R.bulk.delete(el.dataset.id);
      renderView();
    },
    'bulk-all': (el) => {
      if (el.checked) for (const t of filteredTasks()) R.bulk.add(t.id);
      else R.bulk.clear();
      renderView();
    },
    'tk-done': (el) => tkToggleDone(tkById(el.dataset.id)),
    'dw-sub': (el) => {
      const s = R.dwSubs[Number(el.dataset.i)];
      if (s) s.d = el.checked;
      tkSubsRedraw();
    },
  },
  input: {
    'tk-q': (el) => { R.tf.q = el.value; R.tkShow = 1; if (!tkPatchView()) rerenderKeepFocus('tk-q'); },
  },
  enter: {
    qcap: tkCapture,
    'dw-sub-new': tkSubAdd,
    'sv-name': tkViewSave,
  },
  palette: [
    { rank: 110, rows: () => [{ group: '操作', icon: 'plus', title: '新建任务', sub: '任务看板', run: () => { nav('tasks'); runAct('tk-new'); } }] },
    { rank: 1000, rows: function* () {
      for (const t of S.tasks) {
        if (!isObj(t)) continue;
        yield { group: '任务', icon: 'tasks', title: str(t.title), sub: (STATUS_NAME[t.status] || str(t.status)) + (t.proj ? ' · ' + str(t.proj) : ''),
          run: () => { nav('tasks'); runAct('tk-open', { id: t.id }); } };
      }
    } },
  ],
});

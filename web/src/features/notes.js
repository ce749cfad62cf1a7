// Notes: a Markdown knowledge base with categories, pinning and autosave.
// Typing never redraws the view: 500 ms after the last key the note takes the
// fields' text and only the list, the counters and the preview are repainted.

import { pad, relTime, uid, weekRange } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { confirmDlg, dropUndoable, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderNav, renderView } from '../shell.js';
import { pyHit } from '../pinyin.js';
import { md } from '../markdown.js';
import { html } from '../lib/html.js';

const NOTE_CATS = ['架构', '运维', '数据库', '效率', '杂记'];
const NOTE_SAVE_MS = 500;
// The list draws this many entries at first; more on request, so a large
// library stays quick to search.
const NOTE_PAGE = 60;

R.noteSel = null;
R.noteQ = '';
R.noteCat = 'all';
R.noteTime = 'all';
R.noteMode = 'split';
R.noteSaveTimer = null;
R.noteLimit = NOTE_PAGE;

// Update-time filter shared with the snippets.
export const UPD_DIMS = [['all', '全部'], ['today', '今天'], ['week', '本周'], ['month', '本月']];
// The bounds of each dimension, worked out once per filtering pass.
export function updBounds() {
  const now = new Date();
  const w = weekRange(0);
  return {
    today: new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime(),
    weekStart: w.start, weekEnd: w.end,
    month: new Date(now.getFullYear(), now.getMonth(), 1).getTime(),
  };
}
export function updIn(dim, ts, bounds) {
  if (!dim || dim === 'all') return true;
  const b = bounds || updBounds();
  const t = Number(ts) || 0;
  if (dim === 'today') return t >= b.today;
  if (dim === 'week') return t >= b.weekStart && t <= b.weekEnd;
  if (dim === 'month') return t >= b.month;
  return true;
}

// Chips of the update-time filter; counts[dim] is what each would show.
export function updChips(act, cur, counts) {
  return html`<div class="fx-chips fx-time"><span class="fx-cap">更新</span>${UPD_DIMS.map(([k, label]) =>
    html`<button class="fx-chip${cur === k ? ' on' : ''}" data-act="${act}" data-t="${k}" title="按更新时间筛选">${label}<small>${counts[k] || 0}</small></button>`)}</div>`;
}

function noteCats() {
  const out = NOTE_CATS.slice();
  for (const n of S.notes) if (typeof n.cat === 'string' && n.cat && !out.includes(n.cat)) out.push(n.cat);
  return out;
}

export const noteStr = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
export const noteTitle = (n) => noteStr(n.title) || '未命名笔记';

// The lower-cased search text of a note, kept while its title and body stay the same.
const noteHayCache = new WeakMap();
function noteHay(n) {
  const c = noteHayCache.get(n);
  if (c && c.title === n.title && c.body === n.body) return c.hay;
  const hay = (noteStr(n.title) + ' ' + noteStr(n.body)).toLowerCase();
  noteHayCache.set(n, { title: n.title, body: n.body, hay });
  return hay;
}

// Builds the search text of every note while the page is idle, so the first
// keystroke of a search does not pay for a large library.
function noteWarm() {
  if (typeof requestIdleCallback !== 'function') return;
  const list = S.notes;
  let i = 0;
  const step = (deadline) => {
    while (i < list.length && deadline.timeRemaining() > 1) noteHay(list[i++]);
    if (i < list.length && list === S.notes && R.view === 'notes') requestIdleCallback(step, { timeout: 1000 });
  };
  requestIdleCallback(step, { timeout: 1000 });
}

export function noteSort(list) {
  return list.sort((a, b) => (!!b.pinned - !!a.pinned) || ((Number(b.updatedAt) || 0) - (Number(a.updatedAt) || 0)));
}

// Notes matching category and search; counts per time chip; the list after the time filter.
function noteFilter() {
  const q = R.noteQ.trim().toLowerCase();
  const counts = { all: 0, today: 0, week: 0, month: 0 };
  const shown = [];
  const b = updBounds();
  for (const n of S.notes) {
    if (R.noteCat !== 'all' && n.cat !== R.noteCat) continue;
    if (q && !pyHit(q, noteStr(n.title), noteHay(n))) continue;
    for (const [k] of UPD_DIMS) if (updIn(k, n.updatedAt, b)) counts[k]++;
    if (updIn(R.noteTime, n.updatedAt, b)) shown.push(n);
  }
  return { counts, shown: noteSort(shown) };
}

function filteredNotes() { return noteFilter().shown; }

function noteListHtml(shown) {
  const list = shown || filteredNotes();
  if (!list.length) return html`<div class="nt-none">${ic('search')}没有匹配的笔记</div>`;
  const rows = html`${list.slice(0, R.noteLimit).map((n) =>
    html`<button class="nt-item${String(n.id) === String(R.noteSel) ? ' on' : ''}" data-act="note-sel" data-id="${n.id}">${n.pinned ? html`<span class="nt-pin" title="已置顶">${ic('pin')}</span>` : ''}<b title="${noteTitle(n)}">${noteTitle(n)}</b><span class="nt-sub"><span class="tag">${n.cat}</span><span>${relTime(Number(n.updatedAt) || 0)}</span><span>${noteStr(n.body).length} 字</span></span></button>`)}`;
  const more = list.length > R.noteLimit
    ? html`<button class="btn sm nt-more" data-act="note-more">还有 ${list.length - R.noteLimit} 篇，继续显示</button>` : '';
  return html`${rows}${more}`;
}

// Category chips, time chips and the list: what a search keystroke repaints.
function noteSideHtml(f) {
  const cats = [['all', '全部'], ...noteCats().map((c) => [c, c])];
  return html`<div class="fx-chips">${cats.map(([k, label]) =>
    html`<button class="fx-chip${R.noteCat === k ? ' on' : ''}" data-act="note-cat-f" data-c="${k}">${label}</button>`)}</div>${updChips('note-time-f', R.noteTime, f.counts)}<div class="nt-items" id="note-items">${noteListHtml(f.shown)}</div>`;
}

function noteById(id) { return id === null || id === undefined ? undefined : S.notes.find((n) => String(n.id) === String(id)); }

function noteEditorHtml(n) {
  const mode = R.noteMode;
  const body = noteStr(n.body);
  const seg = html`${[['edit', '编辑', 'edit'], ['split', '分屏', 'cols'], ['view', '预览', 'eye']].map(([k, label, icon]) =>
    html`<button class="seg-b${mode === k ? ' on' : ''}" data-act="note-mode" data-m="${k}">${ic(icon)}${label}</button>`)}`;
  const cats = html`${noteCats().map((c) => html`<option value="${c}"${c === n.cat ? ' selected' : ''}>${c}</option>`)}`;
  const ph = '支持 Markdown：# 标题、**加粗**、`代码`、- 列表、> 引用、| 表格 |、``` 代码块';
  const area = mode === 'view' ? '' :
    html`<textarea class="in nt-body" id="note-body" spellcheck="false" placeholder="${ph}">${body}</textarea>`;
  const prev = mode === 'edit' ? '' : html`<div class="md nt-prev" id="note-prev">${md(body)}</div>`;
  return html`<section class="card nt-ed" id="note-ed" data-id="${n.id}">
    <div class="nt-head"><input class="in nt-title" id="note-title" value="${noteStr(n.title)}" placeholder="笔记标题" autocomplete="off">
      <button class="ib${n.pinned ? ' on' : ''}" data-act="note-pin" title="${n.pinned ? '取消置顶' : '置顶'}">${ic('pin')}</button>
      <button class="ib danger" data-act="note-del" title="删除笔记">${ic('trash')}</button>
      <div class="seg">${seg}</div></div>
    <div class="nt-meta"><select class="in nt-cat" id="note-cat" data-change="note-cat" title="分类">${cats}</select>
      <span>更新于 ${relTime(Number(n.updatedAt) || 0)}</span><span id="note-len">${body.length} 字</span><span class="sp"></span>
      <span class="nt-state" id="note-state">${ic('check')}已自动保存</span></div>
    <div class="nt-work m-${mode}">${area}${prev}</div></section>`;
}

function notesView() {
  // Any redraw (search, chips, theme, another window's write) keeps what was typed.
  if (R.noteSaveTimer) noteCommit();
  if (!S.notes.length) {
    R.noteSel = null;
    return html`<div class="card">${emptyState('note', '知识库还是空的', '用 Markdown 记下架构决策、排障步骤与常用配置，输入时自动保存。',
      html`<button class="btn primary" data-act="note-new">${ic('plus')}写第一篇笔记</button>`)}</div>`;
  }
  const f = noteFilter();
  if (!noteById(R.noteSel)) R.noteSel = (f.shown[0] || S.notes[0]).id;
  const n = noteById(R.noteSel);
  return html`<div class="nt-wrap"><aside class="card nt-side">
    <div class="nt-top"><div class="fx-q">${ic('search')}<input class="in" id="note-q" value="${R.noteQ}" placeholder="搜索笔记…" autocomplete="off"></div>
    <button class="ib nt-new" data-act="note-new" title="新建笔记">${ic('plus')}</button></div>
    <div id="note-side">${noteSideHtml(f)}</div></aside>${noteEditorHtml(n)}</div>`;
}

// Writes the fields on screen into the note they belong to; no repaint.
function noteCommit() {
  clearTimeout(R.noteSaveTimer);
  R.noteSaveTimer = null;
  const ed = document.getElementById('note-ed');
  const n = ed && noteById(ed.dataset.id);
  if (!n) return null;
  const t = document.getElementById('note-title');
  const b = document.getElementById('note-body');
  if (t) n.title = t.value;
  if (b) n.body = b.value;
  n.updatedAt = Date.now();
  save();
  return n;
}

function noteAutosave() {
  const n = noteCommit();
  if (!n) return;
  const items = document.getElementById('note-items');
  if (items) items.innerHTML = noteListHtml();
  const len = document.getElementById('note-len');
  if (len) len.textContent = noteStr(n.body).length + ' 字';
  const st = document.getElementById('note-state');
  const d = new Date();
  if (st) st.innerHTML = html`${ic('check')}${'已自动保存 ' + pad(d.getHours()) + ':' + pad(d.getMinutes())}`;
  const prev = document.getElementById('note-prev');
  if (prev && document.getElementById('note-body')) prev.innerHTML = md(n.body);
  renderNav();
}

// A pending autosave completes now (another note, a new note, leaving, closing).
export function noteSettle() {
  if (R.noteSaveTimer) noteAutosave();
}

function noteTyped() {
  const st = document.getElementById('note-state');
  if (st && !st.classList.contains('busy')) { st.classList.add('busy'); st.innerHTML = html`${ic('clock')}保存中…`; }
  clearTimeout(R.noteSaveTimer);
  R.noteSaveTimer = setTimeout(noteAutosave, NOTE_SAVE_MS);
}

function newNote() {
  noteSettle();
  const n = { id: uid(), title: '未命名笔记', cat: '杂记', pinned: false, updatedAt: Date.now(), tags: [], body: '' };
  S.notes.unshift(n);
  R.noteSel = n.id;
  save();
  if (R.view === 'notes') { renderNav(); renderView(); } else nav('notes');
  setTimeout(() => {
    const t = document.getElementById('note-title');
    if (t) { t.focus(); t.select(); }
  }, 50);
  toast('新笔记已创建', 'success');
}

async function noteDelete() {
  noteSettle();
  const n = noteById(R.noteSel);
  if (!n) return;
  const ok = await confirmDlg('删除笔记', '「' + noteTitle(n) + '」将被删除，可在提示中撤销。', '确认删除');
  if (!ok) return;
  if (!S.notes.includes(n)) return;
  R.noteSel = null;
  dropUndoable(S.notes, n, '笔记已删除', () => { renderNav(); if (R.view === 'notes') renderView(); }, () => { R.noteSel = n.id; });
}

// A search keystroke repaints the list and the time chips' counts only: the
// editor, its caret and the category chips stay as drawn.
function noteSearch(el) {
  R.noteQ = el.value;
  R.noteLimit = NOTE_PAGE;
  const f = noteFilter();
  const items = document.getElementById('note-items');
  if (!items) return;
  items.innerHTML = noteListHtml(f.shown);
  for (const chip of document.querySelectorAll('#note-side .fx-time .fx-chip')) {
    const n = chip.querySelector('small');
    if (n) n.textContent = String(f.counts[chip.dataset.t] || 0);
  }
}

feature({
  key: 'notes',
  view: notesView,
  after: () => noteWarm(),
  leave: () => noteSettle(),
  settle: () => noteSettle(),
  reset: () => {
    clearTimeout(R.noteSaveTimer);
    R.noteSaveTimer = null;
    R.noteSel = null;
    R.noteQ = '';
    R.noteCat = 'all';
    R.noteTime = 'all';
    R.noteLimit = NOTE_PAGE;
  },
  badge: () => S.notes.length,
  stat: () => S.notes.length + ' 篇',
  actions: {
    'note-new': () => newNote(),
    'note-sel': (el) => {
      if (el.dataset.id === String(R.noteSel)) return;
      noteSettle();
      const n = noteById(el.dataset.id);
      if (!n) return;
      R.noteSel = n.id;
      // Only the editor and the highlight change: the list stays as drawn.
      const ed = document.getElementById('note-ed');
      if (!ed) { renderView(); return; }
      ed.outerHTML = noteEditorHtml(n);
      for (const item of document.querySelectorAll('#note-items .nt-item.on')) item.classList.remove('on');
      el.classList.add('on');
    },
    'note-cat-f': (el) => { R.noteCat = el.dataset.c || 'all'; R.noteLimit = NOTE_PAGE; renderView(); },
    'note-time-f': (el) => { R.noteTime = el.dataset.t || 'all'; R.noteLimit = NOTE_PAGE; renderView(); },
    'note-more': () => { R.noteLimit += NOTE_PAGE * 5; const items = document.getElementById('note-items'); if (items) items.innerHTML = noteListHtml(); },
    'note-mode': (el) => {
      noteSettle();
      R.noteMode = ['edit', 'split', 'view'].includes(el.dataset.m) ? el.dataset.m : 'split';
      renderView();
    },
    'note-pin': () => {
      noteSettle();
      const n = noteById(R.noteSel);
      if (!n) return;
      n.pinned = !n.pinned;
      save();
      renderView();
      toast(n.pinned ? '已置顶' : '已取消置顶', 'info');
    },
    'note-del': () => noteDelete(),
  },
  change: {
    'note-cat': (el) => {
      noteSettle();
      const n = noteById(R.noteSel);
      if (!n) return;
      n.cat = el.value;
      n.updatedAt = Date.now();
      save();
      renderView();
    },
  },
  input: {
    'note-q': (el) => noteSearch(el),
    'note-title': () => noteTyped(),
    'note-body': () => noteTyped(),
  },
  palette: [
    { rank: 120, rows: () => [{ group: '操作', icon: 'note', title: '新建笔记', sub: '', run: () => newNote() }] },
    { rank: 1100, rows: function* () {
      for (const n of S.notes) yield { group: '笔记', icon: 'note', title: noteTitle(n), sub: n.cat, run: () => { noteSettle(); R.noteSel = n.id; nav('notes'); } };
    } },
  ],
});

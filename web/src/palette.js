// The command palette (Ctrl K); its items also feed the quick bar's launcher.

import { R, S } from './state.js';
import { ic } from './markup.js';
import { ACT, FEATURE_LIST, INPUT, viewHook } from './registry.js';
import { VIEWS } from './views.js';
import { clearKept, exportKept, keptKeys } from './store.js';
import { nav } from './shell.js';
import { openSpaceModal, spaceCreateModal, switchSpace } from './workspaces.js';
import { exportData, exportSpace } from './transfer.js';
import { pyKeys, pyMarked, pyMatch, pyQuery } from './pinyin.js';
import { setMode } from './host.js';
import { html } from './lib/html.js';

// What the desktop host reports; the host bridge fills it in.
export const HOST = {
  ok: false, version: '', installed: false, exePath: '', installDir: '', dataDir: '', updateUrl: '',
  startupMode: 'ball', hotkey: true, hotkeyOK: false, hotkeyLabel: 'Alt+Space', tray: false,
  clickOut: true, allowClose: false,
};
// Runs an action by its data-act name when some feature handles it; absent ones are skipped.
export function runAct(name, data) {
  const fn = ACT[name];
  if (!fn) return;
  const el = document.createElement('button');
  for (const [k, v] of Object.entries(data || {})) el.dataset[k] = v;
  try { fn(el, null); } catch (err) { console.error(err); }
}

export const str = (v) => (v === null || v === undefined ? '' : String(v));

// The page's own rows; features add theirs through feature({ palette }).
const CORE_PALETTE = [
  { rank: 200, rows: () => [
    ['grid', '回到工作台', '', () => nav('home')],
    ['sun', '切换深浅主题', '', () => ACT.theme()],
    ['chevL', '收起 / 展开侧边菜单', 'Ctrl+B', () => ACT['side-mini']()],
    ['grid', '切换工作区', '多工作区 · 数据相互独立', () => openSpaceModal()],
    ['plus', '新建工作区', '', () => spaceCreateModal()],
    ['down', '导出数据备份 (JSON)', '', () => exportData()],
    ['down', '导出当前工作区', '', () => exportSpace()],
    ['up', '导入备份 / 工作区', '合并或覆盖', () => ACT.import()],
  ].map(([icon, title, sub, run]) => ({ group: '操作', icon, title, sub, run })) },
  { rank: 400, rows: () => keptKeys().flatMap((key) => [
    { group: '操作', icon: 'down', title: '导出保留的原始数据', sub: key, run: () => exportKept(key) },
    { group: '操作', icon: 'trash', title: '清除保留的原始数据', sub: key, run: () => clearKept(key) },
  ]) },
  { rank: 550, rows: () => {
    if (!HOST.ok) return [];
    const hk = HOST.hotkeyLabel || 'Alt+Space';
    // Hiding is offered under the same condition as its topbar button.
    return [
      ['search', '快捷输入框模式', hk, 'bar'],
      ['hex', '悬浮球模式', '拖动移动 · 右键菜单', 'ball'],
      ...(HOST.allowClose ? [['inbox', '隐藏到托盘', hk + ' 呼出', 'hidden']] : []),
    ].map(([icon, title, sub, form]) => ({ group: '操作', icon, title, sub, run: () => setMode(form), stay: true }));
  } },
  { rank: 700, rows: () => VIEWS.filter((v) => v.key !== 'home')
    .map((v) => ({ group: '应用', icon: v.icon, title: v.name, sub: v.desc, run: () => nav(v.key) })) },
  { rank: 800, rows: () => S.spaces.map((sp) => ({
    group: '工作区', icon: 'hex', title: sp.name, sub: sp.id === S.activeSpace ? '当前工作区' : '切换到此工作区',
    run: () => switchSpace(sp.id),
  })) },
];

// A creation row leads into its feature's view: until that view is there, the
// row is left out rather than opening a placeholder without a word.
const isCreation = (src) => src.rank >= 100 && src.rank < 200;

function paletteSources() {
  const all = CORE_PALETTE.slice();
  for (const f of FEATURE_LIST) all.push(...f.palette.filter((src) => !isCreation(src) || viewHook(f.key, 'view')));
  return all.sort((a, b) => a.rank - b.rank);
}

// The best match of a query in a row: by its title, else its sub line (never
// ranked as the row's start), else across both as the one text they were
// before; offsets count in title + ' ' + sub.
function paletteMatch(q, title, sub) {
  let best = pyMatch(q, title);
  if (best && best.tier <= 2) return best;
  // Half a tier below the same match in a title.
  const m = pyMatch(q, sub);
  const tier = m ? Math.max(2, m.tier) + 0.5 : Infinity;
  if (m && (!best || tier < best.tier)) best = { tier, at: title.length + 1 + m.at, end: title.length + 1 + m.end };
  if (best) return best;
  const at = (title + ' ' + sub).toLowerCase().indexOf(q.lit);
  return at < 0 ? null : { tier: 2.5, at, end: at + q.lit.length };
}

// Sources run in rank order. Without a query the walk stops at the limit, so a
// large document costs only what is shown when its rows come from a generator;
// with one, every row is matched (on kept keys) and the best come first: by
// tier, then in source order. The walk still stops once the limit is filled
// with rows nothing can beat.
export function paletteItems(query) {
  const q = pyQuery(query);
  const limit = q.lit ? 40 : 18;
  const out = [];
  let top = 0;
  walk: for (const src of paletteSources()) {
    let rows;
    try { rows = src.rows(q.lit); } catch (err) { console.error(err); continue; }
    for (const r of rows || []) {
      if (!r) continue;
      const title = str(r.title);
      const sub = str(r.sub);
      const m = q.lit ? paletteMatch(q, title, sub) : null;
      if (q.lit && !m) continue;
      out.push({ group: str(r.group), icon: str(r.icon), title, sub, run: r.run, stay: !!r.stay, hit: m });
      if (!q.lit && out.length >= limit) return out;
      if (m && m.tier === 0 && ++top >= limit) break walk;
    }
  }
  if (!q.lit) return out;
  const order = new Map(out.map((it, i) => [it, i]));
  const chosen = out.slice().sort((a, b) => a.hit.tier - b.hit.tier || order.get(a) - order.get(b)).slice(0, limit);
  // Each group shown once, in the order of its best row, so the first row is
  // the best match (Enter runs it); inside a group, best first.
  const groupAt = new Map();
  chosen.forEach((it, i) => { if (!groupAt.has(it.group)) groupAt.set(it.group, i); });
  const rank = new Map(chosen.map((it, i) => [it, i]));
  return chosen.sort((a, b) => groupAt.get(a.group) - groupAt.get(b.group) || rank.get(a) - rank.get(b));
}

// Works out the pinyin keys of every row while the page is idle after load,
// so the first keystroke in the palette or the quick bar finds them kept.
export let paletteWarmed = false;
export function paletteWarm() {
  if (typeof requestIdleCallback !== 'function') { paletteWarmed = true; return; }
  const rows = (function* () {
    for (const src of paletteSources()) {
      try { yield* src.rows('') || []; } catch (err) { console.error(err); }
    }
  }());
  const step = (deadline) => {
    // The ball has no list to search: its gestures get the page to themselves.
    if (document.documentElement.dataset.mode === 'ball') { setTimeout(() => requestIdleCallback(step, { timeout: 2000 }), 1000); return; }
    // A bounded slice even where the idle time reported is not to be trusted.
    let budget = 200;
    while (budget-- > 0 && (deadline.didTimeout || deadline.timeRemaining() > 1)) {
      const next = rows.next();
      if (next.done) { paletteWarmed = true; return; }
      const r = next.value;
      if (r) { pyKeys(str(r.title)); pyKeys(str(r.sub)); }
    }
    requestIdleCallback(step, { timeout: 2000 });
  };
  requestIdleCallback(step, { timeout: 2000 });
}

export function paletteOpen() { return document.getElementById('palette-wrap').classList.contains('show'); }

// The matched stretch of a row as it falls in its sub line.
function paletteSubHit(it) {
  const m = it.hit;
  const from = it.title.length + 1;
  if (!m || m.end <= from) return null;
  return { at: Math.max(0, m.at - from), end: m.end - from };
}

// Grouped result rows, shared by the palette and the quick bar's launcher.
export function itemRowsHTML(items, sel, rowClass, act, attrs) {
  let h = '';
  let group = '';
  items.forEach((it, i) => {
    if (it.group !== group) { group = it.group; h = html`${h}<div class="pl-g">${group}</div>`; }
    h = html`${h}${html`<button class="${rowClass}${i === sel ? ' on' : ''}" data-act="${act}" data-i="${i}"${attrs}><span class="pl-ic">${ic(it.icon)}</span><b title="${it.title}">${pyMarked(it.title, it.hit)}</b><span class="pl-sub" title="${it.sub}">${pyMarked(it.sub, paletteSubHit(it))}</span></button>`}`;
  });
  return h;
}

function renderPalette() {
  const items = R.plItems;
  if (R.plSel >= items.length) R.plSel = 0;
  const list = document.getElementById('pl-list');
  if (!items.length) {
    list.innerHTML = html`<div class="pl-empty">${ic('search')}没有匹配结果</div>`;
    return;
  }
  list.innerHTML = itemRowsHTML(items, R.plSel, 'pl-row', 'pl-run', '');
  const on = list.querySelector('.pl-row.on');
  if (on) on.scrollIntoView({ block: 'nearest' });
}

function paletteFilter() {
  R.plItems = paletteItems(document.getElementById('pl-input').value);
  R.plSel = 0;
  renderPalette();
}

function openPalette() {
  const input = document.getElementById('pl-input');
  input.value = '';
  R.plSel = 0;
  R.plItems = paletteItems('');
  renderPalette();
  document.getElementById('palette-wrap').classList.add('show');
  // In the same task: a key typed right after Ctrl K must land in the field.
  input.focus();
}
export function closePalette() { document.getElementById('palette-wrap').classList.remove('show'); }

export function plRun(i) {
  const it = R.plItems[i];
  closePalette();
  if (it) it.run();
}

export function plMove(d) {
  const n = Math.max(1, R.plItems.length);
  R.plSel = (R.plSel + d + n) % n;
  renderPalette();
}

ACT.palette = () => (paletteOpen() ? closePalette() : openPalette());
ACT['palette-close'] = () => closePalette();
ACT['pl-run'] = (el) => plRun(Number(el.dataset.i));
INPUT['pl-input'] = () => paletteFilter();

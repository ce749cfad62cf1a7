// The command palette (Ctrl K); its items also feed the quick bar's launcher.

import { R, S } from './state.js';
import { ic } from './markup.js';
import { ACT, FEATURE_LIST, INPUT, viewHook } from './registry.js';
import { VIEWS } from './views.js';
import { nav } from './shell.js';
import { openSpaceModal, spaceCreateModal, switchSpace } from './workspaces.js';
import { exportData, exportSpace } from './transfer.js';
import { pyMarked } from './pinyin.js';
import { PY_DICT } from './pinyin-dict.js';
import { hostFetch, hostJSON, openExternal, setMode } from './host.js';
import { copyText, toast } from './overlays.js';
import { clearKept, errText, exportKept, keptKeys, save, store } from './store.js';
import { html } from './lib/html.js';
import { str } from './lib/format.js';
import { createRanker, prepareQuery, readingsFromDict } from './lib/rank.js';
import { launcherRows, normalizeLaunchState, noteUse, programRows, togglePin } from './lib/launcher.js';

// What the desktop host reports; the host bridge fills it in.
export const HOST = {
  ok: false, version: '', installed: false, exePath: '', installDir: '', dataDir: '', updateUrl: '',
  startupMode: 'ball', hotkey: true, hotkeyOK: false, hotkeyLabel: 'Alt+Space', tray: false,
  clickOut: true, allowClose: false, clipHistory: false, clipOK: false, clipMax: 500,
};
// Runs an action by its data-act name when some feature handles it; absent ones are skipped.
export function runAct(name, data) {
  const fn = ACT[name];
  if (!fn) return;
  const el = document.createElement('button');
  for (const [k, v] of Object.entries(data || {})) el.dataset[k] = v;
  try { fn(el, null); } catch (err) { console.error(err); }
}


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
  ].map(([icon, title, sub, run]) => ({ id: 'op:' + title, group: '操作', icon, title, sub, run })) },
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
    .map((v) => ({ id: 'view:' + v.key, group: '应用', icon: v.icon, title: v.name, sub: v.desc, run: () => nav(v.key) })) },
  { rank: 750, rows: () => APPS.rows },
  { rank: 800, rows: () => S.spaces.map((sp) => ({
    id: 'space:' + sp.id, group: '工作区', icon: 'hex', title: sp.name, sub: sp.id === S.activeSpace ? '当前工作区' : '切换到此工作区',
    run: () => switchSpace(sp.id),
  })) },
];

// A creation row leads into its feature's view: until that view is there, the
// row is left out rather than opening a placeholder without a word.
const isCreation = (src) => src.rank >= 100 && src.rank < 200;

export function paletteSources() {
  const all = CORE_PALETTE.slice();
  for (const f of FEATURE_LIST) all.push(...f.palette.filter((src) => !isCreation(src) || viewHook(f.key, 'view')));
  return all.sort((a, b) => a.rank - b.rank);
}

// The programs of the host's index, asked for when the bar or the palette
// opens; the host rebuilds its index when that is older than a minute.
export const APPS = { rows: [], rev: 0, sig: '', asking: false, tries: 0 };
const appsWatchers = [];
export const onAppsChanged = (fn) => appsWatchers.push(fn);
export async function refreshApps() {
  if (!HOST.ok || APPS.asking) return;
  APPS.asking = true;
  let again = false;
  try {
    const j = await hostJSON('/api/apps', { timeout: 4000 });
    // Not built yet: ask again shortly, a few times.
    again = !j.ready && ++APPS.tries < 20;
    if (j.ready) APPS.tries = 0;
    const rows = programRows(j.apps);
    const sig = JSON.stringify(j.apps ?? null);
    if ((rows.length || j.ready) && sig !== APPS.sig) {
      APPS.sig = sig;
      APPS.rows = rows;
      // Keyed now, so typing finds them ready (a few ms for two thousand).
      warmRows(rows);
      APPS.rev++;
      rowsKept = null;
      for (const fn of appsWatchers) { try { fn(); } catch (err) { console.error(err); } }
    }
  } catch { /* no programs this time */ }
  APPS.asking = false;
  if (again) setTimeout(refreshApps, 500);
}

let ranker = null;
const theRanker = () => ranker || (ranker = createRanker(readingsFromDict(PY_DICT)));
// Matches nothing: each row's keys are made and kept on the way.
const NO_QUERY = prepareQuery('\u0001');
function warmRows(rows) {
  for (const r of rows) theRanker().matchRow(NO_QUERY, r.title, r.sub, r.keywords, r);
}
// The rows of every source in their fixed order, kept as one array while the
// document and the programs stay the same: the ranking narrows the next
// keystroke's search to the rows the last one matched, and keeps each row's
// keys on it, only over the same array.
let rowsKept = null;
function allRows() {
  if (rowsKept && rowsKept.doc === S && rowsKept.edits === store.edits && rowsKept.apps === APPS.rev) return rowsKept.rows;
  const rows = [];
  for (const src of paletteSources()) {
    let got;
    try { got = src.rows(''); } catch (err) { console.error(err); continue; }
    for (const r of got || []) {
      if (!r) continue;
      const title = str(r.title);
      rows.push({ ...r, id: str(r.id) || str(r.group) + ':' + title, group: str(r.group), icon: str(r.icon), title, sub: str(r.sub) });
    }
  }
  rowsKept = { doc: S, edits: store.edits, apps: APPS.rev, rows };
  return rows;
}

// Rows that follow the host's state rather than the document (backups, window
// forms, kept raw data) are read again at each opening.
export function paletteRowsStale() { rowsKept = null; }

// Use counts and pins live in the document, so they travel with it.
const launchDocs = new WeakSet();
export function launchState() {
  if (!launchDocs.has(S)) { S.launch = normalizeLaunchState(S.launch); launchDocs.add(S); }
  return S.launch;
}

async function hostAction(path, body, what) {
  try {
    const r = await hostFetch(path, { method: 'POST', body, timeout: 6000 });
    if (r.ok) return;
    let msg = '';
    try { msg = (await r.json()).error || ''; } catch { /* no body */ }
    toast(msg || what + '失败', 'danger');
  } catch (err) {
    toast(what + '失败：' + errText(err), 'danger');
  }
}

const ICON_OF = { calc: 'hash', search: 'search', address: 'link', path: 'box', program: 'term' };
// What running a row does, by its kind; the page's own rows bring their run.
function runOf(r) {
  switch (r.kind) {
    case 'program': return () => hostAction('/api/apps/launch', { id: r.appId }, '启动 ' + r.title + ' ');
    case 'calc': return () => copyText(r.copy, '已复制 ' + r.copy);
    case 'search': case 'address': return () => openExternal(r.url);
    case 'path': return () => hostAction('/api/apps/open', { path: r.path }, '打开');
    default: return r.run;
  }
}

// One ranking for the palette and the quick bar: the page's rows and the
// programs by match, use and pin; the quick bar adds the calculator, a typed
// path or address and the web searches. Each group shows once; the first row
// is the best.
export function paletteItems(query, { launcher = false } = {}) {
  const ranker = theRanker();
  const st = launchState();
  const opts = { uses: st.uses, pins: st.pins };
  const rows = launcher ? launcherRows(ranker, query, allRows(), { ...opts, engines: S.settings.searchEngines })
    : ranker.rank(query, allRows(), opts);
  return rows.map((r) => {
    const h = r.hit;
    const run = runOf(r);
    return {
      id: r.id, group: r.group, icon: r.icon || ICON_OF[r.kind] || 'arrowR', iconUrl: r.iconUrl || '', title: r.title, sub: str(r.sub),
      // External rows leave the page: the bar steps aside for what was started.
      stay: !!r.stay, away: ['program', 'search', 'address', 'path'].includes(r.kind),
      mark: h && !h.inSub && !h.inWord ? h : null, subMark: h && h.inSub ? h : null,
      run: () => { noteUse(launchState(), r.id); save(); if (run) return run(); },
    };
  });
}

// Pins the row to what was typed (or lifts that pin); said in a toast.
export function pinRow(query, it) {
  if (!it || !String(query ?? '').trim()) return;
  const st = togglePin(launchState(), query, it.id);
  save();
  toast(st.pins[String(query).trim().toLowerCase()] === it.id ? '已固定到「' + query.trim() + '」' : '已取消固定', 'success');
}

// Works out the pinyin keys of every row while the page is idle after load,
// so the first keystroke in the palette or the quick bar finds them kept.
export let paletteWarmed = false;
export function paletteWarm() {
  if (typeof requestIdleCallback !== 'function') { paletteWarmed = true; return; }
  const rows = allRows()[Symbol.iterator]();
  const step = (deadline) => {
    // The ball has no list to search: its gestures get the page to themselves.
    if (document.documentElement.dataset.mode === 'ball') { setTimeout(() => requestIdleCallback(step, { timeout: 2000 }), 1000); return; }
    // A bounded slice even where the idle time reported is not to be trusted.
    let budget = 200;
    while (budget-- > 0 && (deadline.didTimeout || deadline.timeRemaining() > 1)) {
      const next = rows.next();
      if (next.done) { paletteWarmed = true; return; }
      warmRows([next.value]);
    }
    requestIdleCallback(step, { timeout: 2000 });
  };
  requestIdleCallback(step, { timeout: 2000 });
}

export const rankStats = () => ranker && ranker.stats;

export function paletteOpen() { return document.getElementById('palette-wrap').classList.contains('show'); }

const iconPx = () => Math.min(256, Math.max(16, Math.round(16 * (window.devicePixelRatio || 1))));

// Grouped result rows, shared by the palette and the quick bar's launcher.
export function itemRowsHTML(items, sel, rowClass, act, attrs) {
  let h = '';
  let group = '';
  items.forEach((it, i) => {
    if (it.group !== group) { group = it.group; h = html`${h}<div class="pl-g">${group}</div>`; }
    h = html`${h}${html`<button class="${rowClass}${i === sel ? ' on' : ''}" data-act="${act}" data-i="${i}"${attrs}><span class="pl-ic">${it.iconUrl ? html`<img src="${it.iconUrl}&size=${iconPx()}" alt="">` : ic(it.icon)}</span><b title="${it.title}">${pyMarked(it.title, it.mark)}</b><span class="pl-sub" title="${it.sub}">${pyMarked(it.sub, it.subMark)}</span></button>`}`;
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
  paletteRowsStale();
  R.plItems = paletteItems('');
  renderPalette();
  document.getElementById('palette-wrap').classList.add('show');
  refreshApps();
  // In the same task: a key typed right after Ctrl K must land in the field.
  input.focus();
}
export function closePalette() { document.getElementById('palette-wrap').classList.remove('show'); }

export function plRun(i) {
  const it = R.plItems[i];
  closePalette();
  if (!it) return;
  try { it.run(); } catch (err) { toast('操作失败：' + errText(err), 'danger'); }
}

export function plPin() {
  pinRow(document.getElementById('pl-input').value, R.plItems[R.plSel]);
}

onAppsChanged(() => {
  if (!paletteOpen()) return;
  R.plItems = paletteItems(document.getElementById('pl-input').value);
  renderPalette();
});

export function plMove(d) {
  const n = Math.max(1, R.plItems.length);
  R.plSel = (R.plSel + d + n) % n;
  renderPalette();
}

ACT.palette = () => (paletteOpen() ? closePalette() : openPalette());
ACT['palette-close'] = () => closePalette();
ACT['pl-run'] = (el) => plRun(Number(el.dataset.i));
INPUT['pl-input'] = () => paletteFilter();

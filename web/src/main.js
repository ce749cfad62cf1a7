// Event wiring, keyboard shortcuts and start-up.

import { R } from './state.js';
import { ACT, CHANGE, ENTER, FEATURE_LIST, INPUT, eachFeature, guardedTick, viewHook } from './registry.js';
import { closeDrawer, closeModal, drawerOpen, modalHead, modalOpen, openModal, toast } from './overlays.js';
import { errText, flush, flushOnUnload, load, mark, onStorageEvent, renewPomo, watchHost } from './store.js';
import { VIEW_STORE_KEY, applySide, applyTheme, closeMenu, fitTopbar, hideSideTip, menuOpen, nav, watchTopbar } from './shell.js';
import { HOST, closePalette, paletteOpen, paletteWarm, plMove, plPin, plRun } from './palette.js';
import { heartbeat, hostInit, launcherKey } from './host.js';
import { testHook } from './testhook.js';
import { html } from './lib/html.js';
// The features: each registers itself with feature() as it loads.
import './features/commands.js';
import './features/focus.js';
import './features/gantt.js';
import './features/habit.js';
import './features/home.js';
import './features/links.js';
import './features/notes.js';
import './features/okr.js';
import './features/pomodoro.js';
import './features/projects.js';
import './features/prompts.js';
import './features/settings-backup.js';
import './features/settings.js';
import './features/snippets.js';
import './features/tasks.js';
import './features/tools.js';
import './features/weekly.js';

function guarded(fn, el, e) {
  try {
    const r = fn(el, e);
    if (r && typeof r.then === 'function') r.catch((err) => toast('操作失败：' + errText(err), 'danger'));
  } catch (err) {
    toast('操作失败：' + errText(err), 'danger');
  }
}

function onClick(e) {
  const el = e.target.closest && e.target.closest('[data-act]');
  if (!el || el.disabled) return;
  const fn = ACT[el.dataset.act];
  if (fn) guarded(fn, el, e);
}

function dispatchBy(table, el, e, useMem) {
  if (useMem && el.dataset && el.dataset.mem !== undefined && table['data-mem']) return guarded(table['data-mem'], el, e);
  const name = (el.dataset && el.dataset.change) || '';
  if (name && table === CHANGE && table[name]) return guarded(table[name], el, e);
  if (el.id && table[el.id]) return guarded(table[el.id], el, e);
  for (const c of el.classList || []) if (table[c]) return guarded(table[c], el, e);
}
const onChange = (e) => dispatchBy(CHANGE, e.target, e, false);
const onInput = (e) => dispatchBy(INPUT, e.target, e, true);

function isTyping(el) {
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

function onEscape() {
  if (paletteOpen()) return closePalette();
  if (modalOpen()) return closeModal();
  if (drawerOpen()) return closeDrawer();
  if (menuOpen()) return closeMenu();
  const inView = viewHook(R.view, 'escape');
  if (inView && inView()) return;
  if (R.view !== 'home') nav('home');
}

function onKey(e) {
  if (document.documentElement.dataset.mode === 'bar') return launcherKey(e);
  const k = e.key;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && !e.altKey && (k === 'k' || k === 'K')) { e.preventDefault(); ACT.palette(); return; }
  if (mod && !e.altKey && (k === 'b' || k === 'B')) { e.preventDefault(); ACT['side-mini'](); return; }
  // Enter also confirms a Chinese input method's candidate; that is not ours.
  if (e.isComposing || e.keyCode === 229) return;
  if (k === 'Escape') { onEscape(); return; }
  if (paletteOpen()) {
    if (k === 'ArrowDown' || k === 'ArrowUp') { e.preventDefault(); plMove(k === 'ArrowDown' ? 1 : -1); }
    else if (k === 'Enter') { e.preventDefault(); plRun(R.plSel); }
    else if ((e.ctrlKey || e.metaKey) && !e.altKey && (k === 'p' || k === 'P')) { e.preventDefault(); plPin(); }
    else if (e.target.id !== 'pl-input') document.getElementById('pl-input').focus();
    return;
  }
  if (k === 'Enter' && e.target && e.target.id && ENTER[e.target.id]) {
    e.preventDefault();
    guarded(ENTER[e.target.id], e.target, e);
    return;
  }
  if (k === '?' && !isTyping(e.target)) { e.preventDefault(); shortcutsModal(); }
}

function shortcutsModal() {
  const hk = HOST.hotkeyLabel || 'Alt+Space';
  const rows = [['Ctrl + K', '打开全局命令面板'], ['Ctrl + B', '收起 / 展开侧边菜单'], [hk, '呼出 / 隐藏快捷输入框（桌面版）'],
    ['Esc', '关闭浮层 / 返回应用首页；输入框内为回到悬浮球'], ['?', '打开本帮助'], ['Enter', '输入框内快速确认']];
  openModal(html`${modalHead('help', '快捷键')}<div class="md-b"><div class="keys">${rows.map(([key, t]) => html`<div class="key-row"><kbd>${key}</kbd><span>${t}</span></div>`)}</div></div><div class="md-f"><span class="sp"></span><button class="btn primary" data-act="modal-close">知道了</button></div>`);
}
ACT.keys = () => shortcutsModal();

function storedView() {
  try { return sessionStorage.getItem(VIEW_STORE_KEY) || 'home'; } catch { return 'home'; }
}

async function init() {
  await load();
  renewPomo();
  applyTheme();
  applySide();
  document.documentElement.dataset.mode = 'full';
  document.getElementById('side').addEventListener('scroll', hideSideTip, true);
  eachFeature('start');
  // A control leading to a view that has not landed yet is left out.
  for (const el of document.querySelectorAll('[data-needs-view]')) el.hidden = !viewHook(el.dataset.view, 'view');
  nav(storedView());
  watchTopbar();
  fitTopbar();
  mark('deskloom:shell');
  setInterval(heartbeat, 1000);
  for (const f of FEATURE_LIST) for (const [ms, fn] of f.timers) setInterval(() => guardedTick(fn), ms);
  document.addEventListener('click', onClick);
  document.addEventListener('input', onInput);
  document.addEventListener('change', onChange);
  document.addEventListener('keydown', onKey);
  // Closing, reloading or hiding the page (Alt+F4, an upgrade reload, a
  // respawn) writes what is still held back: a pending edit, then the document.
  const flushAll = () => { eachFeature('settle'); flush(); };
  const flushLast = () => { eachFeature('settle'); flushOnUnload(); };
  window.addEventListener('beforeunload', flushLast);
  window.addEventListener('pagehide', flushLast);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') flushAll(); });
  setInterval(watchHost, 2000);
  window.addEventListener('storage', onStorageEvent);
  // The palette's keys are made once the host has answered, not in its way.
  hostInit().finally(paletteWarm);
}

if (window.cvTest === true || window.cvTest === 'watch') window.cvTest = testHook(window.cvTest === 'watch');
init();

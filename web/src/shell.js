// The frame: sidebar, topbar, routing, theme. It names no feature: views come
// from VIEWS (views.js) and their bodies, badges and hooks from feature().

import { R, S } from './state.js';
import { emptyState, ic } from './markup.js';
import { ACT, FEATURES, appBadge, viewHook } from './registry.js';
import { CATS, VIEWS, VIEW_BY, pendingView } from './views.js';
import { chime, toast } from './overlays.js';
import { errText, renewPomo, save } from './store.js';
import { renderSpaceChip, resetSpaceRuntime } from './workspaces.js';
import { sendMetrics } from './host.js';
import { html } from './lib/html.js';

export const VIEW_STORE_KEY = 'deskloom.view';

function navItem(v, badge) {
  const on = R.view === v.key ? ' on' : '';
  return html`<button class="nv${on}" data-act="nav" data-view="${v.key}" data-app="${v.key}" data-tip="${v.name}" data-kicker="${v.kicker}"${S.settings.sideMini ? '' : html` title="${v.desc}"`}><span class="nv-ic">${ic(v.icon)}</span><span class="nv-t">${v.name}</span>${badge ? html`<span class="nv-b">${badge > 999 ? '999+' : badge}</span>` : ''}</button>`;
}

export function renderNav() {
  const side = document.getElementById('side-nav');
  let h = html`<button class="nv nv-home${R.view === 'home' ? ' on' : ''}" data-act="nav" data-view="home" data-tip="工作台" data-kicker="WORKBENCH"><span class="nv-ic">${ic('grid')}</span><span class="nv-t">工作台</span><small>GROVE</small></button>`;
  CATS.forEach((c, i) => {
    h = html`${h}<div class="nv-sec" data-cat="${i}"><i></i><span>// ${c.kicker}</span></div>`;
    for (const v of VIEWS) if (v.cat === c.name) h = html`${h}${navItem(v, appBadge(v.key))}`;
  });
  side.innerHTML = h;
  const mini = S.settings.sideMini;
  document.getElementById('side-foot').innerHTML =
    html`<button class="nv nv-foot" data-act="side-mini" title="收起 / 展开菜单 (Ctrl+B)" data-tip="${mini ? '展开菜单' : '收起菜单'}" data-kicker="Ctrl B"><span class="nv-ic">${ic(mini ? 'chevR' : 'chevL')}</span><span class="nv-t">${mini ? '展开菜单' : '收起菜单'}</span><kbd>Ctrl B</kbd></button>`;
  renderSpaceChip();
  renderCrumb();
}

function renderCrumb() {
  const el = document.getElementById('tb-crumb');
  const v = VIEW_BY[R.view];
  if (!v || v.key === 'home') { el.innerHTML = ''; return; }
  el.innerHTML = html`<button class="crumb-back" data-act="nav-home" title="返回工作台 (Esc)">${ic('chevL')}工作台</button><span class="crumb-sep">/</span><span class="crumb-cur" data-app="${v.key}">${ic(v.icon)}<span class="crumb-t">${v.name}</span></span>`;
}

// What a narrow topbar gives up, in order, until every control fits (shell.css).
const TOPBAR_FIT = ['fit-keys', 'fit-labels', 'fit-back', 'fit-crumb', 'fit-tight'];
export function fitTopbar() {
  const tb = document.getElementById('topbar');
  if (!tb || !tb.clientWidth) return;
  tb.classList.remove(...TOPBAR_FIT);
  for (const step of TOPBAR_FIT) {
    if (tb.scrollWidth <= tb.clientWidth) return;
    tb.classList.add(step);
  }
}

// Any control changing size (a label, the workspace name, the host's form
// buttons appearing) fits the topbar again; the result is the same every time,
// so the observer settles.
export function watchTopbar() {
  const tb = document.getElementById('topbar');
  if (typeof ResizeObserver !== 'function') { window.addEventListener('resize', fitTopbar); return; }
  const ro = new ResizeObserver(() => fitTopbar());
  ro.observe(tb);
  for (const el of tb.children) ro.observe(el);
}

function appHeader(v) {
  return html`<header class="app-h"><div class="app-ic">${ic(v.icon)}</div><div class="app-tx"><div class="kicker">// ${v.kicker}</div><h1>${v.name}</h1><p>${v.desc}</p></div></header>`;
}

export function renderView() {
  const key = VIEW_BY[R.view] ? R.view : 'home';
  const v = VIEW_BY[key];
  const pair = key + '|' + (R.tool || '');
  const enter = pair !== R.lastDrawn;
  R.lastDrawn = pair;
  const draw = viewHook(key, 'view');
  let body;
  try {
    body = draw ? draw() : pendingView(key);
  } catch (err) {
    console.error(err);
    body = emptyState('alert', '这个视图暂时无法显示', '数据中可能有无法识别的内容：' + errText(err));
  }
  const view = document.getElementById('view');
  view.dataset.app = key;
  document.getElementById('app').dataset.app = key;
  view.innerHTML = html`<div class="vw${enter ? ' enter' : ''}">${key === 'home' ? '' : appHeader(v)}${body}</div>`;
  const after = draw && viewHook(key, 'after');
  if (after) after();
}

export function rerenderKeepFocus(id) {
  const el = document.getElementById(id);
  const start = el && el.selectionStart;
  const end = el && el.selectionEnd;
  renderView();
  const again = document.getElementById(id);
  if (!again) return;
  again.focus();
  try { if (start !== null && start !== undefined) again.setSelectionRange(start, end); } catch { /* not a text field */ }
}

export function nav(view, opts) {
  let key = view === 'dash' ? 'home' : view;
  if (!VIEW_BY[key]) key = 'home';
  const leave = viewHook(R.view, 'leave');
  if (leave) { try { leave(); } catch (err) { console.error(err); } }
  R.view = key;
  try { sessionStorage.setItem(VIEW_STORE_KEY, key); } catch { /* per-tab storage is optional */ }
  R.tool = (opts && opts.tool) || null;
  closeMenu();
  hideSideTip();
  renderNav();
  renderView();
  document.getElementById('view').scrollTop = 0;
}

function openMenu() {
  document.getElementById('app').classList.add('menu-open');
  document.getElementById('menu-scrim').classList.add('show');
}
export function closeMenu() {
  document.getElementById('app').classList.remove('menu-open');
  document.getElementById('menu-scrim').classList.remove('show');
}
export function menuOpen() { return document.getElementById('app').classList.contains('menu-open'); }

export function applySide() {
  document.documentElement.dataset.side = S.settings.sideMini ? 'mini' : 'full';
}

export function applyTheme() {
  const st = S.settings;
  const root = document.documentElement;
  root.dataset.theme = st.theme === 'light' ? 'light' : 'dark';
  root.dataset.accent = ['cyan', 'amber', 'violet', 'green'].includes(st.accent) ? st.accent : 'cyan';
  setTimeout(sendMetrics, 80);
  document.getElementById('tb-theme').innerHTML = ic(st.theme === 'light' ? 'moon' : 'sun');
  document.getElementById('tb-theme').title = st.theme === 'light' ? '切换到深色主题' : '切换到浅色主题';
  const snd = document.getElementById('tb-sound');
  snd.innerHTML = ic(st.sound ? 'vol' : 'mute');
  snd.classList.toggle('on', !!st.sound);
  snd.title = st.sound ? '提示音：开（点击静音）' : '提示音：关（点击开启）';
}

// After the whole document was replaced (import, another window's write).
export function afterDocReplaced() {
  renewPomo();
  applyTheme();
  applySide();
  resetSpaceRuntime();
  renderNav();
  renderView();
}

// ---- sidebar tooltip (narrow sidebar on wide screens only)

export function rootZoom() {
  return parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
}

function showSideTip(btn) {
  if (!S.settings.sideMini || window.innerWidth <= 920) return;
  const tip = document.getElementById('side-tip');
  tip.innerHTML = html`<b>${btn.dataset.tip}</b><span>// ${btn.dataset.kicker}</span>`;
  tip.classList.add('show');
  const z = rootZoom();
  const r = btn.getBoundingClientRect();
  const vh = window.innerHeight / z;
  const th = tip.offsetHeight;
  let top = (r.top + r.height / 2) / z - th / 2;
  top = Math.max(8, Math.min(vh - th - 8, top));
  tip.style.left = (r.right / z + 12) + 'px';
  tip.style.top = top + 'px';
}
export function hideSideTip() { document.getElementById('side-tip').classList.remove('show'); }

// A tooltip that follows the pointer over the elements matching `sel`.
export function hoverTip(sel, show, hide) {
  document.addEventListener('mouseover', (e) => {
    const btn = e.target.closest && e.target.closest(sel);
    if (btn) show(btn);
  });
  document.addEventListener('mouseout', (e) => {
    const btn = e.target.closest && e.target.closest(sel);
    if (btn && !btn.contains(e.relatedTarget)) hide();
  });
}
hoverTip('#side .nv', showSideTip, hideSideTip);

// ---- global actions of the frame

ACT.nav = (el) => nav(el.dataset.view);
ACT['nav-home'] = () => nav('home');
ACT.theme = () => {
  S.settings.theme = S.settings.theme === 'light' ? 'dark' : 'light';
  applyTheme();
  save();
  redrawFor('theme');
};
ACT['side-mini'] = () => {
  S.settings.sideMini = !S.settings.sideMini;
  applySide();
  save();
  renderNav();
  hideSideTip();
};
ACT.sound = () => {
  S.settings.sound = !S.settings.sound;
  applyTheme();
  save();
  toast(S.settings.sound ? '提示音已开启' : '提示音已静音', 'info');
  if (S.settings.sound) chime('break');
};
ACT['menu-toggle'] = () => (menuOpen() ? closeMenu() : openMenu());
ACT['menu-close'] = () => closeMenu();

// Redraws the current view when its feature follows that event.
export function redrawFor(event) {
  const f = FEATURES[R.view];
  if (f && f.redrawOn.includes(event)) renderView();
}

// The page's side of the desktop host: recognition, window forms, metrics
// reports, the quick bar's launcher panel, the ball, and links opened outside.

import { isObj, str } from './lib/format.js';
import { R } from './state.js';
import { ic } from './markup.js';
import { ACT, INPUT, eachFeature } from './registry.js';
import { closeDrawer, closeModal, modalHead, openModal, toast } from './overlays.js';
import { errText } from './store.js';
import { closeMenu, hideSideTip, redrawFor } from './shell.js';
import { HOST, closePalette, itemRowsHTML, onAppsChanged, paletteItems, paletteRowsStale, pinRow, refreshApps } from './palette.js';
import { html } from './lib/html.js';
import { barHints, barItems } from './clipbar.js';

const FORMS = ['full', 'bar', 'ball', 'hidden'];
const NOT_HOSTED = '窗口模式仅在桌面应用内可用';
let paintSeq = 0;
let modePoll = null;
let pushUp = false;
// Form requests in flight, and a counter bumped when one starts or ends: a poll
// answer that left the host before the request finished describes the old form.
let modeAsks = 0;
let modeEpoch = 0;
let resizeTimer = null;
let ballClick = null;
let drag = null;

R.mode = 'full';
R.lcItems = [];
R.lcSel = 0;

const $id = (id) => document.getElementById(id);

// A request to the page's own origin. The abort timer is left running so that
// reading the body stays bounded too; aborting a finished request does nothing.
export async function hostFetch(path, opts) {
  const o = opts || {};
  const ctl = new AbortController();
  setTimeout(() => ctl.abort(), o.timeout || 5000);
  const init = { method: o.method || 'GET', signal: ctl.signal, cache: 'no-store' };
  if (o.body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(o.body);
  }
  return fetch(path, init);
}

// The answer's object when the status is a success, else null.
export async function hostJSON(path, opts) {
  const r = await hostFetch(path, opts);
  if (!r.ok) return null;
  const j = await r.json();
  return isObj(j) ? j : null;
}

// ---- recognition

export async function hostInit() {
  if (!/^https?:$/.test(location.protocol)) return;
  // A host that is busy (a first start, a loaded machine) answers late: ask
  // again with more patience before deciding that there is no host. Only
  // silence is asked again: any answer settles it.
  let info;
  for (const timeout of [1500, 3000, 6000]) {
    let r;
    try {
      r = await hostFetch('/api/host', { timeout });
    } catch { continue; }
    try {
      info = r.ok ? await r.json() : null;
    } catch { return; }
    break;
  }
  if (!isObj(info) || info.app !== 'deskloom') return;
  Object.assign(HOST, info);
  HOST.ok = true;
  document.documentElement.dataset.host = '1';
  updateHotkeyUI();
  startModePoll();
  followPush();
  try {
    const m = await hostJSON('/api/mode', { timeout: 1200 });
    if (m && FORMS.includes(m.mode)) applyModeUI(m.mode);
  } catch { /* the poll catches up */ }
  try {
    const bk = await hostJSON('/api/backup/state', { timeout: 1500 });
    if (bk) {
      R.bk = bk;
      R.bkLastPush = (isObj(bk.lastLocal) && Number(bk.lastLocal.ts)) || Date.now();
    }
  } catch { /* the backup centre asks again */ }
  redrawFor('host');
  eachFeature('host');
  if (HOST.updateUrl) hostCheck(true).catch(() => {});
}

// ---- forms

const CLOSE_PINNED = '悬浮球常驻：需开启允许关闭悬浮球';

export function setMode(form) {
  if (!HOST.ok) { toast(NOT_HOSTED, 'info'); return; }
  // The host would answer with the ball; say why instead of switching silently.
  if (form === 'hidden' && !HOST.allowClose) { toast('无法隐藏到托盘（' + CLOSE_PINNED + '）', 'warn'); return; }
  applyModeUI(form);
  modeAsks++;
  modeEpoch++;
  hostFetch('/api/mode', { method: 'POST', body: { mode: form }, timeout: 4000 })
    .catch(() => {})
    .finally(() => { modeAsks--; modeEpoch++; });
}

function afterFrames(fn) {
  requestAnimationFrame(() => requestAnimationFrame(fn));
}

let formDrawing = 0;
let formAt = 0;

export function applyModeUI(form) {
  paintSeq++;
  formAt = Date.now();
  // A report scheduled for one drawing must not go out once another has taken
  // over: it would describe a form that is no longer on screen.
  const drawing = ++formDrawing;
  const report = () => { if (drawing === formDrawing) sendMetrics(); };
  R.mode = form;
  document.documentElement.dataset.mode = form;
  if (form === 'bar') {
    closePalette();
    closeModal();
    closeDrawer();
    closeMenu();
    hideSideTip();
    const input = $id('lc-input');
    input.value = '';
    R.lcSel = 0;
    paletteRowsStale();
    lcFilter();
    refreshApps();
    setTimeout(() => { if (R.mode === 'bar') { input.focus(); input.select(); } }, 60);
    // The host shows its bar and frame when this report arrives; frames may not
    // be delivered while the window is off screen, hence the timer as well.
    afterFrames(report);
    setTimeout(report, 80);
  } else if (form === 'ball') {
    setTimeout(report, 120);
  } else if (form === 'full') {
    clockPaint();
    afterFrames(report);
    setTimeout(report, 120);
  }
}

ACT.mode = (el) => setMode(el.dataset.mode);

// ---- metrics

function hexRGB(s) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(String(s).trim());
  if (!m) return null;
  let h = m[1];
  if (h.length === 3) h = h.replace(/./g, '$&$&');
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
}

// A colour with its alpha: hex, rgb() or rgba().
function colorRGBA(s) {
  const t = String(s).trim();
  const hex = hexRGB(t);
  if (hex) return [...hex, 1];
  const m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+%?)\s*)?\)$/i.exec(t);
  if (!m) return null;
  let a = m[4] === undefined ? 1 : parseFloat(m[4]);
  if (m[4] && m[4].endsWith('%')) a /= 100;
  const v = [Number(m[1]), Number(m[2]), Number(m[3]), a];
  return v.every(Number.isFinite) ? v : null;
}

function hexOf(rgb) {
  return '#' + rgb.map((c) => Math.round(Math.min(255, Math.max(0, c))).toString(16).padStart(2, '0')).join('');
}

// The colours the host's native frame around the quick bar must match.
function barColors() {
  try {
    const cs = getComputedStyle(document.documentElement);
    const acc = hexRGB(cs.getPropertyValue('--acc'));
    const sur = hexRGB(cs.getPropertyValue('--surface'));
    const bg = hexRGB(cs.getPropertyValue('--bg2'));
    const line = colorRGBA(cs.getPropertyValue('--line2'));
    if (!acc || !sur || !bg || !line) return null;
    const a = Math.min(1, Math.max(0, line[3]));
    return {
      top: hexOf(acc.map((c, i) => 0.14 * c + 0.86 * sur[i])),
      edge: hexOf(bg.map((c, i) => a * line[i] + (1 - a) * c)),
      bg: hexOf(bg),
      sur: hexOf(sur),
    };
  } catch {
    return null;
  }
}

export function sendMetrics() {
  if (!HOST.ok || !['bar', 'ball', 'full'].includes(R.mode)) return;
  const body = Object.assign({ w: window.innerWidth, h: window.innerHeight, mode: R.mode, paint: paintSeq }, barColors() || {});
  hostFetch('/api/win/metrics', { method: 'POST', body, timeout: 1500 }).catch(() => {});
}

function clockPaint() {
  paintSeq++;
  eachFeature('paint');
}

// Every second. The watchdog takes a silent full form for a crashed page, so
// the report goes out even while the window is covered.
export function heartbeat() {
  if (R.mode !== 'full') return;
  if (document.visibilityState === 'visible') clockPaint();
  sendMetrics();
}

// ---- following the host's form

// What an answer of GET /api/mode says; `fresh`: it describes the form as it
// is now (not one from before a request of ours finished).
function takeMode(m, fresh) {
  if (typeof m.hotkeyLabel === 'string' && m.hotkeyLabel && m.hotkeyLabel !== HOST.hotkeyLabel) {
    HOST.hotkeyLabel = m.hotkeyLabel;
    updateHotkeyUI();
    redrawFor('host');
  }
  if (modeAsks || !fresh) return;
  if (FORMS.includes(m.mode) && m.mode !== R.mode) applyModeUI(m.mode);
}

async function modePollOnce() {
  if (!HOST.ok) return;
  const epoch = modeEpoch;
  let m;
  try {
    m = await hostJSON('/api/mode', { timeout: 1200 });
  } catch { return; }
  if (m) takeMode(m, epoch === modeEpoch);
}

// Constant rate whatever the visibility: without the push channel the change
// from ball to full is only discovered here. While the channel answers, the
// poll only keeps the rest of the host's state fresh.
function startModePoll() {
  if (modePoll) clearInterval(modePoll);
  modePoll = setInterval(modePollOnce, pushUp ? 2000 : 250);
}

function setPushUp(up) {
  if (up === pushUp) return;
  pushUp = up;
  startModePoll();
}

// The host's push channel: GET /api/mode?after=<change> is held until the
// host records another form, so the page hears of a hotkey or a click outside
// at once. A failed or cut hold gives the form back to the 250 ms poll and is
// tried again a second later. An answer that comes while none of our requests
// is out describes the form as it is then.
async function followPush() {
  let after = '';
  while (HOST.ok) {
    let m = null;
    try {
      m = await hostJSON('/api/mode?after=' + after, { timeout: 30000 });
    } catch { m = null; }
    if (!m || typeof m.change !== 'number') {
      setPushUp(false);
      after = '';
      await new Promise((r) => setTimeout(r, 1000));
      continue;
    }
    setPushUp(true);
    const moved = after !== '' && String(m.change) !== after;
    after = String(m.change);
    if (moved) takeMode(m, true);
  }
}

function refocusLauncher() {
  const input = $id('lc-input');
  if (R.mode === 'bar' && document.activeElement !== input) input.focus();
}

window.addEventListener('resize', () => {
  modePollOnce();
  clearTimeout(resizeTimer);
  // The host fitting the window to a form just taken waits for this report
  // (the full window's reveal): then it goes out with the next frame.
  if (Date.now() - formAt < 1000) afterFrames(sendMetrics);
  else resizeTimer = setTimeout(sendMetrics, 150);
});
window.addEventListener('focus', () => {
  refocusLauncher();
  modePollOnce();
});
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'visible') return;
  refocusLauncher();
  modePollOnce();
  clockPaint();
});

// ---- hotkey texts and the close gate

export function updateHotkeyUI() {
  const label = HOST.hotkeyLabel || 'Alt+Space';
  $id('lc-hk').textContent = label + ' 呼出';
  const bar = document.querySelector('.mode-sw [data-mode="bar"]');
  if (bar) bar.title = '快捷输入框 (' + label + ')';
  syncCloseGate();
}

export function syncCloseGate() {
  const btn = document.querySelector('.mode-sw [data-mode="hidden"]');
  if (!btn) return;
  btn.disabled = !HOST.allowClose;
  btn.title = HOST.allowClose ? '隐藏到托盘 (' + (HOST.hotkeyLabel || 'Alt+Space') + ' 呼出)' : CLOSE_PINNED;
}

// ---- launcher panel

function launcherShell() {
  return html`<div class="lc-top">${ic('mark')}<input id="lc-input" placeholder="搜索任务、笔记、片段、命令，或输入操作…" autocomplete="off" spellcheck="false"><button class="ib" data-act="mode" data-mode="ball" title="切换悬浮球">${ic('hex')}</button><button class="ib" data-act="mode" data-mode="full" title="回到完整工作台">${ic('cols')}</button><kbd class="lc-esc" data-act="mode" data-mode="ball" title="回到悬浮球 (Esc)">Esc</kbd></div><div id="lc-list" role="listbox"></div><div class="lc-foot"><span><kbd>↑↓</kbd> 选择</span><span><kbd>Enter</kbd> 执行</span><span><kbd>Esc</kbd> 悬浮球</span><span class="sp"></span><span id="lc-hk">Alt+Space 呼出</span></div>`;
}

function lcFilter() {
  const value = $id('lc-input').value;
  // The history has come: redrawn for what the input holds by then.
  const again = () => {
    const items = R.mode === 'bar' ? barItems($id('lc-input').value, () => {}) : null;
    if (items) { R.lcItems = items; renderLauncher(); }
  };
  // Prefixes first; the empty launcher keeps its length, the prefix hints first.
  const ranked = () => paletteItems(value, { launcher: true });
  R.lcItems = barItems(value, again) ?? (value.trim() ? ranked() : [...barHints(), ...ranked()].slice(0, 18));
  renderLauncher();
}

function renderLauncher() {
  const items = R.lcItems;
  if (R.lcSel >= items.length) R.lcSel = 0;
  const list = $id('lc-list');
  if (!items.length) {
    list.innerHTML = html`<div class="pl-empty">${ic('search')}没有匹配结果</div>`;
    return;
  }
  list.innerHTML = itemRowsHTML(items, R.lcSel, 'pl-row lc-row', 'lc-run', html` tabindex="-1"`);
  // Scrolled by hand: scrollIntoView would also scroll the fixed page.
  const on = list.querySelector('.lc-row.on');
  if (on) {
    const top = on.offsetTop - list.offsetTop;
    if (top < list.scrollTop) list.scrollTop = Math.max(0, top - 28);
    else if (top + on.offsetHeight > list.scrollTop + list.clientHeight) list.scrollTop = top + on.offsetHeight - list.clientHeight + 6;
  }
}

function lcRun(i, shift) {
  const it = R.lcItems[i];
  if (!it) return;
  if (it.keep) { it.run(); return; }
  try {
    it.run({ shift });
  } catch (err) {
    toast('操作失败：' + errText(err), 'danger');
  }
  if (it.stay) {
    const input = $id('lc-input');
    input.value = '';
    R.lcSel = 0;
    lcFilter();
    input.focus();
  } else {
    // What was started outside the page gets the screen; the page's own rows open it.
    setMode(it.away ? 'ball' : 'full');
  }
}

onAppsChanged(() => { if (R.mode === 'bar') lcFilter(); });

function lcMove(d) {
  const n = Math.max(1, R.lcItems.length);
  R.lcSel = (R.lcSel + d + n) % n;
  renderLauncher();
}

ACT['lc-run'] = (el) => lcRun(Number(el.dataset.i));
INPUT['lc-input'] = () => { R.lcSel = 0; lcFilter(); };

// Replaces every other shortcut while the quick bar shows.
export function launcherKey(e) {
  if (e.isComposing || e.keyCode === 229) return;
  const k = e.key;
  const mod = e.ctrlKey || e.metaKey;
  const input = $id('lc-input');
  if (k === 'Escape') { e.preventDefault(); setMode('ball'); return; }
  if (mod && !e.altKey && (k === 'k' || k === 'K')) { e.preventDefault(); input.focus(); return; }
  if (mod && !e.altKey && (k === 'v' || k === 'V')) { if (document.activeElement !== input) input.focus(); return; }
  if (k === 'ArrowDown' || k === 'ArrowUp') { e.preventDefault(); lcMove(k === 'ArrowDown' ? 1 : -1); return; }
  if (k === 'Enter') { e.preventDefault(); lcRun(R.lcSel, e.shiftKey); return; }
  if (mod && !e.altKey && (k === 'p' || k === 'P')) { e.preventDefault(); pinRow(input.value, R.lcItems[R.lcSel]); return; }
  if ([...k].length === 1 && !mod && !e.altKey && document.activeElement !== input) input.focus();
}

// ---- dragging the quick bar and the ball

// Movement made while a request is out goes with the next one, also after
// release, so the window ends where the pointer did.
function flushMove(st) {
  if (st.busy) return;
  const dx = Math.round(st.accX);
  const dy = Math.round(st.accY);
  if (!dx && !dy) return;
  st.accX -= dx;
  st.accY -= dy;
  st.busy = true;
  hostFetch('/api/win/move', { method: 'POST', body: { dx, dy }, timeout: 1500 })
    .catch(() => {})
    .finally(() => { st.busy = false; flushMove(st); });
}

function dragStart(st, el, e) {
  st.active = true;
  try { el.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
  document.documentElement.classList.add('host-dragging');
}

function dragEnd() {
  document.documentElement.classList.remove('host-dragging');
  drag = null;
}

function onHostPointerDown(e) {
  if (!HOST.ok || e.button !== 0) return;
  const ball = e.target.closest && e.target.closest('#ball');
  if (ball && R.mode === 'ball') {
    drag = { kind: 'ball', el: ball, id: e.pointerId, x0: e.screenX, y0: e.screenY, lastX: e.screenX, lastY: e.screenY,
      accX: 0, accY: 0, busy: false, active: false, moved: false };
    try { ball.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
    document.documentElement.classList.add('host-dragging');
    return;
  }
  const panel = e.target.closest && e.target.closest('#launcher');
  if (!panel || R.mode !== 'bar') return;
  if (e.target.closest('button, .lc-row, a, kbd')) return;
  const st = { kind: 'bar', el: panel, id: e.pointerId, x0: e.screenX, y0: e.screenY, lastX: e.screenX, lastY: e.screenY,
    accX: 0, accY: 0, busy: false, active: false };
  if (e.target.id === 'lc-input') {
    // Native selection wins; otherwise the press stays a click until it travels.
    if (e.target.selectionStart !== e.target.selectionEnd) return;
    drag = st;
    return;
  }
  e.preventDefault();
  drag = st;
  dragStart(st, panel, e);
}

function onHostPointerMove(e) {
  const st = drag;
  if (!st || e.pointerId !== st.id) return;
  if (st.kind === 'bar' && !st.active) {
    if (Math.abs(e.screenX - st.x0) < 6 && Math.abs(e.screenY - st.y0) < 6) return;
    const input = $id('lc-input');
    const caret = input.selectionEnd;
    input.blur();
    try { input.setSelectionRange(caret, caret); } catch { /* not selectable */ }
    const sel = window.getSelection && window.getSelection();
    if (sel) sel.removeAllRanges();
    dragStart(st, st.el, e);
  }
  if (st.kind === 'ball' && !st.active) {
    if (Math.abs(e.screenX - st.x0) + Math.abs(e.screenY - st.y0) <= 4) return;
    st.active = true;
  }
  st.accX += e.screenX - st.lastX;
  st.accY += e.screenY - st.lastY;
  st.lastX = e.screenX;
  st.lastY = e.screenY;
  flushMove(st);
}

// A click waits the system's double-click time for a second one: a shorter
// wait opens the quick bar before a slow double click opens the full form.
function ballClickWait() {
  const ms = Number(HOST.dblClickMs);
  return Number.isInteger(ms) && ms >= 100 && ms <= 5000 ? ms : 500;
}

function onHostPointerUp(e) {
  const st = drag;
  if (!st || e.pointerId !== st.id) return;
  dragEnd();
  if (st.kind === 'ball' && !st.active && e.type === 'pointerup') {
    clearTimeout(ballClick);
    ballClick = setTimeout(() => { ballClick = null; setMode('bar'); }, ballClickWait());
  }
}

document.addEventListener('pointerdown', onHostPointerDown);
document.addEventListener('pointermove', onHostPointerMove);
document.addEventListener('pointerup', onHostPointerUp);
document.addEventListener('pointercancel', onHostPointerUp);
document.addEventListener('dblclick', (e) => {
  if (!HOST.ok || !(e.target.closest && e.target.closest('#ball'))) return;
  clearTimeout(ballClick);
  ballClick = null;
  setMode('full');
});
document.addEventListener('contextmenu', (e) => {
  if (!(e.target.closest && e.target.closest('#ball'))) return;
  e.preventDefault();
  if (HOST.ok) hostFetch('/api/menu', { method: 'POST', timeout: 3000 }).catch(() => {});
});

// ---- leaving the page

// Only web addresses leave the page; anything else could run in this origin.
export function openLink(url) {
  if (!/^https?:\/\//i.test(url)) { toast('只能打开 http / https 地址', 'warn'); return; }
  openExternal(url);
}

// Inside the host's app window a new window may be suppressed, so the host
// hands web addresses to the default browser.
export async function openExternal(url) {
  const u = String(url);
  if (!/^https?:\/\//i.test(u)) return;
  if (HOST.ok) {
    try {
      const r = await hostFetch('/api/open', { method: 'POST', body: { url: u }, timeout: 4000 });
      if (r.ok) return;
    } catch { /* the browser's own window below */ }
  }
  window.open(u, '_blank', 'noopener');
}

// miss runs for each poll that got no answer.
export async function hostWait(test, limit, miss) {
  const end = Date.now() + limit;
  while (Date.now() < end) {
    let answered = false;
    try {
      const r = await hostFetch('/api/host', { timeout: 1200 });
      if (r.ok) {
        const j = await r.json();
        answered = true;
        if (test(j)) return j;
      }
    } catch { /* not back yet */ }
    if (!answered && miss) miss();
    await new Promise((res) => setTimeout(res, 600));
  }
  return undefined;
}

export function hostBusyModal(title, message) {
  openModal(html`<div class="md-h">${ic('box')}<b>${title}</b></div><div class="md-b"><div class="busy-row"><span class="spin" aria-hidden="true"></span><span>${message}</span></div><p class="busy-note">应用将自动重启，工作数据不受影响。若长时间无响应，请手动重新打开 Corvalin。</p></div>`);
}

// ---- updates

// Asks the host whether its source offers a newer program; a newer one is
// offered in a modal, the notes shown as plain text.
export async function hostCheck(silent) {
  let r;
  let j = null;
  try {
    r = await hostFetch('/api/update/check', { timeout: 12000 });
    j = await r.json().catch(() => null);
  } catch (e) {
    if (!silent) toast('无法连接更新源：' + e.message, 'danger');
    return;
  }
  if (!r.ok || !isObj(j) || j.error) {
    if (!silent) toast((isObj(j) && j.error) || '检查更新失败', 'danger');
    return;
  }
  HOST.upd = j;
  if (!j.newer) {
    if (!silent) toast('已是最新版本 v' + str(j.current), 'success');
    return;
  }
  const notes = str(j.notes) ? html`<pre class="upd-notes">${str(j.notes)}</pre>` : '';
  openModal(html`${modalHead('box', '发现新版本 v' + str(j.latest))}
    <div class="md-b"><div class="upd-vers"><span>当前 v${str(j.current)}</span><span aria-hidden="true">→</span><b>最新 v${str(j.latest)}</b></div>${notes}
    <p class="busy-note">升级只替换程序文件并自动重启；任务、笔记等全部数据保留在本机，不受影响。</p></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">稍后再说</button>
    <button class="btn primary" data-act="desk-apply">${ic('down')}下载并升级</button></div>`);
}

// The host answers only after its checks and the swap (at most about 100 s);
// the restart is awaited only after it said ok.
async function hostApply() {
  const u = HOST.upd;
  if (!HOST.ok || !isObj(u) || !u.newer) return;
  hostBusyModal('正在升级到 v' + str(u.latest), '下载并校验安装包…');
  let r;
  let j = null;
  try {
    r = await hostFetch('/api/update/apply', { method: 'POST', body: { url: str(u.url), sha256: str(u.sha256) }, timeout: 120000 });
    j = await r.json().catch(() => null);
  } catch (e) {
    closeModal();
    toast('升级失败：' + e.message, 'danger');
    return;
  }
  if (!r.ok || !isObj(j) || j.error || j.ok !== true) {
    closeModal();
    toast('升级失败：' + ((isObj(j) && j.error) || r.status), 'danger');
    return;
  }
  const next = await hostWait((h) => isObj(h) && h.version === u.latest, 30000);
  if (next) {
    Object.assign(HOST, next);
    location.reload();
    return;
  }
  closeModal();
  toast('升级包已应用，请手动重新打开 Corvalin', 'warn');
}

ACT['desk-check'] = () => {
  if (!HOST.ok) return;
  toast('正在检查更新…', 'info');
  hostCheck(false);
};
ACT['desk-apply'] = () => hostApply();

$id('launcher').innerHTML = launcherShell();
$id('ball').innerHTML = ic('mark');

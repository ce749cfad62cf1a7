// Toasts, modal, drawer, confirm dialog, downloads, clipboard and chimes.

import { R, S } from './state.js';
import { ic } from './markup.js';
import { ACT } from './registry.js';
import { save } from './store.js';
import { html } from './lib/html.js';

// ---- toasts

const TOAST_ICON = { info: 'zap', success: 'check', warn: 'alert', danger: 'alert' };
const toastActs = new Map();
let toastSeq = 0;

export function toast(msg, type, label, action, duration) {
  const box = document.getElementById('toasts');
  if (!box) return;
  const kind = TOAST_ICON[type] ? type : 'info';
  const id = ++toastSeq;
  const life = duration || (label ? 6000 : 4200);
  const el = document.createElement('div');
  el.className = 'toast t-' + kind;
  el.dataset.tid = id;
  el.setAttribute('role', kind === 'danger' ? 'alert' : 'status');
  el.innerHTML = html`${ic(TOAST_ICON[kind])}<div class="t-msg">${msg}</div>${label ? html`<button class="t-act" data-act="toast-act" data-tid="${id}">${label}</button>` : ''}<i class="t-bar" style="animation-duration:${life}ms"></i>`;
  if (label && typeof action === 'function') toastActs.set(String(id), action);
  box.appendChild(el);
  while (box.children.length > 4) dropToast(box.firstElementChild);
  el._timer = setTimeout(() => {
    el.classList.add('out');
    setTimeout(() => dropToast(el), 230);
  }, life);
}

function dropToast(el) {
  if (!el) return;
  clearTimeout(el._timer);
  toastActs.delete(el.dataset.tid);
  el.remove();
}

ACT['toast-act'] = (el) => {
  const fn = toastActs.get(el.dataset.tid);
  dropToast(el.closest('.toast'));
  if (fn) fn();
};

// ---- modal, drawer, confirm

export function openModal(markup, wide) {
  answerConfirm(false);
  const m = document.getElementById('modal');
  m.className = 'modal' + (wide ? ' wide' : '');
  m.innerHTML = markup;
  document.getElementById('modal-wrap').classList.add('show');
}

export function closeModal() {
  answerConfirm(false);
  document.getElementById('modal-wrap').classList.remove('show');
  document.getElementById('modal').innerHTML = '';
}

export function modalOpen() { return document.getElementById('modal-wrap').classList.contains('show'); }

// A pending confirm always gets an answer, so its caller never waits forever.
function answerConfirm(v) {
  const res = R.confirmRes;
  R.confirmRes = null;
  if (res) res(v);
}

export function modalHead(icon, title, iconStyle) {
  return html`<div class="md-h">${ic(icon, iconStyle)}<b>${title}</b><span class="sp"></span><button class="ib" data-act="modal-close" title="关闭 (Esc)">${ic('x')}</button></div>`;
}

export function confirmDlg(title, message, okLabel) {
  openModal(html`${modalHead('alert', title, 'color:var(--red)')}
    <div class="md-b"><p class="confirm-msg">${message}</p></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="confirm-no">取消</button>
    <button class="btn danger" data-act="confirm-ok">${okLabel || '确认删除'}</button></div>`);
  return new Promise((res) => { R.confirmRes = res; });
}

ACT['modal-close'] = () => closeModal();
ACT['confirm-no'] = () => closeModal();
ACT['confirm-ok'] = () => { answerConfirm(true); closeModal(); };

// onClose runs once when this drawer closes (the opener's runtime state).
export function openDrawer(markup, onClose) {
  R.drawerClose = typeof onClose === 'function' ? onClose : null;
  const d = document.getElementById('drawer');
  d.innerHTML = markup;
  d.classList.add('show');
  document.getElementById('drawer-scrim').classList.add('show');
}
export function closeDrawer() {
  document.getElementById('drawer').classList.remove('show');
  document.getElementById('drawer-scrim').classList.remove('show');
  const fn = R.drawerClose;
  R.drawerClose = null;
  if (fn) { try { fn(); } catch (err) { console.error(err); } }
}
export function drawerOpen() { return document.getElementById('drawer').classList.contains('show'); }
ACT['drawer-close'] = () => closeDrawer();

// ---- files, clipboard, sound

export function download(name, text, mime) {
  const blob = new Blob([text], { type: mime || 'text/plain;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 3000);
}

function copyLegacy(text) {
  try {
    const ta = document.createElement('textarea');
    ta.value = text;
    ta.setAttribute('readonly', '');
    ta.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0';
    document.body.appendChild(ta);
    ta.select();
    document.execCommand('copy');
    ta.remove();
  } catch { /* nothing more to try */ }
}

export async function copyText(text, label) {
  try {
    await navigator.clipboard.writeText(String(text));
  } catch {
    copyLegacy(String(text));
  }
  toast(label || '已复制到剪贴板', 'success');
}

// Takes `item` out of `list` and offers to put it back at its place. The undo
// holds the list itself, so after a workspace switch the item returns to the
// workspace it came from, not to the one now shown.
export function dropUndoable(list, item, msg, redraw, back) {
  const at = list.indexOf(item);
  if (at < 0) return false;
  list.splice(at, 1);
  save();
  redraw();
  toast(msg, 'warn', '撤销', () => {
    list.splice(Math.min(at, list.length), 0, item);
    if (back) back();
    save();
    redraw();
  });
  return true;
}

ACT.copy = (el) => copyText(el.dataset.copy || '', el.dataset.msg || '已复制');

let audioCtx = null;
export function chime(kind) {
  if (!S || !S.settings.sound) return;
  try {
    audioCtx = audioCtx || new (window.AudioContext || window.webkitAudioContext)();
    const notes = kind === 'done' ? [[880, 0], [1318, 0.14]] : [[659, 0], [880, 0.14]];
    const t0 = audioCtx.currentTime;
    for (const [f, at] of notes) {
      const o = audioCtx.createOscillator();
      const g = audioCtx.createGain();
      o.type = 'sine';
      o.frequency.value = f;
      const s = t0 + at;
      g.gain.setValueAtTime(0, s);
      g.gain.linearRampToValueAtTime(0.16, s + 0.02);
      g.gain.exponentialRampToValueAtTime(0.001, s + 0.5);
      o.connect(g).connect(audioCtx.destination);
      o.start(s);
      o.stop(s + 0.55);
    }
  } catch { /* silent without audio */ }
}

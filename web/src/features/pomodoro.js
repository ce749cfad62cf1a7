// The pomodoro: one timer for the whole page, whatever view is open. A running
// segment is kept as the moment it ends, so the time left is always read from
// the wall clock: a throttled or hidden page only paints late, it never runs long.

import { html } from '../lib/html.js';
import { dayKey, isObj, pad, str } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { feature } from '../registry.js';
import { chime, toast } from '../overlays.js';
import { renewPomo, save } from '../store.js';
import { renderView } from '../shell.js';
import { minutesText } from '../lib/projects.js';
import { addSpent, bindTask, completeSegment, freshSession, reviveSession, sessionRecord, takeSpent } from '../lib/pomo-session.js';

const POMO_MODES = ['focus', 'short', 'long'];
const POMO_LABEL = { focus: 'FOCUS 专注', short: 'SHORT BREAK', long: 'LONG BREAK' };
const POMO_CHIP = { focus: '专注中', short: '短休息', long: '长休息' };
const POMO_SETTING = { focus: ['focusMin', 25], short: ['shortMin', 5], long: ['longMin', 15] };
const POMO_TITLE = 'Corvalin · 个人工作台';
// Dash lengths of the two rings (2πr for r = 66 and r = 24).
export const POMO_RING = { big: 414.69, small: 150.8 };

export function pomoMin(mode) {
  const [k, d] = POMO_SETTING[mode] || POMO_SETTING.focus;
  const v = Math.round(Number(S.settings[k]));
  return v > 0 ? v : d;
}
function pomoTotal(mode) { return pomoMin(mode) * 60; }
const pomoLengths = () => ({ focus: pomoTotal('focus'), short: pomoTotal('short'), long: pomoTotal('long') });
function pomoFresh() { return freshSession(pomoLengths()); }

// The session outlives the page: kept in this browser's storage (not the
// data document, which belongs to one workspace) on every change.
const POMO_KEY = 'deskloom.pomo';
export function pomoKeep() {
  try { localStorage.setItem(POMO_KEY, JSON.stringify(sessionRecord(R.pomo, Date.now()))); } catch { /* storage full or blocked: the timer still runs */ }
}
function pomoStored() {
  try { return JSON.parse(localStorage.getItem(POMO_KEY) || 'null'); } catch { return null; }
}

// The task a session's focus time goes to, in whichever workspace it lives.
export function pomoTaskOf(p) {
  if (!p || !p.taskId) return null;
  const list = !p.ws || p.ws === S.activeSpace ? S.tasks : S.spaceData[p.ws] && S.spaceData[p.ws].tasks;
  return Array.isArray(list) ? list.find((t) => isObj(t) && t.id === p.taskId) || null : null;
}
function pomoCredit(taskId, ws, sec) {
  const t = pomoTaskOf({ taskId, ws });
  if (!t || sec <= 0) return false;
  const before = t.spent;
  t.spent = addSpent(t.spent, sec);
  return t.spent !== before;
}

// What a finished segment counts: a focus segment on the day it ended (one
// that ended on a day whose statistics are gone adds nothing to today), and
// its minutes on the bound task.
function pomoCount(ended) {
  if (ended.mode !== 'focus') return;
  renewPomo();
  if (dayKey(ended.endAt || Date.now()) === S.pomoStats.date) {
    S.pomoStats.count = pomoStat().count + 1;
    S.pomoStats.totalMin = pomoStat().min + pomoMin('focus');
  }
  pomoCredit(ended.taskId, ended.ws, ended.spentSec);
}

// Seconds left of a running segment, from the wall clock.
const pomoLeftNow = (p) => Math.max(0, Math.round((p.endAt - Date.now()) / 1000));

function pomoClock(sec) {
  const s = Math.max(0, Math.round(sec));
  return pad(Math.floor(s / 60)) + ':' + pad(s % 60);
}

// Focus segments done in the current round of four; during the long break
// that closes a round, the whole round.
export function pomoRound(p) {
  const n = p.cycles % 4;
  return n === 0 && p.cycles > 0 && p.mode === 'long' ? 4 : n;
}

export function pomoStat() {
  const st = S.pomoStats;
  return { count: Number(st.count) || 0, min: Number(st.totalMin) || 0 };
}

function pomoToggle() {
  const p = R.pomo;
  if (p.running) {
    p.left = pomoLeftNow(p);
    p.running = false;
  } else {
    if (p.left <= 0) p.left = pomoTotal(p.mode);
    p.endAt = Date.now() + p.left * 1000;
    p.running = true;
  }
  pomoKeep();
  pomoPaint();
}

function pomoComplete() {
  const p = R.pomo;
  if (!p.endAt) p.endAt = Date.now();
  const ended = completeSegment(p, pomoLengths(), !!S.settings.autoBreak);
  pomoCount(ended);
  if (ended.mode === 'focus') {
    chime('done');
    toast('专注完成 +' + pomoMin('focus') + ' 分钟，休息一下', 'success');
  } else {
    chime('break');
    toast('休息结束，回到专注', 'info');
  }
  if (p.running) p.endAt = Date.now() + p.left * 1000;
  save();
  pomoKeep();
  // The task board shows the minutes the task just got.
  if (R.view === 'focus' || R.view === 'home' || R.view === 'tasks') renderView();
  pomoPaint();
}

function pomoTick() {
  const p = R.pomo;
  if (!p || !p.running) return;
  const left = pomoLeftNow(p);
  if (left !== p.left) {
    p.left = left;
    if (document.visibilityState === 'visible' && window.screenX > -10000) pomoPaint();
  }
  if (left <= 0) pomoComplete();
}

// A segment stopped early still gives its task the time it ran.
function pomoStop(mode) {
  const p = R.pomo;
  if (pomoCredit(p.taskId, p.ws, takeSpent(p, Date.now()))) save();
  p.running = false;
  if (mode) p.mode = mode;
  p.left = pomoTotal(p.mode);
  p.acct = p.left;
  pomoKeep();
}

// Starts focus on a task: a running focus segment carries on for it (the time
// so far stays with the task it had); otherwise a focus segment starts.
export function pomoStartOn(id) {
  const t = S.tasks.find((x) => isObj(x) && x.id === id);
  if (!t) return;
  const p = R.pomo;
  if (p.mode !== 'focus') pomoStop('focus');
  const moved = bindTask(p, t.id, S.activeSpace, Date.now());
  if (pomoCredit(moved.taskId, moved.ws, moved.sec)) save();
  if (!p.running) pomoToggle();
  pomoKeep();
  pomoPaint();
  toast('开始专注：' + str(t.title).slice(0, 20), 'success');
}

// Back from storage: the clock catches up on whatever ended meanwhile.
function pomoRevive() {
  const { session, ended } = reviveSession(pomoStored(), Date.now(), pomoLengths(), !!S.settings.autoBreak);
  R.pomo = session;
  if (ended.length) {
    for (const e of ended) pomoCount(e);
    save();
    const last = ended[ended.length - 1];
    toast(last.mode === 'focus' ? '专注完成 +' + pomoMin('focus') + ' 分钟，休息一下' : '休息结束，回到专注', last.mode === 'focus' ? 'success' : 'info');
  }
  pomoKeep();
  pomoPaint();
}

function pomoRedrawFocus() {
  if (R.view === 'focus') renderView();
}

const pomoSet = (id, fn) => { const el = document.getElementById(id); if (el) fn(el); };

export function pomoToggleHTML(running, withText) {
  return html`${ic(running ? 'pause' : 'play')}${withText ? html`<span>${running ? '暂停' : '开始'}</span>` : ''}`;
}

// Writes the timer into whatever shows it now: the focus view, the home card,
// the topbar chip and the window title. Cheap; called on every change.
export function pomoPaint() {
  const p = R.pomo;
  if (!p) return;
  const time = pomoClock(p.left);
  const total = pomoTotal(p.mode) || 1;
  const part = Math.min(1, Math.max(0, p.left / total));
  const { count, min } = pomoStat();
  const round = pomoRound(p);
  const nb = '\u00a0·\u00a0';
  pomoSet('pf-time', (el) => { el.textContent = time; });
  pomoSet('pf-ring', (el) => el.setAttribute('stroke-dashoffset', (POMO_RING.big * (1 - part)).toFixed(1)));
  pomoSet('pf-label', (el) => { el.textContent = POMO_LABEL[p.mode]; });
  pomoSet('pf-toggle', (el) => { el.innerHTML = pomoToggleHTML(p.running, true); el.classList.toggle('on', p.running); });
  pomoSet('pf-stats', (el) => {
    el.innerHTML = html`今日专注 <b>${count}</b> 次${nb}<b>${min}</b> 分钟${nb}本轮 <b>${round}</b>/4`;
  });
  pomoSet('pf-card', (el) => el.classList.toggle('running', p.running));
  pomoSet('ph-time', (el) => { el.textContent = time; });
  pomoSet('ph-ring', (el) => el.setAttribute('stroke-dashoffset', (POMO_RING.small * (1 - part)).toFixed(1)));
  pomoSet('ph-label', (el) => { el.textContent = POMO_LABEL[p.mode]; });
  pomoSet('ph-toggle', (el) => { el.innerHTML = pomoToggleHTML(p.running, true); el.classList.toggle('on', p.running); });
  pomoSet('ph-stats', (el) => {
    el.innerHTML = html`今日 <b>${count}</b> 次${nb}<b>${min}</b> 分钟${nb}本轮 <b>${round}</b>/4`;
  });
  pomoSet('ph-card', (el) => el.classList.toggle('running', p.running));
  pomoSet('tb-pomo', (el) => el.classList.toggle('running', p.running));
  pomoSet('tb-pomo-label', (el) => { el.textContent = p.running ? POMO_CHIP[p.mode] : '专注未开始'; });
  pomoSet('tb-pomo-time', (el) => { el.textContent = time; });
  const task = pomoTaskOf(p);
  const on = task ? '专注于：' + str(task.title) : '';
  pomoSet('tb-pomo', (el) => { const tip = on && p.running ? on : '番茄专注'; if (el.title !== tip) el.title = tip; });
  pomoSet('pf-task', (el) => {
    const text = task ? on + (task.spent ? ' · 已专注 ' + minutesText(task.spent) : '') : '未绑定任务 · 在任务详情或今日焦点中开始专注';
    if (el.textContent !== text) el.textContent = text;
  });
  const title = p.running ? '[' + time + '] ' + POMO_TITLE : POMO_TITLE;
  if (document.title !== title) document.title = title;
}

// The ring of a pomodoro display: a faint track under the remaining time.
export function pomoRing(id, size, r, stroke, dash) {
  const c = size / 2;
  return html`<svg class="pomo-ring" viewBox="0 0 ${size} ${size}" width="${size}" height="${size}" aria-hidden="true"><circle class="pomo-track" cx="${c}" cy="${c}" r="${r}" stroke-width="${stroke}"/><circle id="${id}" class="pomo-arc" cx="${c}" cy="${c}" r="${r}" stroke-width="${stroke}" stroke-dasharray="${dash}" stroke-dashoffset="0" transform="rotate(-90 ${c} ${c})"/></svg>`;
}

feature({
  key: 'pomodoro',
  start: pomoRevive,
  // The timer belongs to the page: it runs on across a workspace switch, its
  // focus time still going to its task in the workspace that task lives in.
  reset: () => pomoPaint(),
  timers: [[250, pomoTick]],
  paint: pomoPaint,
  actions: {
    'pomo-toggle': () => pomoToggle(),
    'pomo-task': (el) => pomoStartOn(el.dataset.id),
    'pomo-reset': () => {
      pomoStop();
      pomoPaint();
      pomoRedrawFocus();
    },
    'pomo-skip': () => {
      pomoStop(R.pomo.mode === 'focus' ? 'short' : 'focus');
      pomoRedrawFocus();
      pomoPaint();
      toast('已跳过本段', 'info');
    },
    'pomo-mode': (el) => {
      pomoStop(POMO_MODES.includes(el.dataset.m) ? el.dataset.m : 'focus');
      renderView();
      pomoPaint();
    },
  },
});

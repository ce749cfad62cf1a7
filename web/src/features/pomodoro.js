// The pomodoro: one timer for the whole page, whatever view is open. A running
// segment is kept as the moment it ends, so the time left is always read from
// the wall clock: a throttled or hidden page only paints late, it never runs long.

import { html } from '../lib/html.js';
import { dayKey, pad } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { feature } from '../registry.js';
import { chime, toast } from '../overlays.js';
import { renewPomo, save } from '../store.js';
import { renderView } from '../shell.js';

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
function pomoFresh() { return { mode: 'focus', running: false, left: pomoTotal('focus'), endAt: 0, cycles: 0 }; }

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
  pomoPaint();
}

function pomoComplete() {
  const p = R.pomo;
  const endDay = dayKey(p.endAt || Date.now());
  p.running = false;
  renewPomo();
  if (p.mode === 'focus') {
    const min = pomoMin('focus');
    // A segment counts on the day it ended; one that ended on a day whose
    // statistics are already gone (a page asleep over midnight) adds nothing to today.
    if (endDay === S.pomoStats.date) {
      S.pomoStats.count = pomoStat().count + 1;
      S.pomoStats.totalMin = pomoStat().min + min;
    }
    p.cycles++;
    chime('done');
    toast('专注完成 +' + min + ' 分钟，休息一下', 'success');
    p.mode = p.cycles % 4 === 0 ? 'long' : 'short';
  } else {
    chime('break');
    toast('休息结束，回到专注', 'info');
    p.mode = 'focus';
  }
  p.left = pomoTotal(p.mode);
  if (S.settings.autoBreak) {
    p.endAt = Date.now() + p.left * 1000;
    p.running = true;
  }
  save();
  if (R.view === 'focus' || R.view === 'home') renderView();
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

function pomoStop(mode) {
  const p = R.pomo;
  p.running = false;
  if (mode) p.mode = mode;
  p.left = pomoTotal(p.mode);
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
  start: () => { R.pomo = pomoFresh(); pomoPaint(); },
  // Another workspace has its own statistics: a segment running for the old
  // one stops and starts again from the beginning.
  reset: () => { R.pomo = pomoFresh(); pomoPaint(); },
  timers: [[250, pomoTick]],
  paint: pomoPaint,
  actions: {
    'pomo-toggle': () => pomoToggle(),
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

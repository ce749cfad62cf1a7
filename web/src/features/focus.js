// The pomodoro's own page: the large ring with its controls, the day's
// counters and the tasks due today. The timer itself lives in pomodoro.js.

import { isObj, todayKey } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { feature } from '../registry.js';
import { renewPomo } from '../store.js';
import { nav } from '../shell.js';
import { runAct } from '../palette.js';
import { homeTaskRow } from './home.js';
import { POMO_RING, pomoMin, pomoPaint, pomoRing, pomoRound, pomoStat, pomoToggleHTML } from './pomodoro.js';
import { TK_SORT_FN, timeRanges, tkDay } from './tasks.js';
import { html } from '../lib/html.js';

const FOCUS_MODES = [['focus', '专注'], ['short', '短休'], ['long', '长休']];

// Open tasks due today or earlier, by priority and then due day.
function focusTasks() {
  const today = todayKey();
  return S.tasks.filter((t) => isObj(t) && t.status !== 'done' && tkDay(t.due) && tkDay(t.due) <= today).sort(TK_SORT_FN.pri);
}

function focusView() {
  renewPomo();
  const p = R.pomo;
  const { count, min } = pomoStat();
  const round = pomoRound(p);
  const modes = html`${FOCUS_MODES.map(([m, label]) =>
    html`<button class="seg-b${p.mode === m ? ' on' : ''}" data-act="pomo-mode" data-m="${m}">${label}</button>`)}`;
  const dots = html`${[0, 1, 2, 3].map((i) => html`<i class="${i < round ? 'on' : ''}"></i>`)}`;
  const list = focusTasks();
  const rg = timeRanges();
  const rows = list.length
    ? html`<div class="wb-rows">${list.slice(0, 7).map((t) => homeTaskRow(t, rg, true))}</div>`
    : html`<div class="wb-empty">${ic('target')}<p>今天没有到期任务，安心进入深度工作</p><button class="btn sm" data-act="tk-new">${ic('plus')}规划新任务</button></div>`;
  const num = (n, label, cls) => html`<div class="fx-num ${cls}"><b>${n}</b><span>${label}</span></div>`;
  return html`<div class="fx">
    <section class="card fx-timer" id="pf-card">
      <div class="fx-dial">${pomoRing('pf-ring', 158, 66, 7, POMO_RING.big)}
        <div class="fx-read"><b id="pf-time" class="mono">25:00</b><span id="pf-label">FOCUS 专注</span></div></div>
      <div class="fx-ctl"><button class="btn primary" id="pf-toggle" data-act="pomo-toggle">${pomoToggleHTML(false, true)}</button>
        <button class="btn" data-act="pomo-reset" title="重置">${ic('reset')}重置</button>
        <button class="btn" data-act="pomo-skip" title="跳过本段">${ic('chevR')}跳过本段</button></div>
      <div class="seg fx-modes" role="group" aria-label="时段">${modes}</div>
      <div class="fx-dots" title="本轮进度（每 4 段专注一次长休）">${dots}</div>
      <p class="fx-stats" id="pf-stats"></p>
    </section>
    <div class="fx-side">
      <div class="fx-nums">${num(count, '今日专注次数', 'a')}${num(min, '今日专注分钟', 'g')}${num(round, '本轮已完成段', 'v')}</div>
      <section class="card fx-today"><div class="wb-h"><div><div class="kicker">// TODAY</div><b>今日焦点</b></div><span class="sp"></span>
        <button class="btn sm" data-act="nav" data-view="tasks">${ic('tasks')}任务看板</button></div>${rows}</section>
      <section class="card fx-tip"><div class="card-h">${ic('spark')}<b>节律建议</b></div>
        <p class="note">从上方挑一件今日焦点，开始 ${pomoMin('focus')} 分钟专注；结束后短休 ${pomoMin('short')} 分钟，每完成 4 段进入 ${pomoMin('long')} 分钟长休。专注期间顶栏计时芯片持续可见，切到任何应用都不丢进度。时长可在「设置」中调整。</p></section>
    </div></div>`;
}

feature({
  key: 'focus',
  view: focusView,
  after: () => pomoPaint(),
  stat: () => '今日 ' + (Number(S.pomoStats.count) || 0) + ' 次',
  palette: [
    { rank: 150, rows: () => [{ group: '操作', icon: 'play', title: '开始 / 暂停专注', sub: '', run: () => { runAct('pomo-toggle'); nav('focus'); } }] },
  ],
});

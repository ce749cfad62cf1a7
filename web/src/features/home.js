'use strict';
// The home view: greeting, clock, the cards features give it, and the way into every application.

function greeting(h) {
  return h < 6 ? '夜深了' : h < 9 ? '早上好' : h < 12 ? '上午好' : h < 14 ? '中午好' : h < 18 ? '下午好' : '晚上好';
}
const WEEKDAY = '日一二三四五六';

function clockHTML(d) {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}<small>:${pad(d.getSeconds())}</small>`;
}

function homeView() {
  const now = new Date();
  const st = S.settings;
  const sp = activeSpace();
  const cats = CATS.map((c, ci) => {
    const cards = VIEWS.filter((v) => v.cat === c.name).map((v, i) =>
      `<button class="app-card" data-act="nav" data-view="${v.key}" data-app="${v.key}" style="--i:${i}">` +
      `<span class="app-card-ic">${ic(v.icon)}</span><span class="app-card-t"><b>${esc(v.name)}</b><small>${esc(v.desc)}</small></span>` +
      `<span class="app-card-n">${esc(appStat(v.key))}</span></button>`).join('');
    return `<section class="home-cat" data-cat="${ci}"><div class="home-cat-h"><i></i><b>${esc(c.name)}</b><span>// ${esc(c.kicker)}</span></div>` +
      `<div class="app-grid">${cards}</div></section>`;
  }).join('');
  return `<div class="home">
    <section class="hero card">
      <div class="hero-l"><div class="kicker">// WORKBENCH · ${esc(sp.name)}</div>
        <h1>${greeting(now.getHours())}，<span class="grad">${esc(st.name)}</span></h1>
        <p class="muted">${dayKey(now)} 星期${WEEKDAY[now.getDay()]} · ${esc(st.role)} · 数据仅存于本机</p>${homeCapture()}
        <div class="hero-b"><button class="btn primary" data-act="palette">${ic('search')}搜索 / 命令<kbd>Ctrl K</kbd></button>
        <button class="btn" data-act="space-open">${ic('grid')}切换工作区</button>
        <button class="btn" data-act="keys">${ic('help')}快捷键</button></div></div>
      <div class="hero-r"><div class="clock" id="home-clock">${clockHTML(now)}</div><div class="clock-sub">LOCAL TIME · ONLINE</div></div>
    </section>${homeWidgets()}${cats}</div>`;
}

// One line becomes a task due today; the task feature does the capturing.
function homeCapture() {
  if (!ACT['qcap-add']) return '';
  return `<div class="qcap"><input id="qcap" class="in" placeholder="快速记录任务，回车创建… 例如：排查订单服务超时 P1" autocomplete="off" spellcheck="false">` +
    `<button class="btn primary" data-act="qcap-add">${ic('plus')}记录</button></div>`;
}

// Cards other features put on the home view, in two columns.
function homeWidgets() {
  const cols = { main: [], side: [] };
  for (const f of FEATURE_LIST) for (const w of f.widgets) (w.col === 'side' ? cols.side : cols.main).push(w);
  if (!cols.main.length && !cols.side.length) return '';
  const draw = (list) => list.sort((a, b) => (a.order || 0) - (b.order || 0)).map((w) => {
    try { return w.html(); } catch (err) { console.error(err); return ''; }
  }).join('');
  return `<div class="grid2 home-w"><div class="col">${draw(cols.main)}</div><div class="col">${draw(cols.side)}</div></div>`;
}

function homeClockPaint() {
  const el = R.view === 'home' && document.getElementById('home-clock');
  if (el) el.innerHTML = clockHTML(new Date());
}

feature({
  key: 'home',
  view: homeView,
  after: () => {
    clearInterval(R.homeClock);
    R.homeClock = setInterval(() => {
      const el = document.getElementById('home-clock');
      if (!el) { clearInterval(R.homeClock); return; }
      el.innerHTML = clockHTML(new Date());
    }, 1000);
  },
  paint: homeClockPaint,
});



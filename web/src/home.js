'use strict';
// The home view: greeting, clock and the way into every application.

function greeting(h) {
  return h < 6 ? '夜深了' : h < 9 ? '早上好' : h < 12 ? '上午好' : h < 14 ? '中午好' : h < 18 ? '下午好' : '晚上好';
}
const WEEKDAY = '日一二三四五六';

function clockHTML(d) {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}<small>:${pad(d.getSeconds())}</small>`;
}

// What each application card counts; only real numbers from the document.
function homeStat(key) {
  switch (key) {
    case 'tasks': { const n = appBadge('tasks'); return n ? n + ' 项未完成' : '暂无待办'; }
    case 'gantt': { const n = appBadge('gantt'); return n ? n + ' 项逾期' : '无逾期'; }
    case 'notes': return S.notes.length + ' 篇';
    case 'snippets': return S.snippets.length + ' 段';
    case 'prompts': return S.prompts.length + ' 条';
    case 'commands': return S.commands.length + ' 条';
    case 'links': return S.links.length + ' 个站点';
    case 'habit': return S.habits.length + ' 个习惯';
    case 'okr': return S.okrs.filter((o) => o.quarter === quarterKey()).length + ' 个本季目标';
    case 'focus': return '今日 ' + (Number(S.pomoStats.count) || 0) + ' 次';
    case 'weekly': return weekRange(0).label;
    case 'tools': return TOOLS.length ? TOOLS.length + ' 件' : '';
    case 'settings': return S.spaces.length + ' 个工作区';
    default: return '';
  }
}

VIEW_FN.home = () => {
  const now = new Date();
  const st = S.settings;
  const sp = activeSpace();
  const cats = CATS.map((c, ci) => {
    const cards = VIEWS.filter((v) => v.cat === c.name).map((v, i) =>
      `<button class="app-card" data-act="nav" data-view="${v.key}" data-app="${v.key}" style="--i:${i}">` +
      `<span class="app-card-ic">${ic(v.icon)}</span><span class="app-card-t"><b>${esc(v.name)}</b><small>${esc(v.desc)}</small></span>` +
      `<span class="app-card-n">${esc(homeStat(v.key))}</span></button>`).join('');
    return `<section class="home-cat" data-cat="${ci}"><div class="home-cat-h"><i></i><b>${esc(c.name)}</b><span>// ${esc(c.kicker)}</span></div>` +
      `<div class="app-grid">${cards}</div></section>`;
  }).join('');
  return `<div class="home">
    <section class="hero card">
      <div class="hero-l"><div class="kicker">// WORKBENCH · ${esc(sp.name)}</div>
        <h1>${greeting(now.getHours())}，<span class="grad">${esc(st.name)}</span></h1>
        <p class="muted">${dayKey(now)} 星期${WEEKDAY[now.getDay()]} · ${esc(st.role)} · 数据仅存于本机</p>
        <div class="hero-b"><button class="btn primary" data-act="palette">${ic('search')}搜索 / 命令<kbd>Ctrl K</kbd></button>
        <button class="btn" data-act="space-open">${ic('grid')}切换工作区</button>
        <button class="btn" data-act="keys">${ic('help')}快捷键</button></div></div>
      <div class="hero-r"><div class="clock" id="home-clock">${clockHTML(now)}</div><div class="clock-sub">LOCAL TIME · ONLINE</div></div>
    </section>${cats}</div>`;
};

VIEW_AFTER.home = () => {
  clearInterval(R.homeClock);
  R.homeClock = setInterval(() => {
    const el = document.getElementById('home-clock');
    if (!el) { clearInterval(R.homeClock); return; }
    el.innerHTML = clockHTML(new Date());
  }, 1000);
};

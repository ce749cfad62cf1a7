'use strict';
// The frame: views table, sidebar, topbar, routing, theme.

const VIEWS = [
  { key: 'home', name: '工作台', kicker: 'WORKBENCH', icon: 'grid', desc: '今日工作一览', cat: '' },
  { key: 'tasks', name: '任务看板', kicker: 'TASKS', icon: 'tasks', desc: '项目任务 · 优先级 · 拖拽排期', cat: '工作流' },
  { key: 'gantt', name: '项目甘特图', kicker: 'GANTT', icon: 'gantt', desc: '个人排期时间线 · 拖拽调整 · 导出 SVG', cat: '工作流' },
  { key: 'notes', name: '知识库笔记', kicker: 'NOTES', icon: 'note', desc: 'Markdown 笔记 · 分类与置顶', cat: '工作流' },
  { key: 'snippets', name: '代码片段', kicker: 'SNIPPETS', icon: 'code', desc: '常用代码 · 一键复制', cat: '工作流' },
  { key: 'focus', name: '番茄专注', kicker: 'FOCUS', icon: 'target', desc: '专注钟 · 休息节律 · 统计', cat: '效率' },
  { key: 'habit', name: '习惯打卡', kicker: 'HABITS', icon: 'habit', desc: '每日打卡 · 连续 streak · 热力图', cat: '效率' },
  { key: 'tools', name: '工程师工具箱', kicker: 'TOOLBOX', icon: 'tool', desc: '22 件本地工具 · 分类 / 搜索', cat: '效率' },
  { key: 'prompts', name: 'AI 提示词库', kicker: 'PROMPTS', icon: 'spark', desc: '千问办公 / CC 插件提示词模板', cat: '效率' },
  { key: 'commands', name: '命令速查', kicker: 'CHEATSHEET', icon: 'term', desc: 'Linux / Git / K8s 命令手册', cat: '效率' },
  { key: 'links', name: '内网导航', kicker: 'PORTAL', icon: 'link', desc: '内网系统入口 · 分组管理', cat: '信息与汇报' },
  { key: 'okr', name: '目标 OKR', kicker: 'OKR', icon: 'okr', desc: '季度目标 · KR 进度滑杆 · 自动汇总', cat: '信息与汇报' },
  { key: 'weekly', name: '周报助手', kicker: 'WEEKLY', icon: 'cal', desc: '自动汇总本周完成 · 一键成稿', cat: '信息与汇报' },
  { key: 'settings', name: '设置', kicker: 'SETTINGS', icon: 'gear', desc: '外观 · 数据 · 桌面应用', cat: '系统' },
];
const VIEW_BY = Object.fromEntries(VIEWS.map((v) => [v.key, v]));
const CATS = [
  { name: '工作流', kicker: 'Workflow' },
  { name: '效率', kicker: 'Efficiency' },
  { name: '信息与汇报', kicker: 'Info & Report' },
  { name: '系统', kicker: 'System' },
];
const VIEW_STORE_KEY = 'deskloom.view';
// The toolbox fills this with its tools ({key, name, icon, desc}).
const TOOLS = [];

function krProg(kr) {
  const t = Number(kr && kr.target);
  if (!(t > 0)) return 0;
  return Math.min(100, Math.round((Number(kr.current) || 0) / t * 100));
}
function okrProg(o) {
  const krs = Array.isArray(o && o.krs) ? o.krs.filter(isObj) : [];
  if (!krs.length) return 0;
  return Math.round(krs.reduce((a, k) => a + krProg(k), 0) / krs.length);
}

function appBadge(key) {
  const today = todayKey();
  switch (key) {
    case 'tasks': return S.tasks.filter((t) => t.status !== 'done').length;
    case 'gantt': return S.tasks.filter((t) => t.status !== 'done' && typeof t.due === 'string' && t.due < today).length;
    case 'notes': case 'snippets': case 'prompts': case 'commands': case 'links': return S[key].length;
    case 'habit': return S.habits.filter((h) => !(isObj(h.days) && h.days[today])).length;
    case 'okr': {
      const q = quarterKey();
      return S.okrs.filter((o) => o.quarter === q && okrProg(o) < 100).length;
    }
    case 'tools': return TOOLS.length;
    default: return 0;
  }
}

function navItem(v, badge) {
  const on = R.view === v.key ? ' on' : '';
  return `<button class="nv${on}" data-act="nav" data-view="${v.key}" data-app="${v.key}" data-tip="${esc(v.name)}" data-kicker="${esc(v.kicker)}"` +
    `${S.settings.sideMini ? '' : ` title="${esc(v.desc)}"`}>` +
    `<span class="nv-ic">${ic(v.icon)}</span><span class="nv-t">${esc(v.name)}</span>` +
    (badge ? `<span class="nv-b">${badge > 999 ? '999+' : badge}</span>` : '') + `</button>`;
}

function renderNav() {
  const side = document.getElementById('side-nav');
  let h = `<button class="nv nv-home${R.view === 'home' ? ' on' : ''}" data-act="nav" data-view="home" data-tip="工作台" data-kicker="WORKBENCH">` +
    `<span class="nv-ic">${ic('grid')}</span><span class="nv-t">工作台</span><small>GROVE</small></button>`;
  CATS.forEach((c, i) => {
    h += `<div class="nv-sec" data-cat="${i}"><i></i><span>// ${esc(c.kicker)}</span></div>`;
    for (const v of VIEWS) if (v.cat === c.name) h += navItem(v, appBadge(v.key));
  });
  side.innerHTML = h;
  const mini = S.settings.sideMini;
  document.getElementById('side-foot').innerHTML =
    `<button class="nv nv-foot" data-act="side-mini" title="收起 / 展开菜单 (Ctrl+B)" data-tip="${mini ? '展开菜单' : '收起菜单'}" data-kicker="Ctrl B">` +
    `<span class="nv-ic">${ic(mini ? 'chevR' : 'chevL')}</span><span class="nv-t">${mini ? '展开菜单' : '收起菜单'}</span><kbd>Ctrl B</kbd></button>`;
  renderSpaceChip();
  renderCrumb();
}

function renderCrumb() {
  const el = document.getElementById('tb-crumb');
  const v = VIEW_BY[R.view];
  if (!v || v.key === 'home') { el.innerHTML = ''; return; }
  el.innerHTML = `<button class="crumb-back" data-act="nav-home" title="返回工作台 (Esc)">${ic('chevL')}工作台</button>` +
    `<span class="crumb-sep">/</span><span class="crumb-cur" data-app="${v.key}">${ic(v.icon)}${esc(v.name)}</span>`;
}

function appHeader(v) {
  return `<header class="app-h"><div class="app-ic">${ic(v.icon)}</div><div class="app-tx">` +
    `<div class="kicker">// ${esc(v.kicker)}</div><h1>${esc(v.name)}</h1><p>${esc(v.desc)}</p></div></header>`;
}

function renderView() {
  const key = VIEW_FN[R.view] ? R.view : 'home';
  const v = VIEW_BY[key];
  const pair = key + '|' + (R.tool || '');
  const enter = pair !== R.lastDrawn;
  R.lastDrawn = pair;
  let body;
  try {
    body = VIEW_FN[key]();
  } catch (err) {
    console.error(err);
    body = emptyState('alert', '这个视图暂时无法显示', '数据中可能有无法识别的内容：' + errText(err));
  }
  const view = document.getElementById('view');
  view.dataset.app = key;
  document.getElementById('app').dataset.app = key;
  view.innerHTML = `<div class="vw${enter ? ' enter' : ''}">${key === 'home' ? '' : appHeader(v)}${body}</div>`;
  if (VIEW_AFTER[key]) VIEW_AFTER[key]();
}

function emptyState(icon, title, text, buttons) {
  return `<div class="empty">${ic(icon)}<h3>${esc(title)}</h3>${text ? `<p>${esc(text)}</p>` : ''}` +
    (buttons ? `<div class="empty-b">${buttons}</div>` : '') + `</div>`;
}

function rerenderKeepFocus(id) {
  const el = document.getElementById(id);
  const start = el && el.selectionStart;
  const end = el && el.selectionEnd;
  renderView();
  const again = document.getElementById(id);
  if (!again) return;
  again.focus();
  try { if (start !== null && start !== undefined) again.setSelectionRange(start, end); } catch { /* not a text field */ }
}

function nav(view, opts) {
  let key = view === 'dash' ? 'home' : view;
  if (!VIEW_BY[key]) key = 'home';
  R.view = key;
  try { sessionStorage.setItem(VIEW_STORE_KEY, key); } catch { /* per-tab storage is optional */ }
  R.tool = (opts && opts.tool) || null;
  if (R.toolTimer) { clearInterval(R.toolTimer); R.toolTimer = null; }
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
function closeMenu() {
  document.getElementById('app').classList.remove('menu-open');
  document.getElementById('menu-scrim').classList.remove('show');
}
function menuOpen() { return document.getElementById('app').classList.contains('menu-open'); }

function applySide() {
  document.documentElement.dataset.side = S.settings.sideMini ? 'mini' : 'full';
}

function applyTheme() {
  const st = S.settings;
  const root = document.documentElement;
  root.dataset.theme = st.theme === 'light' ? 'light' : 'dark';
  root.dataset.accent = ['cyan', 'amber', 'violet', 'green'].includes(st.accent) ? st.accent : 'cyan';
  setTimeout(() => { if (typeof sendMetrics === 'function') sendMetrics(); }, 80);
  document.getElementById('tb-theme').innerHTML = ic(st.theme === 'light' ? 'moon' : 'sun');
  document.getElementById('tb-theme').title = st.theme === 'light' ? '切换到深色主题' : '切换到浅色主题';
  const snd = document.getElementById('tb-sound');
  snd.innerHTML = ic(st.sound ? 'vol' : 'mute');
  snd.classList.toggle('on', !!st.sound);
  snd.title = st.sound ? '提示音：开（点击静音）' : '提示音：关（点击开启）';
}

// After the whole document was replaced (import, another window's write).
function afterDocReplaced() {
  renewPomo();
  applyTheme();
  applySide();
  resetSpaceRuntime();
  renderNav();
  renderView();
}

// ---- sidebar tooltip (narrow sidebar on wide screens only)

function rootZoom() {
  return parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
}

function showSideTip(btn) {
  if (!S.settings.sideMini || window.innerWidth <= 920) return;
  const tip = document.getElementById('side-tip');
  tip.innerHTML = `<b>${esc(btn.dataset.tip)}</b><span>// ${esc(btn.dataset.kicker)}</span>`;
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
function hideSideTip() { document.getElementById('side-tip').classList.remove('show'); }

document.addEventListener('mouseover', (e) => {
  const btn = e.target.closest && e.target.closest('#side .nv');
  if (btn) showSideTip(btn);
});
document.addEventListener('mouseout', (e) => {
  const btn = e.target.closest && e.target.closest('#side .nv');
  if (btn && !btn.contains(e.relatedTarget)) hideSideTip();
});

// ---- global actions of the frame

ACT.nav = (el) => nav(el.dataset.view);
ACT['nav-home'] = () => nav('home');
ACT['goto-pomo'] = () => nav('focus');
ACT.theme = () => {
  S.settings.theme = S.settings.theme === 'light' ? 'dark' : 'light';
  applyTheme();
  save();
  if (R.view === 'settings') renderView();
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

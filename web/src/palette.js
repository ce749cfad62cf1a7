'use strict';
// The command palette (Ctrl K); its items also feed the quick bar's launcher.

// What the desktop host reports; the host bridge fills it in.
const HOST = {
  ok: false, version: '', installed: false, exePath: '', installDir: '', dataDir: '', updateUrl: '',
  startupMode: 'ball', hotkey: true, hotkeyOK: false, hotkeyLabel: 'Alt+Space', tray: false,
  clickOut: true, allowClose: false,
};
const STATUS_NAME = { todo: '待办', doing: '进行中', blocked: '阻塞', done: '已完成' };

// Runs a feature's action when that feature is present; absent ones are skipped.
function runAct(name, data) {
  const fn = ACT[name];
  if (!fn) return;
  const el = document.createElement('button');
  for (const [k, v] of Object.entries(data || {})) el.dataset[k] = v;
  try { fn(el, null); } catch (err) { console.error(err); }
}

function habitRun(h) {
  const days = isObj(h.days) ? h.days : {};
  let k = todayKey();
  if (!days[k]) k = shiftDay(k, -1);
  let n = 0;
  while (days[k] && n < 3660) { n++; k = shiftDay(k, -1); }
  return n;
}

// Only web addresses leave the page; anything else could run in this origin.
function openLink(url) {
  if (!/^https?:\/\//i.test(url)) { toast('只能打开 http / https 地址', 'warn'); return; }
  if (typeof openExternal === 'function') openExternal(url);
  else window.open(url, '_blank', 'noopener');
}

const str = (v) => (v === null || v === undefined ? '' : String(v));

// Items are produced group by group and the walk stops at the limit, so a
// large document costs only what is shown.
function paletteItems(query) {
  const q = str(query).trim().toLowerCase();
  const limit = q ? 40 : 18;
  const out = [];
  const add = (group, icon, title, sub, run, stay) => {
    if (out.length >= limit) return false;
    const t = str(title);
    const s = str(sub);
    if (q && !(t + ' ' + s).toLowerCase().includes(q)) return true;
    out.push({ group, icon, title: t, sub: s, run, stay: !!stay });
    return out.length < limit;
  };
  const each = (list, fn) => { for (const r of list) if (isObj(r) && fn(r) === false) return false; return true; };
  const hk = HOST.hotkeyLabel || 'Alt+Space';
  const G = '操作';
  const fixed = [
    ['plus', '新建任务', '任务看板', () => { nav('tasks'); runAct('tk-new'); }],
    ['note', '新建笔记', '', () => { nav('notes'); runAct('note-new'); }],
    ['code', '新建代码片段', '', () => { nav('snippets'); runAct('snip-new'); }],
    ['spark', '新建提示词', '', () => { nav('prompts'); runAct('pm-new'); }],
    ['play', '开始 / 暂停专注', '', () => { runAct('pomo-toggle'); nav('focus'); }],
    ['grid', '回到工作台', '', () => nav('home')],
    ['sun', '切换深浅主题', '', () => ACT.theme()],
    ['chevL', '收起 / 展开侧边菜单', 'Ctrl+B', () => ACT['side-mini']()],
    ['grid', '切换工作区', '多工作区 · 数据相互独立', () => openSpaceModal()],
    ['plus', '新建工作区', '', () => spaceCreateModal()],
    ['down', '导出数据备份 (JSON)', '', () => exportData()],
    ['down', '导出当前工作区', '', () => exportSpace()],
    ['up', '导入备份 / 工作区', '合并或覆盖', () => ACT.import()],
    ['cal', '打开周报助手', '', () => nav('weekly')],
  ];
  for (const [icon, t, s, run] of fixed) if (!add(G, icon, t, s, run)) return out;
  for (const key of keptKeys()) {
    if (!add(G, 'down', '导出保留的原始数据', key, () => exportKept(key))) return out;
    if (!add(G, 'trash', '清除保留的原始数据', key, () => clearKept(key))) return out;
  }
  if (HOST.ok) {
    // [icon, title, subtitle, the page function it calls, its arguments, palette stays open]
    const host = [
      ['cloud', '立即备份', '本地历史 + 云端（若开启）', 'backupNow', [], false],
      ['cloud', '从云端恢复', '拉取云端最近备份', 'cloudRestore', [], false],
      ['search', '快捷输入框模式', hk, 'setMode', ['bar'], true],
      ['hex', '悬浮球模式', '拖动移动 · 右键菜单', 'setMode', ['ball'], true],
      ['inbox', '隐藏到托盘', hk + ' 呼出', 'setMode', ['hidden'], true],
      ['box', '检查应用更新', '当前 v' + HOST.version, 'hostCheck', [false], false],
    ];
    if (!HOST.installed) host.push(['down', '安装 Corvalin 到本机', '快捷方式 + 应用和功能', 'hostInstall', [], false]);
    host.push(['x', '退出桌面应用', '', 'hostQuit', [], false]);
    for (const [icon, t, s, fn, args, stay] of host) {
      // A row whose feature this page does not carry yet would do nothing: it is left out.
      if (typeof window[fn] !== 'function') continue;
      if (!add(G, icon, t, s, () => window[fn](...args), stay)) return out;
    }
  }
  for (const v of VIEWS) if (v.key !== 'home' && !add('应用', v.icon, v.name, v.desc, () => nav(v.key))) return out;
  for (const sp of S.spaces) {
    const cur = sp.id === S.activeSpace;
    if (!add('工作区', 'hex', sp.name, cur ? '当前工作区' : '切换到此工作区', () => switchSpace(sp.id))) return out;
  }
  for (const t of TOOLS) if (!add('工具', t.icon, t.name, t.desc, () => nav('tools', { tool: t.key }))) return out;
  if (!each(S.tasks, (t) => add('任务', 'tasks', t.title, (STATUS_NAME[t.status] || str(t.status)) + (t.proj ? ' · ' + t.proj : ''),
    () => { nav('tasks'); runAct('tk-open', { id: t.id }); }))) return out;
  if (!each(S.notes, (n) => add('笔记', 'note', n.title, n.cat, () => { R.noteSel = n.id; nav('notes'); }))) return out;
  if (!each(S.snippets, (s) => add('片段', 'code', s.title, s.lang, () => { nav('snippets'); runAct('snip-view', { id: s.id }); }))) return out;
  if (!each(S.prompts, (p) => add('提示词', 'spark', p.title, p.cat, () => { nav('prompts'); runAct('pm-view', { id: p.id }); }))) return out;
  if (!each(S.commands, (c) => add('命令', 'term', c.cmd, str(c.cat) + ' · ' + str(c.desc), () => copyText(str(c.cmd), '命令已复制'), true))) return out;
  if (!each(S.habits, (h) => add('习惯', 'habit', h.name, '连续 ' + habitRun(h) + ' 天', () => nav('habit')))) return out;
  if (!each(S.okrs, (o) => add('目标', 'okr', o.title, str(o.quarter) + ' · ' + okrProg(o) + '%', () => {
    R.okr = Object.assign(R.okr || {}, { quarter: o.quarter });
    nav('okr');
  }))) return out;
  each(S.links, (l) => add('导航', 'link', l.title, (l.group || '未分组') + ' · ' + str(l.url),
    () => openLink(str(l.url)), true));
  return out;
}

function paletteOpen() { return document.getElementById('palette-wrap').classList.contains('show'); }

// Grouped result rows, shared by the palette and the quick bar's launcher.
function itemRowsHTML(items, sel, rowClass, act, attrs) {
  let h = '';
  let group = '';
  items.forEach((it, i) => {
    if (it.group !== group) { group = it.group; h += `<div class="pl-g">${esc(group)}</div>`; }
    h += `<button class="${rowClass}${i === sel ? ' on' : ''}" data-act="${act}" data-i="${i}"${attrs}>` +
      `<span class="pl-ic">${ic(it.icon)}</span><b>${esc(it.title)}</b>` +
      `<span class="pl-sub" title="${esc(it.sub)}">${esc(it.sub)}</span></button>`;
  });
  return h;
}

function renderPalette() {
  const items = R.plItems;
  if (R.plSel >= items.length) R.plSel = 0;
  const list = document.getElementById('pl-list');
  if (!items.length) {
    list.innerHTML = `<div class="pl-empty">${ic('search')}没有匹配结果</div>`;
    return;
  }
  list.innerHTML = itemRowsHTML(items, R.plSel, 'pl-row', 'pl-run', '');
  const on = list.querySelector('.pl-row.on');
  if (on) on.scrollIntoView({ block: 'nearest' });
}

function paletteFilter() {
  R.plItems = paletteItems(document.getElementById('pl-input').value);
  R.plSel = 0;
  renderPalette();
}

function openPalette() {
  const input = document.getElementById('pl-input');
  input.value = '';
  R.plSel = 0;
  R.plItems = paletteItems('');
  renderPalette();
  document.getElementById('palette-wrap').classList.add('show');
  setTimeout(() => input.focus(), 30);
}
function closePalette() { document.getElementById('palette-wrap').classList.remove('show'); }

function plRun(i) {
  const it = R.plItems[i];
  closePalette();
  if (it) it.run();
}

function plMove(d) {
  const n = Math.max(1, R.plItems.length);
  R.plSel = (R.plSel + d + n) % n;
  renderPalette();
}

ACT.palette = () => (paletteOpen() ? closePalette() : openPalette());
ACT['palette-close'] = () => closePalette();
ACT['pl-run'] = (el) => plRun(Number(el.dataset.i));
INPUT['pl-input'] = () => paletteFilter();

'use strict';
// Settings: appearance and the workspace card now; the rest arrives with its feature.
const ACCENTS = [['cyan', '#22d3ee'], ['amber', '#fbbf24'], ['violet', '#a78bfa'], ['green', '#34d399']];
function settingsView() {
  const st = S.settings;
  const seg = (v, label) => `<button class="seg-b${st.theme === v ? ' on' : ''}" data-act="set-theme" data-v="${v}">${ic(v === 'dark' ? 'moon' : 'sun')}${label}</button>`;
  const acc = ACCENTS.map(([k, c]) => `<button class="sw${st.accent === k ? ' on' : ''}" data-act="set-accent" data-v="${k}" style="--c:${c}" title="${k}"></button>`).join('');
  return `<div class="grid2"><div class="col">
    <section class="card"><div class="card-h">${ic('eye')}<b>外观</b></div>
      <div class="set-row"><div><b>主题</b><small>深色适合长时间盯屏，浅色适合投屏</small></div><div class="seg">${seg('dark', '深色')}${seg('light', '浅色')}</div></div>
      <div class="set-row"><div><b>强调色</b><small>全局按钮、图表与光晕随之变化</small></div><div class="swatches">${acc}</div></div></section>
    <section class="card"><div class="card-h">${ic('save')}<b>数据</b></div>
      <p class="note">所有数据保存在本机浏览器存储中，不经过任何网络。本地占用 ${(storageSize() / 1024).toFixed(1)} KB / 约 5 MB 配额。</p>
      <div class="row-b"><button class="btn" data-act="export-all">${ic('down')}导出完整备份</button>
      <button class="btn" data-act="import">${ic('up')}导入备份 / 工作区</button></div></section>
    ${HOST.ok ? deskCardHTML() : ''}
    <div class="card pending slim">${emptyState('gear', '更多设置 · 即将上线', '个人信息、专注时长、桌面应用与备份中心会随各自功能一起上线。')}</div>
  </div><div class="col">${spaceCardHTML()}</div></div>`;
}

// 桌面应用, inside the host: where the program runs from, install and uninstall.
function deskCardHTML() {
  const where = (HOST.installed ? '已安装到本机' : '便携模式 · 未安装') + ' · ' + (HOST.exePath || '');
  return `<section class="card"><div class="card-h">${ic('box')}<b>桌面应用</b></div>
      <div class="set-row"><div><b>当前版本</b><small>${esc(where)}</small></div><span class="mono">v${esc(HOST.version || '')}</span></div>
      <div class="row-b">${HOST.installed ? '' : `<button class="btn" data-act="desk-install">${ic('down')}安装到本机</button>`}
      ${HOST.installed ? `<button class="btn danger" data-act="desk-uninstall">${ic('x')}卸载</button>` : ''}</div></section>`;
}

// The installer window takes it from here; the page learns the outcome only
// when an installed copy answers in its place.
async function hostInstall() {
  if (!HOST.ok) return;
  const ok = await confirmDlg('安装到本机', '将 Corvalin 安装到本机应用目录，创建桌面 / 开始菜单快捷方式，并注册到「应用和功能」（可随时卸载）。安装完成后自动从安装位置重启。', '开始安装');
  if (!ok) return;
  const from = HOST.exePath;
  hostBusyModal('正在安装', '复制程序并创建快捷方式…');
  try {
    const r = await hostFetch('/api/install', { method: 'POST', body: {}, timeout: 5000 });
    const j = await r.json().catch(() => null);
    if (!r.ok || (j && j.error)) {
      closeModal();
      toast('安装失败：' + ((j && j.error) || r.status), 'danger');
      return;
    }
  } catch (e) {
    closeModal();
    toast('安装失败：' + e.message, 'danger');
    return;
  }
  const next = await hostWait((j) => j && j.installed === true && j.exePath !== from, 30000);
  if (next) {
    Object.assign(HOST, next);
    location.reload();
    return;
  }
  closeModal();
  toast('安装窗口已打开，完成后请从桌面快捷方式打开 Corvalin', 'warn');
}

async function hostUninstall() {
  if (!HOST.ok) return;
  const ok = await confirmDlg('卸载 Corvalin', '将移除快捷方式与「应用和功能」注册项，并删除程序目录。任务 / 笔记等工作数据会先暂存到本机应用数据目录，重新安装后自动迁回续用。', '确认卸载');
  if (!ok) return;
  let j = null;
  try {
    const r = await hostFetch('/api/uninstall', { method: 'POST', body: {}, timeout: 20000 });
    j = await r.json().catch(() => null);
    if (!r.ok || !j || j.error) {
      toast((j && j.error) || ('卸载失败：' + r.status), 'danger');
      return;
    }
  } catch (e) {
    toast('卸载失败：' + e.message, 'danger');
    return;
  }
  toast('Corvalin 已卸载', 'warn');
}

feature({
  key: 'settings',
  view: settingsView,
  stat: () => S.spaces.length + ' 个工作区',
  redrawOn: ['theme', 'host'],
  actions: {
    'set-theme': (el) => {
      S.settings.theme = el.dataset.v === 'light' ? 'light' : 'dark';
      applyTheme();
      save();
      renderView();
    },
    'set-accent': (el) => {
      if (!ACCENTS.some(([k]) => k === el.dataset.v)) return;
      S.settings.accent = el.dataset.v;
      applyTheme();
      save();
      renderView();
    },
    'export-all': () => exportData(),
    'desk-install': () => hostInstall(),
    'desk-uninstall': () => hostUninstall(),
  },
  palette: [{
    rank: 600,
    rows: () => (HOST.ok && !HOST.installed
      ? [{ group: '操作', icon: 'down', title: '安装 Corvalin 到本机', sub: '快捷方式 + 应用和功能', run: () => hostInstall() }]
      : []),
  }],
});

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
    <div class="card pending slim">${emptyState('gear', '更多设置 · 即将上线', '个人信息、专注时长、桌面应用与备份中心会随各自功能一起上线。')}</div>
  </div><div class="col">${spaceCardHTML()}</div></div>`;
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
  },
});

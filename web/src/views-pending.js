'use strict';
// Views whose features are still being built: their header, what is already
// stored for them, and nothing invented. Each feature file replaces its entry.

const PENDING = {
  tasks: ['tasks', '任务'], gantt: ['tasks', '任务'], notes: ['notes', '笔记'], snippets: ['snippets', '代码片段'],
  prompts: ['prompts', '提示词'], links: ['links', '站点'], habit: ['habits', '习惯'], okr: ['okrs', '目标'],
  weekly: ['tasks', '任务'], focus: ['tasks', '任务'], tools: [null, ''], commands: ['commands', '命令'],
};

function pendingView(key) {
  const v = VIEW_BY[key];
  const [list, noun] = PENDING[key];
  const n = list ? S[list].length : 0;
  let text = '这个视图还在建设中，上线后会出现在这里。';
  if (list && n) text = '这个视图还在建设中。当前工作区已有 ' + n + ' 条' + noun + '记录，完整保存在本机，上线后即可查看与编辑。';
  else if (list) text = '这个视图还在建设中。当前工作区还没有' + noun + '记录。';
  let buttons = `<button class="btn" data-act="nav-home">${ic('chevL')}返回工作台</button>`;
  if (key === 'commands' && n) {
    text = '命令速查页还在建设中。命令库已有 ' + n + ' 条命令，现在就可以在命令面板中搜索并一键复制。';
    buttons += `<button class="btn primary" data-act="palette">${ic('search')}打开命令面板<kbd>Ctrl K</kbd></button>`;
  }
  return `<div class="card pending">${emptyState(v.icon, v.name + ' · 即将上线', text, buttons)}</div>`;
}

for (const key of Object.keys(PENDING)) VIEW_FN[key] = () => pendingView(key);

// Settings: appearance and the workspace card now; the rest arrives with its feature.
const ACCENTS = [['cyan', '#22d3ee'], ['amber', '#fbbf24'], ['violet', '#a78bfa'], ['green', '#34d399']];
VIEW_FN.settings = () => {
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
};

ACT['set-theme'] = (el) => {
  S.settings.theme = el.dataset.v === 'light' ? 'light' : 'dark';
  applyTheme();
  save();
  renderView();
};
ACT['set-accent'] = (el) => {
  if (!ACCENTS.some(([k]) => k === el.dataset.v)) return;
  S.settings.accent = el.dataset.v;
  applyTheme();
  save();
  renderView();
};
ACT['export-all'] = () => exportData();

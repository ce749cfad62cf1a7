// Settings: personal settings kept in the document, the host's desktop
// settings, data management and the workspace card. The backup centre is in
// settings-backup.js.

import { isObj } from '../lib/format.js';
import { R, S, setDoc } from '../state.js';
import { ic } from '../markup.js';
import { eachFeature, feature } from '../registry.js';
import { closeModal, confirmDlg, toast } from '../overlays.js';
import { save, storageSize, storeHosted } from '../store.js';
import { applySide, applyTheme, nav, renderNav, renderView } from '../shell.js';
import { resetSpaceRuntime, spaceCardHTML } from '../workspaces.js';
import { exportData } from '../transfer.js';
import { HOST, runAct } from '../palette.js';
import { hostBusyModal, hostCheck, hostFetch, hostJSON, hostWait, openLink, syncCloseGate, updateHotkeyUI } from '../host.js';
import { pomoKeep, pomoPaint } from './pomodoro.js';
import { settingsBackupCard } from './settings-backup.js';
import { QIANWEN_URL, seed } from '../lib/doc.js';
import { html } from '../lib/html.js';
import { installOutcome } from '../lib/install.js';
import { checkEngine, engineList } from '../lib/websearch.js';

const settingsAccents = [['cyan', '#22d3ee'], ['amber', '#fbbf24'], ['violet', '#a78bfa'], ['green', '#34d399']];
const settingsSteps = [
  // key, label, min, max, step, pomodoro mode it times
  ['focusMin', '专注时长', 5, 90, 5, 'focus'],
  ['shortMin', '短休息', 1, 30, 1, 'short'],
  ['longMin', '长休息', 5, 45, 5, 'long'],
];
const settingsStartModes = [['ball', '悬浮球'], ['full', '完整工作台'], ['bar', '快捷输入框'], ['hidden', '隐藏到托盘']];
const settingsCounts = [['tasks', '任务'], ['notes', '笔记'], ['snippets', '片段'], ['habits', '习惯'], ['okrs', '目标'],
  ['prompts', '提示词'], ['commands', '命令'], ['links', '站点']];
const settingsQuota = 5 * 1024 * 1024;

function settingsSwitch(id, on, title, hint, attrs) {
  return html`<label class="set-row set-sw"><div><b>${title}</b><small>${hint}</small></div><span class="switch-row inline"><input type="checkbox" ${attrs || html`id="${id}"`}${on ? ' checked' : ''}><span class="switch"></span></span></label>`;
}

function settingsView() {
  const st = S.settings;
  const left = [settingsProfileCard(st), settingsFocusCard(st), HOST.ok ? settingsDeskCard() : '', settingsDataCard(), settingsKeysCard()];
  const right = [settingsLookCard(st), settingsAiCard(st), settingsSearchCard(st), spaceCardHTML(),
    typeof settingsBackupCard === 'function' ? settingsBackupCard() : ''];
  return html`<div class="grid2 set-grid"><div class="col">${left}</div><div class="col">${right}</div></div>`;
}

function settingsProfileCard(st) {
  return html`<section class="card" id="set-profile"><div class="card-h">${ic('tag')}<b>个人信息</b></div>
    <div class="set-fields"><label class="fl">称呼<input id="set-name" class="in" maxlength="20" value="${st.name}" autocomplete="off"></label>
    <label class="fl">角色签名<input id="set-role" class="in" maxlength="40" value="${st.role}" autocomplete="off"></label></div>
    <p class="note">显示在首页问候语与周报署名中。</p></section>`;
}

function settingsFocusCard(st) {
  const steppers = html`${settingsSteps.map(([k, label, lo, hi]) => {
    const v = Number(st[k]);
    return html`<div class="set-row"><div><b>${label}</b><small>${lo}–${hi} 分钟</small></div><div class="stepper" data-k="${k}"><button class="ib" data-act="pomo-step" data-k="${k}" data-d="-1" title="减少"${v <= lo ? ' disabled' : ''}>−</button><span class="mono step-v">${v}</span><button class="ib" data-act="pomo-step" data-k="${k}" data-d="1" title="增加"${v >= hi ? ' disabled' : ''}>+</button></div></div>`;
  })}`;
  return html`<section class="card" id="set-focus"><div class="card-h">${ic('target')}<b>专注与提示音</b></div>${steppers}
    ${settingsSwitch('', st.autoBreak, '休息结束自动开始下一段', '专注 → 休息 → 专注 自动流转', html`data-change="set-autobreak"`)}
    ${settingsSwitch('', st.sound, '提示音', '完成 / 休息结束轻提示，办公室建议静音', html`data-change="set-sound"`)}</section>`;
}

// 桌面应用, inside the host: where the program runs from and the host's own settings.
function settingsDeskCard() {
  const where = (HOST.installed ? '已安装到本机' : '便携模式 · 未安装') + ' · ' + (HOST.exePath || '');
  const start = HOST.startupMode || 'ball';
  const opts = html`${settingsStartModes.map(([v, t]) =>
    html`<option value="${v}"${v === start ? ' selected' : ''}${v === 'hidden' && !HOST.allowClose ? ' disabled' : ''}>${t}</option>`)}`;
  const hkOn = HOST.hotkey !== false;
  const label = HOST.hotkeyLabel || 'Alt+Space';
  const hkHint = hkOn && !HOST.hotkeyOK ? '热键被其他程序占用，未能注册' : '任意界面呼出 / 隐藏快捷输入框，被占用时自动降级';
  const gate = '悬浮球常驻：需开启允许关闭悬浮球';
  const forms = html`${[['full', '工作台'], ['bar', '输入框'], ['ball', '悬浮球'], ['hidden', '托盘']].map(([m, t]) =>
    html`<button class="btn sm" data-act="mode" data-mode="${m}"${m === 'hidden' && !HOST.allowClose ? html` disabled title="${gate}"` : ''}>${t}</button>`)}`;
  const check = typeof hostCheck === 'function' ? html`<button class="btn" data-act="desk-check">${ic('zap')}检查更新</button>` : '';
  return html`<section class="card" id="set-desk"><div class="card-h">${ic('box')}<b>桌面应用</b></div>
      <div class="set-row"><div><b>当前版本</b><small>${where}</small></div><span class="mono">v${HOST.version || ''}</span></div>
      <div class="set-row"><div><b>启动模式</b><small>下次打开 Corvalin 时的窗口形态（默认悬浮球常驻）</small></div><select id="set-startup" class="in sel">${opts}</select></div>
      ${settingsSwitch('set-hotkey', hkOn, html`全局热键 ${label}`, hkHint)}
      ${settingsSwitch('set-clickout', HOST.clickOut !== false, '点击外部自动收起', '搜索栏形态下点击应用以外的区域（桌面 / 其它窗口）时自动退回悬浮球')}
      ${settingsSwitch('set-allowclose', !!HOST.allowClose, '允许关闭悬浮球', '默认关闭：悬浮球永不隐藏（隐藏到托盘禁用）；退出应用始终可用')}
      ${settingsSwitch('set-clip', HOST.clipOK && !!HOST.clipHistory, '剪贴板历史',
    HOST.clipOK ? html`记下复制的文字（最近 ${HOST.clipMax || 500} 条），快捷输入框里输入 cb 搜索；只保存在这台电脑上，加密存放，不进备份、导出和云端；密码管理器标为私密的内容不记录`
      : '此系统上不可用：剪贴板历史只在 Windows 版中提供', HOST.clipOK ? undefined : html`id="set-clip" disabled`)}
      <div class="set-row"><div><b>窗口模式</b><small>完整工作台 / 输入框 / 悬浮球 / 托盘，顶栏亦可切换</small></div><div class="row-b tight">${forms}</div></div>
      <label class="fl">更新源（内网 version.json 地址或共享目录路径）<input id="desk-url" class="in" value="${HOST.updateUrl || ''}" placeholder="https://intranet.example/corvalin/version.json 或 \\\\fileserver\\corvalin\\version.json" autocomplete="off"></label>
      <div class="row-b">${HOST.installed ? '' : html`<button class="btn" data-act="desk-install">${ic('down')}安装到本机</button>`}
      ${check}<button class="btn" data-act="desk-reveal">${ic('box')}程序目录</button>
      <button class="btn" data-act="desk-quit">${ic('x')}退出应用</button>
      ${HOST.installed ? html`<button class="btn danger" data-act="desk-uninstall">${ic('x')}卸载</button>` : ''}</div>
      <p class="note">升级只替换程序文件并自动重启，工作数据与程序同目录、不受影响。<br>把 version.json 与新版 Corvalin.exe 放到内网 HTTPS 服务或共享文件夹，即可作为更新源。</p></section>`;
}

function settingsDataCard() {
  const counts = html`${settingsCounts.map(([k, t]) => html`<span>${t} <b>${Array.isArray(S[k]) ? S[k].length : 0}</b></span>`)}`;
  // On the host's store there is no quota to fill: the size alone is said.
  const hosted = storeHosted();
  const size = hosted ? JSON.stringify(S).length : storageSize();
  const pct = Math.max(1, Math.min(100, size / settingsQuota * 100)).toFixed(1);
  const where = hosted
    ? html`<p class="note">数据约 ${(size / 1024).toFixed(1)} KB · 存于桌面应用的数据库 data.db，不受浏览器存储上限限制</p>`
    : html`<div class="set-bar"><i style="width:${pct}%"></i></div>
      <p class="note">本地占用 ${(size / 1024).toFixed(1)} KB / 约 5 MB 配额 · 仅存于本机浏览器</p>`;
  return html`<section class="card" id="set-data"><div class="card-h">${ic('save')}<b>数据管理</b></div>
      <div class="set-counts">${counts}</div>
      ${where}
      <div class="row-b"><button class="btn" data-act="set-export">${ic('down')}导出备份</button>
      <button class="btn" data-act="set-import">${ic('up')}导入备份</button>
      <button class="btn danger" data-act="set-reset">${ic('trash')}清空全部数据</button>
      <button class="btn danger" data-act="set-clear">${ic('trash')}清空当前工作区</button></div>
      <p class="note">内网换机 / 换浏览器前，先导出 JSON 备份再导入即可完整迁移；导入支持合并（工作区并集、同 id 以文件为准）与覆盖（覆盖前自动另存当前数据）。</p></section>`;
}

function settingsKeysCard() {
  const hk = HOST.hotkeyLabel || 'Alt+Space';
  const rows = [['Ctrl + K', '打开全局命令面板'], ['Ctrl + B', '收起 / 展开侧边菜单'], [hk, '呼出 / 隐藏快捷输入框（桌面版）'],
    ['Esc', '关闭浮层 / 返回应用首页'], ['?', '打开快捷键帮助']];
  return html`<section class="card" id="set-keys"><div class="card-h">${ic('help')}<b>快捷键</b></div><div class="keys">${rows.map(([key, t]) => html`<div class="key-row"><kbd>${key}</kbd><span>${t}</span></div>`)}</div><p class="note">Corvalin v1.0 · 单文件纯前端 · 零外部请求 · 离线可用<br>所有数据保存在本机${storeHosted() ? '数据库 data.db' : ' localStorage'}，不经过任何网络。${HOST.ok ? html`<br>桌面版 v${HOST.version || ''} · 程序与数据均在本地，支持安装与内网升级。` : ''}</p></section>`;
}

function settingsLookCard(st) {
  const seg = (v, label) => html`<button class="seg-b${st.theme === v ? ' on' : ''}" data-act="set-theme" data-v="${v}">${ic(v === 'dark' ? 'moon' : 'sun')}${label}</button>`;
  // Swatch colours come from the fixed list above, never from the document.
  const acc = html`${settingsAccents.map(([k, c]) => html`<button class="sw${st.accent === k ? ' on' : ''}" data-act="set-accent" data-v="${k}" style="--c:${c}" title="${k}"></button>`)}`;
  return html`<section class="card" id="set-look"><div class="card-h">${ic('eye')}<b>外观</b></div>
      <div class="set-row"><div><b>主题</b><small>深色适合长时间盯屏，浅色适合投屏</small></div><div class="seg">${seg('dark', '深色')}${seg('light', '浅色')}</div></div>
      <div class="set-row"><div><b>强调色</b><small>全局按钮、图表与光晕随之变化</small></div><div class="swatches">${acc}</div></div></section>`;
}

function settingsAiCard(st) {
  return html`<section class="card" id="set-ai"><div class="card-h">${ic('spark')}<b>AI 入口（内网）</b></div>
      <label class="fl">千问办公地址<input id="set-qw" class="in" value="${st.qianwenUrl}" autocomplete="off"></label>
      <p class="note">改为公司内网千问地址后，「AI 提示词」页入口与复制流转将指向内网。<br>IDEA 的 CC 插件请配置同一内网网关 Endpoint，并关闭系统代理。</p>
      <div class="row-b"><button class="btn" data-act="set-qw-open">${ic('link')}打开千问</button></div></section>`;
}

// The quick bar's web searches: one row per engine, in this order.
function settingsSearchCard(st) {
  const list = engineList(st.searchEngines);
  const rows = list.map((e, i) => html`<div class="set-row eng-row"><div><b>${e.name}</b><small>${e.url}</small></div>${list.length > 1 ? html`<button class="ib" data-act="set-eng-del" data-i="${i}" title="移除">${ic('trash')}</button>` : ''}</div>`);
  return html`<section class="card" id="set-search"><div class="card-h">${ic('search')}<b>快捷输入框 · 网页搜索</b></div>${rows}
      <div class="eng-add"><input id="set-eng-name" class="in" placeholder="名称，如 谷歌" autocomplete="off"><input id="set-eng-url" class="in" placeholder="https://…?q=%s" autocomplete="off" spellcheck="false"><button class="btn" data-act="set-eng-add">${ic('plus')}添加</button></div>
      <p class="note">搜索地址须以 https:// 开头，%s 处填入所输入的文字。快捷输入框（Ctrl+P）可把选中的行固定到所输入的文字。</p></section>`;
}

function settingsEngineAdd() {
  const name = document.getElementById('set-eng-name');
  const url = document.getElementById('set-eng-url');
  const c = checkEngine({ name: name.value, url: url.value });
  if (c.error) { toast(c.error, 'warn'); return; }
  const list = engineList(S.settings.searchEngines);
  if (list.some((e) => e.name === c.engine.name)) { toast('已有同名搜索引擎', 'warn'); return; }
  S.settings.searchEngines = [...list, c.engine];
  save();
  renderView();
  toast('已添加 ' + c.engine.name, 'success');
}

// A duration change reaches a timer that is not running in a segment of that kind.
function settingsStep(el) {
  const row = settingsSteps.find(([k]) => k === el.dataset.k);
  if (!row) return;
  const [k, , lo, hi, step, mode] = row;
  const d = Number(el.dataset.d) < 0 ? -1 : 1;
  const v = Math.max(lo, Math.min(hi, (Number(S.settings[k]) || lo) + d * step));
  S.settings[k] = v;
  const p = R.pomo;
  if (isObj(p) && !p.running && (p.mode || 'focus') === mode) {
    p.left = v * 60;
    p.acct = p.left;
    pomoKeep();
    if (typeof pomoPaint === 'function') pomoPaint();
  }
  save();
  renderView();
}

// Writes a host setting; resolves to true when the host took it.
async function settingsHostConfig(body) {
  try {
    const r = await hostFetch('/api/config', { method: 'POST', body, timeout: 5000 });
    const j = await r.json().catch(() => null);
    if (!r.ok || !isObj(j) || j.error) {
      toast((isObj(j) && j.error) || '保存失败', 'danger');
      return false;
    }
    return true;
  } catch {
    toast('保存失败', 'danger');
    return false;
  }
}

async function settingsSetAllowClose(el) {
  const on = el.checked;
  if (!(await settingsHostConfig({ allowClose: on }))) {
    el.checked = !on;
    return;
  }
  HOST.allowClose = on;
  syncCloseGate();
  renderView();
  toast(on ? '允许关闭悬浮球已开启：可隐藏到托盘' : '悬浮球常驻已开启：悬浮球永不隐藏（隐藏到托盘已禁用），退出应用仍可用', 'info');
}

async function settingsSetHotkey(el) {
  const on = el.checked;
  if (!(await settingsHostConfig({ hotkey: on }))) {
    el.checked = !on;
    return;
  }
  HOST.hotkey = on;
  try {
    const info = await hostJSON('/api/host', { timeout: 1500 });
    if (info) {
      HOST.hotkeyOK = !!info.hotkeyOK;
      if (info.hotkeyLabel) HOST.hotkeyLabel = info.hotkeyLabel;
    }
  } catch { /* the texts keep what was known */ }
  updateHotkeyUI();
  if (!on) toast('全局热键已关闭', 'info');
  else if (HOST.hotkeyOK) toast('全局热键 ' + (HOST.hotkeyLabel || 'Alt+Space') + ' 已开启', 'info');
  else toast('热键被其他程序占用，未能注册', 'warn');
  renderView();
}

async function settingsResetAll() {
  const ok = await confirmDlg('清空全部数据', '所有工作区与任务 / 笔记 / 片段 / 提示词 / 站点 / 习惯 / 目标等数据将被清空，个人设置与自定义命令保留。建议先导出备份。', '确认清空');
  if (!ok) return;
  const settings = S.settings;
  const custom = (Array.isArray(S.commands) ? S.commands : []).filter((c) => isObj(c) && c.custom === true);
  const doc = seed();
  doc.settings = settings;
  doc.commands = custom.concat(doc.commands);
  setDoc(doc);
  save();
  applyTheme();
  applySide();
  resetSpaceRuntime();
  eachFeature('reset');
  renderNav();
  nav('home');
  toast('已清空全部数据', 'success');
}

async function settingsClearSpace() {
  const ok = await confirmDlg('清空当前工作区', '当前工作区的任务 / 笔记 / 片段 / 提示词 / 命令 / 站点将全部清空（个人设置与其他工作区不受影响），此操作不可撤销。', '确认清空');
  if (!ok) return;
  for (const k of ['tasks', 'notes', 'snippets', 'prompts', 'commands', 'links', 'savedViews']) S[k] = [];
  S.weeklyDrafts = {};
  save();
  resetSpaceRuntime();
  eachFeature('reset');
  renderNav();
  nav('home');
  toast('工作数据已清空', 'warn');
}

// The installer window takes it from here; the page learns the outcome only
// when an installed copy answers in its place.
async function settingsInstall() {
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
  // The last answer tells which toast is true: the same program still
  // answering means the installer window has not installed yet.
  let last = null;
  const next = await hostWait((j) => { last = j; return j && j.installed === true && j.exePath !== from; }, 30000, () => { last = null; });
  if (next) {
    Object.assign(HOST, next);
    location.reload();
    return;
  }
  closeModal();
  toast(installOutcome(last, from).text, 'warn');
}

async function settingsUninstall() {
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

async function settingsReveal() {
  try {
    const r = await hostFetch('/api/reveal', { method: 'POST', body: {}, timeout: 5000 });
    const j = await r.json().catch(() => null);
    if (!r.ok || (isObj(j) && j.error)) toast((isObj(j) && j.error) || '无法打开程序目录', 'danger');
  } catch {
    toast('无法打开程序目录', 'danger');
  }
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
      if (!settingsAccents.some(([k]) => k === el.dataset.v)) return;
      S.settings.accent = el.dataset.v;
      applyTheme();
      save();
      renderView();
    },
    'pomo-step': (el) => settingsStep(el),
    'set-export': () => exportData(),
    'set-import': () => document.getElementById('import-file').click(),
    'set-reset': () => settingsResetAll(),
    'set-clear': () => settingsClearSpace(),
    'set-qw-open': () => openLink(S.settings.qianwenUrl || QIANWEN_URL),
    'set-eng-add': () => settingsEngineAdd(),
    'set-eng-del': (el) => {
      const list = engineList(S.settings.searchEngines);
      const i = Number(el.dataset.i);
      if (list.length < 2 || !list[i]) return;
      list.splice(i, 1);
      S.settings.searchEngines = list;
      save();
      renderView();
    },
    'desk-install': () => settingsInstall(),
    'desk-uninstall': () => settingsUninstall(),
    'desk-reveal': () => settingsReveal(),
    'desk-quit': () => { hostFetch('/api/quit', { method: 'POST', body: {}, timeout: 4000 }).catch(() => {}); },
  },
  change: {
    'set-name': (el) => {
      S.settings.name = el.value.trim() || '架构师';
      el.value = S.settings.name;
      save();
    },
    'set-role': (el) => { S.settings.role = el.value; save(); },
    'set-qw': (el) => {
      S.settings.qianwenUrl = el.value.trim() || QIANWEN_URL;
      el.value = S.settings.qianwenUrl;
      save();
      toast('千问地址已更新', 'success');
    },
    'set-autobreak': (el) => { S.settings.autoBreak = el.checked; save(); },
    'set-sound': (el) => { S.settings.sound = el.checked; applyTheme(); save(); },
    'set-startup': async (el) => {
      const v = settingsStartModes.some(([m]) => m === el.value) ? el.value : 'ball';
      if (await settingsHostConfig({ startupMode: v })) {
        HOST.startupMode = v;
        toast('启动模式已保存', 'success');
      }
    },
    'set-hotkey': (el) => settingsSetHotkey(el),
    'set-clickout': async (el) => {
      const on = el.checked;
      if (!(await settingsHostConfig({ clickOut: on }))) {
        el.checked = !on;
        return;
      }
      HOST.clickOut = on;
      toast(on ? '点击外部自动收起已开启' : '点击外部自动收起已关闭', 'info');
    },
    'set-allowclose': (el) => settingsSetAllowClose(el),
    'set-clip': async (el) => {
      const on = el.checked;
      if (!(await settingsHostConfig({ clipHistory: on }))) {
        el.checked = !on;
        return;
      }
      HOST.clipHistory = on;
      toast(on ? '剪贴板历史已开启（只保存在本机）' : '剪贴板历史已关闭，已有记录保留到清空为止', 'info');
    },
    'desk-url': async (el) => {
      const v = el.value.trim();
      if (await settingsHostConfig({ updateUrl: v })) {
        HOST.updateUrl = v;
        toast('更新源已保存', 'success');
      }
    },
  },
  palette: [{
    rank: 600,
    rows: () => [
      ...(HOST.ok ? [{ group: '操作', icon: 'box', title: '检查应用更新', sub: '当前 v' + HOST.version, run: () => runAct('desk-check') }] : []),
      ...(HOST.ok && !HOST.installed
        ? [{ group: '操作', icon: 'down', title: '安装 Corvalin 到本机', sub: '快捷方式 + 应用和功能', run: () => settingsInstall() }]
        : []),
      ...(HOST.ok ? [{ group: '操作', icon: 'x', title: '退出桌面应用', sub: '', run: () => runAct('desk-quit') }] : []),
    ],
  }],
});

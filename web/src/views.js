// The page's views in sidebar order, their categories, and what a view shows
// while no feature has registered its body: its header, what is already stored
// for it, and nothing invented. `data`/`noun`: the list in S the placeholder counts.

import { html } from './lib/html.js';
import { S } from './state.js';
import { emptyState, ic } from './markup.js';
import { viewHook } from './registry.js';

export const VIEWS = [
  { key: 'home', name: '工作台', kicker: 'WORKBENCH', icon: 'grid', desc: '今日工作一览', cat: '' },
  { key: 'tasks', name: '任务看板', kicker: 'TASKS', icon: 'tasks', desc: '项目任务 · 优先级 · 拖拽排期', cat: '工作流', data: 'tasks', noun: '任务' },
  { key: 'gantt', name: '项目甘特图', kicker: 'GANTT', icon: 'gantt', desc: '个人排期时间线 · 拖拽调整 · 导出 SVG', cat: '工作流', data: 'tasks', noun: '任务' },
  { key: 'notes', name: '知识库笔记', kicker: 'NOTES', icon: 'note', desc: 'Markdown 笔记 · 分类与置顶', cat: '工作流', data: 'notes', noun: '笔记' },
  { key: 'snippets', name: '代码片段', kicker: 'SNIPPETS', icon: 'code', desc: '常用代码 · 一键复制', cat: '工作流', data: 'snippets', noun: '代码片段' },
  { key: 'focus', name: '番茄专注', kicker: 'FOCUS', icon: 'target', desc: '专注钟 · 休息节律 · 统计', cat: '效率', data: 'tasks', noun: '任务' },
  { key: 'habit', name: '习惯打卡', kicker: 'HABITS', icon: 'habit', desc: '每日打卡 · 连续 streak · 热力图', cat: '效率', data: 'habits', noun: '习惯' },
  { key: 'tools', name: '工程师工具箱', kicker: 'TOOLBOX', icon: 'tool', desc: '22 件本地工具 · 分类 / 搜索', cat: '效率' },
  { key: 'prompts', name: 'AI 提示词库', kicker: 'PROMPTS', icon: 'spark', desc: '千问办公 / CC 插件提示词模板', cat: '效率', data: 'prompts', noun: '提示词' },
  { key: 'commands', name: '命令速查', kicker: 'CHEATSHEET', icon: 'term', desc: 'Linux / Git / K8s 命令手册', cat: '效率', data: 'commands', noun: '命令' },
  { key: 'links', name: '内网导航', kicker: 'PORTAL', icon: 'link', desc: '内网系统入口 · 分组管理', cat: '信息与汇报', data: 'links', noun: '站点' },
  { key: 'okr', name: '目标 OKR', kicker: 'OKR', icon: 'okr', desc: '季度目标 · KR 进度滑杆 · 自动汇总', cat: '信息与汇报', data: 'okrs', noun: '目标' },
  { key: 'weekly', name: '周报助手', kicker: 'WEEKLY', icon: 'cal', desc: '自动汇总本周完成 · 一键成稿', cat: '信息与汇报', data: 'tasks', noun: '任务' },
  { key: 'settings', name: '设置', kicker: 'SETTINGS', icon: 'gear', desc: '外观 · 数据 · 桌面应用', cat: '系统' },
];
export const VIEW_BY = Object.fromEntries(VIEWS.map((v) => [v.key, v]));
export const CATS = [
  { name: '工作流', kicker: 'Workflow' },
  { name: '效率', kicker: 'Efficiency' },
  { name: '信息与汇报', kicker: 'Info & Report' },
  { name: '系统', kicker: 'System' },
];

export function pendingView(key) {
  const v = VIEW_BY[key];
  const list = v.data && Array.isArray(S[v.data]) ? S[v.data] : null;
  const n = list ? list.length : 0;
  let text = '这个视图还在建设中，上线后会出现在这里。';
  if (list && n) text = '这个视图还在建设中。当前工作区已有 ' + n + ' 条' + v.noun + '记录，完整保存在本机，上线后即可查看与编辑。';
  else if (list) text = '这个视图还在建设中。当前工作区还没有' + v.noun + '记录。';
  let buttons = html`<button class="btn" data-act="nav-home">${ic('chevL')}返回工作台</button>`;
  const own = viewHook(key, 'placeholder');
  const said = own && own();
  if (said) {
    if (said.text) text = said.text;
    if (said.buttons) buttons += said.buttons;
  }
  return html`<div class="card pending">${emptyState(v.icon, v.name + ' · 即将上线', text, buttons)}</div>`;
}

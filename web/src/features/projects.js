// Projects of the task board, managed from the tasks view: create, rename
// (every task and saved view moves with it), colour and archive, with each
// project's estimates and time spent.

import { DEFAULT_COLOR, cssColor } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { feature } from '../registry.js';
import { modalHead, modalOpen, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { renderView } from '../shell.js';
import { html } from '../lib/html.js';
import { createProject, estimateTotals, minutesText, recolourProject, renameProject, setArchived } from '../lib/projects.js';

const colour = (v) => cssColor(v, DEFAULT_COLOR);
const pjList = () => S.projects.filter((p) => p && typeof p === 'object' && typeof p.name === 'string' && p.name);

function pjRow(p, per) {
  const n = per.get(p.name) || { est: 0, estOpen: 0, spent: 0, tasks: 0 };
  const figures = [n.tasks + ' 个任务', n.estOpen ? '待完成预估 ' + minutesText(n.estOpen) : '', n.spent ? '已专注 ' + minutesText(n.spent) : '']
    .filter(Boolean).join(' · ');
  const name = p.name;
  return html`<div class="pj-row${p.archived ? ' archived' : ''}" data-name="${name}"><input type="color" class="pj-color" data-change="pj-color" data-name="${name}" value="${colour(p.color)}" title="颜色"><input class="in pj-name" data-change="pj-name" data-name="${name}" value="${name}" maxlength="40" autocomplete="off" title="改名后任务随之移动"><span class="pj-fig">${figures}</span><button class="btn sm" data-act="pj-arch" data-name="${name}">${p.archived ? '恢复' : '归档'}</button></div>`;
}

function pjBody() {
  const { per } = estimateTotals(S.tasks);
  const list = pjList();
  const rows = list.length ? list.map((p) => pjRow(p, per)) : html`<p class="note">还没有项目。新建一个，任务就能按项目筛选，甘特图按项目分组。</p>`;
  return html`<div class="pj-list">${rows}</div>
    <div class="pj-add"><input type="color" id="pj-new-color" class="pj-color" value="${DEFAULT_COLOR}" title="颜色">
      <input id="pj-new-name" class="in" maxlength="40" placeholder="新项目名称" autocomplete="off">
      <button class="btn" data-act="pj-add">${ic('plus')}新建项目</button></div>
    <p class="note">归档的项目不再出现在任务详情的项目列表和甘特图里，它的任务保持原样。</p>`;
}

export function projectsModal() {
  openModal(html`${modalHead('hex', '管理项目')}<div class="md-b" id="pj-body">${pjBody()}</div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">关闭</button></div>`, true);
}

// Redraws the list in place (the dialog keeps its place) and the view behind it.
function pjChanged() {
  save();
  const el = document.getElementById('pj-body');
  if (el && modalOpen()) el.innerHTML = pjBody();
  renderView();
}

feature({
  key: 'projects',
  actions: {
    'pj-manage': projectsModal,
    'pj-add': () => {
      const name = document.getElementById('pj-new-name');
      const c = document.getElementById('pj-new-color');
      const r = createProject(S.projects, name ? name.value : '', c ? c.value : '', colour);
      if (r.error) { toast(r.error, 'warn'); if (name) name.focus(); return; }
      pjChanged();
      toast('项目「' + r.project.name + '」已创建', 'success');
    },
    'pj-arch': (el) => {
      const p = pjList().find((x) => x.name === el.dataset.name);
      if (!p) return;
      setArchived(S.projects, p.name, !p.archived);
      pjChanged();
      toast(p.archived ? '项目「' + p.name + '」已归档' : '项目「' + p.name + '」已恢复', 'info');
    },
  },
  change: {
    'pj-name': (el) => {
      const r = renameProject(S, el.dataset.name, el.value);
      if (r.error) { toast(r.error, 'warn'); el.value = el.dataset.name; return; }
      if (r.from === r.to) return;
      if (R.tf && R.tf.proj === r.from) R.tf.proj = r.to;
      pjChanged();
      toast('项目已改名为「' + r.to + '」，' + r.moved + ' 个任务随之移动', 'success');
    },
    'pj-color': (el) => {
      if (!recolourProject(S.projects, el.dataset.name, el.value, colour)) return;
      pjChanged();
    },
  },
});

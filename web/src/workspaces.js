// Workspaces: the active one's data sits at the top level of S, the others in S.spaceData.

import { cssColor, isObj } from './lib/format.js';
import { R, S } from './state.js';
import { ic } from './markup.js';
import { ACT, CHANGE, ENTER, eachFeature } from './registry.js';
import { closeDrawer, closeModal, confirmDlg, modalHead, openModal, toast } from './overlays.js';
import { save } from './store.js';
import { nav, renderNav, renderView } from './shell.js';
import { exportSpace } from './transfer.js';
import { DATA_KEYS, SP_COLORS, emptySpaceData, newSpace, normalizeSet } from './lib/doc.js';
import { esc, html } from './lib/html.js';

function pickSpace() {
  const set = {};
  for (const k of DATA_KEYS) set[k] = S[k];
  return set;
}
export function activeSpace() { return spaceOf(S.activeSpace) || S.spaces[0]; }
export function spaceOf(id) { return S.spaces.find((s) => s.id === id); }
export function spaceBlob(id) {
  if (id === S.activeSpace) return pickSpace();
  return isObj(S.spaceData[id]) ? S.spaceData[id] : emptySpaceData();
}
function spaceCounts(id) {
  const b = spaceBlob(id);
  return { tasks: Array.isArray(b.tasks) ? b.tasks.length : 0, notes: Array.isArray(b.notes) ? b.notes.length : 0 };
}
const deepCopy = (v) => JSON.parse(JSON.stringify(v));
export const nameTaken = (name, exceptId) => S.spaces.some((s) => s.name === name && s.id !== exceptId);
// What a name field takes; an imported longer name is kept and shown cut.
const SPACE_NAME_MAX = 20;
const clipName = (name) => [...String(name || '').trim()].slice(0, SPACE_NAME_MAX).join('');
// A name inside a sentence (toasts, dialogs): cut where it would run on.
export const shownName = (name) => { const a = [...String(name)]; return a.length > SPACE_NAME_MAX ? a.slice(0, SPACE_NAME_MAX).join('') + '…' : String(name); };
const spaceColor = (sp) => cssColor(sp && sp.color, SP_COLORS[0]);
// A name in one line, cut with an ellipsis, the whole of it in the title.
const nameTag = (tag, cls, name) => html`<${tag} class="${cls}" title="${name}">${name}</${tag}>`;

export function resetSpaceRuntime() {
  closeDrawer();
  eachFeature('reset');
}

export function switchSpace(id, silent) {
  if (id === S.activeSpace || !spaceOf(id)) return;
  eachFeature('settle');
  S.spaceData[S.activeSpace] = pickSpace();
  const entry = isObj(S.spaceData[id]) ? S.spaceData[id] : {};
  delete S.spaceData[id];
  const fresh = emptySpaceData();
  for (const k of DATA_KEYS) S[k] = k in entry ? entry[k] : fresh[k];
  normalizeSet(S);
  S.activeSpace = id;
  resetSpaceRuntime();
  save();
  renderNav();
  renderView();
  if (!silent) toast('已切换到「' + shownName(spaceOf(id).name) + '」', 'success');
}

export function createSpace(name, color, copy) {
  const n = clipName(name);
  if (!n) { toast('请输入工作区名称', 'warn'); return false; }
  if (nameTaken(n)) { toast('已存在同名工作区', 'warn'); return false; }
  const sp = newSpace(n, cssColor(color, SP_COLORS[S.spaces.length % 6]));
  S.spaces.push(sp);
  if (copy) S.spaceData[sp.id] = deepCopy(pickSpace());
  save();
  toast('工作区「' + n + '」已创建' + (copy ? '，含当前数据副本' : ''), 'success');
  switchSpace(sp.id, true);
  return true;
}

function dupSpace(id) {
  const src = spaceOf(id);
  if (!src) return;
  let name = src.name + ' 副本';
  for (let n = 2; nameTaken(name); n++) name = src.name + ' 副本' + ' ' + n;
  const sp = newSpace(name, spaceColor(src));
  S.spaces.push(sp);
  S.spaceData[sp.id] = deepCopy(spaceBlob(id));
  save();
  renderNav();
  renderView();
  toast('已复制为「' + shownName(name) + '」', 'success', '切换', () => switchSpace(sp.id));
}

async function delSpace(id) {
  const sp = spaceOf(id);
  if (!sp) return;
  if (S.spaces.length <= 1) { toast('至少保留一个工作区', 'warn'); return; }
  const c = spaceCounts(id);
  const ok = await confirmDlg('删除工作区', '「' + shownName(sp.name) + '」及其全部数据（任务 ' + c.tasks + ' · 笔记 ' + c.notes + ' 等）将被删除。', '确认删除');
  // The list may have changed while the dialog was open.
  if (!ok || !spaceOf(id) || S.spaces.length <= 1) return;
  const wasActive = id === S.activeSpace;
  if (wasActive) switchSpace(S.spaces.find((s) => s.id !== id).id, true);
  const pos = S.spaces.indexOf(sp);
  const data = isObj(S.spaceData[id]) ? S.spaceData[id] : emptySpaceData();
  S.spaces.splice(pos, 1);
  delete S.spaceData[id];
  save();
  renderNav();
  renderView();
  toast('工作区「' + shownName(sp.name) + '」已删除', 'warn', '撤销', () => {
    if (spaceOf(id)) return;
    S.spaces.splice(Math.min(pos, S.spaces.length), 0, sp);
    S.spaceData[id] = data;
    if (wasActive) switchSpace(id, true);
    save();
    renderNav();
    renderView();
    toast('已恢复「' + shownName(sp.name) + '」', 'success');
  });
}

export function editSpace(id, name, color) {
  const sp = spaceOf(id);
  if (!sp) return false;
  // An imported name longer than the field allows stays as it is unless retyped.
  const n = String(name || '').trim() === sp.name ? sp.name : clipName(name);
  if (!n) { toast('请输入工作区名称', 'warn'); return false; }
  if (nameTaken(n, id)) { toast('已存在同名工作区', 'warn'); return false; }
  sp.name = n;
  sp.color = cssColor(color, spaceColor(sp));
  save();
  closeModal();
  renderNav();
  renderView();
  toast('工作区已更新', 'success');
  return true;
}

// ---- topbar chip and dialogs

export function renderSpaceChip() {
  const el = document.getElementById('tb-space');
  const sp = activeSpace();
  el.title = '当前工作区：' + sp.name + '（点击切换）';
  el.innerHTML = html`<i class="dot" style="background:${spaceColor(sp)}"></i><span class="tb-space-n">${sp.name}</span>${ic('chevR')}`;
}

function swatches(sel, act) {
  return html`<div class="swatches">${SP_COLORS.map((c) =>
    html`<button class="sw${c === sel ? ' on' : ''}" data-act="${act}" data-c="${c}" style="--c:${cssColor(c)}" title="${c}"></button>`)}</div>`;
}

export function openSpaceModal() {
  const rows = html`${S.spaces.map((s) => {
    const c = spaceCounts(s.id);
    const cur = s.id === S.activeSpace;
    return html`<button class="sp-row${cur ? ' cur' : ''}" data-act="space-switch" data-id="${s.id}"><i class="dot" style="background:${spaceColor(s)}"></i>${nameTag('b', 'sp-n', s.name)}<span class="muted">任务 ${c.tasks} · 笔记 ${c.notes}</span>${cur ? html`<span class="tag">当前</span>` : ic('arrowR')}</button>`;
  })}`;
  openModal(html`${modalHead('grid', '切换工作区')}
    <div class="md-b"><div class="sp-list">${rows}</div>
    <p class="note">${ic('alert')}每个工作区的数据相互独立，外观与个人设置全局共享。</p></div>
    <div class="md-f"><button class="btn" data-act="space-manage">${ic('gear')}管理工作区</button><span class="sp"></span>
    <button class="btn primary" data-act="space-new">${ic('plus')}新建工作区</button></div>`);
}

export function spaceCreateModal() {
  R.spNew = { color: SP_COLORS[S.spaces.length % 6], copy: false };
  openModal(html`${modalHead('plus', '新建工作区')}
    <div class="md-b"><label class="fl">名称</label>
    <input id="sp-new-name" class="in" maxlength="${SPACE_NAME_MAX}" placeholder="例如：生产运维 / 个人学习" autocomplete="off">
    <label class="fl">颜色</label>${swatches(R.spNew.color, 'sp-new-color')}
    <label class="switch-row"><input type="checkbox" id="sp-new-copy"><span class="switch"></span>
    <span><b>复制当前工作区数据</b><small>任务 / 笔记 / 片段等一并带入新工作区</small></span></label></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
    <button class="btn primary" data-act="space-create-ok">创建并切换</button></div>`);
  setTimeout(() => { const f = document.getElementById('sp-new-name'); if (f) f.focus(); }, 60);
}

function spaceEditModal(id) {
  const sp = spaceOf(id);
  if (!sp) return;
  R.spEdit = { id, color: sp.color };
  openModal(html`${modalHead('edit', '编辑工作区')}
    <div class="md-b"><label class="fl">名称</label>
    <input id="sp-edit-name" class="in" maxlength="${SPACE_NAME_MAX}" value="${sp.name}" autocomplete="off">
    <label class="fl">颜色</label>${swatches(sp.color, 'sp-edit-color')}</div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
    <button class="btn primary" data-act="space-edit-ok">保存</button></div>`);
  setTimeout(() => { const f = document.getElementById('sp-edit-name'); if (f) { f.focus(); f.select(); } }, 60);
}

function pickSwatch(el) {
  el.parentElement.querySelectorAll('.sw').forEach((b) => b.classList.toggle('on', b === el));
  return el.dataset.c;
}

// The settings view embeds this card.
export function spaceCardHTML() {
  const single = S.spaces.length <= 1;
  const rows = html`${S.spaces.map((s) => {
    const c = spaceCounts(s.id);
    const cur = s.id === S.activeSpace;
    const id = esc(s.id);
    return html`<div class="sp-line${cur ? ' cur' : ''}"><i class="dot" style="background:${spaceColor(s)}"></i><span class="sp-t">${nameTag('b', 'sp-n', s.name)}<span class="muted sp-c">任务 ${c.tasks} · 笔记 ${c.notes}</span></span>${cur ? html`<span class="tag">当前</span>` : html`<button class="btn sm" data-act="space-switch" data-id="${id}">切换</button>`}<button class="ib" data-act="space-export" data-id="${id}" title="导出此工作区">${ic('down')}</button><button class="ib" data-act="space-edit" data-id="${id}" title="重命名 / 改色">${ic('edit')}</button><button class="ib" data-act="space-dup" data-id="${id}" title="复制此工作区">${ic('copy')}</button><button class="ib danger" data-act="space-del" data-id="${id}" title="删除工作区"${single ? ' disabled' : ''}>${ic('trash')}</button></div>`;
  })}`;
  return html`<section class="card" id="space-card"><div class="card-h">${ic('grid')}<b>工作区</b></div>
    <p class="note">每个工作区拥有独立的任务 / 笔记 / 片段 / 习惯等数据；主题、称呼等个人设置全局共享。顶栏工作区按钮可快速切换。</p>
    <div class="sp-lines">${rows}</div>
    <div class="sp-form"><input id="sp-name" class="in" maxlength="${SPACE_NAME_MAX}" placeholder="新工作区名称" autocomplete="off">
    ${swatches(R.spColor, 'sp-color')}
    <label class="switch-row inline"><input type="checkbox" id="sp-copy"${R.spCopy ? ' checked' : ''}><span class="switch"></span><span>复制当前数据</span></label>
    <button class="btn primary" data-act="space-create">${ic('plus')}创建并切换</button></div>
    <div class="row-b"><button class="btn" data-act="space-export">${ic('down')}导出当前工作区</button>
    <button class="btn" data-act="import">${ic('up')}导入备份 / 工作区</button></div>
    <p class="note">工作区导出为单工作区 JSON，可在任意机器的 Corvalin 通过「导入备份」合并或覆盖；列表行内按钮可导出指定工作区。</p></section>`;
}

ACT['space-open'] = () => openSpaceModal();
ACT['space-switch'] = (el) => { if (el.closest('#modal')) closeModal(); switchSpace(el.dataset.id); };
ACT['space-manage'] = () => {
  closeModal();
  nav('settings');
  setTimeout(() => { const c = document.getElementById('space-card'); if (c) c.scrollIntoView({ behavior: 'smooth', block: 'start' }); }, 80);
};
ACT['space-new'] = () => spaceCreateModal();
ACT['sp-new-color'] = (el) => { if (R.spNew) R.spNew.color = pickSwatch(el); };
ACT['sp-edit-color'] = (el) => { if (R.spEdit) R.spEdit.color = pickSwatch(el); };
ACT['sp-color'] = (el) => { R.spColor = pickSwatch(el); };
ACT['space-create-ok'] = () => {
  const name = document.getElementById('sp-new-name').value;
  const copy = document.getElementById('sp-new-copy').checked;
  const color = R.spNew ? R.spNew.color : undefined;
  // The dialog closes only when creation succeeds; closing first keeps the toast order.
  if (!String(name).trim() || nameTaken(String(name).trim())) { createSpace(name, color, copy); return; }
  closeModal();
  createSpace(name, color, copy);
};
ACT['space-edit-ok'] = () => {
  if (!R.spEdit) return;
  editSpace(R.spEdit.id, document.getElementById('sp-edit-name').value, R.spEdit.color);
};
ACT['space-create'] = () => {
  const f = document.getElementById('sp-name');
  const copy = document.getElementById('sp-copy');
  if (createSpace(f ? f.value : '', R.spColor, copy && copy.checked)) R.spCopy = false;
};
ACT['space-export'] = (el) => exportSpace(el.dataset.id);
ACT['space-edit'] = (el) => spaceEditModal(el.dataset.id);
ACT['space-dup'] = (el) => dupSpace(el.dataset.id);
ACT['space-del'] = (el) => delSpace(el.dataset.id);
ENTER['sp-new-name'] = () => ACT['space-create-ok']();
ENTER['sp-edit-name'] = () => ACT['space-edit-ok']();
ENTER['sp-name'] = () => ACT['space-create']();
CHANGE['sp-copy'] = (el) => { R.spCopy = el.checked; };

// The internal-network portal: addresses under ordered tags shown as tabs,
// opened in the default browser through the host. Tags are renamed, merged
// and deleted here; every link's tag is always in S.linkGroups.

import { uid } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, confirmDlg, dropUndoable, modalHead, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { renderNav, renderView } from '../shell.js';
import { openLink } from '../host.js';
import { html } from '../lib/html.js';

export const LINK_ICONS = ['link', 'spark', 'branch', 'refresh', 'target', 'box', 'tasks', 'server', 'grid', 'search', 'hex', 'gear', 'book', 'code', 'inbox', 'note', 'cal', 'term'];
// Fixed theme colours, picked by the tag's position: never user text.
const GROUP_COLORS = ['var(--acc)', 'var(--violet)', 'var(--amber)', 'var(--magenta)', 'var(--green)', 'var(--blue)'];
export const LINK_NONE = '未分组';

R.linkTab = 'all';
R.editLink = null;

const linkStr = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
function linkById(id) { return S.links.find((l) => String(l.id) === String(id)); }
const linkColor = (g) => GROUP_COLORS[Math.max(0, S.linkGroups.indexOf(g)) % GROUP_COLORS.length];
const linkShort = (url) => linkStr(url).replace(/^https?:\/\//i, '');
const linkTab = () => (R.linkTab !== 'all' && S.linkGroups.includes(R.linkTab) ? R.linkTab : 'all');

function linkCard(l) {
  const icon = LINK_ICONS.includes(l.icon) ? l.icon : 'link';
  return html`<div class="lk-card" data-act="link-open" data-id="${l.id}" title="${l.desc || l.url}">
    <span class="lk-ic">${ic(icon)}</span><span class="lk-t"><b title="${l.title}">${l.title}</b><small>${linkShort(l.url)}</small></span>
    <button class="ib lk-edit" data-act="link-edit" data-id="${l.id}" title="编辑">${ic('edit')}</button></div>`;
}

function linksView() {
  const cur = linkTab();
  const tabs = html`<button class="lk-tab${cur === 'all' ? ' on' : ''}" data-act="link-tab" data-g="all">全部<small>${S.links.length}</small></button>${S.linkGroups.map((g) => {
      const n = S.links.filter((l) => l.group === g).length;
      return html`<button class="lk-tab${cur === g ? ' on' : ''}" data-act="link-tab" data-g="${g}" data-tab="${g}" title="单击切换 · 双击重命名" style="--gc:${linkColor(g)}"><i class="dot"></i><span class="lk-tn">${g}</span><small>${n}</small><span class="lk-x" data-act="link-tab-del" data-g="${g}" title="删除标签（站点归入未分组）">×</span></button>`;
    })}<button class="lk-tab lk-add" data-act="link-tab-new" title="新增标签">${ic('plus')}</button>`;
  const head = html`<div class="lk-tabs">${tabs}</div>
    <div class="lk-note"><p class="note">${ic('alert')}预置为示例内网地址，点击卡片上的编辑按钮改为实际地址。</p>
    <button class="btn primary" data-act="link-new"${cur === 'all' ? '' : html` data-group="${cur}"`}>${ic('plus')}添加站点</button></div>`;
  if (!S.linkGroups.length) {
    return html`${head}<div class="card">${emptyState('link', '还没有站点', '把常用的内网系统收进来，按标签分组，一键打开。',
      html`<button class="btn primary" data-act="link-new">${ic('plus')}添加第一个站点</button>`)}</div>`;
  }
  const groups = cur === 'all' ? S.linkGroups : [cur];
  const secs = html`${groups.map((g) => {
    const list = S.links.filter((l) => l.group === g);
    const body = list.length ? html`<div class="lk-grid">${list.map(linkCard)}</div>`
      : html`<div class="lk-empty">该标签下还没有站点<button class="btn sm" data-act="link-new" data-group="${g}">${ic('plus')}添加站点</button></div>`;
    return html`<section class="lk-sec" style="--gc:${linkColor(g)}"><div class="lk-sh"><i class="dot"></i><b title="${g}">${g}</b><small>${list.length}</small><span class="sp"></span><button class="btn sm" data-act="link-new" data-group="${g}">${ic('plus')}添加</button></div>${body}</section>`;
  })}`;
  return html`${head}${secs}`;
}

function linkModal(id, presetGroup) {
  const l = id ? linkById(id) : null;
  R.editLink = l ? l.id : null;
  const group = l ? l.group : presetGroup || S.linkGroups[0] || '办公协同';
  const icon = l && LINK_ICONS.includes(l.icon) ? l.icon : 'link';
  const groups = html`${S.linkGroups.map((g) => html`<option value="${g}"></option>`)}`;
  const icons = html`${LINK_ICONS.map((n) => html`<option value="${n}"${n === icon ? ' selected' : ''}>${n}</option>`)}`;
  openModal(html`${modalHead('link', l ? '编辑站点' : '添加站点')}
    <div class="md-b"><div class="sn-form">
      <div><label class="fl" for="lk-title">名称</label><input class="in" id="lk-title" value="${l ? l.title : ''}" placeholder="例如：GitLab" autocomplete="off"></div>
      <div><label class="fl" for="lk-group">分组</label><input class="in" id="lk-group" list="lk-group-list" value="${group}" autocomplete="off"><datalist id="lk-group-list">${groups}</datalist></div></div>
      <label class="fl" for="lk-url">地址</label><input class="in lk-url" id="lk-url" value="${l ? l.url : 'http://'}" placeholder="http://gitlab.corp.local" autocomplete="off" spellcheck="false">
      <label class="fl" for="lk-desc">说明</label><input class="in" id="lk-desc" value="${l ? l.desc : ''}" autocomplete="off">
      <label class="fl" for="lk-icon">图标</label><select class="in lk-icon-sel" id="lk-icon">${icons}</select></div>
    <div class="md-f">${l ? html`<button class="btn danger" data-act="link-del" data-id="${l.id}">${ic('trash')}删除</button>` : ''}<span class="sp"></span>
      <button class="btn" data-act="modal-close">取消</button><button class="btn primary" data-act="link-save">${ic('save')}保存</button></div>`);
  setTimeout(() => { const t = document.getElementById('lk-title'); if (t) t.focus(); }, 60);
}

function linkSave() {
  const val = (id) => document.getElementById(id).value;
  const title = val('lk-title').trim();
  const url = val('lk-url').trim();
  if (!title || !url || url.toLowerCase() === 'http://') { toast('名称和地址不能为空', 'warn'); return; }
  const group = val('lk-group').trim() || LINK_NONE;
  const rec = { title, url, group, desc: val('lk-desc').trim(), icon: LINK_ICONS.includes(val('lk-icon')) ? val('lk-icon') : 'link' };
  if (!S.linkGroups.includes(group)) S.linkGroups.push(group);
  const old = R.editLink && linkById(R.editLink);
  if (old) Object.assign(old, rec);
  else S.links.push({ id: uid(), ...rec });
  R.editLink = null;
  save();
  closeModal();
  renderNav();
  if (R.view === 'links') renderView();
  toast('站点已保存', 'success');
}

function linkDelete(id) {
  const l = S.links.find((x) => String(x.id) === String(id));
  if (!l) return;
  const groups = S.linkGroups;
  R.editLink = null;
  closeModal();
  dropUndoable(S.links, l, '站点已删除', () => { renderNav(); if (R.view === 'links') renderView(); }, () => {
    // Its tag may have gone meanwhile.
    if (!groups.includes(l.group)) groups.push(l.group);
  });
}

function linkTabModal(oldName) {
  const rename = typeof oldName === 'string';
  openModal(html`${modalHead('tag', rename ? '重命名标签' : '新增标签')}
    <div class="md-b"><label class="fl" for="lt-name">标签名称</label><input class="in" id="lt-name" value="${rename ? oldName : ''}" placeholder="例如：运维监控" autocomplete="off"></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="link-tab-save"${rename ? html` data-old="${oldName}"` : ''}>${ic('save')}保存</button></div>`);
  setTimeout(() => { const t = document.getElementById('lt-name'); if (t) { t.focus(); t.select(); } }, 60);
}

function linkTabSave(old) {
  const name = document.getElementById('lt-name').value.trim();
  if (!name) { toast('请输入标签名称', 'warn'); return; }
  if (typeof old === 'string') {
    if (name === old) { closeModal(); return; }
    const at = S.linkGroups.indexOf(old);
    if (S.linkGroups.includes(name)) {
      if (at >= 0) S.linkGroups.splice(at, 1);
      toast('已合并到「' + name + '」', 'success');
    } else {
      if (at >= 0) S.linkGroups[at] = name; else S.linkGroups.push(name);
      toast('标签已重命名', 'success');
    }
    for (const l of S.links) if (l.group === old) l.group = name;
    if (R.linkTab === old) R.linkTab = name;
  } else if (S.linkGroups.includes(name)) {
    toast('已存在同名标签', 'warn');
    R.linkTab = name;
    closeModal();
    renderView();
    return;
  } else {
    S.linkGroups.push(name);
    R.linkTab = name;
    toast('标签已新增', 'success');
  }
  save();
  closeModal();
  renderView();
}

async function linkTabDelete(g) {
  const n = S.links.filter((l) => l.group === g).length;
  const ok = await confirmDlg('删除标签', '删除「' + g + '」标签？其下 ' + n + ' 个站点将归入「' + LINK_NONE + '」，站点本身不会删除。', '确认删除');
  if (!ok) return;
  for (const l of S.links) if (l.group === g) l.group = LINK_NONE;
  const at = S.linkGroups.indexOf(g);
  if (at >= 0) S.linkGroups.splice(at, 1);
  if (n > 0 && !S.linkGroups.includes(LINK_NONE)) S.linkGroups.push(LINK_NONE);
  if (R.linkTab === g) R.linkTab = 'all';
  save();
  renderView();
  toast('标签已删除', 'warn');
}

// A double click on a tag tab (not on its ×) renames the tag.
document.addEventListener('dblclick', (e) => {
  if (R.view !== 'links' || !e.target.closest) return;
  if (e.target.closest('.lk-x')) return;
  const tab = e.target.closest('.lk-tab[data-tab]');
  if (tab) linkTabModal(tab.dataset.tab);
});

feature({
  key: 'links',
  view: linksView,
  reset: () => { R.linkTab = 'all'; R.editLink = null; },
  badge: () => S.links.length,
  stat: () => S.links.length + ' 个站点',
  actions: {
    'link-open': (el) => { const l = linkById(el.dataset.id); if (l) openLink(linkStr(l.url)); },
    'link-tab': (el) => {
      const g = el.dataset.g || 'all';
      if (g === linkTab()) return;
      R.linkTab = g;
      renderView();
    },
    'link-tab-new': () => linkTabModal(),
    'link-tab-save': (el) => linkTabSave(el.dataset.old),
    'link-tab-del': (el) => linkTabDelete(el.dataset.g),
    'link-new': (el) => linkModal(null, el.dataset.group),
    'link-edit': (el) => linkModal(el.dataset.id),
    'link-save': () => linkSave(),
    'link-del': (el) => linkDelete(el.dataset.id),
  },
  enter: {
    'lt-name': () => { const b = document.querySelector('#modal [data-act="link-tab-save"]'); if (b) linkTabSave(b.dataset.old); },
  },
  palette: [
    { rank: 1700, rows: function* () {
      for (const l of S.links) {
        yield { group: '导航', icon: 'link', title: l.title, sub: (l.group || LINK_NONE) + ' · ' + linkStr(l.url), run: () => openLink(linkStr(l.url)), stay: true };
      }
    } },
  ],
});

// Prompt templates for an outside AI chat site, with fill-in slots {{name}}
// and a use counter that orders the library.

import { uid } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, confirmDlg, copyText, dropUndoable, modalHead, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderNav, renderView, rerenderKeepFocus } from '../shell.js';
import { pyHit } from '../pinyin.js';
import { openLink } from '../host.js';
import { QIANWEN_URL } from '../lib/doc.js';
import { html } from '../lib/html.js';

// A slot: "{{", a name without "}", "}}". One fixed pattern; slot names are
// never turned into patterns of their own.
const PM_SLOT = /\{\{([^}]*)\}\}/g;

R.pmQ = '';
R.pmCat = 'all';
R.editPm = null;
R.pmViewId = null;
R.pmFill = {};

const pmStr = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
function pmById(id) { return S.prompts.find((p) => String(p.id) === String(id)); }

function pmVars(body) {
  const out = [];
  for (const m of pmStr(body).matchAll(PM_SLOT)) if (!out.includes(m[1])) out.push(m[1]);
  return out;
}

// Every slot with a filled (trimmed, non-blank) value becomes that value, in
// one pass over the body: a value is never read again as a slot or as a
// replacement pattern ("$&" stays "$&").
function pmFill(body, values) {
  const src = pmStr(body);
  let out = '';
  let at = 0;
  for (const m of src.matchAll(PM_SLOT)) {
    const v = Object.prototype.hasOwnProperty.call(values, m[1]) ? String(values[m[1]]).trim() : '';
    out += src.slice(at, m.index) + (v ? v : m[0]);
    at = m.index + m[0].length;
  }
  return out + src.slice(at);
}

function pmFinal() {
  const p = pmById(R.pmViewId);
  return p ? pmFill(p.body, R.pmFill) : '';
}

function pmCats() {
  const out = [];
  for (const p of S.prompts) { const c = pmStr(p.cat); if (c && !out.includes(c)) out.push(c); }
  return out;
}

export function pmShown() {
  const q = R.pmQ.trim().toLowerCase();
  return S.prompts
    .filter((p) => (R.pmCat === 'all' || p.cat === R.pmCat) && (!q || pyHit(q, pmStr(p.title), (pmStr(p.title) + ' ' + pmStr(p.body)).toLowerCase())))
    .sort((a, b) => (Number(b.uses) || 0) - (Number(a.uses) || 0));
}

const pmBadge = (cat) => html`<span class="fx-badge" style="--bc:var(--app)" title="${cat}">${cat}</span>`;

function pmCard(p, i) {
  const n = pmVars(p.body).length;
  return html`<div class="card pm-card" data-act="pm-open" data-id="${p.id}" style="--i:${Math.min(i, 20)}">
    <div class="pm-h">${pmBadge(pmStr(p.cat))}${n ? html`<span class="pm-n">${n} 个变量</span>` : ''}</div>
    <b class="pm-t" title="${p.title}">${p.title}</b>
    <p class="pm-body">${p.body}</p>
    <div class="pm-f"><span>已用 ${Number(p.uses) || 0} 次</span><span class="sp"></span>
      <button class="btn sm" data-act="pm-copy" data-id="${p.id}">${ic('copy')}复制</button></div></div>`;
}

function promptsView() {
  const url = S.settings.qianwenUrl || QIANWEN_URL;
  const entries = html`<div class="pm-entries">
    <button class="card pm-entry" data-act="ai-qianwen"><span class="pm-eic">${ic('spark')}</span>
      <span class="pm-et"><b>千问办公</b><small title="${url}">${url + ' · 复制提示词后前往使用'}</small></span>${ic('ext')}</button>
    <button class="card pm-entry" data-act="ai-cc" style="--app:var(--violet)"><span class="pm-eic">${ic('code')}</span>
      <span class="pm-et"><b>IDEA · CC 插件</b><small>内网千问驱动 · 选中代码 + 提示词效率最高</small></span>${ic('arrowR')}</button></div>`;
  const cats = [['all', '全部'], ...pmCats().map((c) => [c, c])];
  const chips = html`${cats.map(([k, label]) => html`<button class="fx-chip${R.pmCat === k ? ' on' : ''}" data-act="pm-cat" data-c="${k}">${label}</button>`)}`;
  const bar = html`<div class="fx-bar"><div class="fx-q">${ic('search')}<input class="in" id="pm-q" value="${R.pmQ}" placeholder="搜索提示词…" autocomplete="off"></div>
    <div class="fx-chips">${chips}</div><button class="btn primary" data-act="pm-new">${ic('plus')}新建提示词</button></div>`;
  const shown = pmShown();
  const list = shown.length ? html`<div class="pm-grid">${shown.map(pmCard)}</div>`
    : html`<div class="card">${emptyState('spark', '没有匹配的提示词', S.prompts.length ? '换个关键词，或清空分类筛选。' : '把常用的提示词做成模板，用 {{变量}} 留出填空。',
      html`<button class="btn primary" data-act="pm-new">${ic('plus')}新建提示词</button>`)}</div>`;
  return html`${entries}${bar}${list}`;
}

function pmView(id) {
  const p = pmById(id);
  if (!p) return;
  R.pmViewId = p.id;
  R.pmFill = {};
  const vars = pmVars(p.body);
  const slots = vars.length ? html`<div class="pm-cap">填充变量（留空则保留占位符）</div><div class="pm-vars">${vars.map((v, i) => html`<label class="pm-var-row"><code title="${'{{' + v + '}}'}">${'{{' + v + '}}'}</code><input class="in pm-var" data-i="${i}" placeholder="${'填写 ' + v + '…'}" autocomplete="off"></label>`)}</div>` : '';
  openModal(html`<div class="md-h">${ic('spark')}<b class="pm-mt" title="${p.title}">${p.title}</b>${pmBadge(pmStr(p.cat))}<span class="sp"></span>
      <button class="ib" data-act="modal-close" title="关闭 (Esc)">${ic('x')}</button></div>
    <div class="md-b">${slots}<div class="pm-cap">提示词预览</div><pre class="pm-prev" id="pm-prev">${pmStr(p.body)}</pre></div>
    <div class="md-f"><button class="btn danger" data-act="pm-del" data-id="${p.id}">${ic('trash')}删除</button><span class="sp"></span>
      <button class="btn" data-act="pm-edit" data-id="${p.id}">${ic('edit')}编辑</button>
      <button class="btn primary" data-act="pm-copy-final">${ic('copy')}复制${vars.length ? '（含填充）' : ''}</button></div>`, true);
}

function pmModal(id) {
  const p = id ? pmById(id) : null;
  R.editPm = p ? p.id : null;
  const cats = html`${pmCats().map((c) => html`<option value="${c}"></option>`)}`;
  openModal(html`${modalHead('spark', p ? '编辑提示词' : '新建提示词')}
    <div class="md-b"><div class="sn-form">
      <div><label class="fl" for="pm-title">标题</label><input class="in" id="pm-title" value="${p ? p.title : ''}" placeholder="例如：接口设计评审" autocomplete="off"></div>
      <div><label class="fl" for="pm-cat-in">分类</label><input class="in" id="pm-cat-in" list="pm-cat-list" value="${p ? p.cat : '架构设计'}" autocomplete="off">
      <datalist id="pm-cat-list">${cats}</datalist></div></div>
      <label class="fl" for="pm-body">提示词正文（用 {{变量名}} 定义可填充槽位）</label>
      <textarea class="in sn-ta" id="pm-body" rows="12" placeholder="${'你是一名…\n背景：{{系统背景}}\n请…'}">${p ? pmStr(p.body) : ''}</textarea></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="pm-save">${ic('save')}保存</button></div>`, true);
  setTimeout(() => { const t = document.getElementById('pm-title'); if (t) t.focus(); }, 60);
}

function pmSave() {
  const val = (id) => document.getElementById(id).value;
  const title = val('pm-title').trim();
  const body = val('pm-body').trim();
  if (!title || !body) { toast('标题和正文不能为空', 'warn'); return; }
  const rec = { title, body, cat: val('pm-cat-in').trim() || '未分类', updatedAt: Date.now() };
  const old = R.editPm && pmById(R.editPm);
  if (old) Object.assign(old, rec);
  else S.prompts.unshift({ id: uid(), uses: 0, ...rec });
  R.editPm = null;
  save();
  closeModal();
  renderNav();
  if (R.view === 'prompts') renderView();
  toast('提示词已保存', 'success');
}

function pmCopied(p) {
  p.uses = (Number(p.uses) || 0) + 1;
  save();
}

async function pmDelete(id) {
  const p = pmById(id);
  if (!p) return;
  const ok = await confirmDlg('删除提示词', '「' + pmStr(p.title) + '」将被删除，可在提示中撤销。', '确认删除');
  if (!ok) return;
  dropUndoable(S.prompts, p, '提示词已删除', () => { renderNav(); if (R.view === 'prompts') renderView(); });
}

feature({
  key: 'prompts',
  view: promptsView,
  reset: () => { R.pmQ = ''; R.pmCat = 'all'; R.editPm = null; R.pmViewId = null; R.pmFill = {}; },
  badge: () => S.prompts.length,
  stat: () => S.prompts.length + ' 条',
  actions: {
    'pm-open': (el) => pmView(el.dataset.id),
    'pm-new': () => pmModal(null),
    'pm-edit': (el) => pmModal(el.dataset.id),
    'pm-cat': (el) => { R.pmCat = el.dataset.c || 'all'; renderView(); },
    'pm-copy': (el) => {
      const p = pmById(el.dataset.id);
      if (!p) return;
      copyText(pmStr(p.body), '提示词已复制 · 去千问粘贴');
      pmCopied(p);
      if (R.view === 'prompts') renderView();
    },
    'pm-copy-final': () => {
      const p = pmById(R.pmViewId);
      if (!p) return;
      copyText(pmFinal(), '提示词已复制 · 去千问粘贴');
      pmCopied(p);
    },
    'pm-save': () => pmSave(),
    'pm-del': (el) => pmDelete(el.dataset.id),
    'ai-qianwen': () => openLink(S.settings.qianwenUrl || QIANWEN_URL),
    'ai-cc': () => {
      const n = S.notes.find((x) => typeof x.title === 'string' && x.title.includes('CC 插件'));
      if (!n) { toast('在设置中配置千问地址，CC 插件指向同一内网网关', 'info'); return; }
      R.noteSel = n.id;
      nav('notes');
    },
  },
  input: {
    'pm-q': (el) => { R.pmQ = el.value; rerenderKeepFocus('pm-q'); },
    'pm-var': (el) => {
      const p = pmById(R.pmViewId);
      const name = p && pmVars(p.body)[Number(el.dataset.i)];
      if (name === undefined) return;
      R.pmFill[name] = el.value;
      const prev = document.getElementById('pm-prev');
      if (prev) prev.textContent = pmFinal();
    },
  },
  palette: [
    { rank: 140, rows: () => [{ group: '操作', icon: 'spark', title: '新建提示词', sub: '', run: () => { nav('prompts'); pmModal(null); } }] },
    { rank: 1300, rows: function* () {
      for (const p of S.prompts) yield { group: '提示词', icon: 'spark', title: p.title, sub: p.cat, run: () => { nav('prompts'); pmView(p.id); } };
    } },
  ],
});

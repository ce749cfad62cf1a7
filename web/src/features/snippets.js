// Code snippets: highlighted cards, a view dialog and one-click copy. The code
// is stored and copied exactly as typed; it reaches markup only through hl().

import { fmtDT, relTime, uid } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, confirmDlg, copyText, dropUndoable, modalHead, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderNav, renderView, rerenderKeepFocus } from '../shell.js';
import { pyHit } from '../pinyin.js';
import { hl } from '../markdown.js';
import { UPD_DIMS, updBounds, updChips, updIn } from './notes.js';
import { html } from '../lib/html.js';

const LANGS = ['go', 'java', 'js', 'sql', 'bash', 'yaml', 'nginx', 'text'];
const SNIP_LANG_COLOR = { go: 'var(--acc)', java: 'var(--acc)', text: 'var(--acc)', nginx: 'var(--green)', sql: 'var(--blue)',
  bash: 'var(--violet)', js: 'var(--amber)', yaml: 'var(--amber)' };
const SNIP_CARD_LINES = 8;
const SNIP_PAGE = 60;

R.snipQ = '';
R.snipLang = 'all';
R.snipTime = 'all';
R.editSnip = null;
R.snipLimit = SNIP_PAGE;

const snipStr = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
const snipTags = (s) => (Array.isArray(s.tags) ? s.tags.map(snipStr).filter(Boolean) : []);
const snipLang = (s) => (LANGS.includes(s.lang) ? s.lang : 'text');
function snipById(id) { return S.snippets.find((s) => String(s.id) === String(id)); }

function snipBadge(lang) {
  const l = LANGS.includes(lang) ? lang : 'text';
  return html`<span class="fx-badge" style="--bc:${SNIP_LANG_COLOR[l]}">${l.toUpperCase()}</span>`;
}

export function snipFilter() {
  const q = R.snipQ.trim().toLowerCase();
  const counts = { all: 0, today: 0, week: 0, month: 0 };
  const shown = [];
  const b = updBounds();
  for (const s of S.snippets) {
    if (R.snipLang !== 'all' && snipLang(s) !== R.snipLang) continue;
    if (q && !pyHit(q, snipStr(s.title), (snipStr(s.title) + ' ' + snipStr(s.code) + ' ' + snipTags(s).join(' ')).toLowerCase())) continue;
    for (const [k] of UPD_DIMS) if (updIn(k, s.updatedAt, b)) counts[k]++;
    if (updIn(R.snipTime, s.updatedAt, b)) shown.push(s);
  }
  shown.sort((a, b) => (Number(b.updatedAt) || 0) - (Number(a.updatedAt) || 0));
  return { counts, shown };
}

function snipCard(s, i) {
  const lang = snipLang(s);
  const head = snipStr(s.code).split('\n').slice(0, SNIP_CARD_LINES).join('\n');
  const tags = html`${snipTags(s).map((t) => html`<span>#${t}</span>`)}`;
  return html`<div class="card sn-card" data-act="snip-open" data-id="${s.id}" style="--i:${Math.min(i, 20)}">
    <div class="sn-h">${snipBadge(lang)}<b title="${s.title}">${s.title}</b>
      <button class="ib sn-copy" data-act="snip-copy" data-id="${s.id}" title="复制代码">${ic('copy')}</button></div>
    <pre class="sn-code"><code>${hl(head, lang)}</code></pre>
    <div class="sn-f"><span class="sn-tags">${tags}</span><span class="sp"></span><span>${relTime(Number(s.updatedAt) || 0)}</span></div></div>`;
}

function snippetsView() {
  const f = snipFilter();
  const used = LANGS.filter((l) => S.snippets.some((s) => snipLang(s) === l));
  const chip = (k, label, n) => html`<button class="fx-chip${R.snipLang === k ? ' on' : ''}" data-act="snip-lang" data-l="${k}">${label}<small>${n}</small></button>`;
  const langs = html`${chip('all', '全部', S.snippets.length)}${used.map((l) => chip(l, l, S.snippets.filter((s) => snipLang(s) === l).length))}`;
  const bar = html`<div class="fx-bar"><div class="fx-q">${ic('search')}<input class="in" id="snip-q" value="${R.snipQ}" placeholder="搜索标题 / 代码 / 标签…" autocomplete="off"></div>
    <button class="btn primary" data-act="snip-new">${ic('plus')}新建片段</button></div>
    <div class="fx-bar"><div class="fx-chips sn-langs">${langs}</div>${updChips('snip-time-f', R.snipTime, f.counts)}</div>`;
  if (!f.shown.length) {
    return html`${bar}<div class="card">${emptyState('code', '没有匹配的片段', S.snippets.length ? '换个关键词，或清空筛选。' : '把常用代码收进来，一键复制。',
      html`<button class="btn primary" data-act="snip-new">${ic('plus')}新建片段</button>`)}</div>`;
  }
  const cards = html`${f.shown.slice(0, R.snipLimit).map(snipCard)}`;
  const more = f.shown.length > R.snipLimit ? html`<div class="fx-more"><button class="btn sm" data-act="snip-more">还有 ${f.shown.length - R.snipLimit} 段，继续显示</button></div>` : '';
  return html`${bar}<div class="sn-grid">${cards}</div>${more}`;
}

function snipView(id) {
  const s = snipById(id);
  if (!s) return;
  const lang = snipLang(s);
  const code = snipStr(s.code);
  const tags = html`${snipTags(s).map((t, i) => html`${i ? ' ' : ''}<span class="tag">#${t}</span>`)}`;
  openModal(html`<div class="md-h">${snipBadge(lang)}<b class="sn-mt" title="${s.title}">${s.title}</b><span class="sp"></span>
      <button class="ib" data-act="modal-close" title="关闭 (Esc)">${ic('x')}</button></div>
    <div class="md-b">${s.desc ? html`<p class="sn-desc">${s.desc}</p>` : ''}
      <pre class="md-pre sn-full" id="snip-full"><code class="lang-${lang}">${hl(code, lang)}</code></pre>
      <div class="sn-meta">${tags}<span>更新于 ${fmtDT(Number(s.updatedAt) || 0)} · ${code.split('\n').length} 行</span></div></div>
    <div class="md-f"><button class="btn danger" data-act="snip-del" data-id="${s.id}">${ic('trash')}删除</button><span class="sp"></span>
      <button class="btn" data-act="snip-edit" data-id="${s.id}">${ic('edit')}编辑</button>
      <button class="btn primary" data-act="snip-copy" data-id="${s.id}">${ic('copy')}复制代码</button></div>`, true);
}

function snipModal(id) {
  const s = id ? snipById(id) : null;
  R.editSnip = s ? s.id : null;
  const lang = s ? snipLang(s) : 'go';
  const opts = html`${LANGS.map((l) => html`<option value="${l}"${l === lang ? ' selected' : ''}>${l}</option>`)}`;
  openModal(html`${modalHead('code', s ? '编辑片段' : '新建片段')}
    <div class="md-b"><div class="sn-form">
      <div><label class="fl" for="snip-title">标题</label><input class="in" id="snip-title" value="${s ? s.title : ''}" placeholder="例如：Go 优雅停机" autocomplete="off"></div>
      <div><label class="fl" for="snip-lang">语言</label><select class="in" id="snip-lang">${opts}</select></div></div>
      <label class="fl" for="snip-tags">标签（空格分隔）</label><input class="in" id="snip-tags" value="${s ? snipTags(s).join(' ') : ''}" autocomplete="off">
      <label class="fl" for="snip-desc">一句话说明</label><input class="in" id="snip-desc" value="${s ? s.desc : ''}" autocomplete="off">
      <label class="fl" for="snip-code">代码</label><textarea class="in sn-ta" id="snip-code" rows="13" spellcheck="false" placeholder="粘贴代码…">${s ? snipStr(s.code) : ''}</textarea></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="snip-save">${ic('save')}保存</button></div>`, true);
  setTimeout(() => { const t = document.getElementById('snip-title'); if (t) t.focus(); }, 60);
}

function snipSave() {
  const val = (id) => document.getElementById(id).value;
  const title = val('snip-title').trim();
  const code = val('snip-code');
  if (!title || !code.trim()) { toast('标题和代码不能为空', 'warn'); return; }
  const rec = {
    title, code, lang: LANGS.includes(val('snip-lang')) ? val('snip-lang') : 'text', desc: val('snip-desc').trim(),
    tags: val('snip-tags').split(/[\s,，]+/).filter(Boolean), updatedAt: Date.now(),
  };
  const old = R.editSnip && snipById(R.editSnip);
  if (old) Object.assign(old, rec);
  else S.snippets.unshift({ id: uid(), ...rec });
  R.editSnip = null;
  save();
  closeModal();
  renderNav();
  if (R.view === 'snippets') renderView();
  toast('片段已保存', 'success');
}

async function snipDelete(id) {
  const s = snipById(id);
  if (!s) return;
  const ok = await confirmDlg('删除片段', '「' + snipStr(s.title) + '」将被删除，可在提示中撤销。', '确认删除');
  if (!ok) return;
  dropUndoable(S.snippets, s, '片段已删除', () => { renderNav(); if (R.view === 'snippets') renderView(); });
}

feature({
  key: 'snippets',
  view: snippetsView,
  reset: () => { R.snipQ = ''; R.snipLang = 'all'; R.snipTime = 'all'; R.editSnip = null; R.snipLimit = SNIP_PAGE; },
  badge: () => S.snippets.length,
  stat: () => S.snippets.length + ' 段',
  actions: {
    'snip-open': (el) => snipView(el.dataset.id),
    'snip-new': () => snipModal(null),
    'snip-edit': (el) => snipModal(el.dataset.id),
    'snip-lang': (el) => { R.snipLang = el.dataset.l || 'all'; R.snipLimit = SNIP_PAGE; renderView(); },
    'snip-time-f': (el) => { R.snipTime = el.dataset.t || 'all'; R.snipLimit = SNIP_PAGE; renderView(); },
    'snip-more': () => { R.snipLimit += SNIP_PAGE * 4; renderView(); },
    'snip-copy': (el) => {
      const s = snipById(el.dataset.id);
      if (s) copyText(snipStr(s.code), '片段已复制 · ' + snipStr(s.title));
    },
    'snip-save': () => snipSave(),
    'snip-del': (el) => snipDelete(el.dataset.id),
  },
  input: {
    'snip-q': (el) => { R.snipQ = el.value; R.snipLimit = SNIP_PAGE; rerenderKeepFocus('snip-q'); },
  },
  palette: [
    { rank: 130, rows: () => [{ group: '操作', icon: 'code', title: '新建代码片段', sub: '', run: () => { nav('snippets'); snipModal(null); } }] },
    { rank: 1200, rows: function* () {
      for (const s of S.snippets) yield { group: '片段', icon: 'code', title: s.title, sub: s.lang, run: () => { nav('snippets'); snipView(s.id); } };
    } },
  ],
});

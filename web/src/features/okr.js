// Quarterly objectives whose progress is the average of their key results.
// A slider updates its card in place while dragged; the rest redraws.

import { isObj, quarterKey, uid } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, dropUndoable, modalHead, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { nav, renderNav, renderView, rerenderKeepFocus } from '../shell.js';
import { pyHit } from '../pinyin.js';
import { esc, html } from '../lib/html.js';

R.okr = null;

const okrStr = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
const okrKrs = (o) => (Array.isArray(o.krs) ? o.krs.filter(isObj) : []);
const okrTarget = (kr) => Math.max(0, Number(kr.target) || 0);
const okrStep = (kr) => (okrTarget(kr) >= 500 ? 50 : 1);
function okrState() {
  if (!R.okr) R.okr = { q: '', quarter: quarterKey(), filter: 'all' };
  return R.okr;
}
function okrById(id) { return S.okrs.find((o) => isObj(o) && String(o.id) === String(id)); }
function okrKr(o, kid) { return o ? okrKrs(o).find((k) => String(k.id) === String(kid)) : undefined; }

function krProg(kr) {
  const t = Number(kr && kr.target);
  if (!(t > 0)) return 0;
  return Math.min(100, Math.round((Number(kr.current) || 0) / t * 100));
}
export function okrProg(o) {
  const krs = isObj(o) ? okrKrs(o) : [];
  if (!krs.length) return 0;
  return Math.round(krs.reduce((a, k) => a + krProg(k), 0) / krs.length);
}
function quarterList() {
  const set = new Set([quarterKey()]);
  for (const o of S.okrs) if (isObj(o) && typeof o.quarter === 'string' && o.quarter) set.add(o.quarter);
  return [...set].sort().reverse();
}

function okrKrRow(o, kr) {
  const t = okrTarget(kr);
  const cur = Math.min(t, Math.max(0, Number(kr.current) || 0));
  const p = krProg(kr);
  const ids = html`data-oid="${o.id}" data-kid="${kr.id}"`;
  const title = okrStr(kr.title);
  return html`<div class="okr-kr"><span class="okr-kr-t" title="${title}">${title}</span>
    <input type="range" class="okr-range" ${ids} min="0" max="${t}" step="${okrStep(kr)}" value="${cur}" style="--p:${p}%" title="拖动更新进度" aria-label="${title}">
    <span class="okr-kr-v">${Number(kr.current) || 0} / ${t} ${okrStr(kr.unit)}</span>
    <button class="ib" data-act="okr-step" ${ids} data-d="-1" title="减少">−</button>
    <button class="ib" data-act="okr-step" ${ids} data-d="1" title="增加">+</button>
    <button class="ib okr-del" data-act="okr-kr-del" ${ids} title="删除 KR">${ic('trash')}</button></div>`;
}

function okrCard(o, i) {
  const p = okrProg(o);
  const done = p >= 100 ? ' done' : '';
  const krs = okrKrs(o);
  const title = okrStr(o.title);
  const id = esc(o.id);
  return html`<div class="card okr-card${done}" data-id="${id}" style="--i:${Math.min(i, 20)}">
    <div class="okr-h">${ic('okr')}<b class="okr-t" title="${title}">${title}</b><span class="fx-badge">${o.quarter}</span>
      <span class="okr-pct">${p}%</span>
      <button class="ib" data-act="okr-edit" data-id="${id}" title="编辑目标">${ic('edit')}</button>
      <button class="ib okr-del" data-act="okr-del" data-id="${id}" title="删除目标">${ic('trash')}</button></div>
    ${o.desc ? html`<p class="okr-desc">${o.desc}</p>` : ''}<div class="okr-bar"><i style="width:${p}%"></i></div>
    <div class="okr-krs">${krs.length ? html`${krs.map((k) => okrKrRow(o, k))}` : html`<p class="okr-none">还没有 KR，先加一条可量化的关键结果</p>`}</div>
    <div class="okr-add"><input class="in okr-new-t" data-oid="${id}" placeholder="新 KR：可量化的关键结果…" autocomplete="off">
      <input class="in okr-new-n" type="number" min="1" value="100" title="目标值"><input class="in okr-new-u" value="%" title="单位">
      <button class="btn sm" data-act="okr-kr-add" data-oid="${id}">${ic('plus')}添加 KR</button></div></div>`;
}

function okrView() {
  const st = okrState();
  const cur = quarterKey();
  const qs = quarterList();
  if (!qs.includes(st.quarter)) st.quarter = cur;
  const q = st.q.trim().toLowerCase();
  const shown = S.okrs.filter((o) => {
    if (!isObj(o) || o.quarter !== st.quarter) return false;
    const p = okrProg(o);
    if (st.filter === 'doing' && p >= 100) return false;
    if (st.filter === 'done' && p < 100) return false;
    return !q || pyHit(q, okrStr(o.title), (okrStr(o.title) + '\n' + okrKrs(o).map((k) => okrStr(k.title)).join('\n')).toLowerCase());
  });
  const avg = shown.length ? Math.round(shown.reduce((a, o) => a + okrProg(o), 0) / shown.length) : 0;
  const opts = html`${qs.map((k) => html`<option value="${k}"${k === st.quarter ? ' selected' : ''}>${k}${k === cur ? ' · 当前' : ''}</option>`)}`;
  const chip = (f, label) => html`<button class="fx-chip${st.filter === f ? ' on' : ''}" data-act="okr-filter" data-f="${f}">${label}</button>`;
  const bar = html`<div class="fx-bar"><div class="fx-q">${ic('search')}<input class="in" id="okr-q" value="${st.q}" placeholder="搜索目标 / KR…" autocomplete="off"></div>
    <select class="in okr-quarter" data-change="okr-quarter" aria-label="季度">${opts}</select></div>
    <div class="fx-bar"><div class="fx-chips">${chip('all', '全部')}${chip('doing', '进行中')}${chip('done', '已达成')}</div>
    <span class="okr-sum">${shown.length} 个目标 · 平均 ${avg}%</span>
    <button class="btn primary" data-act="okr-new">${ic('plus')}新建目标</button></div>`;
  if (!shown.length) {
    return html`${bar}<div class="card">${emptyState('okr', st.quarter + ' 还没有匹配的目标', '',
      html`<button class="btn primary" data-act="okr-new">${ic('plus')}新建目标</button>`)}</div>`;
  }
  return html`${bar}<div class="okr-list">${shown.map(okrCard)}</div>`;
}

function okrRedraw() {
  renderNav();
  if (R.view === 'okr') renderView();
}

// Dragging paints this card only: a redraw would end the drag.
function okrSlide(el, release) {
  const o = okrById(el.dataset.oid);
  const kr = okrKr(o, el.dataset.kid);
  if (!kr) return;
  kr.current = Math.min(okrTarget(kr), Math.max(0, Number(el.value) || 0));
  el.style.setProperty('--p', krProg(kr) + '%');
  const row = el.closest('.okr-kr');
  row.querySelector('.okr-kr-v').textContent = kr.current + ' / ' + okrTarget(kr) + ' ' + okrStr(kr.unit);
  const cardEl = el.closest('.okr-card');
  const p = okrProg(o);
  cardEl.querySelector('.okr-pct').textContent = p + '%';
  cardEl.classList.toggle('done', p >= 100);
  cardEl.querySelector('.okr-bar > i').style.width = p + '%';
  save();
  if (release) renderNav();
}

function okrModal(id) {
  const o = id ? okrById(id) : null;
  const qv = o ? o.quarter : quarterKey();
  const qs = quarterList();
  if (!qs.includes(qv)) qs.unshift(qv);
  const opts = html`${qs.map((k) => html`<option value="${k}"${k === qv ? ' selected' : ''}>${k}</option>`)}`;
  openModal(html`${modalHead('okr', o ? '编辑目标' : '新建目标')}
    <div class="md-b"><label class="fl" for="okr-title">目标（Objective）</label>
      <input class="in" id="okr-title" value="${o ? o.title : ''}" placeholder="有野心、可鼓舞人心的一句话" autocomplete="off">
      <label class="fl" for="okr-qsel">季度</label><select class="in" id="okr-qsel">${opts}</select>
      <label class="fl" for="okr-desc">描述 / 背景</label><textarea class="in okr-ta" id="okr-desc" rows="3" placeholder="为什么是这个目标？验收口径是什么？">${o ? o.desc : ''}</textarea>
      <p class="note">关键结果（KR）在目标卡片内添加与拖动进度。</p></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="okr-save" data-id="${o ? o.id : ''}">${ic('save')}保存</button></div>`);
  setTimeout(() => { const t = document.getElementById('okr-title'); if (t) t.focus(); }, 60);
}

function okrSave(id) {
  const title = document.getElementById('okr-title').value.trim();
  if (!title) { toast('请填写目标名称', 'warn'); return; }
  const quarter = document.getElementById('okr-qsel').value || quarterKey();
  const desc = document.getElementById('okr-desc').value.trim();
  const old = id && okrById(id);
  if (old) Object.assign(old, { title, quarter, desc });
  else S.okrs.push({ id: uid(), quarter, title, desc, createdAt: Date.now(), krs: [] });
  okrState().quarter = quarter;
  save();
  closeModal();
  okrRedraw();
  toast(old ? '目标已更新' : '目标「' + title + '」已创建', 'success');
}

feature({
  key: 'okr',
  view: okrView,
  reset: () => { R.okr = null; },
  badge: () => { const q = quarterKey(); return S.okrs.filter((o) => isObj(o) && o.quarter === q && okrProg(o) < 100).length; },
  stat: () => S.okrs.filter((o) => isObj(o) && o.quarter === quarterKey()).length + ' 个本季目标',
  actions: {
    'okr-new': () => okrModal(null),
    'okr-edit': (el) => okrModal(el.dataset.id),
    'okr-save': (el) => okrSave(el.dataset.id),
    'okr-filter': (el) => { okrState().filter = ['doing', 'done'].includes(el.dataset.f) ? el.dataset.f : 'all'; renderView(); },
    'okr-del': (el) => { const o = okrById(el.dataset.id); if (o) dropUndoable(S.okrs, o, '目标「' + okrStr(o.title) + '」已删除', okrRedraw); },
    'okr-step': (el) => {
      const kr = okrKr(okrById(el.dataset.oid), el.dataset.kid);
      if (!kr) return;
      const t = okrTarget(kr);
      kr.current = Math.min(t, Math.max(0, (Number(kr.current) || 0) + (Number(el.dataset.d) < 0 ? -1 : 1) * okrStep(kr)));
      save();
      okrRedraw();
    },
    'okr-kr-add': (el) => {
      const o = okrById(el.dataset.oid);
      const box = el.closest('.okr-add');
      if (!o || !box) return;
      const title = box.querySelector('.okr-new-t').value.trim();
      if (!title) { toast('请填写 KR 内容', 'warn'); return; }
      const n = box.querySelector('.okr-new-n').value.trim();
      const target = Math.max(1, n === '' ? 100 : Number(n) || 1);
      const unit = box.querySelector('.okr-new-u').value.trim() || '%';
      if (!Array.isArray(o.krs)) o.krs = [];
      o.krs.push({ id: uid(), title, target, current: 0, unit });
      save();
      okrRedraw();
      toast('KR 已添加', 'success');
    },
    'okr-kr-del': (el) => {
      const o = okrById(el.dataset.oid);
      const kr = okrKr(o, el.dataset.kid);
      if (kr) dropUndoable(o.krs, kr, 'KR「' + [...okrStr(kr.title)].slice(0, 12).join('') + '」已删除', okrRedraw);
    },
  },
  change: {
    'okr-quarter': (el) => { okrState().quarter = el.value; renderView(); },
    'okr-range': (el) => okrSlide(el, true),
  },
  input: {
    'okr-q': (el) => { okrState().q = el.value; rerenderKeepFocus('okr-q'); },
    'okr-range': (el) => okrSlide(el, false),
  },
  palette: [
    { rank: 1600, rows: function* () {
      for (const o of S.okrs) {
        if (!isObj(o)) continue;
        yield { group: '目标', icon: 'okr', title: o.title, sub: okrStr(o.quarter) + ' · ' + okrProg(o) + '%', run: () => {
          okrState().quarter = o.quarter;
          nav('okr');
        } };
      }
    } },
  ],
});

// The command cheat sheet: the built-in library (commands-lib.js) plus the
// user's own, with search, categories, a command of the day and one-click copy.

import { uid } from '../lib/format.js';
import { R, S } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, copyText, dropUndoable, modalHead, openModal, toast } from '../overlays.js';
import { save } from '../store.js';
import { renderNav, renderView, rerenderKeepFocus } from '../shell.js';
import { pyHit } from '../pinyin.js';
import { html } from '../lib/html.js';

R.cmdQ = '';
R.cmdCat = 'all';
R.cmdDayIdx = undefined;

const cmdStr = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));

function cmdCats() {
  const out = [];
  const n = {};
  for (const c of S.commands) {
    const k = cmdStr(c.cat);
    if (!(k in n)) { n[k] = 0; out.push(k); }
    n[k]++;
  }
  return out.map((k) => [k, n[k]]);
}

function cmdDayIndex() {
  const d = new Date();
  const base = R.cmdDayIdx !== undefined ? R.cmdDayIdx : d.getDate() * 7 + d.getMonth() * 31;
  return base % S.commands.length;
}

function cmdCopyBtn(c, cls) {
  return html`<button class="ib ${cls}" data-act="copy" data-copy="${cmdStr(c.cmd)}" data-msg="命令已复制" title="复制">${ic('copy')}</button>`;
}

function commandsView() {
  const total = S.commands.length;
  let day = '';
  if (total) {
    const c = S.commands[cmdDayIndex()];
    day = html`<div class="card cm-day"><span class="cm-flame">${ic('flame')}</span><div class="cm-day-t"><div class="kicker">每日一命令</div>
      <code title="${c.cmd}">${c.cmd}</code><small>${c.desc}</small></div>
      ${cmdCopyBtn(c, 'cm-day-copy')}<button class="ib" data-act="cmd-day-next" title="换一条">${ic('refresh')}</button></div>`;
  }
  const chip = (k, label, n) => html`<button class="fx-chip${R.cmdCat === k ? ' on' : ''}" data-act="cmd-cat" data-c="${k}">${label}<small>${n}</small></button>`;
  const chips = html`${chip('all', '全部', total)}${cmdCats().map(([k, n]) => chip(k, k, n))}`;
  const q = R.cmdQ.trim().toLowerCase();
  const shown = S.commands.filter((c) => (R.cmdCat === 'all' || cmdStr(c.cat) === R.cmdCat) &&
    (!q || pyHit(q, cmdStr(c.desc), (cmdStr(c.cmd) + ' ' + cmdStr(c.desc)).toLowerCase())));
  const rows = html`${shown.map((c) => html`<div class="cm-row"><span class="fx-badge cm-cat" title="${c.cat}">${c.cat}</span>
    <code class="cm-cmd" title="${c.cmd}">${c.cmd}</code><span class="cm-desc" title="${c.desc}">${c.desc}</span>
    <span class="cm-acts">${cmdCopyBtn(c, '')}<button class="ib danger" data-act="cmd-del" data-id="${c.id}" title="删除">${ic('trash')}</button></span></div>`)}`;
  const bar = html`<div class="fx-bar"><div class="fx-q">${ic('search')}<input class="in" id="cmd-q" value="${R.cmdQ}" placeholder="${'搜索命令或用途… 共 ' + total + ' 条'}" autocomplete="off"></div>
    <button class="btn primary" data-act="cmd-new">${ic('plus')}补充命令</button></div><div class="fx-chips cm-chips">${chips}</div>`;
  const list = shown.length ? html`<div class="card cm-list">${rows}</div>`
    : html`<div class="card">${emptyState('term', '没有匹配的命令', '换个关键词，或把常用命令补充进来。', html`<button class="btn primary" data-act="cmd-new">${ic('plus')}补充一条</button>`)}</div>`;
  return html`${day}${bar}${list}`;
}

function cmdModal() {
  const cats = html`${cmdCats().map(([k]) => html`<option value="${k}"></option>`)}`;
  openModal(html`${modalHead('term', '补充命令')}
    <div class="md-b"><label class="fl" for="cmd-cat-in">分类</label>
      <input class="in" id="cmd-cat-in" list="cmd-cat-list" value="${R.cmdCat === 'all' ? 'Linux' : R.cmdCat}" autocomplete="off"><datalist id="cmd-cat-list">${cats}</datalist>
      <label class="fl" for="cmd-cmd-in">命令</label><input class="in cm-in" id="cmd-cmd-in" placeholder="例如：ss -lntp" autocomplete="off" spellcheck="false">
      <label class="fl" for="cmd-desc-in">用途说明</label><input class="in" id="cmd-desc-in" placeholder="一句话说明什么时候用" autocomplete="off"></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
      <button class="btn primary" data-act="cmd-save">${ic('save')}保存</button></div>`);
  setTimeout(() => { const t = document.getElementById('cmd-cmd-in'); if (t) t.focus(); }, 60);
}

function cmdSave() {
  const val = (id) => document.getElementById(id).value;
  const cmd = val('cmd-cmd-in').trim();
  if (!cmd) { toast('命令不能为空', 'warn'); return; }
  S.commands.unshift({ id: uid(), cat: val('cmd-cat-in').trim() || '其他', cmd, desc: val('cmd-desc-in').trim(), custom: true });
  save();
  closeModal();
  renderNav();
  if (R.view === 'commands') renderView();
  toast('命令已收录', 'success');
}

function cmdDelete(id) {
  const c = S.commands.find((x) => String(x.id) === String(id));
  if (c) dropUndoable(S.commands, c, '已删除该命令', () => { renderNav(); if (R.view === 'commands') renderView(); });
}

feature({
  key: 'commands',
  view: commandsView,
  reset: () => { R.cmdQ = ''; R.cmdCat = 'all'; },
  badge: () => S.commands.length,
  stat: () => S.commands.length + ' 条',
  actions: {
    'cmd-cat': (el) => { R.cmdCat = el.dataset.c === undefined ? 'all' : el.dataset.c; renderView(); },
    'cmd-new': () => cmdModal(),
    'cmd-save': () => cmdSave(),
    'cmd-del': (el) => cmdDelete(el.dataset.id),
    'cmd-day-next': () => {
      if (!S.commands.length) return;
      R.cmdDayIdx = ((R.cmdDayIdx || 0) + 1 + Math.floor(Math.random() * 3)) % S.commands.length;
      renderView();
    },
  },
  input: {
    'cmd-q': (el) => { R.cmdQ = el.value; rerenderKeepFocus('cmd-q'); },
  },
  enter: {
    'cmd-cmd-in': () => cmdSave(),
  },
  palette: [
    { rank: 1400, rows: function* () {
      for (const c of S.commands) {
        yield { group: '命令', icon: 'term', title: c.cmd, sub: cmdStr(c.cat) + ' · ' + cmdStr(c.desc), run: () => copyText(cmdStr(c.cmd), '命令已复制'), stay: true };
      }
    } },
  ],
});

// The backup centre: the page decides when the whole document goes to the
// host as a snapshot and brings snapshots back through the import dialog.
// Everything the host or a cloud server says is outside text: escaped.

import { isObj, pad } from '../lib/format.js';
import { R, S } from '../state.js';
import { ic } from '../markup.js';
import { feature } from '../registry.js';
import { closeModal, confirmDlg, modalHead, openModal, toast } from '../overlays.js';
import { nav, renderView } from '../shell.js';
import { confirmImport } from '../transfer.js';
import { HOST } from '../palette.js';
import { hostFetch, hostJSON } from '../host.js';
import { adoptable } from '../lib/doc.js';
import { html } from '../lib/html.js';
import { hostSettled, storeHosted } from '../store.js';

const settingsBkDefaults = { auto: true, cloud: false, every: 30, keep: 10, url: '', user: '', hasPass: false,
  encrypt: false, hasPassphrase: false, lastLocal: null, lastCloud: null, snapshots: [], dir: '' };
// The host's own sentences: the page acts on them, so they are matched exactly.
const BK_NEWER = '云端有更新的副本';
const BK_BAD_PHRASE = '口令不正确，无法解密云端副本';
const settingsBkEvery = [15, 30, 60, 120];
const settingsBkKeep = [5, 10, 20];

function settingsBk() { return { ...settingsBkDefaults, ...(isObj(R.bk) ? R.bk : {}) }; }

function settingsMMDD(ts) {
  const d = new Date(Number(ts) || 0);
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
}
const settingsKB = (n) => ((Number(n) || 0) / 1024).toFixed(1) + ' KB';

// A failed automatic backup, the page's push or the host's own snapshot,
// stays shown (here and in the topbar) until the next one that succeeds.
function bkFailure() {
  if (isObj(R.bkAutoFail)) return R.bkAutoFail;
  const la = isObj(R.bk) ? R.bk.lastAuto : null;
  return isObj(la) && la.ts && !la.ok ? { ts: la.ts, msg: String(la.msg || '') } : null;
}

function bkMarkTopbar() {
  const el = document.getElementById('tb-bkfail');
  if (!el) return;
  const f = bkFailure();
  el.hidden = !f;
  el.title = f ? '自动备份失败（' + settingsMMDD(f.ts) + '）：' + f.msg : '';
}

function bkFailed(msg) {
  R.bkAutoFail = { ts: Date.now(), msg };
  bkMarkTopbar();
  settingsRedrawKeep();
}

function bkStatusHTML() {
  const bk = settingsBk();
  const f = bkFailure();
  const fail = f ? html`<span class="faint">|</span><span class="bk-bad" id="bk-fail">自动备份失败 ${settingsMMDD(f.ts)}（${f.msg}）</span>` : '';
  const loc = isObj(bk.lastLocal) ? '本地最近 ' + settingsMMDD(bk.lastLocal.ts) + ' · ' + settingsKB(bk.lastLocal.size) : '本地尚未备份';
  let cloud;
  if (!bk.cloud) cloud = html`<span class="muted">云备份未开启</span>`;
  else if (!isObj(bk.lastCloud)) cloud = html`<span class="muted">云端尚未同步</span>`;
  else {
    const c = bk.lastCloud;
    const res = c.ok ? '成功' : html`失败${c.msg ? html`（${c.msg}）` : ''}`;
    cloud = html`<span class="${c.ok ? 'bk-ok' : 'bk-bad'}">云端最近 ${settingsMMDD(c.ts)} · ${res}</span>`;
    // Another computer (or a hand) changed the copy: nothing was overwritten; the user picks.
    if (!c.ok && String(c.msg || '').startsWith(BK_NEWER)) {
      cloud = html`${cloud}<span class="bk-newer"><button class="btn sm" data-act="bk-cloud-restore">${ic('cloud')}查看并恢复云端副本</button><button class="btn sm danger" data-act="bk-overwrite">${ic('save')}用本机数据覆盖</button></span>`;
    }
  }
  return html`<span>${loc}</span><span class="faint">|</span>${cloud}${fail}${bkOriginHTML()}`;
}

// Where the cloud copy came from, as its own record says (outside text).
function bkOriginHTML() {
  const o = R.bkOrigin;
  if (!settingsBk().cloud || !isObj(o) || typeof o.computer !== 'string') return '';
  const when = Number(o.time) ? ' · ' + settingsMMDD(o.time) : '';
  return html`<span class="faint">|</span><span class="muted" id="bk-origin">云端副本来自 ${o.computer}${o.version ? ' · v' + o.version : ''}${when}</span>`;
}

export function settingsBackupCard() {
  if (!HOST.ok) {
    return html`<section class="card" id="set-backup"><div class="card-h">${ic('cloud')}<b>备份中心</b></div>
      <p class="note">备份中心需要桌面版宿主：安装后可用本地自动备份与云备份开关。浏览器模式请用「数据管理」导出 JSON 备份。</p></section>`;
  }
  const bk = settingsBk();
  // Asked once per page load; later refreshes follow each backup.
  if (bkOriginWanted(bk) && R.bkOrigin === undefined) {
    R.bkOrigin = null;
    setTimeout(bkOriginRefresh, 0);
  }
  const menu = (id, list, v, unit) => html`<select id="${id}" class="in sel">${list.map((n) => html`<option value="${n}"${n === Number(v) ? ' selected' : ''}>${n}${unit}</option>`)}</select>`;
  const snaps = Array.isArray(bk.snapshots) ? bk.snapshots.filter(isObj) : [];
  const rows = snaps.length
    ? html`${snaps.map((s) => html`<div class="bk-snap"><span class="mono">${settingsMMDD(s.ts)}</span><span class="muted">${settingsKB(s.size)}</span><span class="sp"></span><button class="btn sm" data-act="bk-restore" data-name="${s.name}">${ic('refresh')}恢复</button><button class="ib danger" data-act="bk-del" data-name="${s.name}" title="删除快照">${ic('trash')}</button></div>`)}`
    : html`<p class="note">还没有快照，点「立即备份」生成第一份</p>`;
  const sw = (id, on, t, h) => html`<label class="set-row set-sw"><div><b>${t}</b><small>${h}</small></div><span class="switch-row inline"><input type="checkbox" id="${id}"${on ? ' checked' : ''}><span class="switch"></span></span></label>`;
  return html`<section class="card" id="set-backup"><div class="card-h">${ic('cloud')}<b>备份中心</b></div>
    ${sw('bk-auto', bk.auto, '自动备份', '按间隔把整库快照存入本机历史目录，误删 / 换机可回滚')}
    <div class="set-row"><div><b>备份间隔</b><small>应用运行期间生效</small></div>${menu('bk-every', settingsBkEvery, bk.every, ' 分钟')}</div>
    <div class="set-row"><div><b>历史保留</b><small>超出自动修剪最旧快照</small></div>${menu('bk-keep', settingsBkKeep, bk.keep, ' 份')}</div>
    ${sw('bk-cloud', bk.cloud, '云备份', '每次备份后同步最新一份到自备 WebDAV / HTTP 空间；默认关闭，开启后数据才会出本机')}
    <label class="fl">云空间地址（目录 URL · 滚动覆盖 latest.json）<input id="bk-url" class="in" value="${bk.url}" placeholder="https://dav.example.com/remote.php/dav/files/me/corvalin/" autocomplete="off"></label>
    <div class="set-fields"><label class="fl">账号（可选）<input id="bk-user" class="in" value="${bk.user}" placeholder="WebDAV 账号" autocomplete="off"></label>
    <label class="fl">密码 / 应用令牌<input id="bk-pass" class="in" type="password" value="" placeholder="${bk.hasPass ? '已保存 · 留空保持不变' : '可选'}" autocomplete="new-password"></label></div>
    ${bk.hasPass ? html`<div class="row-b"><button class="btn sm" data-act="bk-pass-clear">${ic('x')}清除密码</button></div>` : ''}
    ${sw('bk-encrypt', bk.encrypt, '端到端加密', '上传前在本机用口令加密（AES-256-GCM），云端只存密文；口令遗失则云端副本无法恢复')}
    <label class="fl">加密口令<input id="bk-phrase" class="in" type="password" value="" placeholder="${bk.hasPassphrase ? '已保存 · 留空保持不变' : '开启加密前先设置'}" autocomplete="new-password"></label>
    <div class="row-b"><button class="btn primary" data-act="bk-now">${ic('save')}立即备份</button>
    <button class="btn" data-act="bk-test">${ic('server')}测试连接</button>
    <button class="btn" data-act="bk-cloud-restore">${ic('cloud')}从云端恢复</button></div>
    <div class="bk-status" id="bk-status">${bkStatusHTML()}</div>
    <div class="bk-h"><b>本地历史 · ${snaps.length} 份</b></div><div class="bk-list">${rows}</div>
    <p class="note">快照目录：${bk.dir}<br>恢复走导入确认（合并 / 覆盖），覆盖前自动另存当前数据；云凭据仅存宿主配置，不进入页面存储。</p></section>`;
}

// Redraws the settings view in place: the scroll position stays.
function settingsRedrawKeep() {
  if (R.view !== 'settings') return;
  // Never redraw under a field being typed in: only the status line follows.
  const a = document.activeElement;
  const typing = a && /^(INPUT|SELECT|TEXTAREA)$/.test(a.tagName) && !/^(checkbox|radio)$/.test(a.type);
  if (typing && a.closest('#view')) {
    const st = document.getElementById('bk-status');
    if (st) st.innerHTML = bkStatusHTML();
    return;
  }
  const sc = document.scrollingElement;
  const main = document.getElementById('view');
  const y = sc ? sc.scrollTop : 0;
  const my = main ? main.scrollTop : 0;
  renderView();
  if (sc) sc.scrollTop = y;
  if (main) main.scrollTop = my;
}

async function bkRefresh() {
  if (!HOST.ok) return;
  try {
    const bk = await hostJSON('/api/backup/state', { timeout: 2500 });
    if (!bk) return;
    R.bk = bk;
    bkMarkTopbar();
    settingsRedrawKeep();
    if (bkOriginWanted(bk)) bkOriginRefresh();
  } catch { /* the next refresh tries again */ }
}

// A copy is there to ask about once an upload went through or the host found another's.
function bkOriginWanted(bk) {
  const c = bk.lastCloud;
  return !!bk.cloud && isObj(c) && (c.ok === true || String(c.msg || '').startsWith(BK_NEWER));
}

// The cloud copy's origin record; none (an older writer, nothing uploaded yet) shows nothing.
async function bkOriginRefresh() {
  let o = null;
  try {
    const r = await hostFetch('/api/backup/origin', { timeout: 8000 });
    if (r.ok) o = await r.json();
  } catch { /* shown again at the next refresh */ }
  const same = JSON.stringify(o) === JSON.stringify(R.bkOrigin || null);
  R.bkOrigin = isObj(o) ? o : null;
  if (!same) settingsRedrawKeep();
}

// One POST to the host; resolves to the answer object, or null after a
// failed request (the caller says which text).
async function settingsBkPost(path, body, timeout) {
  try {
    const r = await hostFetch(path, { method: 'POST', body, timeout });
    const j = await r.json().catch(() => null);
    if (isObj(j)) return j;
    return r.ok ? {} : { error: 'HTTP ' + r.status };
  } catch {
    return null;
  }
}

async function bkPush(auto, overwrite) {
  if (!HOST.ok) return;
  R.bkLastPush = Date.now();
  // The host snapshots its own store once it holds every change.
  const hosted = storeHosted();
  if (hosted && !(await hostSettled())) {
    const why = '数据尚未保存到桌面应用';
    if (auto) bkFailed(why);
    else toast('备份失败：' + why, 'danger');
    return;
  }
  const body = hosted ? { auto: !!auto } : { data: S, auto: !!auto };
  if (overwrite) body.overwrite = true;
  const j = await settingsBkPost('/api/backup/push', body, 8000);
  if (!j || j.error) {
    const why = j ? j.error : '宿主无响应';
    if (auto) bkFailed(why);
    else toast('备份失败：' + why, 'danger');
    return;
  }
  R.bkAutoFail = null;
  if (!auto) toast(j.cloud ? '已备份到本地历史，云端同步中' : '已备份到本地历史', 'success');
  await bkRefresh();
  // The cloud copy finishes after the answer: look again so its outcome shows.
  if (j.cloud) for (const ms of [2000, 6000, 15000, 25000]) setTimeout(bkRefresh, ms);
}

// Asks for the passphrase that sealed the cloud copy; resolves to it, or '' when dismissed.
function bkAskPhrase(again) {
  openModal(html`${modalHead('cloud', '云端副本已加密')}
    <div class="md-b"><p class="confirm-msg">${again ? BK_BAD_PHRASE + '，请重新输入。' : '本机保存的口令无法解开云端副本（可能由另一台电脑用其他口令加密），请输入加密口令。'}</p>
    <label class="fl">加密口令<input id="bk-ask-phrase" class="in" type="password" autocomplete="off"></label></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="bk-ask-no">取消</button>
    <button class="btn primary" data-act="bk-ask-ok">解密并恢复</button></div>`);
  const el = document.getElementById('bk-ask-phrase');
  if (el) el.focus();
  return new Promise((res) => { R.bkAsk = res; });
}

function bkAskAnswer(ok) {
  const el = document.getElementById('bk-ask-phrase');
  const v = ok && el ? el.value : '';
  if (el) el.value = '';
  const res = R.bkAsk;
  R.bkAsk = null;
  closeModal();
  if (res) res(v);
}

export async function bkRestore(source, name, passphrase) {
  if (!HOST.ok) return;
  const cloud = source === 'cloud';
  toast(cloud ? '正在拉取云端备份…' : '正在读取本地快照…', 'info');
  const q = cloud ? 'src=cloud' : 'src=local&name=' + encodeURIComponent(name || '');
  let doc;
  try {
    // A passphrase typed for this one restore goes in the body, never in the address.
    const opt = passphrase ? { method: 'POST', body: { passphrase }, timeout: 22000 } : { timeout: 22000 };
    const r = await hostFetch('/api/backup/pull?' + q, opt);
    doc = await r.json();
  } catch (e) {
    toast('恢复失败：' + ((e && e.name !== 'AbortError' && e.message) || '宿主无响应'), 'danger');
    return;
  }
  if (cloud && isObj(doc) && doc.error === BK_BAD_PHRASE) {
    const typed = await bkAskPhrase(!!passphrase);
    if (typed) await bkRestore('cloud', '', typed);
    return;
  }
  if (isObj(doc) && typeof doc.error === 'string' && doc.v === undefined) {
    toast('恢复失败：' + doc.error, 'danger');
    return;
  }
  if (!isObj(doc) || doc.v !== 1 || !Array.isArray(doc.tasks) || !isObj(doc.settings)) {
    toast('备份内容无效', 'danger');
    return;
  }
  try {
    adoptable(doc);
  } catch {
    toast('备份内容无效', 'danger');
    return;
  }
  confirmImport(doc, cloud ? '云端备份' : '本地快照');
}

// A backup setting; the switch that asked turns back when the host refuses.
async function settingsBkConfig(body, el) {
  const j = await settingsBkPost('/api/backup/config', body, 5000);
  if (!j || j.error) {
    toast((j && j.error) || '保存失败', 'danger');
    if (el && el.type === 'checkbox') el.checked = !el.checked;
    return false;
  }
  return true;
}

async function settingsBkSwitch(el, key) {
  const on = el.checked;
  if (!(await settingsBkConfig({ [key]: on }, el))) return;
  if (key === 'auto') toast(on ? '自动本地备份已开启' : '自动本地备份已关闭', 'info');
  else if (key === 'encrypt') toast(on ? '端到端加密已开启，之后云端只存密文' : '端到端加密已关闭', 'info');
  else toast(on ? '云备份已开启' : '云备份已关闭', 'info');
  if (isObj(R.bk)) R.bk[key] = on;
  const url = settingsBk().url;
  if (on && key !== 'encrypt' && (key === 'auto' || url)) await bkPush(true);
  else await bkRefresh();
}

async function settingsBkField(el, key, text) {
  const v = el.value.trim();
  if (await settingsBkConfig({ [key]: v })) {
    toast(text, 'success');
    await bkRefresh();
  }
}

// Sent once; the field is emptied whatever the outcome and the page keeps nothing.
async function settingsBkPass(el) {
  const pass = el.value;
  el.value = '';
  if (!pass) return;
  if (await settingsBkConfig({ pass })) {
    toast('云端密码已保存到本机宿主配置', 'success');
    await bkRefresh();
  }
}

// Like the password: sent once, the field emptied, the page keeps nothing.
async function settingsBkPhrase(el) {
  const passphrase = el.value;
  el.value = '';
  if (!passphrase) return;
  if (await settingsBkConfig({ passphrase })) {
    toast('加密口令已保存到本机宿主配置', 'success');
    await bkRefresh();
  }
}

async function settingsBkOverwrite() {
  const ok = await confirmDlg('覆盖云端副本', '云端副本比本机上次同步的更新（来自另一台电脑或被手动修改）。覆盖后云端将只保留本机当前数据，另一份的改动会丢失。建议先「查看并恢复云端副本」合并。', '仍然覆盖');
  if (ok) await bkPush(false, true);
}

async function settingsBkPassClear() {
  const ok = await confirmDlg('清除云端密码', '将删除宿主配置中保存的云端密码，之后同步需重新填写。', '确认清除');
  if (!ok) return;
  if (await settingsBkConfig({ pass: '' })) {
    toast('云端密码已清除', 'info');
    await bkRefresh();
  }
}

async function settingsBkTest() {
  toast('正在测试云端连接…', 'info');
  const j = await settingsBkPost('/api/backup/test', {}, 22000);
  if (!j) {
    toast('测试失败：宿主无响应', 'danger');
    return;
  }
  toast(String(j.msg || j.error || '无响应'), j.ok === true ? 'success' : 'danger');
}

async function settingsBkDelete(name) {
  const ok = await confirmDlg('删除本地快照', '快照 ' + name + ' 将被删除，此操作不可撤销。', '确认删除');
  if (!ok) return;
  const j = await settingsBkPost('/api/backup/delete', { name }, 5000);
  if (!j) toast('删除失败', 'danger');
  else if (j.error) toast(j.error, 'danger');
  else {
    toast('快照已删除', 'info');
    await bkRefresh();
  }
}

// Pushes on its own when the interval has passed since the last push.
function settingsBkTick() {
  // A page on the host's store leaves automatic snapshots to the host.
  if (!HOST.ok || !isObj(R.bk) || !R.bk.auto || storeHosted()) return;
  const every = (Number(R.bk.every) || 30) * 60000;
  if (Date.now() - (Number(R.bkLastPush) || 0) >= every) bkPush(true);
}

feature({
  key: 'settings-backup',
  timers: [[30000, settingsBkTick]],
  // The host's own snapshot may have failed while no page was open.
  host: bkMarkTopbar,
  actions: {
    'bk-now': () => bkPush(false),
    'bk-fail-open': () => {
      nav('settings');
      setTimeout(() => { const c = document.getElementById('set-backup'); if (c) c.scrollIntoView({ block: 'start' }); }, 80);
    },
    'bk-test': () => settingsBkTest(),
    'bk-pass-clear': () => settingsBkPassClear(),
    'bk-cloud-restore': () => bkRestore('cloud'),
    'bk-restore': (el) => bkRestore('local', el.dataset.name),
    'bk-del': (el) => settingsBkDelete(el.dataset.name),
    'bk-overwrite': () => settingsBkOverwrite(),
    'bk-ask-ok': () => bkAskAnswer(true),
    'bk-ask-no': () => bkAskAnswer(false),
  },
  change: {
    'bk-auto': (el) => settingsBkSwitch(el, 'auto'),
    'bk-cloud': (el) => settingsBkSwitch(el, 'cloud'),
    'bk-every': async (el) => {
      if (await settingsBkConfig({ every: Number(el.value) })) { toast('备份设置已保存', 'success'); await bkRefresh(); }
    },
    'bk-keep': async (el) => {
      if (await settingsBkConfig({ keep: Number(el.value) })) { toast('备份设置已保存', 'success'); await bkRefresh(); }
    },
    'bk-url': (el) => settingsBkField(el, 'url', '云端地址已保存'),
    'bk-user': (el) => settingsBkField(el, 'user', '云端账号已保存'),
    'bk-pass': (el) => settingsBkPass(el),
    'bk-encrypt': (el) => settingsBkSwitch(el, 'encrypt'),
    'bk-phrase': (el) => settingsBkPhrase(el),
  },
  palette: [{
    rank: 500,
    rows: () => (HOST.ok
      ? [{ group: '操作', icon: 'save', title: '立即备份', sub: '整库快照存入本机历史', run: () => bkPush(false) },
        { group: '操作', icon: 'cloud', title: '从云端恢复', sub: '拉取云端最新备份', run: () => bkRestore('cloud') }]
      : []),
  }],
});

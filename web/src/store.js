// How the data document reaches local storage, and what happens when another window wrote it.

import { html } from './lib/html.js';
import { isObj, todayKey, uid } from './lib/format.js';
import { adoptable, freshPomo, seed } from './lib/doc.js';
import { S, setDoc } from './state.js';
import { ic } from './markup.js';
import { ACT } from './registry.js';
import { closeModal, confirmDlg, download, openModal, toast } from './overlays.js';
import { afterDocReplaced } from './shell.js';
import { hostedStore } from './lib/hoststore.js';

const STORE_KEY = 'deskloom.v1';
// Bumped on every write, so a copy of the page can tell that another one wrote.
const REV_KEY = 'deskloom.v1.rev';
// Stored text that could not be used is kept under this prefix, never overwritten.
const KEPT_PREFIX = 'deskloom.v1.kept-';
const SAVE_DELAY = 220;

// ---- storage access: every call may throw (disabled, full, private mode)

export const store = {
  dirty: false, failing: false, conflict: false,
  rev: null, // the revision this copy last wrote or read
  aside: null, // {key, text}: to be kept before the first write over it
  mustCheck: false, // the first read failed: look before writing over anything
  asideWarned: null, // the kept key the user was told could not be copied
  tab: uid(),
  n: 0,
  edits: 0, // every change asked to be saved: lists kept over the document go stale with it
};
export let saveTimer = null;

// ---- the host's store: the page's data home when it is served by the host.
// Opened from a file (or told so by a test) the page keeps local storage.
let hs = null;
let hostSaving = null; // the save in flight
let hostRetry = null;
const HOST_RETRY = 3000;
export const storeHosted = () => hs !== null;

function wantsHost() {
  return /^https?:$/.test(location.protocol) && window.cvStore !== 'local';
}

async function hostRequest(method, path, body, keepalive) {
  const init = { method, cache: 'no-store' };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
    // A keepalive request outlives the page, but only up to 64 KB.
    if (keepalive && init.body.length < 60000) init.keepalive = true;
  }
  const r = await fetch(path, init);
  let json = null;
  try { json = await r.json(); } catch { /* not JSON: the status says it */ }
  return { status: r.status, json };
}

const lsStorage = {
  get: (k) => lsGet(k),
  set: (k, v) => ls().setItem(k, v),
  remove: (k) => ls().removeItem(k),
};

let unloading = false;
const request = (method, path, body) => hostRequest(method, path, body, unloading);

async function loadHosted() {
  const h = hostedStore({ request, storage: lsStorage });
  const { doc, from } = await h.load();
  mark('deskloom:read');
  hs = h;
  if (from === 'empty') {
    setDoc(seed());
    store.whole = true;
    store.dirty = true;
    // Stored before the page goes on: a quit right after its start keeps it.
    flush();
    await hostSettled();
    return;
  }
  const parsed = adoptable(doc);
  mark('deskloom:parsed');
  setDoc(parsed ? parsed.doc : seed());
  if (!parsed || parsed.lost) save();
  if (from === 'migrated') toast('本机数据已迁入桌面应用的数据库', 'info');
}

// A data file the host found damaged at its start was set aside: the user
// hears of it, with the newest snapshot to restore from.
async function checkSetAside() {
  let r;
  try { r = await hostRequest('GET', '/api/store/rev'); } catch { return; }
  const j = r.json;
  if (!isObj(j) || !j.setAside) return;
  const snap = j.snapshot ? '最新快照「' + j.snapshot + '」可在备份中心恢复。' : '没有可用的本地快照。';
  toast('数据文件已损坏，已另存为「' + j.setAside + '」，本次从空白开始。' + snap, 'danger',
    j.snapshot ? '打开备份中心' : null, j.snapshot ? () => ACT['bk-fail-open']?.() : null, 60000);
}

// Sends what changed since the host's last confirmed save. Changes made
// while a save is in flight wait for it and go in the next one.
function hostFlush(quiet) {
  if (hostSaving) { hostSaving.again = true; return; }
  clearTimeout(hostRetry);
  store.dirty = false;
  const job = { again: false };
  hostSaving = job;
  job.done = (async () => {
    let r = null;
    let why = '';
    try {
      r = store.whole ? await hs.replace(S) : await hs.save(S);
    } catch (err) {
      why = '无法连接桌面应用（' + errText(err) + '）';
    }
    hostSaving = null;
    if (r && r.status === 200) {
      store.whole = false;
      store.failing = false;
      if (store.dirty || job.again) { store.dirty = true; flush(quiet); } else setSync(false);
      return true;
    }
    store.dirty = true;
    if (r && r.status === 409) {
      store.conflict = true;
      store.hostRev = r.json && r.json.rev;
      conflictModal();
      return false;
    }
    if (!why) why = (r.json && r.json.error) || 'HTTP ' + r.status;
    const again = store.failing;
    store.failing = true;
    store.lastFail = { why };
    if (!quiet && !again) toast('保存失败，更改暂存于本页，稍后自动重试。' + why, 'danger', null, null, 10000);
    // The ops not confirmed are kept and sent again first.
    hostRetry = setTimeout(() => { if (store.dirty && !store.conflict) flush(true); }, HOST_RETRY);
    return false;
  })();
}

// Resolves once the host holds every change made so far (false if a save failed).
export async function hostSettled() {
  if (!hs) return true;
  if (store.dirty && !store.conflict && !hostSaving) flush();
  while (hostSaving) {
    const ok = await hostSaving.done;
    if (!ok) return false;
  }
  return !store.dirty;
}

// Page closing: what is pending goes out in a request that outlives the page.
export function flushOnUnload() {
  if (!hs) return flush();
  unloading = true;
  try { flush(); } finally { unloading = false; }
  return true;
}

// Another copy wrote to the host's store: a page with nothing unsaved takes
// it, one with unsaved changes learns it on its next save (409).
let watching = false;
export async function watchHost() {
  if (!hs || watching || store.dirty || hostSaving || store.conflict || document.visibilityState === 'hidden') return;
  watching = true;
  try {
    const r = await hostRequest('GET', '/api/store/rev');
    const at = r.json && r.json.rev;
    if (typeof at === 'number' && at > hs.rev && !store.dirty && !hostSaving && !store.conflict) await adoptHost('已载入另一窗口保存的更改');
  } catch { /* the host is away: looked at again later */ } finally { watching = false; }
}

async function adoptHost(msg) {
  let doc = null;
  try { doc = await hs.reload(); } catch (err) { toast('无法载入桌面应用中的数据：' + errText(err), 'danger'); return false; }
  const parsed = doc && adoptable(doc);
  if (!parsed) { toast('桌面应用中的数据无法读取，本页数据保持不变', 'warn'); return false; }
  takeDoc(parsed.doc, msg);
  return true;
}

// Another copy's document becomes this page's, nothing of ours left to save.
function takeDoc(doc, msg) {
  setDoc(doc);
  store.dirty = false;
  store.conflict = false;
  clearTimeout(saveTimer);
  setSync(false);
  afterDocReplaced();
  if (msg) toast(msg, 'info');
}

function ls() { return window.localStorage; }
function lsGet(key) { return ls().getItem(key); }

export function storageSize() {
  try { return (lsGet(STORE_KEY) || '').length; } catch { return 0; }
}

export function keptKeys() {
  const out = [];
  try {
    const st = ls();
    for (let i = 0; i < st.length; i++) {
      const k = st.key(i);
      if (k && k.startsWith(KEPT_PREFIX)) out.push(k);
    }
  } catch { /* storage unavailable */ }
  if (store.aside) out.push(store.aside.key);
  return out.sort();
}

function keptText(key) {
  if (store.aside && store.aside.key === key) return store.aside.text;
  try { return lsGet(key); } catch { return null; }
}

export function setSync(busy) {
  const el = document.getElementById('sync-dot');
  if (!el) return;
  el.classList.toggle('busy', busy);
  const lab = el.querySelector('.sync-label');
  if (lab) lab.textContent = busy ? '保存中' : '已保存';
}

// Marks let a profiler (and the page benchmark) split start-up time.
export const mark = (name) => { try { performance.mark(name); } catch { /* optional */ } };

export async function load() {
  mark('deskloom:load');
  if (wantsHost()) {
    try {
      await loadHosted();
      checkSetAside();
      return;
    } catch (err) {
      hs = null;
      toast('无法从桌面应用载入数据（' + errText(err) + '），本次使用浏览器本机存储。', 'danger', null, null, 15000);
    }
  }
  loadLocal();
}

function loadLocal() {
  let text = null;
  try {
    text = lsGet(STORE_KEY);
    mark('deskloom:read');
    store.rev = lsGet(REV_KEY);
  } catch (err) {
    // Not knowing what is stored, nothing may be written until it can be read.
    setDoc(seed());
    store.mustCheck = true;
    store.dirty = true;
    toast('无法读取本机存储：' + errText(err) + '。更改暂存于本页，存储可用后自动保存。', 'danger', null, null, 10000);
    return;
  }
  if (text === null) {
    setDoc(seed());
    save();
    flush();
    return;
  }
  let parsed = null;
  try { parsed = adoptable(JSON.parse(text)); } catch { parsed = null; }
  mark('deskloom:parsed');
  if (parsed && !parsed.lost) { setDoc(parsed.doc); return; }
  const key = KEPT_PREFIX + new Date().toISOString().replace(/[:.]/g, '-');
  store.aside = { key, text };
  setDoc(parsed ? parsed.doc : seed());
  save();
  flush();
  if (store.aside) return; // no room to copy it: asideBlocked has told the user
  const what = parsed ? '本机数据中有无法识别的内容，已修复后载入' : '本机已有的数据不是可读取的 v1 格式，已从空白开始';
  toast(what + '；原始数据完整保留在存储键「' + key + '」中。可在命令面板（Ctrl K）中导出或清除。',
    'warn', '导出原始数据', () => exportKept(key), 15000);
}

export function save() {
  store.edits++;
  store.dirty = true;
  setSync(true);
  clearTimeout(saveTimer);
  saveTimer = setTimeout(flush, SAVE_DELAY);
}

// Local storage holds about 5 M characters per site (Chromium counts characters).
const STORE_LIMIT = 5 * 1024 * 1024;
const mbOf = (chars) => (chars < 1048576 ? (chars / 1024).toFixed(1) + ' KB' : (chars / 1048576).toFixed(1) + ' MB');

function isQuota(err) {
  return !!err && (err.name === 'QuotaExceededError' || err.name === 'NS_ERROR_DOM_QUOTA_REACHED' || err.code === 22 || err.code === 1014);
}

// What the user reads when a write failed; the browser's own words come last.
export function saveFailText(err, chars) {
  if (isQuota(err)) {
    const why = chars >= STORE_LIMIT ? '，超出本机存储上限（约 ' + mbOf(STORE_LIMIT) + '）' : '，本机存储（上限约 ' + mbOf(STORE_LIMIT) + '）剩余空间不足';
    return '存储空间不足：数据约 ' + mbOf(chars) + why + '（' + errText(err) + '）';
  }
  return '浏览器拒绝访问本机存储（' + errText(err) + '）';
}

// Writes the document now. Returns true when storage holds it afterwards.
// With quiet, a failed write is not reported but left in store.lastFail
// ({err, chars}) for the caller, who tells the user.
export function flush(quiet) {
  clearTimeout(saveTimer);
  saveTimer = null;
  store.lastFail = null;
  if (!store.dirty) return true;
  if (store.conflict) { conflictModal(); return false; }
  if (hs) { hostFlush(quiet); return true; }
  let text = '';
  try {
    text = JSON.stringify(S);
    if (store.mustCheck) {
      const cur = lsGet(STORE_KEY);
      store.mustCheck = false;
      if (cur !== null) { store.conflict = true; conflictModal(); return false; }
    } else if (lsGet(REV_KEY) !== store.rev) {
      // Another copy wrote and its event never reached us (a frozen tab, say).
      store.conflict = true;
      conflictModal();
      return false;
    }
    if (store.aside) {
      // The original stays where it is until its copy is safely written.
      try { ls().setItem(store.aside.key, store.aside.text); } catch (err) { asideBlocked(err); return false; }
      store.aside = null;
    }
    ls().setItem(STORE_KEY, text);
    const rev = store.tab + ':' + (++store.n);
    ls().setItem(REV_KEY, rev);
    store.rev = rev;
  } catch (err) {
    const again = store.failing;
    store.failing = true;
    store.lastFail = { err, chars: text.length };
    // A change that does not fit stays in the page (dirty) on top of what is
    // stored, and the next change tries again.
    if (!quiet && !again) toast('保存失败，更改暂存于本页。' + saveFailText(err, text.length), 'danger', null, null, 10000);
    return false;
  }
  store.dirty = false;
  store.failing = false;
  setSync(false);
  return true;
}

export function errText(err) { return (err && err.message) || String(err); }

// Storage cannot hold the original text and its copy side by side (about
// 5 M characters per site): nothing is written over the original until the
// user has taken it as a file or chosen to clear it.
function asideBlocked(err) {
  store.failing = true;
  const key = store.aside.key;
  if (store.asideWarned === key) return;
  store.asideWarned = key;
  toast('本机已有的数据需另存一份，但存储空间不足（' + errText(err) + '）。原始数据仍在原处，更改暂未保存；导出原始数据后即继续保存，也可在命令面板（Ctrl K）中清除它。',
    'danger', '导出原始数据', () => { if (exportKept(key)) releaseAside(key); }, 60000);
}

// The original text is in the user's hands (or given up): saving may go on.
function releaseAside(key) {
  if (!store.aside || store.aside.key !== key) return;
  store.aside = null;
  store.asideWarned = null;
  if (store.dirty) flush();
}

// Another copy of the page in this profile wrote the document.
export function onStorageEvent(e) {
  if (hs) return; // the host's store is the data home: local storage is not ours
  if (e.key === REV_KEY && !store.dirty) { store.rev = e.newValue; return; }
  if (e.key !== STORE_KEY && e.key !== null) return;
  if (e.key === null || e.newValue === null) return; // cleared elsewhere: ours is written on the next change
  if (store.dirty) {
    clearTimeout(saveTimer);
    store.conflict = true;
    conflictModal();
  } else {
    adoptStored('已载入另一窗口保存的更改');
  }
}

function adoptStored(msg) {
  let parsed = null;
  let rev = null;
  try {
    rev = lsGet(REV_KEY);
    parsed = adoptable(JSON.parse(lsGet(STORE_KEY)));
  } catch { parsed = null; }
  if (!parsed) {
    toast('另一窗口保存的数据无法读取，本页数据保持不变', 'warn');
    return false;
  }
  store.rev = rev;
  takeDoc(parsed.doc, msg);
  return true;
}

function conflictModal() {
  if (document.querySelector('#modal [data-act="sync-take"]')) return;
  openModal(html`<div class="md-h">${ic('alert', 'color:var(--amber)')}<b>另一个窗口修改了数据</b>
    <button class="ib" data-act="modal-close" title="关闭">${ic('x')}</button></div>
    <div class="md-b"><p class="confirm-msg">同一浏览器中另一个 Corvalin 页面刚刚保存了数据，而本页还有尚未保存的更改。请选择保留哪一份，另一份将被替换。</p></div>
    <div class="md-f"><span class="sp"></span>
    <button class="btn" data-act="sync-take">${ic('refresh')}载入另一窗口的数据</button>
    <button class="btn danger" data-act="sync-keep">${ic('save')}保留本页的更改</button></div>`);
}

ACT['sync-take'] = () => {
  closeModal();
  if (hs) { adoptHost('已载入另一窗口的数据'); return; }
  adoptStored('已载入另一窗口的数据');
};
ACT['sync-keep'] = async () => {
  closeModal();
  if (hs) {
    // Ours goes over the other copy whole, at the revision it wrote.
    let at = store.hostRev;
    try { at = (await hostRequest('GET', '/api/store/rev')).json.rev; } catch { /* the one the conflict said */ }
    if (typeof at === 'number') hs.overrule(at);
    store.conflict = false;
    store.whole = true;
    store.dirty = true;
    flush();
    if (await hostSettled()) toast('已保存本页的更改', 'success');
    return;
  }
  try { store.rev = lsGet(REV_KEY); } catch { /* the write below reports it */ }
  store.conflict = false;
  store.dirty = true;
  if (flush()) toast('已保存本页的更改', 'success');
};

export function exportKept(key) {
  const text = keptText(key);
  if (text === null) { toast('保留的原始数据已不存在', 'warn'); return false; }
  download('deskloom-kept-' + todayKey() + '.json', text, 'application/json');
  return true;
}

export async function clearKept(key) {
  const ok = await confirmDlg('清除保留的原始数据', '存储键「' + key + '」中的原始数据将被永久删除，建议先导出。', '确认清除');
  if (!ok) return;
  if (store.aside && store.aside.key === key) {
    releaseAside(key);
  } else {
    try { ls().removeItem(key); } catch (err) { toast('清除失败：' + errText(err), 'danger'); return; }
  }
  toast('已清除保留的原始数据', 'success');
}

export function renewPomo() {
  if (!isObj(S.pomoStats) || S.pomoStats.date !== todayKey()) S.pomoStats = freshPomo();
}

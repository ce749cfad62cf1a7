// Export, import, merge and replace of whole documents and single workspaces.

import { cssColor, dayKey, isObj, pad, todayKey } from './lib/format.js';
import { R, S, setDoc } from './state.js';
import { ACT, CHANGE } from './registry.js';
import { closeModal, download, modalHead, openModal, toast } from './overlays.js';
import { errText, flush, saveFailText, setSync, store } from './store.js';
import { afterDocReplaced, nav, renderNav, renderView } from './shell.js';
import { activeSpace, nameTaken, shownName, spaceBlob, spaceOf } from './workspaces.js';
import { DATA_KEYS, SP_COLORS, adoptable, emptySpaceData, ensureLinkGroups, normalizeSet } from './lib/doc.js';
import { html } from './lib/html.js';

// Larger files cannot fit local storage anyway; reading them would stall the page.
const IMPORT_MAX = 20 * 1024 * 1024;
const BAD_BACKUP = '不是有效的 Corvalin 备份文件';

function withEnvelope(doc, scope) {
  const out = {};
  for (const k of Object.keys(doc)) if (k !== 'exportedAt' && k !== 'scope') out[k] = doc[k];
  out.exportedAt = new Date().toISOString();
  out.scope = scope;
  return out;
}

export function exportData() {
  download('deskloom-backup-' + todayKey() + '.json', JSON.stringify(withEnvelope(S, 'all'), null, 2), 'application/json');
  toast('完整备份已导出，请妥善保存', 'success');
}

export function safeName(name) {
  return String(name).replace(/[\s\\/:*?"<>|]+/g, '_').slice(0, 24) || 'space';
}

export function exportSpace(id) {
  const sp = spaceOf(id || S.activeSpace) || activeSpace();
  const set = spaceBlob(sp.id);
  const fresh = emptySpaceData();
  const out = { v: 1 };
  for (const k of DATA_KEYS) out[k] = k in set ? set[k] : fresh[k];
  out.settings = S.settings;
  out.spaces = [sp];
  out.activeSpace = sp.id;
  out.spaceData = {};
  out.exportedAt = new Date().toISOString();
  out.scope = 'space';
  download('deskloom-space-' + safeName(sp.name) + '-' + todayKey() + '.json', JSON.stringify(out, null, 2), 'application/json');
  toast('工作区「' + shownName(sp.name) + '」已导出', 'success');
}

// Throws with the user-facing reason when the text is not a usable backup.
function parseBackup(text) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch (err) {
    throw new Error('文件内容不是有效的 JSON（' + errText(err) + '）');
  }
  if (!isObj(doc) || doc.v !== 1 || !Array.isArray(doc.tasks) || !isObj(doc.settings)) throw new Error(BAD_BACKUP);
  adoptable(doc);
  return doc;
}

async function handleImport(input) {
  const f = input.files && input.files[0];
  input.value = '';
  if (!f) return;
  try {
    if (f.size > IMPORT_MAX) {
      throw new Error('文件过大（' + (f.size / 1048576).toFixed(1) + ' MB），可导入的备份最大 ' + (IMPORT_MAX / 1048576) + ' MB');
    }
    let text;
    try { text = await f.text(); } catch (err) { throw new Error('无法读取文件（' + errText(err) + '）'); }
    confirmImport(parseBackup(text));
  } catch (err) {
    toast('导入失败：' + errText(err), 'danger');
  }
}

function blobTotals(doc) {
  const t = { tasks: 0, notes: 0, snippets: 0, prompts: 0 };
  const sets = [doc, ...(isObj(doc.spaceData) ? Object.entries(doc.spaceData).filter(([id]) => id !== doc.activeSpace).map(([, s]) => s) : [])];
  for (const set of sets) {
    if (!isObj(set)) continue;
    for (const k of Object.keys(t)) if (Array.isArray(set[k])) t[k] += set[k].length;
  }
  return t;
}

export function confirmImport(doc, label) {
  R.pendingImport = doc;
  const t = blobTotals(doc);
  const at = typeof doc.exportedAt === 'string' ? Date.parse(doc.exportedAt) : NaN;
  const when = Number.isFinite(at) ? dayKey(at) + ' ' + pad(new Date(at).getHours()) + ':' + pad(new Date(at).getMinutes()) : '未知';
  const names = doc.spaces.map((s) => shownName(s.name)).join('、');
  openModal(html`${modalHead('up', '导入备份' + (label ? ' · ' + label : ''))}
    <div class="md-b imp">
    <p class="imp-kind"><b>${doc.spaces.length === 1 ? '单工作区备份' : '完整备份'}</b><span class="muted"> · 导出时间 ${when}</span></p>
    <p class="imp-names" title="${names}">工作区 ${doc.spaces.length} 个（${names}）</p>
    <p class="imp-n">任务 ${t.tasks} · 笔记 ${t.notes} · 片段 ${t.snippets} · 提示词 ${t.prompts}</p>
    <div class="note-box"><p><b>合并导入</b>：工作区取并集、数据按 id 合并（同 id 以文件为准），不改动当前个人设置。</p>
    <p><b>覆盖导入</b>：用备份替换当前全部数据，覆盖前自动把当前数据另存为备份文件。</p></div></div>
    <div class="md-f"><span class="sp"></span><button class="btn" data-act="modal-close">取消</button>
    <button class="btn danger" data-act="imp-replace">覆盖导入</button>
    <button class="btn primary" data-act="imp-merge">合并导入</button></div>`);
  // openModal answered any earlier confirm; the pending document stays set.
  R.pendingImport = doc;
}

const recKey = (r) => (r.id !== undefined ? 'i:' + r.id : r.name !== undefined ? 'n:' + r.name : r.title !== undefined ? 't:' + r.title : null);

export function mergeBlob(target, source) {
  let add = 0;
  let upd = 0;
  for (const k of DATA_KEYS) {
    const tv = target[k];
    const sv = source[k];
    if (k === 'linkGroups') {
      if (!Array.isArray(tv) || !Array.isArray(sv)) continue;
      for (const g of sv) if (typeof g === 'string' && g.trim() && !tv.includes(g)) { tv.push(g); add++; }
    } else if (k === 'weeklyDrafts') {
      if (isObj(sv)) {
        if (!isObj(tv)) target[k] = {};
        Object.assign(target[k], sv);
      }
    } else if (k === 'pomoStats') {
      if (isObj(sv) && (!isObj(tv) || String(sv.date) > String(tv.date))) target[k] = sv;
    } else if (Array.isArray(tv) && Array.isArray(sv)) {
      const index = new Map();
      for (const r of tv) if (isObj(r)) { const key = recKey(r); if (key !== null) index.set(key, r); }
      for (const r of sv) {
        if (!isObj(r)) continue;
        const key = recKey(r);
        const hit = key !== null && index.get(key);
        if (hit) { Object.assign(hit, r); upd++; } else { tv.push(r); if (key !== null) index.set(key, r); add++; }
      }
    }
  }
  ensureLinkGroups(target);
  return { add, upd };
}

function mergeImport(doc) {
  let spaces = 0;
  let add = 0;
  let upd = 0;
  for (const sp of doc.spaces) {
    const set = sp.id === doc.activeSpace ? Object.fromEntries(DATA_KEYS.map((k) => [k, doc[k]]))
      : isObj(doc.spaceData[sp.id]) ? doc.spaceData[sp.id] : emptySpaceData();
    normalizeSet(set);
    if (!spaceOf(sp.id)) {
      let name = sp.name;
      if (nameTaken(name)) {
        const base = sp.name || '导入工作区';
        for (let n = 2; ; n++) { name = base + ' (导入' + n + ')'; if (!nameTaken(name)) break; }
      }
      S.spaces.push({ ...sp, name, color: cssColor(sp.color, SP_COLORS[0]) });
      S.spaceData[sp.id] = set;
      spaces++;
      for (const k of DATA_KEYS) if (Array.isArray(set[k])) add += set[k].length;
    } else {
      let target;
      if (sp.id === S.activeSpace) target = S;
      else {
        if (!isObj(S.spaceData[sp.id])) S.spaceData[sp.id] = emptySpaceData();
        target = S.spaceData[sp.id];
      }
      const r = mergeBlob(target, set);
      add += r.add;
      upd += r.upd;
    }
  }
  return { spaces, add, upd };
}

// Applies an import and writes it at once. When storage cannot take the
// result, the page goes back to the document it had and nothing is changed.
// change() alters S (or replaces it); returns true when the result is stored.
function commitImport(change) {
  const before = S;
  const beforeText = JSON.stringify(S);
  const wasDirty = store.dirty;
  const wasFailing = store.failing;
  const restore = () => { setDoc(before === S ? JSON.parse(beforeText) : before); };
  let out;
  try {
    out = change();
  } catch (err) {
    restore();
    afterDocReplaced();
    throw err;
  }
  store.dirty = true;
  if (flush(true)) return out;
  const fail = store.lastFail;
  restore();
  store.dirty = wasDirty;
  store.failing = wasFailing;
  setSync(wasDirty);
  afterDocReplaced();
  toast('导入未完成，当前数据保持不变。' + (fail ? saveFailText(fail.err, fail.chars) : '数据未能写入本机存储'), 'danger', null, null, 12000);
  return null;
}

function mergeImportNow(doc) {
  const r = commitImport(() => mergeImport(doc));
  if (!r) return;
  renderNav();
  renderView();
  toast('合并导入完成：新增 ' + r.spaces + ' 个工作区 / ' + r.add + ' 条数据，更新 ' + r.upd + ' 条', 'success');
}

// The data document without the keys an export file adds (a replaced
// document keeps them as imported).
function plainDoc(doc) {
  const { exportedAt, scope, ...rest } = doc;
  return rest;
}

function replaceImport(doc) {
  download('deskloom-before-import-' + todayKey() + '.json', JSON.stringify(plainDoc(S), null, 2), 'application/json');
  if (!commitImport(() => { setDoc(doc); return true; })) return;
  afterDocReplaced();
  nav('home');
  toast('覆盖导入完成，原数据已另存备份', 'success');
}

ACT.import = () => document.getElementById('import-file').click();
CHANGE['import-file'] = (el) => handleImport(el);
ACT['imp-merge'] = () => {
  const doc = R.pendingImport;
  R.pendingImport = null;
  closeModal();
  if (doc) mergeImportNow(doc);
};
ACT['imp-replace'] = () => {
  const doc = R.pendingImport;
  R.pendingImport = null;
  closeModal();
  if (doc) replaceImport(doc);
};

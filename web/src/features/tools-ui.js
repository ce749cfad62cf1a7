// The frame every tool is drawn in, shared by the tool files: field memory,
// inputs, buttons, result rows and output boxes.

import { R } from '../state.js';
import { ic } from '../markup.js';
import { hl } from '../markdown.js';
import { esc, html } from '../lib/html.js';
import { liveRunner } from '../lib/tools/live.js';

R.toolMem = {};
R.toolQ = '';
R.toolCat = 'all';
R.httpQ = '';
R.toolTimer = null;

export function toolsMem(key, def) {
  return Object.prototype.hasOwnProperty.call(R.toolMem, key) ? R.toolMem[key] : def;
}

export function toolsStopTimer() {
  if (R.toolTimer) { clearInterval(R.toolTimer); R.toolTimer = null; }
}

export function toolsInput(key, def, ph, attrs) {
  return html`<input class="in" data-mem="${key}" value="${toolsMem(key, def)}" placeholder="${ph || ''}"${attrs || ''}>`;
}

// A text this long is kept in the tool memory but not put into its text
// area: the browser lays out a pasted megabyte of lines for a second or two.
export const TOOLS_BIG = 100 * 1024;

const toolsSize = (n) => (n >= 1048576 ? (n / 1048576).toFixed(1) + ' MB' : n >= 1024 ? Math.round(n / 1024) + ' KB' : n + ' 字符');

function toolsBigNote(key, value) {
  let lines = 1;
  for (let i = value.indexOf('\n'); i !== -1; i = value.indexOf('\n', i + 1)) lines++;
  return html`<div class="tl-big" data-big="${key}">${ic('inbox')}<span>已载入 <b>${toolsSize(value.length)}</b> · ${lines} 行 · 大文本不在框中展开，以免页面卡顿</span><button class="btn sm" data-act="tool-big-edit" data-k="${key}">在框中编辑</button><button class="btn sm" data-act="tool-big-clear" data-k="${key}">清空</button></div>`;
}

export function toolsArea(key, def, ph, rows, attrs) {
  const v = String(toolsMem(key, def));
  if (v.length > TOOLS_BIG) {
    return html`${toolsBigNote(key, v)}<textarea class="in ta" hidden rows="${rows || 6}" spellcheck="false" data-mem="${key}" data-held="1" placeholder="${ph || ''}"${attrs || ''}></textarea>`;
  }
  return html`<textarea class="in ta" rows="${rows || 6}" spellcheck="false" data-mem="${key}" placeholder="${ph || ''}"${attrs || ''}>${v}</textarea>`;
}

// A field's value set from code (samples, presets), held back when it is large.
export function toolsSetField(key, value) {
  R.toolMem[key] = value;
  const f = document.querySelector(`[data-mem="${key}"]`);
  if (!f) return;
  const note = document.querySelector(`[data-big="${key}"]`);
  if (f.tagName === 'TEXTAREA' && String(value).length > TOOLS_BIG) {
    f.value = '';
    f.hidden = true;
    f.dataset.held = '1';
    if (note) note.outerHTML = String(toolsBigNote(key, String(value)));
    else f.insertAdjacentHTML('beforebegin', String(toolsBigNote(key, String(value))));
    return;
  }
  if (note) note.remove();
  f.hidden = false;
  delete f.dataset.held;
  f.value = value;
}

// A large paste goes to the memory, not into the text area.
export function toolsPaste(e) {
  const f = e.target;
  if (!(f instanceof HTMLTextAreaElement) || !f.dataset.mem || !f.closest('.tl-panel')) return false;
  const text = e.clipboardData ? e.clipboardData.getData('text/plain') : '';
  if (text.length <= TOOLS_BIG && f.value.length + text.length <= TOOLS_BIG) return false;
  e.preventDefault();
  const v = f.value.slice(0, f.selectionStart) + text + f.value.slice(f.selectionEnd);
  toolsSetField(f.dataset.mem, v);
  return true;
}

// ---- output as you type

// One runner for the open tool: a result is shown only beside the input it
// was computed from; above 100 KB of input the tool waits for its button.
// Ordinary inputs compute within the input event itself, so what is shown
// after an input always belongs to it.
export const toolsLive = liveRunner({ schedule: (fn) => { fn(); return null; }, cancel: () => {} });

// The characters in the open tool's fields, held-back text included.
export function toolsInputSize() {
  let n = 0;
  for (const f of document.querySelectorAll('.tl-panel [data-mem]')) {
    if (f.type === 'checkbox' || f.type === 'range') continue;
    n += f.dataset.held ? String(toolsMem(f.dataset.mem, '')).length : f.value.length;
  }
  return n;
}

// What stands in the result area while a large input waits for its button.
export function toolsStale(size, id) {
  if (!id) toolsShow('', 'tl-res2');
  toolsShow(html`<div class="t-none tl-stale">${ic('alert')}<span>输入较大（${toolsSize(size)}），不再逐键计算，结果已清空 · 按「计算」得到新结果</span><button class="btn sm primary" data-act="tool-run">计算</button></div>`, id);
}

// Buttons that pick a mode of a live tool; the picked one is marked.
export function toolsMarkMode(act, attr, value) {
  for (const b of document.querySelectorAll(`.tl-panel [data-act="${act}"]`)) b.classList.toggle('on', b.dataset[attr] === value);
}

export function toolsCheck(key, def, label) {
  return html`<label class="tl-chk"><input type="checkbox" data-mem="${key}"${toolsMem(key, def) ? ' checked' : ''}><span>${label}</span></label>`;
}

export function toolsSelect(key, def, options) {
  const cur = String(toolsMem(key, def));
  return html`<select class="in tl-sel" data-mem="${key}">${options.map(([v, label]) => html`<option value="${v}"${String(v) === cur ? ' selected' : ''}>${label}</option>`)}</select>`;
}

export function toolsBtn(act, label, extra, primary) {
  return html`<button class="btn sm${primary ? ' primary' : ''}" data-act="${act}"${extra || ''}>${label}</button>`;
}

// A value longer than this shows its start only: laying out 100 KB of wrapped
// text per row costs far more than computing it. Its copy button still copies
// all of it, from a short list of the latest long values.
const TOOLS_KV_SHOW = 2000;
export const toolsLong = new Map();
let toolsLongSeq = 0;

export function toolsKvRow(label, value) {
  const v = String(value);
  let shown = esc(v);
  let copy = html`data-act="copy" data-copy="${shown}"`;
  if (v.length > TOOLS_KV_SHOW) {
    const k = String(++toolsLongSeq);
    toolsLong.set(k, v);
    for (const old of toolsLong.keys()) { if (toolsLong.size <= 64) break; toolsLong.delete(old); }
    shown = html`${v.slice(0, TOOLS_KV_SHOW)}<small>…… 共 ${v.length} 个字符，这里只显示开头；复制得到全文</small>`;
    copy = html`data-act="copy-long" data-k="${k}"`;
  }
  return html`<div class="kv"><span class="kv-k">${label}</span><code class="kv-v">${shown}</code><button class="ib kv-c" ${copy} title="复制">${ic('copy')}</button></div>`;
}

export function toolsCopyOutBtn(target) {
  return html`<button class="btn sm" data-act="copy-out" data-target="${target}">${ic('copy')}复制输出</button>`;
}

export const toolsOk = (msg) => html`<div class="t-ok">${ic('check')}<span>${msg}</span></div>`;
export const toolsErr = (msg) => html`<div class="t-err">${ic('alert')}<span>${msg}</span></div>`;

// Writes a result into the open tool's result area (id tl-res unless named).
export function toolsShow(html, id) {
  const el = document.getElementById(id || 'tl-res');
  if (el) el.innerHTML = html;
}

// Highlighting costs far more than the tools themselves; long outputs stay
// plain, in blocks of lines that the browser lays out only when scrolled to.
const TOOLS_HL_MAX = 20000;
const TOOLS_CHUNK_LINES = 200;
export function toolsHl(text, lang) {
  if (text.length <= TOOLS_HL_MAX) return hl(text, lang);
  const parts = [];
  for (let at = 0; at < text.length;) {
    let end = at - 1;
    for (let n = 0; n < TOOLS_CHUNK_LINES && (end = text.indexOf('\n', end + 1)) !== -1; n++);
    const stop = end === -1 ? text.length : end + 1;
    parts.push(html`<span class="tl-chunk">${text.slice(at, stop)}</span>`);
    at = stop;
  }
  return parts.length > 1 ? html`${parts}` : esc(text);
}

export function toolsErrText(err) {
  return err && err.message ? err.message : String(err);
}

// The frame every tool is drawn in, shared by the tool files: field memory,
// inputs, buttons, result rows and output boxes.

import { pad } from '../lib/format.js';
import { R } from '../state.js';
import { ic } from '../markup.js';
import { hl } from '../markdown.js';
import { esc, html } from '../lib/html.js';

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

export function toolsArea(key, def, ph, rows, attrs) {
  return html`<textarea class="in ta" rows="${rows || 6}" spellcheck="false" data-mem="${key}" placeholder="${ph || ''}"${attrs || ''}>${toolsMem(key, def)}</textarea>`;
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
export function toolsShow(markup, id) {
  const el = document.getElementById(id || 'tl-res');
  if (el) el.innerHTML = markup;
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
    parts.push(html`<span class="tl-chunk">${esc(text.slice(at, stop))}</span>`);
    at = stop;
  }
  return parts.length > 1 ? html`${parts}` : esc(text);
}

export function toolsErrText(err) {
  return err && err.message ? err.message : String(err);
}

export function toolsFmtLocal(d) {
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
}

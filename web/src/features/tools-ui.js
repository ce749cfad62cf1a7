// The frame every tool is drawn in, shared by the tool files: field memory,
// inputs, buttons, result rows and output boxes.

import { pad } from '../lib/format.js';
import { R } from '../state.js';
import { ic } from '../markup.js';
import { hl } from '../markdown.js';
import { esc } from '../lib/html.js';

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
  return `<input class="in" data-mem="${esc(key)}" value="${esc(toolsMem(key, def))}" placeholder="${esc(ph || '')}"${attrs || ''}>`;
}

export function toolsArea(key, def, ph, rows, attrs) {
  return `<textarea class="in ta" rows="${rows || 6}" spellcheck="false" data-mem="${esc(key)}" placeholder="${esc(ph || '')}"${attrs || ''}>${esc(toolsMem(key, def))}</textarea>`;
}

export function toolsCheck(key, def, label) {
  return `<label class="tl-chk"><input type="checkbox" data-mem="${esc(key)}"${toolsMem(key, def) ? ' checked' : ''}><span>${esc(label)}</span></label>`;
}

export function toolsSelect(key, def, options) {
  const cur = String(toolsMem(key, def));
  return `<select class="in tl-sel" data-mem="${esc(key)}">` +
    options.map(([v, label]) => `<option value="${esc(v)}"${String(v) === cur ? ' selected' : ''}>${esc(label)}</option>`).join('') + `</select>`;
}

export function toolsBtn(act, label, extra, primary) {
  return `<button class="btn sm${primary ? ' primary' : ''}" data-act="${esc(act)}"${extra || ''}>${esc(label)}</button>`;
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
  let copy = `data-act="copy" data-copy="${shown}"`;
  if (v.length > TOOLS_KV_SHOW) {
    const k = String(++toolsLongSeq);
    toolsLong.set(k, v);
    for (const old of toolsLong.keys()) { if (toolsLong.size <= 64) break; toolsLong.delete(old); }
    shown = esc(v.slice(0, TOOLS_KV_SHOW)) + `<small>…… 共 ${v.length} 个字符，这里只显示开头；复制得到全文</small>`;
    copy = `data-act="copy-long" data-k="${k}"`;
  }
  return `<div class="kv"><span class="kv-k">${esc(label)}</span><code class="kv-v">${shown}</code>` +
    `<button class="ib kv-c" ${copy} title="复制">${ic('copy')}</button></div>`;
}

export function toolsCopyOutBtn(target) {
  return `<button class="btn sm" data-act="copy-out" data-target="${esc(target)}">${ic('copy')}复制输出</button>`;
}

export const toolsOk = (msg) => `<div class="t-ok">${ic('check')}<span>${esc(msg)}</span></div>`;
export const toolsErr = (msg) => `<div class="t-err">${ic('alert')}<span>${esc(msg)}</span></div>`;

// Writes a result into the open tool's result area (id tl-res unless named).
export function toolsShow(html, id) {
  const el = document.getElementById(id || 'tl-res');
  if (el) el.innerHTML = html;
}

// Highlighting costs far more than the tools themselves; long outputs stay
// plain, in blocks of lines that the browser lays out only when scrolled to.
const TOOLS_HL_MAX = 20000;
const TOOLS_CHUNK_LINES = 200;
// Element text only (never an attribute), so quotes may stay as they are.
const toolsEscText = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
export function toolsHl(text, lang) {
  if (text.length <= TOOLS_HL_MAX) return hl(text, lang);
  const parts = [];
  for (let at = 0; at < text.length;) {
    let end = at - 1;
    for (let n = 0; n < TOOLS_CHUNK_LINES && (end = text.indexOf('\n', end + 1)) !== -1; n++);
    const stop = end === -1 ? text.length : end + 1;
    parts.push(`<span class="tl-chunk">${toolsEscText(text.slice(at, stop))}</span>`);
    at = stop;
  }
  return parts.length > 1 ? parts.join('') : toolsEscText(text);
}

export function toolsErrText(err) {
  return err && err.message ? err.message : String(err);
}

export function toolsFmtLocal(d) {
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
}

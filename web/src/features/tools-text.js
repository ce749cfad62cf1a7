// Toolbox text and network tools: regex, diff, case, lines, SQL, cron, URL and
// CIDR. Loaded before tools.js, which takes TOOLS_TEXT over.

import { DAY_MS } from '../lib/format.js';
import { R } from '../state.js';
import { ic } from '../markup.js';
import { guardedTick } from '../registry.js';
import { toolsArea, toolsBtn, toolsCheck, toolsCopyOutBtn, toolsErr, toolsErrText, toolsFmtLocal, toolsHl, toolsInput, toolsKvRow, toolsMem, toolsOk, toolsSelect, toolsShow } from './tools-ui.js';
import { esc, html } from '../lib/html.js';

// ---- regex: matched in a worker, so a runaway pattern costs a second, not the page

const TOOLS_RX_LIMIT = 50000;
const TOOLS_RX_MAX = 2000;
const TOOLS_RX_WORKER = `'use strict';
onmessage = (e) => {
  const { id, p, f, t, r, max } = e.data;
  try {
    const re = new RegExp(p, f);
    const list = [];
    let cut = false;
    if (f.includes('g')) {
      let m;
      re.lastIndex = 0;
      while ((m = re.exec(t)) !== null) {
        list.push([m.index, m[0], m.slice(1)]);
        if (m[0] === '') re.lastIndex++;
        if (list.length >= max) { cut = re.exec(t) !== null; break; }
      }
    } else {
      const m = re.exec(t);
      if (m) list.push([m.index, m[0], m.slice(1)]);
    }
    const rep = r !== '' && list.length ? t.replace(new RegExp(p, f), r) : null;
    postMessage({ id, list, cut, rep });
  } catch (err) {
    postMessage({ id, error: String(err && err.message || err) });
  }
};`;

let toolsRxWorker = null;
let toolsRxUrl = null;
let toolsRxSeq = 0;
let toolsRxTimer = null;
let toolsRxDebounce = null;

function toolsRxEnd() {
  if (toolsRxWorker) { toolsRxWorker.terminate(); toolsRxWorker = null; }
  if (toolsRxTimer) { clearTimeout(toolsRxTimer); toolsRxTimer = null; }
}

function toolsRxFlags() {
  return ['g', 'i', 'm', 's'].filter((f) => toolsMem('rx.' + f, f === 'g')).join('');
}

function toolsRxPreview(t, list) {
  let markup = '';
  let at = 0;
  for (const [i, s] of list) {
    if (i < at) continue;
    markup = html`${markup}${html`${t.slice(at, i)}<mark class="tl-hit${s ? '' : ' empty'}">${s}</mark>`}`;
    at = i + s.length;
  }
  return html`${markup}${t.slice(at)}`;
}

function toolsRxShow(t, res) {
  const { list, cut, rep } = res;
  const n = list.length;
  let markup = html`${n ? toolsOk('命中 ' + n + ' 处' + (cut ? '（已截断至 2000）' : '')) : html`<div class="t-none">无匹配</div>`}<pre class="tl-out tl-prev" id="rx-prev">${toolsRxPreview(t, list)}</pre>`;
  if (rep !== null && rep !== undefined) markup = html`${markup}<label class="fl">替换结果</label><pre class="tl-out" id="tl-out">${rep}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`;
  if (n) {
    const groups = list.some((m) => m[2].length);
    markup = html`${markup}${html`<label class="fl">匹配明细（前 50 条）</label><div class="kvs">${list.slice(0, 50).map((m, i) => {
      const g = groups ? m[2].map((x, k) => '$' + (k + 1) + '=' + (x === undefined || x === null ? '' : x)).join('  ') : '';
      return html`<div class="kv rx-row"><span class="kv-k">#${i + 1}</span><code class="kv-v">${m[1]}${g ? html`<small>${g}</small>` : ''}</code><button class="ib kv-c" data-act="copy" data-copy="${m[1]}" title="复制">${ic('copy')}</button></div>`;
    })}</div>`}`;
  }
  toolsShow(markup);
}

function toolsRxRun() {
  if (toolsRxDebounce) { clearTimeout(toolsRxDebounce); toolsRxDebounce = null; }
  const p = String(toolsMem('rx.p', ''));
  const t = String(toolsMem('rx.t', '')).slice(0, TOOLS_RX_LIMIT);
  const r = String(toolsMem('rx.r', ''));
  const f = toolsRxFlags();
  const id = ++toolsRxSeq;
  if (!p) {
    toolsRxEnd();
    return toolsShow(html`<pre class="tl-out tl-prev" id="rx-prev">${t ? esc(t) : html`<span class="muted">输入正则与测试文本后实时高亮</span>`}</pre>`);
  }
  try { new RegExp(p, f); } catch (err) {
    toolsRxEnd();
    return toolsShow(toolsErr('正则语法错误：' + toolsErrText(err)));
  }
  // A match still running for older input is of no use: start afresh.
  if (toolsRxTimer) toolsRxEnd();
  if (!toolsRxWorker) {
    if (!toolsRxUrl) toolsRxUrl = URL.createObjectURL(new Blob([TOOLS_RX_WORKER], { type: 'text/javascript' }));
    toolsRxWorker = new Worker(toolsRxUrl);
  }
  const w = toolsRxWorker;
  w.onmessage = (e) => {
    if (e.data.id !== id) return;
    clearTimeout(toolsRxTimer);
    toolsRxTimer = null;
    if (e.data.error) return toolsShow(toolsErr('正则语法错误：' + e.data.error));
    toolsRxShow(t, e.data);
  };
  w.onerror = (e) => { e.preventDefault(); toolsRxEnd(); toolsShow(toolsErr('匹配失败：' + (e.message || '未知错误'))); };
  toolsRxTimer = setTimeout(() => {
    toolsRxTimer = null;
    if (id !== toolsRxSeq) return;
    toolsRxEnd();
    toolsShow(toolsErr('匹配超时（超过 1 秒），请简化表达式'));
  }, 1000);
  w.postMessage({ id, p, f, t, r, max: TOOLS_RX_MAX });
}

// ---- diff

function toolsDiff(a, b) {
  const n = a.length; const m = b.length;
  const w = m + 1;
  const L = new Uint16Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      L[i * w + j] = a[i] === b[j] ? L[(i + 1) * w + j + 1] + 1 : Math.max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }
  const out = [];
  let i = 0; let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) { out.push([' ', a[i], i + 1]); i++; j++; }
    else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) { out.push(['-', a[i], i + 1]); i++; }
    else { out.push(['+', b[j], j + 1]); j++; }
  }
  for (; i < n; i++) out.push(['-', a[i], i + 1]);
  for (; j < m; j++) out.push(['+', b[j], j + 1]);
  return out;
}

function toolsDiffRun() {
  const split = (s) => (s === '' ? [] : s.replace(/\r\n?/g, '\n').split('\n'));
  const a = split(String(toolsMem('diff.a', '')));
  const b = split(String(toolsMem('diff.b', '')));
  if (a.length > 600 || b.length > 600) return toolsShow(toolsErr('文本过长（各限 600 行），请分段对比'));
  const ops = toolsDiff(a, b);
  const add = ops.filter((o) => o[0] === '+').length;
  const del = ops.filter((o) => o[0] === '-').length;
  const cls = { ' ': 'eq', '+': 'add', '-': 'del' };
  const lines = html`${ops.map(([k, line, no]) => html`<div class="tl-dl ${cls[k]}"><span class="tl-dn">${no}</span><span>${(k === ' ' ? '  ' : k === '+' ? '+ ' : '− ') + line}</span></div>`)}`;
  toolsShow(html`${add + del ? html`<p class="tl-stat"><b class="tl-add">+${add}</b> <b class="tl-del">−${del}</b> · 共 ${add + del} 处差异</p>` : toolsOk('完全一致')}<div class="tl-diff" id="tl-out">${lines}</div>`);
}

const TOOLS_DIFF_A = 'server:\n  port: 8080\n  timeout: 30s\nredis:\n  host: 10.0.3.21\n  pool: 16\nlog:\n  level: info';
const TOOLS_DIFF_B = 'server:\n  port: 8080\n  timeout: 45s\nredis:\n  host: 10.0.3.22\n  pool: 16\n  ssl: true\nlog:\n  level: info';

// ---- case

function toolsWords(s) {
  return s.replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .split(/[^A-Za-z0-9]+/).filter(Boolean).map((w) => w.toLowerCase());
}

function toolsCaseRun() {
  const w = toolsWords(String(toolsMem('case.in', '')));
  if (!w.length) return toolsShow('');
  const cap = (x) => x.charAt(0).toUpperCase() + x.slice(1);
  toolsShow(html`<div class="kvs">${toolsKvRow('camelCase', w[0] + w.slice(1).map(cap).join(''))}${toolsKvRow('PascalCase', w.map(cap).join(''))}${toolsKvRow('snake_case', w.join('_'))}${toolsKvRow('kebab-case', w.join('-'))}${toolsKvRow('CONSTANT_CASE', w.join('_').toUpperCase())}${toolsKvRow('Title Case', w.map(cap).join(' '))}${toolsKvRow('dot.case', w.join('.'))}</div>`);
}

// ---- lines

function toolsLinesRun() {
  const src = String(toolsMem('lines.in', ''));
  let l = src === '' ? [] : src.split(/\r\n|\r|\n/);
  const inCount = l.length;
  if (toolsMem('lines.trim', true)) l = l.map((x) => x.trim());
  if (toolsMem('lines.empty', true)) l = l.filter((x) => x !== '');
  if (toolsMem('lines.dedupe', false)) l = [...new Set(l)];
  if (toolsMem('lines.sort', false)) { const c = new Intl.Collator('zh'); l.sort(c.compare); }
  if (toolsMem('lines.rev', false)) l.reverse();
  if (toolsMem('lines.shuffle', false)) {
    for (let i = l.length - 1; i > 0; i--) { const j = Math.floor(Math.random() * (i + 1)); [l[i], l[j]] = [l[j], l[i]]; }
  }
  const sep = { nl: '\n', comma: ',', space: ' ', bar: '|' }[toolsMem('lines.sep', 'nl')] ?? '\n';
  const out = l.join(sep);
  toolsShow(html`<p class="tl-stat">输入 ${inCount} 行 → 输出 ${l.length} 条 · ${out.length} 字符</p><pre class="tl-out" id="tl-out">${out}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

// ---- sql

const TOOLS_SQL_KW = ['SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'HAVING', 'LIMIT', 'OFFSET', 'UNION ALL', 'UNION', 'INSERT INTO', 'VALUES',
  'UPDATE', 'SET', 'DELETE FROM', 'LEFT JOIN', 'RIGHT JOIN', 'INNER JOIN', 'FULL JOIN', 'CROSS JOIN', 'JOIN', 'ON', 'AND', 'OR'];
// One alternation in list order: at each place the longer keyword wins, so JOIN stays with LEFT.
const TOOLS_SQL_RE = new RegExp('\\b(' + TOOLS_SQL_KW.map((k) => k.replace(' ', '\\s+')).join('|') + ')\\b', 'gi');
const TOOLS_SQL_LINE = new RegExp('^(' + TOOLS_SQL_KW.join('|') + ')\\b');
const TOOLS_SQL_SAMPLE = "select o.id, o.order_no, u.name, o.amount from orders o left join users u on o.user_id = u.id where o.status = 'PAID' and o.created_at >= '2026-11-01' order by o.created_at desc limit 50";

function toolsSqlFormat(src) {
  // Strings, quoted names and comments first, so nothing inside them is touched.
  const aside = [];
  let s = src.replace(/'(?:[^']|'')*'|"(?:[^"]|"")*"|`(?:[^`]|``)*`|--[^\n]*|\/\*[\s\S]*?\*\//g, (m) => {
    aside.push(m);
    return '\u0001' + (aside.length - 1) + (m.startsWith('--') ? '\u0002' : '\u0001');
  });
  s = s.replace(/\s+/g, ' ').trim();
  // A line comment ends its line, or it would swallow what follows.
  s = s.replace(/\u0002 ?/g, '\u0002\n');
  s = s.replace(TOOLS_SQL_RE, (m) => '\n' + m.toUpperCase().replace(/\s+/g, ' '));
  s = s.replace(/[ \t]*\n[ \t]*/g, '\n').replace(/^\n/, '');
  // Columns go one per line; a line comment inside the column list does not end it.
  let inSelect = false;
  s = s.split('\n').map((line) => {
    if (/^(AND|OR)\b/.test(line)) { inSelect = false; return '  ' + line; }
    const starts = line.startsWith('SELECT ');
    const cont = !starts && inSelect && !TOOLS_SQL_LINE.test(line);
    if (!starts && !cont) { inSelect = false; return line; }
    inSelect = true;
    const body = line.replace(/,\s*/g, ',\n  ');
    return cont ? '  ' + body : body;
  }).join('\n');
  return s.replace(/\u0001(\d+)[\u0001\u0002]/g, (_, i) => aside[Number(i)]).replace(/\n+$/, '');
}

function toolsSqlRun() {
  const src = String(toolsMem('sql.in', ''));
  if (!src.trim()) return toolsShow(toolsErr('请输入 SQL'));
  const out = toolsSqlFormat(src);
  toolsShow(html`${toolsOk('已格式化 · ' + out.split('\n').length + ' 行（仅关键字换行，不改变语义）')}<pre class="tl-out code" id="tl-out">${toolsHl(out, 'sql')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

// ---- cron

const TOOLS_CRON_FIELDS = [[0, 59], [0, 23], [1, 31], [1, 12], [0, 7]];
const TOOLS_WEEK = '日一二三四五六';
const TOOLS_CRON_PRESETS = [['每分钟', '* * * * *'], ['每小时整点', '0 * * * *'], ['每天凌晨 2 点', '0 2 * * *'],
  ['工作日 9-18 点每 5 分', '*/5 9-18 * * 1-5'], ['每月 1 号零点', '0 0 1 * *'], ['每周一 9 点半', '30 9 * * 1']];

// A field's values as a sorted array, or null when invalid.
function toolsCronField(text, lo, hi) {
  const set = new Set();
  for (const part of text.split(',')) {
    const m = /^(\*|(\d+)(?:-(\d+))?)(?:\/(\d+))?$/.exec(part);
    if (!m) return null;
    let a; let b;
    if (m[1] === '*') { a = lo; b = hi; }
    else { a = Number(m[2]); b = m[3] !== undefined ? Number(m[3]) : m[4] !== undefined ? hi : a; }
    const step = m[4] !== undefined ? Number(m[4]) : 1;
    if (a < lo || b > hi || a > b || step < 1) return null;
    for (let v = a; v <= b; v += step) set.add(v);
  }
  return [...set].sort((x, y) => x - y);
}

function toolsCronParse(expr) {
  const f = expr.trim().split(/\s+/);
  if (f.length !== 5 || !expr.trim()) return { error: '需要 5 段表达式：分 时 日 月 周（不支持秒级与 @ 宏）' };
  const vals = f.map((x, i) => toolsCronField(x, TOOLS_CRON_FIELDS[i][0], TOOLS_CRON_FIELDS[i][1]));
  if (vals.some((v) => !v)) return { error: '字段超出范围或语法不支持（支持 * , - / 与数字）' };
  // The weekday field is read against 0–7; 7 is Sunday again.
  vals[4] = [...new Set(vals[4].map((d) => d % 7))].sort((x, y) => x - y);
  return { src: f, min: vals[0], hour: vals[1], dom: vals[2], mon: vals[3], dow: vals[4] };
}

function toolsCronDesc(c) {
  const parts = [];
  if (c.mon.length < 12) parts.push('在 ' + c.mon.join('、') + ' 月');
  if (c.dom.length < 31) parts.push('每月 ' + c.dom.join('、') + ' 日');
  if (c.dow.length < 7) parts.push('每周' + c.dow.map((d) => TOOLS_WEEK[d]).join('、'));
  if (c.hour.length < 24) parts.push(c.hour.join('、') + ' 点');
  const step = /^\*\/(\d+)$/.exec(c.src[0]);
  parts.push(c.min.length === 60 ? '每分钟' : step ? '每 ' + step[1] + ' 分钟' : '第 ' + c.min.join('、') + ' 分');
  return parts.join('，') + ' 执行';
}

function toolsCronNext(c, from, count) {
  const mins = new Set(c.min); const hours = new Set(c.hour); const doms = new Set(c.dom); const mons = new Set(c.mon); const dows = new Set(c.dow);
  const domAll = c.dom.length === 31; const dowAll = c.dow.length === 7;
  const dayOk = (d) => {
    if (domAll && dowAll) return true;
    if (!domAll && !dowAll) return doms.has(d.getDate()) || dows.has(d.getDay());
    return domAll ? dows.has(d.getDay()) : doms.has(d.getDate());
  };
  const d = new Date(from);
  d.setSeconds(0, 0);
  d.setMinutes(d.getMinutes() + 1);
  const end = d.getTime() + 366 * DAY_MS;
  const out = [];
  // Whole months, days and hours that cannot match are skipped at once; the bound stays a year of minutes.
  while (d.getTime() < end && out.length < count) {
    if (!mons.has(d.getMonth() + 1)) { d.setMonth(d.getMonth() + 1, 1); d.setHours(0, 0, 0, 0); continue; }
    if (!dayOk(d)) { d.setDate(d.getDate() + 1); d.setHours(0, 0, 0, 0); continue; }
    if (!hours.has(d.getHours())) { d.setHours(d.getHours() + 1, 0, 0, 0); continue; }
    if (mins.has(d.getMinutes())) out.push(new Date(d));
    d.setMinutes(d.getMinutes() + 1);
  }
  return out;
}

function toolsCronRun() {
  const c = toolsCronParse(String(toolsMem('cron.e', '*/5 9-18 * * 1-5')));
  if (c.error) return toolsShow(toolsErr(c.error));
  const next = toolsCronNext(c, Date.now(), 5);
  const rows = html`${next.map((d) => html`<div class="tl-run"><span>周${TOOLS_WEEK[d.getDay()]}</span><code>${toolsFmtLocal(d).slice(0, 16)}</code></div>`)}`;
  toolsShow(html`${toolsOk(toolsCronDesc(c))}<label class="fl">未来 5 次执行（本地时区）</label>${next.length ? html`<div class="tl-runs" id="cron-next">${rows}</div>` : html`<div class="t-none" id="cron-next">未来一年内没有匹配的执行时间</div>`}`);
}

// ---- url

const TOOLS_URL_ROWS = 200;
const TOOLS_URL_SAMPLE = 'https://gitlab.corp.example:8443/api/v4/projects/42/pipelines?ref=main&status=failed&per_page=20#latest';

function toolsUrlParse(text) {
  const s = text.trim();
  let u = null;
  try { u = new URL(s); } catch { /* maybe just a host */ }
  // "gitlab.corp:8443/api" reads as the scheme "gitlab.corp:"; a host with a port was meant.
  if (u && !s.includes('://') && (u.protocol.slice(0, -1).includes('.') || /^\d+(?:[/?#]|$)/.test(s.slice(u.protocol.length)))) u = null;
  // Text already naming a scheme is not rescued into a host called "http".
  if (!u && !s.includes('://')) { try { u = new URL('https://' + s); } catch { u = null; } }
  return u;
}

function toolsUrlRun() {
  const s = String(toolsMem('url.in', ''));
  if (!s.trim()) return toolsShow(toolsErr('无法解析的 URL'));
  const u = toolsUrlParse(s);
  if (!u) return toolsShow(toolsErr('无法解析的 URL'));
  const params = [...u.searchParams];
  // Thousands of rows take longer to draw than anyone reads them.
  const more = params.length - TOOLS_URL_ROWS;
  toolsShow(html`${toolsOk('解析成功 · ' + params.length + ' 个查询参数')}<div class="kvs">${toolsKvRow('协议', u.protocol)}${toolsKvRow('主机', u.host)}${toolsKvRow('主机名', u.hostname)}${toolsKvRow('端口', u.port || '（默认）')}${toolsKvRow('路径', u.pathname)}${toolsKvRow('锚点', u.hash || '（无）')}${toolsKvRow('源', u.origin)}${params.slice(0, TOOLS_URL_ROWS).map(([k, v]) => toolsKvRow('参数 ' + k, v))}</div>${more > 0 ? html`<div class="t-none" id="url-more">还有 ${more} 个参数未列出</div>` : ''}`);
}

// ---- cidr

const toolsIp = (n) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255].join('.');

function toolsIpRead(s) {
  const p = s.split('.');
  if (p.length !== 4 || !p.every((x) => /^\d{1,3}$/.test(x) && Number(x) <= 255)) return null;
  return ((Number(p[0]) << 24) | (Number(p[1]) << 16) | (Number(p[2]) << 8) | Number(p[3])) >>> 0;
}

function toolsCidr(text) {
  const s = text.trim();
  const slash = s.indexOf('/');
  const ip = toolsIpRead(slash < 0 ? s : s.slice(0, slash));
  if (ip === null) return { error: '无效 IPv4 地址' };
  let prefix = 32;
  if (slash >= 0) {
    const rest = s.slice(slash + 1).trim();
    if (/^\d{1,2}$/.test(rest)) prefix = Number(rest);
    else {
      const m = toolsIpRead(rest);
      if (m === null) return { error: '无效前缀或掩码' };
      const inv = (~m >>> 0) + 1;
      if (!Number.isInteger(Math.log2(inv))) return { error: '掩码不连续' };
      prefix = 32 - Math.log2(inv);
    }
  }
  if (prefix < 0 || prefix > 32) return { error: '前缀需 0–32' };
  const mask = prefix === 0 ? 0 : (0xffffffff << (32 - prefix)) >>> 0;
  const net = (ip & mask) >>> 0;
  const bc = (net | ~mask) >>> 0;
  const total = 2 ** (32 - prefix);
  const usable = prefix === 31 ? 2 : prefix === 32 ? 1 : total - 2;
  const first = prefix >= 31 ? net : net + 1;
  const last = prefix >= 31 ? bc : bc - 1;
  const o1 = net >>> 24; const o2 = (net >>> 16) & 255;
  const type = (ip >>> 24) === 127 ? '环回' : o1 === 10 || (o1 === 172 && o2 >= 16 && o2 <= 31) || (o1 === 192 && o2 === 168) ? '私有' : '公网';
  return { prefix, mask, net, bc, total, usable, first, last, type };
}

function toolsCidrRun() {
  const r = toolsCidr(String(toolsMem('cidr.in', '')));
  if (r.error) return toolsShow(toolsErr(r.error));
  toolsShow(html`${toolsOk('计算完成 · /' + r.prefix)}<div class="kvs">${toolsKvRow('网段 CIDR', toolsIp(r.net) + '/' + r.prefix)}${toolsKvRow('子网掩码', toolsIp(r.mask))}${toolsKvRow('通配符掩码', toolsIp(~r.mask >>> 0))}${toolsKvRow('网络地址', toolsIp(r.net))}${toolsKvRow('广播地址', toolsIp(r.bc))}${toolsKvRow('可用主机范围', toolsIp(r.first) + ' – ' + toolsIp(r.last))}${toolsKvRow('可用主机数', r.usable)}${toolsKvRow('地址总数', r.total)}${toolsKvRow('地址类型', r.type)}</div>`);
}

// ---- the tools

function toolsSetField(key, value) {
  R.toolMem[key] = value;
  const f = document.querySelector(`[data-mem="${key}"]`);
  if (f) f.value = value;
}

export const TOOLS_TEXT = {
  fn: {
    regex: () => html`<div class="tl-act tl-rx"><span class="tl-slash">/</span>${toolsInput('rx.p', '', '正则表达式，如 (\\w+)@([\\w.]+)', html` spellcheck="false"`)}<span class="tl-slash">/</span>${['g', 'i', 'm', 's'].map((f) => toolsCheck('rx.' + f, f === 'g', f))}${toolsBtn('rx-sample', '示例')}</div><label class="fl">替换为</label>${toolsInput('rx.r', '', '替换为（可选，支持 $1 $2 分组引用）')}<label class="fl">测试文本</label>${toolsArea('rx.t', '', '粘贴要匹配的文本', 6)}<div id="tl-res" class="tl-res"></div>`,
    diff: () => html`<div class="grid2"><div><label class="fl">原始文本 A</label>${toolsArea('diff.a', '', '旧配置 / 旧代码…', 10)}</div><div><label class="fl">对比文本 B</label>${toolsArea('diff.b', '', '新配置 / 新代码…', 10)}</div></div><div class="tl-act">${toolsBtn('diff-run', '对比', '', true)}${toolsBtn('diff-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    case: () => html`<div class="tl-act">${toolsInput('case.in', '', '输入标识符，如 order_service_timeout 或 OrderServiceTimeout', html` spellcheck="false"`)}${toolsBtn('case-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    lines: () => html`<label class="fl">输入（每行一条）</label>${toolsArea('lines.in', '', '每行一条，如主机清单 / 日志关键词 / 去重对象…', 8)}<div class="tl-act">${toolsCheck('lines.trim', true, '去首尾空白')}${toolsCheck('lines.empty', true, '去空行')}${toolsCheck('lines.dedupe', false, '去重')}${toolsCheck('lines.sort', false, '排序')}${toolsCheck('lines.rev', false, '反序')}${toolsCheck('lines.shuffle', false, '打乱')}${toolsSelect('lines.sep', 'nl', [['nl', '换行连接'], ['comma', '逗号连接'], ['space', '空格连接'], ['bar', '竖线连接']])}</div><div id="tl-res" class="tl-res"></div>`,
    sql: () => html`<label class="fl">SQL</label>${toolsArea('sql.in', '', 'select id, name from users where status = 1 order by id desc limit 10', 6, html` spellcheck="false"`)}<div class="tl-act">${toolsBtn('sql-fmt', '格式化', '', true)}${toolsBtn('sql-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    cron: () => html`<div class="tl-act">${toolsInput('cron.e', '*/5 9-18 * * 1-5', '分 时 日 月 周，例如 0 2 * * *', html` id="cron-e" spellcheck="false"`)}${toolsBtn('cron-run', '解析', '', true)}</div><div class="tl-act tl-presets">${TOOLS_CRON_PRESETS.map(([n, v]) => html`<button class="tl-chip" data-act="cron-preset" data-v="${v}" title="${v}">${n}</button>`)}</div><div id="tl-res" class="tl-res"></div>`,
    url: () => html`<div class="tl-act">${toolsInput('url.in', '', 'https://gitlab.corp.example:8443/api/v4/projects?ref=main#top', html` id="url-in" spellcheck="false"`)}${toolsBtn('url-run', '解析', '', true)}${toolsBtn('url-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    cidr: () => html`<div class="tl-act">${toolsInput('cidr.in', '', '例如 192.168.1.0/24 或 10.0.0.5/255.255.255.0', html` id="cidr-in" spellcheck="false"`)}${toolsBtn('cidr-run', '计算', '', true)}${toolsBtn('cidr-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
  },
  after: {
    regex: () => toolsRxRun(),
    cron: () => toolsCronRun(),
    case: () => toolsCaseRun(),
    lines: () => toolsLinesRun(),
    url: () => { if (String(toolsMem('url.in', '')).trim()) toolsUrlRun(); },
    cidr: () => { if (String(toolsMem('cidr.in', '')).trim()) toolsCidrRun(); },
  },
  live: {
    regex: () => {
      if (toolsRxDebounce) clearTimeout(toolsRxDebounce);
      toolsRxDebounce = setTimeout(() => guardedTick(toolsRxRun), 150);
    },
    case: () => toolsCaseRun(),
    lines: () => toolsLinesRun(),
  },
  enter: {
    'cron-e': () => toolsCronRun(),
    'url-in': () => toolsUrlRun(),
    'cidr-in': () => toolsCidrRun(),
  },
  actions: {
    'rx-sample': () => {
      toolsSetField('rx.p', '([\\w.+-]+)@([\\w-]+(?:\\.[\\w-]+)+)');
      toolsSetField('rx.r', '[邮箱:$1]');
      toolsSetField('rx.t', '值班：ops.lead@corp.example 负责发布\n抄送 qa-team@corp.example 与 dev+ci@build.corp.example\n外部联系人 alice@partner.io');
      toolsRxRun();
    },
    'diff-run': () => toolsDiffRun(),
    'diff-sample': () => { toolsSetField('diff.a', TOOLS_DIFF_A); toolsSetField('diff.b', TOOLS_DIFF_B); toolsDiffRun(); },
    'case-sample': () => { toolsSetField('case.in', 'order_service_timeout'); toolsCaseRun(); },
    'sql-fmt': () => toolsSqlRun(),
    'sql-sample': () => { toolsSetField('sql.in', TOOLS_SQL_SAMPLE); toolsSqlRun(); },
    'cron-run': () => toolsCronRun(),
    'cron-preset': (el) => { toolsSetField('cron.e', el.dataset.v); toolsCronRun(); },
    'url-run': () => toolsUrlRun(),
    'url-sample': () => { toolsSetField('url.in', TOOLS_URL_SAMPLE); toolsUrlRun(); },
    'cidr-run': () => toolsCidrRun(),
    'cidr-sample': () => { toolsSetField('cidr.in', '192.168.1.0/24'); toolsCidrRun(); },
  },
};

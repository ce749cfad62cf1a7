// The toolbox: the tool list, the frame every tool is drawn in (heading, field
// memory, output boxes), and the converters and the status-code table. The
// encoders live in tools-enc.js, the text and network tools in tools-text.js;
// hand their parts to TOOL_FN / TOOL_AFTER / TOOLS_LIVE at the end of this file.

import { DAY_MS } from '../lib/format.js';
import { R } from '../state.js';
import { emptyState, ic } from '../markup.js';
import { feature, guardedTick } from '../registry.js';
import { copyText, toast } from '../overlays.js';
import { nav, renderView, rerenderKeepFocus } from '../shell.js';
import { pyHit, pyMarked, pyMatch } from '../pinyin.js';
import { TOOLS_ENC } from './tools-enc.js';
import { TOOLS_TEXT } from './tools-text.js';
import { toolsArea, toolsBtn, toolsCheck, toolsCopyOutBtn, toolsErr, toolsErrText, toolsFmtLocal, toolsHl, toolsInput, toolsKvRow, toolsLong, toolsMem, toolsOk, toolsSelect, toolsShow, toolsStopTimer } from './tools-ui.js';
import { esc, html } from '../lib/html.js';

const TOOL_CATS = [
  { key: 'encode', name: '编码解码', hue: 'var(--acc)' },
  { key: 'convert', name: '转换换算', hue: 'var(--green)' },
  { key: 'gen', name: '生成随机', hue: 'var(--amber)' },
  { key: 'text', name: '文本处理', hue: 'var(--violet)' },
  { key: 'net', name: '网络运维', hue: 'var(--blue)' },
  { key: 'ref', name: '速查参考', hue: 'var(--magenta)' },
];
const TOOLS_CAT_BY = Object.fromEntries(TOOL_CATS.map((c) => [c.key, c]));

const TOOLS = [
  ['json', 'convert', 'JSON 格式化', 'braces', '校验 · 美化 · 压缩 · 统计', 'json beautify minify validate 校验 美化 压缩 格式化'],
  ['time', 'convert', '时间戳转换', 'clock', 'Unix 秒/毫秒 ↔ 日期', 'timestamp unix epoch 时间 日期 date 秒 毫秒'],
  ['codec', 'encode', 'Base64 / URL', 'code', 'UTF-8 安全编解码', 'base64 url encode decode 编码 解码 utf8'],
  ['uuid', 'gen', 'UUID 生成', 'hash', 'v4 批量 · 格式可选', 'uuid guid 随机 生成 v4 标识'],
  ['hash', 'encode', '哈希计算', 'target', 'SHA-256 / 1 / 512', 'hash sha256 sha1 sha512 摘要 digest checksum 哈希'],
  ['regex', 'text', '正则测试', 'search', '实时匹配 · 分组 · 替换', 'regex regexp 正则 匹配 替换 分组'],
  ['cron', 'net', 'Cron 解析', 'cal', '表达式 → 人话 + 未来执行', 'cron 定时 调度 表达式 schedule crontab'],
  ['base', 'convert', '进制 & 文本', 'term', '2/8/10/16 进制 · 文本统计', '进制 二进制 八进制 十六进制 hex bin oct 统计'],
  ['color', 'convert', '颜色转换', 'drop', 'HEX ↔ RGB ↔ HSL', '颜色 color hex rgb hsl 色值 调色'],
  ['diff', 'text', '文本对比', 'cols', '行级 Diff · 配置审查', 'diff 对比 差异 比较 compare 配置'],
  ['jwt', 'encode', 'JWT 解码', 'eye', 'Header / Payload · 过期检查', 'jwt token claims header payload 解码 json web token'],
  ['url', 'net', 'URL 解析', 'link', '协议 / 主机 / 查询参数', 'url 链接 解析 query params 协议 主机 参数'],
  ['cidr', 'net', 'IP / 子网计算', 'server', 'CIDR → 掩码 / 网段 / 主机', 'ip 子网 cidr 掩码 mask 网段 广播 network 主机'],
  ['case', 'text', '命名风格转换', 'edit', '驼峰 / 蛇形 /  kebab / 常量', '命名 驼峰 蛇形 下划线 camel snake kebab pascal 常量 大小写'],
  ['lines', 'text', '文本行处理', 'list', '去重 / 排序 / 打乱 / 拼接', '行 去重 排序 打乱 拼接 分割 dedupe sort shuffle join split'],
  ['unicode', 'encode', 'Unicode / 中文', 'book', '\\u 转义 ↔ 汉字', 'unicode 中文 转义 汉字 ascii \\u'],
  ['entity', 'encode', 'HTML 实体', 'code', '实体转义 ↔ 还原', 'html 实体 转义 entity escape &lt; &amp; 还原'],
  ['bytes', 'convert', '存储单位换算', 'box', 'B / KB / MB / GB / TB', '存储 单位 换算 kb mb gb tb byte 字节 kib 容量'],
  ['http', 'ref', 'HTTP 状态码', 'help', '可搜索的状态码速查', 'http 状态码 status code 404 500 200 速查 参考'],
  ['pwd', 'gen', '密码生成', 'gear', '长度 / 字符集 · 强度评估', '密码 随机 强密码 password 生成 强度'],
  ['aes', 'encode', 'AES 加解密', 'save', 'AES-GCM · 口令派生', 'aes 加密 解密 encrypt decrypt gcm 口令'],
  ['sql', 'text', 'SQL 格式化', 'term', '关键字换行 · 美化', 'sql 格式化 美化 查询 formatter select'],
].map(([key, cat, name, icon, desc, kw]) => ({ key, cat, name, icon, desc, kw }));
const TOOLS_BY = Object.fromEntries(TOOLS.map((t) => [t.key, t]));

const TOOL_FN = {};     // id -> () => markup of the tool's panel
const TOOL_AFTER = {};  // id -> () => runs once the panel is in the page
const TOOLS_LIVE = {};  // id -> (field key) => recompute after an input

// ---- frame

function toolHead(id) {
  const t = TOOLS_BY[id];
  const c = TOOLS_CAT_BY[t.cat];
  return html`<div class="tl-head" style="--tc:${c ? c.hue : 'var(--app)'}"><div class="tl-ic">${ic(t.icon)}</div><div><h2>${t.name}</h2><p>${t.desc + ' · 全部在本地计算，不出本机'}</p></div></div>`;
}

// ---- the list

function toolsHay(t) {
  const c = TOOLS_CAT_BY[t.cat];
  return (t.name + ' ' + t.desc + ' ' + t.kw + ' ' + (c ? c.name : '其它')).toLowerCase();
}

function toolsMatch(q) {
  return TOOLS.filter((t) => !q || pyHit(q, t.name, toolsHay(t)));
}

function toolsMark(text, q) {
  if (!q) return esc(text);
  const at = text.toLowerCase().indexOf(q);
  if (at < 0) return esc(text);
  return html`${text.slice(0, at)}<mark>${text.slice(at, at + q.length)}</mark>${text.slice(at + q.length)}`;
}

function toolsList() {
  const q = R.toolQ.trim().toLowerCase();
  const hits = toolsMatch(q);
  const shown = R.toolCat === 'all' ? hits : hits.filter((t) => t.cat === R.toolCat);
  const chip = (key, name, n, title) =>
    html`<button class="tl-chip${R.toolCat === key ? ' on' : ''}" data-act="tool-cat" data-c="${key}"${title ? html` title="${title}"` : ''}>${name}<small>${n}</small></button>`;
  const chips = html`${chip('all', '全部', hits.length, '显示全部工具')}${TOOL_CATS.map((c) => chip(c.key, c.name, hits.filter((t) => t.cat === c.key).length))}`;
  const tiles = html`${shown.map((t, i) => {
    const c = TOOLS_CAT_BY[t.cat];
    return html`<button class="tl-tile" data-act="tool-sel" data-t="${t.key}" style="--tc:${c ? c.hue : 'var(--app)'};--i:${i}"><span class="tl-ic">${ic(t.icon)}</span><b>${pyMarked(t.name, q ? pyMatch(q, t.name) : null)}</b><small>${toolsMark(t.desc, q)}</small><span class="tl-cat">${c ? c.name : '其它'}</span></button>`;
  })}`;
  const none = html`<div class="card">${emptyState('search', '没有匹配「' + R.toolQ.trim() + '」的工具', '换个关键词，或清空搜索与分类筛选。',
    html`<button class="btn" data-act="tool-q-clear">${ic('x')}清空搜索与筛选</button>`)}</div>`;
  return html`<div class="tl-bar"><div class="tl-q">${ic('search')}<input class="in" id="tool-q" value="${R.toolQ}" placeholder="搜索工具 / 关键词，如 base64、子网、jwt、去重…" autocomplete="off"></div><div class="tl-chips">${chips}</div><span class="tl-count">${shown.length} / ${TOOLS.length} 件</span></div><p class="note tl-safe">${ic('alert')}所有工具均在浏览器本地计算，数据不出本机，可放心处理内网配置与日志。</p>${shown.length ? html`<div class="tl-grid">${tiles}</div>` : none}`;
}

function toolsView() {
  const id = R.tool;
  if (!id || !TOOL_FN[id]) return toolsList();
  let panel;
  try { panel = TOOL_FN[id](); } catch (err) { console.error(err); panel = toolsErr('工具无法显示：' + toolsErrText(err)); }
  return html`<div class="tl-back-row"><button class="btn sm" data-act="tool-back">${ic('chevL')}全部工具</button></div><div class="card tl-panel" data-tool="${id}">${toolHead(id)}${panel}</div>`;
}

function toolsAfter() {
  toolsStopTimer();
  const run = R.tool && TOOL_AFTER[R.tool];
  if (run) {
    try {
      const r = run();
      if (r && typeof r.catch === 'function') r.catch((err) => console.error(err));
    } catch (err) { console.error(err); }
  }
}

function toolsOpen(id) {
  toolsStopTimer();
  if (R.view !== 'tools') { nav('tools', { tool: id }); return; }
  R.tool = id;
  renderView();
  document.getElementById('view').scrollTop = 0;
}

// ---- json

// Text, not an object: its 64-bit id shows that numbers keep their digits.
const TOOLS_JSON_SAMPLE = '{"service":"order-api","version":"2.4.1","env":"prod","qps":1200,"traceId":9007199254740993,' +
  '"endpoints":[{"path":"/api/orders","method":"GET","timeoutMs":800},{"path":"/api/orders/{id}","method":"PUT","timeoutMs":1500}],' +
  '"db":{"host":"10.20.3.15","port":3306,"pool":{"min":4,"max":32},"readonly":false},' +
  '"features":{"canary":true,"rateLimit":{"rps":300,"burst":600}},"owners":["infra","payments"]}';

// Re-spaces text that JSON.parse accepted, copying every number and string as
// written: 64-bit ids, 1.50 and 1e400 pass through unchanged, and 100 KB takes
// a few milliseconds where a reviver keeping numbers' source takes a hundred.
function toolsJsonSpace(text, ind) {
  const toks = text.match(/"(?:[^"\\]|\\.)*"|[{}[\],:]|[^\s{}[\],:"]+/g) || [];
  const nl = ind ? '\n' : '';
  const colon = ind ? ': ' : ':';
  const pads = [nl];
  const pad = (d) => pads[d] ?? (pads[d] = nl + ind.repeat(d));
  const out = new Array(toks.length);
  let depth = 0;
  for (let i = 0; i < toks.length; i++) {
    const t = toks[i];
    if (t.length !== 1) { out[i] = t; continue; }
    switch (t) {
      case '{': case '[':
        if (toks[i + 1] === (t === '{' ? '}' : ']')) { out[i] = t; out[++i] = toks[i]; break; }
        out[i] = t + pad(++depth);
        break;
      case '}': case ']': out[i] = pad(--depth) + t; break;
      case ',': out[i] = ',' + pad(depth); break;
      case ':': out[i] = colon; break;
      default: out[i] = t;
    }
  }
  return out.join('');
}

// Numbers keep their source text, so 64-bit ids and 1.50 pass through unchanged.
function toolsJsonParse(text) {
  if (typeof JSON.rawJSON !== 'function') return JSON.parse(text);
  return JSON.parse(text, function (k, v, ctx) {
    return typeof v === 'number' && ctx && typeof ctx.source === 'string' ? JSON.rawJSON(ctx.source) : v;
  });
}

function toolsJsonStats(v) {
  let keys = 0;
  let depth = 0;
  const walk = (x, level) => {
    if (level > depth) depth = level;
    if (x === null || typeof x !== 'object' || (JSON.isRawJSON && JSON.isRawJSON(x))) return;
    if (Array.isArray(x)) { for (const e of x) walk(e, level + 1); return; }
    const ks = Object.keys(x);
    keys += ks.length;
    for (const k of ks) walk(x[k], level + 1);
  };
  walk(v, 0);
  return { keys, depth };
}

function toolsJsonType(v) {
  if (Array.isArray(v)) return 'Array';
  if (JSON.isRawJSON && JSON.isRawJSON(v)) return 'number';
  return v === null ? 'null' : typeof v;
}

function toolsJsonPlace(text, msg) {
  const m = /position (\d+)/.exec(msg);
  if (!m) return '';
  const pos = Number(m[1]);
  const before = text.slice(0, pos);
  const line = (before.match(/\n/g) || []).length + 1;
  const col = pos - before.lastIndexOf('\n');
  return '（第 ' + line + ' 行，第 ' + col + ' 列附近）';
}

function toolsJsonRun(mode) {
  const text = String(toolsMem('json.in', ''));
  if (!text.trim()) return toolsShow(toolsErr('请输入 JSON 内容'));
  let v;
  try { v = JSON.parse(text); } catch (err) {
    const msg = toolsErrText(err);
    return toolsShow(toolsErr('解析失败 ' + toolsJsonPlace(text, msg) + '：' + msg));
  }
  if (mode === 'check') return toolsShow(toolsOk('JSON 合法 · 顶层类型 ' + toolsJsonType(v)));
  const ind = toolsMem('json.indent', '2');
  const out = toolsJsonSpace(text, mode === 'min' ? '' : ind === 'tab' ? '\t' : ' '.repeat(Number(ind) || 2));
  const st = toolsJsonStats(v);
  toolsShow(html`${toolsOk('解析成功')}<p class="tl-stat">键 ${st.keys} 个 · 深度 ${st.depth} 层 · 原始 ${text.length} 字符 → 输出 ${out.length} 字符</p><pre class="tl-out code" id="tl-out">${toolsHl(out, 'js')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

TOOL_FN.json = () =>
  html`<label class="fl">JSON 文本</label>${toolsArea('json.in', '', '粘贴 JSON，例如 {"service":"order-api","qps":1200}', 8)}<div class="tl-act">${toolsSelect('json.indent', '2', [['2', '缩进 2'], ['4', '缩进 4'], ['tab', '缩进 Tab']])}${toolsBtn('json-fmt', '格式化', '', true)}${toolsBtn('json-min', '压缩')}${toolsBtn('json-check', '仅校验')}${toolsBtn('json-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`;
TOOL_AFTER.json = () => { if (String(toolsMem('json.in', '')).trim()) toolsJsonRun('fmt'); };

// ---- time

function toolsTimeNow() {
  const now = Date.now();
  const set = (id, v) => { const el = document.getElementById(id); if (el) el.textContent = v; };
  set('time-now', toolsFmtLocal(new Date(now)));
  set('time-s', String(Math.floor(now / 1000)));
  set('time-ms', String(now));
}

function toolsRel(ts) {
  const dt = ts - Date.now();
  const a = Math.abs(dt);
  const tail = dt > 0 ? '后' : '前';
  if (a < 60000) return dt > 0 ? Math.ceil(a / 1000) + ' 秒后' : '刚刚';
  if (a < 3600000) return Math.floor(a / 60000) + ' 分钟' + tail;
  if (a < DAY_MS) return Math.floor(a / 3600000) + ' 小时' + tail;
  if (a < 365 * DAY_MS) return Math.floor(a / DAY_MS) + ' 天' + tail;
  return (a / (365.25 * DAY_MS)).toFixed(1) + ' 年' + tail;
}

function toolsTimeParse(raw) {
  const s = raw.trim();
  if (/^\d+$/.test(s)) {
    const n = Number(s);
    if (s.length === 10) return n * 1000;
    if (s.length === 13) return n;
    return s.length > 11 ? n : n * 1000;
  }
  // As typed first (ISO 8601 with its offsets); slashes only as a fallback.
  let t = Date.parse(s);
  if (Number.isNaN(t)) t = Date.parse(s.replace(/-/g, '/'));
  return t;
}

function toolsTimeRows(ms) {
  return html`${toolsKvRow('本地时间', toolsFmtLocal(new Date(ms)))}${toolsKvRow('ISO 8601', new Date(ms).toISOString())}${toolsKvRow('Unix 秒', Math.floor(ms / 1000))}${toolsKvRow('Unix 毫秒', ms)}`;
}

function toolsTimeConv() {
  const s = String(toolsMem('time.ts', ''));
  if (!s.trim()) return toolsShow('');
  const ms = toolsTimeParse(s);
  if (!Number.isFinite(ms) || Number.isNaN(new Date(ms).getTime())) return toolsShow(toolsErr('无法识别的时间格式'));
  toolsShow(html`<div class="kvs">${toolsTimeRows(ms)}${toolsKvRow('相对现在', toolsRel(ms))}</div>`);
}

function toolsTimeDt() {
  const v = String(toolsMem('time.dt', ''));
  const ms = v ? new Date(v).getTime() : NaN;
  if (Number.isNaN(ms)) return toolsShow(toolsErr('请选择日期与时间'), 'tl-res2');
  toolsShow(html`<div class="kvs">${toolsKvRow('Unix 秒', Math.floor(ms / 1000))}${toolsKvRow('Unix 毫秒', ms)}${toolsKvRow('ISO', new Date(ms).toISOString())}</div>`, 'tl-res2');
}

TOOL_FN.time = () =>
  html`<div class="tl-now"><div><small>当前时间</small><b id="time-now"></b></div><div><small>Unix 秒</small><b id="time-s"></b></div><div><small>Unix 毫秒</small><b id="time-ms"></b></div></div><label class="fl">时间戳 → 日期（自动识别 10 位秒 / 13 位毫秒 / 日期字符串）</label><div class="tl-act">${toolsInput('time.ts', '', '例如 1763875200 或 2026-11-23 10:00:00', html` id="time-ts"`)}${toolsBtn('time-conv', '转换', '', true)}${toolsBtn('time-fill', '填入当前')}</div><div id="tl-res" class="tl-res"></div><label class="fl">日期 → 时间戳</label><div class="tl-act">${toolsInput('time.dt', '', '', html` type="datetime-local" step="1"`)}${toolsBtn('time-dt', '转换', '', true)}</div><div id="tl-res2" class="tl-res"></div>`;
TOOL_AFTER.time = () => {
  toolsTimeNow();
  R.toolTimer = setInterval(() => guardedTick(toolsTimeNow), 1000);
  if (String(toolsMem('time.ts', '')).trim()) toolsTimeConv();
};

// ---- base

const TOOLS_DIGITS = { 2: /^[01]+$/, 8: /^[0-7]+$/, 10: /^[0-9]+$/, 16: /^[0-9a-f]+$/ };

function toolsBaseRead(text, base) {
  const s = text.trim().replace(/^0[xbo]/i, '').toLowerCase();
  if (!TOOLS_DIGITS[base] || !TOOLS_DIGITS[base].test(s)) return null;
  const pre = { 2: '0b', 8: '0o', 10: '', 16: '0x' }[base];
  return BigInt(pre + s);
}

function toolsBaseRun() {
  const base = Number(toolsMem('base.f', '10'));
  const v = toolsBaseRead(String(toolsMem('base.v', '')), base);
  if (v === null) return toolsShow(toolsErr('不是合法的 ' + base + ' 进制数值'));
  const bin = v.toString(2);
  toolsShow(html`<div class="kvs">${toolsKvRow('二进制', bin)}${toolsKvRow('八进制', v.toString(8))}${toolsKvRow('十进制', v.toString(10))}${toolsKvRow('十六进制', v.toString(16).toUpperCase())}${toolsKvRow('位宽', bin.length + ' bit')}</div>`);
}

function toolsTextStats() {
  const t = String(toolsMem('base.t', ''));
  const rows = html`${toolsKvRow('字符', t.length)}${toolsKvRow('不含空白', t.replace(/\s/g, '').length)}${toolsKvRow('行数', t ? (t.match(/\n/g) || []).length + 1 : 0)}${toolsKvRow('UTF-8 字节', new TextEncoder().encode(t).length)}${toolsKvRow('中文', (t.match(/[\u4e00-\u9fa5]/g) || []).length)}`;
  toolsShow(html`<div class="kvs">${rows}</div>`, 'tl-res2');
}

TOOL_FN.base = () =>
  html`<label class="fl">进制转换</label><div class="tl-act">${toolsInput('base.v', '', '输入数值，例如 255 或 ff')}${toolsSelect('base.f', '10', [2, 8, 10, 16].map((b) => [String(b), b + ' 进制输入']))}${toolsBtn('base-run', '转换', '', true)}</div><div id="tl-res" class="tl-res"></div><label class="fl">文本统计（实时）</label>${toolsArea('base.t', '', '粘贴任意文本', 4)}<div id="tl-res2" class="tl-res"></div>`;
TOOL_AFTER.base = () => { if (String(toolsMem('base.v', '')).trim()) toolsBaseRun(); toolsTextStats(); };
TOOLS_LIVE.base = (key) => { if (key === 'base.t') toolsTextStats(); };

// ---- color

// Returns [r, g, b] or null; accepts #rgb, #rrggbb (with or without #) and rgb(r, g, b).
function toolsColorParse(text) {
  const s = String(text).trim().toLowerCase();
  let m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/.exec(s);
  if (m) {
    const h = m[1].length === 3 ? m[1].replace(/./g, '$&$&') : m[1];
    return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
  }
  m = /^rgb\(\s*(\d{1,4})\s*,\s*(\d{1,4})\s*,\s*(\d{1,4})\s*\)$/.exec(s);
  if (m) return [m[1], m[2], m[3]].map((v) => Math.min(255, Number(v)));
  return null;
}

const toolsHex = (rgb) => '#' + rgb.map((v) => v.toString(16).padStart(2, '0')).join('');

function toolsHsl([r, g, b]) {
  const rf = r / 255; const gf = g / 255; const bf = b / 255;
  const max = Math.max(rf, gf, bf); const min = Math.min(rf, gf, bf);
  const l = (max + min) / 2;
  let h = 0; let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === rf) h = (gf - bf) / d + (gf < bf ? 6 : 0);
    else if (max === gf) h = (bf - rf) / d + 2;
    else h = (rf - gf) / d + 4;
    h *= 60;
  }
  return [Math.round(h), Math.round(s * 100), Math.round(l * 100)];
}

function toolsColorRun() {
  const rgb = toolsColorParse(toolsMem('color.hex', '#22d3ee'));
  if (!rgb) return toolsShow(toolsErr('无法识别的颜色格式'));
  const hex = toolsHex(rgb);
  const pick = document.querySelector('[data-mem="color.pick"]');
  if (pick && pick.value !== hex) { pick.value = hex; R.toolMem['color.pick'] = hex; }
  const [h, s, l] = toolsHsl(rgb);
  const steps = [];
  for (let i = 0; i < 10; i++) {
    const f = i / 10;
    const c = rgb.map((ch) => Math.round(i < 5 ? ch * 2 * f : ch + (255 - ch) * 2 * (f - 0.5)));
    const x = toolsHex(c);
    steps.push(html`<button class="tl-step" data-act="color-pick" data-c="${x}" title="${x}" style="background:${x}"></button>`);
  }
  toolsShow(html`<div class="tl-swatch" style="background:linear-gradient(120deg, ${hex}, ${hex}cc)"><b>${hex.toUpperCase()}</b></div><div class="kvs">${toolsKvRow('HEX', hex.toUpperCase())}${toolsKvRow('RGB', 'rgb(' + rgb.join(', ') + ')')}${toolsKvRow('HSL', 'hsl(' + h + ', ' + s + '%, ' + l + '%)')}${toolsKvRow('CSS 变量', '--brand: ' + hex + ';')}</div><label class="fl">明暗阶梯（点击取色）</label><div class="tl-steps">${steps}</div>`);
}

function toolsColorSet(hex) {
  R.toolMem['color.hex'] = hex;
  const f = document.querySelector('[data-mem="color.hex"]');
  if (f) f.value = hex;
  toolsColorRun();
}

TOOL_FN.color = () => {
  const cur = toolsColorParse(toolsMem('color.hex', '#22d3ee'));
  return html`<div class="tl-act"><input type="color" class="tl-pick" data-mem="color.pick" value="${cur ? toolsHex(cur) : '#22d3ee'}">${toolsInput('color.hex', '#22d3ee', '#22d3ee 或 rgb(34,211,238)')}${toolsBtn('color-rand', '随机')}</div><div id="tl-res" class="tl-res"></div>`;
};
TOOL_AFTER.color = () => toolsColorRun();
TOOLS_LIVE.color = (key) => {
  if (key === 'color.pick') toolsColorSet(String(toolsMem('color.pick', '#22d3ee')));
  else toolsColorRun();
};

// ---- bytes

function toolsNum(n) {
  if (n === 0) return '0';
  const a = Math.abs(n);
  if (a >= 1e15 || a < 1e-6) return n.toExponential(4);
  return String(Number(n.toFixed(6)));
}

function toolsBytesRun() {
  const raw = String(toolsMem('bytes.v', '1')).trim();
  const v = raw === '' ? NaN : Number(raw);
  if (!Number.isFinite(v)) return toolsShow('');
  const bin = !!toolsMem('bytes.bin', true);
  const base = bin ? 1024 : 1000;
  const units = bin ? ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'] : ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];
  const bytes = v * base ** Number(toolsMem('bytes.u', '2'));
  toolsShow(html`<div class="kvs">${units.map((u, i) => toolsKvRow(u, toolsNum(bytes / base ** i)))}${toolsKvRow('bits', toolsNum(bytes * 8))}</div>`);
}

TOOL_FN.bytes = () => {
  const bin = !!toolsMem('bytes.bin', true);
  const units = bin ? ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'] : ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];
  return html`<div class="tl-act">${toolsInput('bytes.v', '1', '数值', html` inputmode="decimal"`)}<span id="bytes-u">${toolsSelect('bytes.u', '2', units.map((u, i) => [String(i), u]))}</span>${toolsCheck('bytes.bin', true, '二进制 1024')}</div><div id="tl-res" class="tl-res"></div>`;
};
TOOL_AFTER.bytes = () => toolsBytesRun();
TOOLS_LIVE.bytes = (key) => {
  if (key === 'bytes.bin') {
    const bin = !!toolsMem('bytes.bin', true);
    const units = bin ? ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'] : ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];
    toolsShow(toolsSelect('bytes.u', '2', units.map((u, i) => [String(i), u])), 'bytes-u');
  }
  toolsBytesRun();
};

// ---- http

const TOOLS_HTTP = [
  [100, 'Continue', '已收到请求头，客户端应继续发送请求体'], [101, 'Switching Protocols', '服务器同意按 Upgrade 头切换协议'],
  [200, 'OK', '请求成功，响应体含所请求资源'], [201, 'Created', '请求成功并创建了新资源（POST / PUT 常见）'],
  [202, 'Accepted', '已接受但尚未处理（异步任务）'], [204, 'No Content', '成功但无响应体（DELETE 常见）'],
  [206, 'Partial Content', '范围请求成功，返回部分内容（断点续传）'], [301, 'Moved Permanently', '资源永久迁移，浏览器会缓存跳转'],
  [302, 'Found', '临时重定向，客户端应继续用原 URL'], [303, 'See Other', '用 GET 到另一 URL 取响应（POST 后跳转）'],
  [304, 'Not Modified', '缓存有效，直接用本地缓存（协商缓存）'], [307, 'Temporary Redirect', '临时重定向，保持原方法与请求体'],
  [308, 'Permanent Redirect', '永久重定向，保持原方法与请求体'], [400, 'Bad Request', '请求语法错误或参数非法'],
  [401, 'Unauthorized', '未认证或凭证失效（需登录 / token）'], [403, 'Forbidden', '已认证但无权限，服务器拒绝执行'],
  [404, 'Not Found', '资源不存在或路由未匹配'], [405, 'Method Not Allowed', '路由不支持该请求方法'],
  [408, 'Request Timeout', '客户端未在时限内发完请求'], [409, 'Conflict', '与资源当前状态冲突（并发写 / 重复创建）'],
  [410, 'Gone', '资源已永久删除，无转发地址'], [413, 'Payload Too Large', '请求体超过服务器限制（上传 / 网关 body 大小）'],
  [415, 'Unsupported Media Type', 'Content-Type 不被服务器支持'], [422, 'Unprocessable Entity', '语法正确但语义校验失败（参数校验常见）'],
  [429, 'Too Many Requests', '触发限流，稍后重试（看 Retry-After）'], [500, 'Internal Server Error', '服务器未处理异常（查日志 / 栈）'],
  [501, 'Not Implemented', '服务器不支持请求的功能'], [502, 'Bad Gateway', '网关 / 代理收到上游无效响应（上游挂了）'],
  [503, 'Service Unavailable', '服务暂不可用（过载 / 维护 / 未就绪）'], [504, 'Gateway Timeout', '网关 / 代理等上游超时（上游太慢）'],
  [505, 'HTTP Version Not Supported', 'HTTP 版本不受支持'],
];

function toolsHttpRows() {
  const q = R.httpQ.trim().toLowerCase();
  const hits = TOOLS_HTTP.filter(([c, n, d]) => !q || (c + ' ' + n + ' ' + d).toLowerCase().includes(q));
  const rows = html`${hits.map(([c, n, d]) => html`<div class="tl-http"><b class="h${String(c)[0]}">${c}</b><span class="tl-hn">${n}</span><span class="tl-hd">${d}</span><button class="ib kv-c" data-act="copy" data-copy="${c}" title="复制">${ic('copy')}</button></div>`)}`;
  return html`<p class="tl-stat">${hits.length} / ${TOOLS_HTTP.length}</p>${hits.length ? html`<div class="tl-https">${rows}</div>` : toolsErr('没有匹配的状态码')}`;
}

TOOL_FN.http = () =>
  html`<div class="tl-q">${ic('search')}<input class="in" id="http-q" value="${R.httpQ}" placeholder="搜索状态码 / 名称 / 说明，如 502、超时、限流…" autocomplete="off"></div><div id="tl-res" class="tl-res">${toolsHttpRows()}</div>`;

// ---- registration

// The encoders' and the text tools' files hand over their parts here.
const TOOLS_PARTS = [TOOLS_ENC, TOOLS_TEXT];
for (const part of TOOLS_PARTS) {
  Object.assign(TOOL_FN, part.fn || {});
  Object.assign(TOOL_AFTER, part.after || {});
  Object.assign(TOOLS_LIVE, part.live || {});
}

feature({
  key: 'tools',
  view: toolsView,
  after: toolsAfter,
  // Esc and leaving the view close an open tool and its timer.
  escape: () => {
    if (!R.tool) return false;
    toolsStopTimer();
    R.tool = null;
    renderView();
    return true;
  },
  leave: () => toolsStopTimer(),
  badge: () => TOOLS.length,
  stat: () => TOOLS.length + ' 件',
  actions: {
    'tool-sel': (el) => toolsOpen(el.dataset.t),
    'tool-back': () => { toolsStopTimer(); R.tool = null; renderView(); },
    'tool-cat': (el) => { R.toolCat = el.dataset.c || 'all'; renderView(); },
    'tool-q-clear': () => {
      R.toolQ = '';
      R.toolCat = 'all';
      renderView();
      const f = document.getElementById('tool-q');
      if (f) f.focus();
    },
    'copy-long': (el) => {
      const v = toolsLong.get(el.dataset.k);
      if (v === undefined) toast('结果已过期，请重新计算', 'warn');
      else copyText(v, '已复制');
    },
    'copy-out': (el) => {
      const out = document.getElementById(el.dataset.target || 'tl-out');
      copyText(out ? out.textContent : '', '输出已复制');
    },
    'json-fmt': () => toolsJsonRun('fmt'),
    'json-min': () => toolsJsonRun('min'),
    'json-check': () => toolsJsonRun('check'),
    'json-sample': () => {
      R.toolMem['json.in'] = JSON.stringify(toolsJsonParse(TOOLS_JSON_SAMPLE), null, 2);
      renderView();
      toolsJsonRun('fmt');
    },
    'time-conv': () => toolsTimeConv(),
    'time-fill': () => {
      R.toolMem['time.ts'] = String(Math.floor(Date.now() / 1000));
      const f = document.getElementById('time-ts');
      if (f) f.value = R.toolMem['time.ts'];
      toolsTimeConv();
    },
    'time-dt': () => toolsTimeDt(),
    'base-run': () => toolsBaseRun(),
    'color-rand': () => toolsColorSet(toolsHex(Array.from(crypto.getRandomValues(new Uint8Array(3))))),
    'color-pick': (el) => toolsColorSet(el.dataset.c),
    ...Object.assign({}, ...TOOLS_PARTS.map((p) => p.actions || {})),
  },
  input: {
    'data-mem': (el) => {
      const key = el.dataset.mem;
      R.toolMem[key] = el.type === 'checkbox' ? el.checked : el.value;
      const live = R.tool && TOOLS_LIVE[R.tool];
      if (live) live(key, el);
    },
    'tool-q': (el) => { R.toolQ = el.value; rerenderKeepFocus('tool-q'); },
    'http-q': (el) => { R.httpQ = el.value; toolsShow(toolsHttpRows()); },
  },
  enter: {
    'time-ts': () => toolsTimeConv(),
    ...Object.assign({}, ...TOOLS_PARTS.map((p) => p.enter || {})),
  },
  palette: [
    { rank: 900, rows: () => TOOLS.map((t) => ({ group: '工具', icon: t.icon, title: t.name, sub: t.desc, run: () => toolsOpen(t.key) })) },
  ],
});

// Toolbox converters and generators added later: JSON ↔ YAML, JSON ↔ CSV, XML,
// QR code, TOTP, bcrypt, ULID / UUID v7 and chmod. Cores in lib/tools/;
// tools.js takes TOOLS_NEW over.

import { R } from '../state.js';
import { guardedTick } from '../registry.js';
import { download, toast } from '../overlays.js';
import { toolsArea, toolsBtn, toolsCheck, toolsCopyOutBtn, toolsErr, toolsErrText, toolsHl, toolsInput, toolsKvRow, toolsLive, toolsMarkMode, toolsMem, toolsOk, toolsSelect, toolsSetField, toolsShow } from './tools-ui.js';
import { html, raw } from '../lib/html.js';
import { yamlToJson, jsonToYaml } from '../lib/tools/yaml.js';
import { jsonToCsv, csvToJson, guessDelimiter } from '../lib/tools/csv.js';
import { formatXml, xmlError } from '../lib/tools/xml.js';
import { jsonError, lineCol } from '../lib/tools/json.js';
import { qrMatrix, qrSvg } from '../lib/tools/qr.js';
import { totpConfig, totp } from '../lib/tools/totp.js';
import { bcryptHash, bcryptCheck, bcryptInfo, BCRYPT_COST } from '../lib/tools/bcrypt.js';
import { ulid, uuid7, idTime } from '../lib/tools/random.js';
import { readMode, modeForms } from '../lib/tools/chmod.js';
import { formatLocal } from '../lib/tools/time.js';

const attr = (name, v) => html` data-${name}="${v}"`;

function toolsOutBox(note, out, lang) {
  toolsShow(html`${toolsOk(note)}<pre class="tl-out${lang ? ' code' : ''}" id="tl-out">${lang ? toolsHl(out, lang) : out}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

function toolsJsonOf(text) {
  try { return JSON.parse(text); } catch (err) {
    const e = jsonError(text);
    if (!e) throw err;
    const { line, col } = lineCol(text, e.pos);
    throw new Error('JSON 解析失败（第 ' + line + ' 行，第 ' + col + ' 列附近）：' + e.message);
  }
}

// The mode a two-way tool runs in: the button pressed last, else guessed from the text.
function toolsWay(key, text, guessJson) {
  const m = toolsMem(key, 'auto');
  if (m !== 'auto') return m;
  return guessJson(text) ? 'from-json' : 'to-json';
}
const looksJson = (t) => /^\s*[[{]/.test(t);

// ---- yaml

function toolsYamlRun(mode) {
  if (mode) R.toolMem['yaml.m'] = mode;
  const text = String(toolsMem('yaml.in', ''));
  const way = toolsWay('yaml.m', text, looksJson);
  toolsMarkMode('yaml-run', 'm', way);
  if (!text.trim()) return toolsShow(toolsErr('请输入 JSON 或 YAML'));
  try {
    if (way === 'from-json') return toolsOutBox('已转为 YAML', jsonToYaml(JSON.stringify(toolsJsonOf(text))), 'yaml');
    const r = yamlToJson(text);
    toolsShow(html`${toolsOk('已转为 JSON')}${r.warnings.map((w) => toolsErr(w))}<pre class="tl-out code" id="tl-out">${toolsHl(r.text, 'js')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
  } catch (err) { toolsShow(toolsErr(toolsErrText(err))); }
}

// ---- csv

const TOOLS_DELIMS = { auto: null, comma: ',', semi: ';', tab: '\t', bar: '|' };

function toolsCsvRun(mode) {
  if (mode) R.toolMem['csv.m'] = mode;
  const text = String(toolsMem('csv.in', ''));
  const way = toolsWay('csv.m', text, looksJson);
  toolsMarkMode('csv-run', 'm', way);
  if (!text.trim()) return toolsShow(toolsErr('请输入 JSON 数组或 CSV'));
  const picked = TOOLS_DELIMS[toolsMem('csv.d', 'auto')];
  try {
    if (way === 'from-json') {
      const out = jsonToCsv(toolsJsonOf(text), picked || ',');
      return toolsOutBox('已转为 CSV · ' + Math.max(0, out.split('\r\n').length - 2) + ' 行数据', out);
    }
    const d = picked || guessDelimiter(text);
    const rows = csvToJson(text, d);
    toolsOutBox('已转为 JSON · ' + rows.length + ' 条记录 · 分隔符 ' + (d === '\t' ? 'Tab' : d), JSON.stringify(rows, null, 2), 'js');
  } catch (err) { toolsShow(toolsErr('转换失败：' + toolsErrText(err))); }
}

// ---- xml

function toolsXmlRun() {
  const text = String(toolsMem('xml.in', ''));
  if (!text.trim()) return toolsShow(toolsErr('请输入 XML'));
  const e = xmlError(text);
  if (e) {
    const { line, col } = lineCol(text, e.pos);
    return toolsShow(toolsErr('XML 有误（第 ' + line + ' 行，第 ' + col + ' 列附近）：' + e.message));
  }
  const ind = toolsMem('xml.indent', '2');
  const out = formatXml(text, ind === 'tab' ? '\t' : ' '.repeat(Number(ind) || 2));
  toolsOutBox('结构正确 · ' + out.split('\n').length + ' 行', out, 'html');
}

// ---- qr

let toolsQrLast = null;

function toolsQrRun() {
  const text = String(toolsMem('qr.in', ''));
  toolsQrLast = null;
  if (!text) return toolsShow(toolsErr('请输入要编码的内容'));
  const ecc = ['L', 'M', 'Q', 'H'].includes(toolsMem('qr.ecc', 'M')) ? toolsMem('qr.ecc', 'M') : 'M';
  let m;
  try { m = qrMatrix(text, ecc); } catch (err) { return toolsShow(toolsErr(toolsErrText(err))); }
  toolsQrLast = m;
  // The picture is our own markup of numbers only, drawn from the matrix.
  toolsShow(html`${toolsOk('版本 ' + m.version + ' · ' + m.size + '×' + m.size + ' 模块 · 纠错 ' + ecc + ' · ' + new TextEncoder().encode(text).length + ' 字节')}<div class="tl-qr">${raw(qrSvg(m))}</div><div class="row-b">${toolsBtn('qr-png', '下载 PNG', '', true)}</div>`);
}

function toolsQrPng() {
  const m = toolsQrLast;
  if (!m) return;
  const quiet = 4;
  const scale = Math.max(4, Math.floor(512 / (m.size + quiet * 2)));
  const n = (m.size + quiet * 2) * scale;
  const c = document.createElement('canvas');
  c.width = n; c.height = n;
  const g = c.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, n, n);
  g.fillStyle = '#000';
  for (let y = 0; y < m.size; y++) for (let x = 0; x < m.size; x++) if (m.dark[y][x]) g.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale);
  c.toBlob((blob) => {
    if (!blob) { toast('生成 PNG 失败', 'warn'); return; }
    download('qrcode.png', blob, 'image/png');
  }, 'image/png');
}

// ---- totp: the code for now, redrawn every second while the tool is open

let toolsTotpCfg = null;

async function toolsTotpTick() {
  const cfg = toolsTotpCfg;
  if (!cfg) return;
  const ticket = toolsLive.ticket();
  const now = Date.now();
  const [cur, next] = await Promise.all([totp(cfg, now), totp(cfg, now + cfg.period * 1000)]);
  if (!toolsLive.current(ticket) || cfg !== toolsTotpCfg) return;
  const who = [cfg.issuer, cfg.account].filter(Boolean).join(' · ');
  toolsShow(html`<div class="tl-totp"><b id="totp-code">${cur.code.replace(/^(\d{3})(\d+)$/, '$1 $2')}</b><span>${cur.left} 秒后更新 · 下一个 ${next.code}</span></div><div class="kvs">${who ? toolsKvRow('账户', who) : ''}${toolsKvRow('当前动态码', cur.code)}${toolsKvRow('算法', cfg.alg.replace('-', '') + ' · ' + cfg.digits + ' 位 · ' + cfg.period + ' 秒')}</div>`);
}

function toolsTotpRun() {
  if (R.toolTimer) { clearInterval(R.toolTimer); R.toolTimer = null; }
  toolsTotpCfg = null;
  const text = String(toolsMem('totp.in', ''));
  if (!text.trim()) return toolsShow(toolsErr('请输入 Base32 密钥或 otpauth:// 地址'));
  try { toolsTotpCfg = totpConfig(text); } catch (err) { return toolsShow(toolsErr(toolsErrText(err))); }
  R.toolTimer = setInterval(() => guardedTick(() => { toolsTotpTick().catch((err) => console.error(err)); }), 1000);
  return toolsTotpTick();
}

// ---- bcrypt: seconds of work at high costs, so on buttons, never per key

async function toolsBcryptBusy(el, label, fn) {
  const ticket = toolsLive.ticket();
  const btn = el instanceof HTMLElement ? el : null;
  if (btn) { btn.disabled = true; btn.textContent = label + '中…'; }
  try { await fn(ticket); } catch (err) {
    if (toolsLive.current(ticket)) toolsShow(toolsErr(toolsErrText(err)));
  } finally {
    if (btn && btn.isConnected) { btn.disabled = false; btn.textContent = label; }
  }
}

// ---- ulid / uuid v7

function toolsIdIntIn(raw, def) {
  const n = parseInt(String(raw), 10);
  return !Number.isFinite(n) || n === 0 ? def : Math.min(100, Math.max(1, n));
}

function toolsUlidRun() {
  const n = toolsIdIntIn(toolsMem('ulid.n', '5'), 5);
  const kind = toolsMem('ulid.kind', 'ulid');
  const out = [];
  const now = Date.now();
  for (let i = 0; i < n; i++) out.push(kind === 'uuid7' ? uuid7(now) : ulid(now));
  // Made in the same millisecond, they sort by their random part: listed in sort order.
  out.sort();
  toolsShow(html`<pre class="tl-out" id="tl-out">${out.join('\n')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

function toolsUlidParse() {
  const s = String(toolsMem('ulid.p', '')).trim();
  if (!s) return toolsShow('', 'tl-res2');
  const t = idTime(s);
  if (t === null) return toolsShow(toolsErr('不是 ULID（26 位 Crockford Base32）或 UUID v7'), 'tl-res2');
  toolsShow(html`<div class="kvs">${toolsKvRow('生成时间（本地）', formatLocal(t))}${toolsKvRow('ISO 8601', new Date(t).toISOString())}${toolsKvRow('Unix 毫秒', t)}</div>`, 'tl-res2');
}

// ---- chmod

const TOOLS_CHMOD_BITS = [
  ['u.r', 0o400], ['u.w', 0o200], ['u.x', 0o100], ['g.r', 0o40], ['g.w', 0o20], ['g.x', 0o10], ['o.r', 0o4], ['o.w', 0o2], ['o.x', 0o1],
  ['suid', 0o4000], ['sgid', 0o2000], ['sticky', 0o1000],
];

function toolsChmodShow(mode) {
  const f = modeForms(mode);
  toolsShow(html`<div class="kvs">${toolsKvRow('八进制', f.octal)}${toolsKvRow('符号', f.symbolic)}${toolsKvRow('ls -l', '-' + f.symbolic)}${toolsKvRow('chmod 子句', f.clauses)}${toolsKvRow('命令', f.command)}</div>`);
}

function toolsChmodFromText() {
  const m = readMode(toolsMem('chmod.in', '755'));
  if (m === null) return toolsShow(toolsErr('无法识别：请输入 755、4755、rwxr-xr-x 或 u=rwx,g=rx,o=rx'));
  for (const [k, bit] of TOOLS_CHMOD_BITS) {
    R.toolMem['chmod.' + k] = !!(m & bit);
    const box = document.querySelector(`[data-mem="chmod.${k}"]`);
    if (box) box.checked = !!(m & bit);
  }
  toolsChmodShow(m);
}

function toolsChmodFromBoxes() {
  let m = 0;
  for (const [k, bit] of TOOLS_CHMOD_BITS) if (toolsMem('chmod.' + k, false)) m |= bit;
  toolsSetField('chmod.in', modeForms(m).octal);
  toolsChmodShow(m);
}

function toolsChmodGrid() {
  const who = [['u', '所有者'], ['g', '所属组'], ['o', '其他人']];
  return html`<div class="tl-chmod">${who.map(([w, name]) => html`<div><b>${name}</b>${[['r', '读'], ['w', '写'], ['x', '执行']].map(([p, label]) => toolsCheck('chmod.' + w + '.' + p, false, label))}</div>`)}<div><b>特殊</b>${toolsCheck('chmod.suid', false, 'SUID')}${toolsCheck('chmod.sgid', false, 'SGID')}${toolsCheck('chmod.sticky', false, 'Sticky')}</div></div>`;
}

// ---- the tools

const TOOLS_YAML_SAMPLE = '{"service":"order-api","replicas":3,"env":{"LOG_LEVEL":"info","FEATURE_X":"yes"},"ports":[8080,9090],"probe":{"path":"/healthz","timeoutMs":800}}';
const TOOLS_CSV_SAMPLE = '[{"host":"10.0.3.21","role":"db","port":3306,"note":"主库, 只读副本见下"},{"host":"10.0.3.22","role":"cache","port":6379,"note":"say \\"hi\\""}]';
const TOOLS_XML_SAMPLE = '<?xml version="1.0" encoding="UTF-8"?><project><groupId>com.corp</groupId><artifactId>order-api</artifactId><dependencies><dependency><groupId>org.slf4j</groupId><artifactId>slf4j-api</artifactId><version>2.0.13</version></dependency><!-- 测试 --><dependency scope="test"><artifactId>junit</artifactId></dependency></dependencies></project>';

export const TOOLS_NEW = {
  fn: {
    yaml: () => html`<label class="fl">JSON 或 YAML</label>${toolsArea('yaml.in', '', '粘贴 JSON 或 YAML，自动识别方向', 8)}<div class="tl-act">${toolsBtn('yaml-run', 'JSON → YAML', attr('m', 'from-json'), true)}${toolsBtn('yaml-run', 'YAML → JSON', attr('m', 'to-json'))}${toolsBtn('yaml-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    csv: () => html`<label class="fl">JSON 数组或 CSV</label>${toolsArea('csv.in', '', '[{"id":1,"name":"a"}] 或 id,name 开头的 CSV', 8)}<div class="tl-act">${toolsBtn('csv-run', 'JSON → CSV', attr('m', 'from-json'), true)}${toolsBtn('csv-run', 'CSV → JSON', attr('m', 'to-json'))}${toolsSelect('csv.d', 'auto', [['auto', '分隔符：自动'], ['comma', '逗号 ,'], ['semi', '分号 ;'], ['tab', 'Tab'], ['bar', '竖线 |']])}${toolsBtn('csv-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    xml: () => html`<label class="fl">XML</label>${toolsArea('xml.in', '', '<root><item id="1">…</item></root>', 8)}<div class="tl-act">${toolsSelect('xml.indent', '2', [['2', '缩进 2'], ['4', '缩进 4'], ['tab', '缩进 Tab']])}${toolsBtn('xml-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    qr: () => html`<label class="fl">内容</label>${toolsArea('qr.in', '', '文本、链接、Wi-Fi 配置…', 3)}<div class="tl-act">${toolsSelect('qr.ecc', 'M', [['L', '纠错 L（7%）'], ['M', '纠错 M（15%）'], ['Q', '纠错 Q（25%）'], ['H', '纠错 H（30%）']])}</div><div id="tl-res" class="tl-res"></div>`,
    totp: () => html`<label class="fl">Base32 密钥或 otpauth:// 地址</label>${toolsInput('totp.in', '', 'JBSWY3DPEHPK3PXP 或 otpauth://totp/…?secret=…', html` type="password" autocomplete="off" spellcheck="false"`)}<p class="tl-hint">密钥只在本页内存中，不保存、不外传。</p><div id="tl-res" class="tl-res"></div>`,
    bcrypt: () => html`<label class="fl">密码</label>${toolsInput('bc.pw', '', '要哈希或校验的密码', html` type="password" autocomplete="off"`)}<div class="tl-act"><label class="tl-lbl">成本</label>${toolsInput('bc.cost', String(BCRYPT_COST.def), BCRYPT_COST.min + '–' + BCRYPT_COST.max, html` type="number" min="${BCRYPT_COST.min}" max="${BCRYPT_COST.max}"`)}${toolsBtn('bc-hash', '生成哈希', '', true)}</div><label class="fl">bcrypt 哈希（校验用）</label><div class="tl-act">${toolsInput('bc.hash', '', '$2b$10$…', html` spellcheck="false"`)}${toolsBtn('bc-check', '校验')}</div><div id="tl-res" class="tl-res"></div>`,
    ulid: () => html`<div class="tl-act"><label class="tl-lbl">数量</label>${toolsInput('ulid.n', '5', '1–100', html` type="number" min="1" max="100"`)}${toolsSelect('ulid.kind', 'ulid', [['ulid', 'ULID'], ['uuid7', 'UUID v7']])}${toolsBtn('ulid-gen', '生成', '', true)}</div><div id="tl-res" class="tl-res"></div><label class="fl">解析 ULID / UUID v7 中的时间</label>${toolsInput('ulid.p', '', '01ARYZ6S41TSV4RRFFQ69G5FAV 或 017f22e2-79b0-7cc3-98c4-dc0c0c07398f', html` spellcheck="false"`)}<div id="tl-res2" class="tl-res"></div>`,
    chmod: () => html`<div class="tl-act">${toolsInput('chmod.in', '755', '755、rwxr-xr-x 或 u=rwx,g=rx,o=rx', html` spellcheck="false"`)}</div>${toolsChmodGrid()}<div id="tl-res" class="tl-res"></div>`,
  },
  after: {
    yaml: () => { if (String(toolsMem('yaml.in', '')).trim()) toolsYamlRun(); },
    csv: () => { if (String(toolsMem('csv.in', '')).trim()) toolsCsvRun(); },
    xml: () => { if (String(toolsMem('xml.in', '')).trim()) toolsXmlRun(); },
    qr: () => { if (toolsMem('qr.in', '')) toolsQrRun(); },
    totp: () => { if (String(toolsMem('totp.in', '')).trim()) return toolsTotpRun(); },
    ulid: () => { toolsUlidRun(); toolsUlidParse(); },
    chmod: () => toolsChmodFromText(),
  },
  live: {
    yaml: () => toolsYamlRun(),
    csv: () => toolsCsvRun(),
    xml: () => toolsXmlRun(),
    qr: () => toolsQrRun(),
    totp: () => toolsTotpRun(),
    bcrypt: () => toolsShow(html`<div class="t-none tl-stale">已改动 · 按「生成哈希」或「校验」得到结果</div>`),
    ulid: (key) => (key === 'ulid.p' ? toolsUlidParse() : toolsUlidRun()),
    chmod: (key) => (key === 'chmod.in' ? toolsChmodFromText() : toolsChmodFromBoxes()),
  },
  actions: {
    'yaml-run': (el) => toolsYamlRun(el.dataset.m),
    'yaml-sample': () => { toolsSetField('yaml.in', JSON.stringify(JSON.parse(TOOLS_YAML_SAMPLE), null, 2)); R.toolMem['yaml.m'] = 'auto'; toolsYamlRun(); },
    'csv-run': (el) => toolsCsvRun(el.dataset.m),
    'csv-sample': () => { toolsSetField('csv.in', JSON.stringify(JSON.parse(TOOLS_CSV_SAMPLE), null, 2)); R.toolMem['csv.m'] = 'auto'; toolsCsvRun(); },
    'xml-sample': () => { toolsSetField('xml.in', TOOLS_XML_SAMPLE); toolsXmlRun(); },
    'qr-png': () => toolsQrPng(),
    'bc-hash': (el) => toolsBcryptBusy(el, '生成哈希', async (ticket) => {
      const h = await bcryptHash(toolsMem('bc.pw', ''), Number(toolsMem('bc.cost', BCRYPT_COST.def)));
      if (!toolsLive.current(ticket)) return;
      toolsSetField('bc.hash', h);
      const info = bcryptInfo(h);
      toolsShow(html`${toolsOk('已生成 · $' + info.variant + ' · 成本 ' + info.cost + '（2^' + info.cost + ' 轮）')}<div class="kvs">${toolsKvRow('哈希', h)}${toolsKvRow('盐', info.salt)}</div>`);
    }),
    'bc-check': (el) => toolsBcryptBusy(el, '校验', async (ticket) => {
      const ok = await bcryptCheck(toolsMem('bc.pw', ''), toolsMem('bc.hash', ''));
      if (!toolsLive.current(ticket)) return;
      toolsShow(ok ? toolsOk('匹配：密码与哈希一致') : toolsErr('不匹配：密码与哈希不一致'));
    }),
    'ulid-gen': () => toolsUlidRun(),
  },
};

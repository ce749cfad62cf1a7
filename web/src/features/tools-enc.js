// Toolbox encoders and generators: Base64 / URL, hashes, JWT, Unicode escapes,
// HTML entities, AES, UUID and passwords. Loaded before tools.js, which takes
// TOOLS_ENC over; the helpers used inside the functions live there.

import { isObj } from '../lib/format.js';
import { R } from '../state.js';
import { toolsArea, toolsBtn, toolsCheck, toolsCopyOutBtn, toolsErr, toolsErrText, toolsFmtLocal, toolsHl, toolsInput, toolsKvRow, toolsMem, toolsOk, toolsShow } from './tools-ui.js';
import { html } from '../lib/html.js';

// ---- bytes and text

function toolsB64(bytes) {
  let s = '';
  // Chunks keep each call under the engine's limit on arguments.
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa(s);
}

function toolsUnB64(text) {
  const s = atob(String(text).replace(/\s+/g, ''));
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

const toolsUtf8 = (text) => new TextEncoder().encode(String(text));
const toolsStrictUtf8 = (bytes) => new TextDecoder('utf-8', { fatal: true }).decode(bytes);
const toolsHexOf = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~.
function toolsUrlEnc(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

// ---- random

// An unbiased index below n (n ≤ 256): bytes at or above the largest multiple of n are drawn again.
function toolsRandIdx(n) {
  const limit = 256 - (256 % n);
  const buf = new Uint8Array(32);
  for (;;) {
    crypto.getRandomValues(buf);
    for (const b of buf) if (b < limit) return b % n;
  }
}

function toolsRandStr(alphabet, len) {
  let s = '';
  for (let i = 0; i < len; i++) s += alphabet[toolsRandIdx(alphabet.length)];
  return s;
}

function toolsRandBelow(n) {
  const limit = 4294967296 - (4294967296 % n);
  const buf = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(buf);
    if (buf[0] < limit) return buf[0] % n;
  }
}

// ---- SHA-256, our own, for pages where crypto.subtle is missing

const TOOLS_SHA_K = new Uint32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
  0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
  0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
  0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

function toolsSha256(bytes) {
  const n = bytes.length;
  const total = Math.ceil((n + 9) / 64) * 64;
  const m = new Uint8Array(total);
  m.set(bytes);
  m[n] = 0x80;
  const dv = new DataView(m.buffer);
  dv.setUint32(total - 8, Math.floor(n / 0x20000000));
  dv.setUint32(total - 4, (n * 8) >>> 0);
  const H = new Uint32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
  const W = new Uint32Array(64);
  const K = TOOLS_SHA_K;
  for (let off = 0; off < total; off += 64) {
    for (let i = 0, j = off; i < 16; i++, j += 4) W[i] = (m[j] << 24) | (m[j + 1] << 16) | (m[j + 2] << 8) | m[j + 3];
    for (let i = 16; i < 64; i++) {
      const a = W[i - 15]; const b = W[i - 2];
      const s0 = ((a >>> 7) | (a << 25)) ^ ((a >>> 18) | (a << 14)) ^ (a >>> 3);
      const s1 = ((b >>> 17) | (b << 15)) ^ ((b >>> 19) | (b << 13)) ^ (b >>> 10);
      W[i] = (W[i - 16] + s0 + W[i - 7] + s1) | 0;
    }
    let a = H[0]; let b = H[1]; let c = H[2]; let d = H[3]; let e = H[4]; let f = H[5]; let g = H[6]; let h = H[7];
    for (let i = 0; i < 64; i++) {
      const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const t1 = (h + S1 + ((e & f) ^ (~e & g)) + K[i] + W[i]) | 0;
      const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const t2 = (S0 + ((a & b) ^ (a & c) ^ (b & c))) | 0;
      h = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
    }
    H[0] += a; H[1] += b; H[2] += c; H[3] += d; H[4] += e; H[5] += f; H[6] += g; H[7] += h;
  }
  const out = new Uint8Array(32);
  const ov = new DataView(out.buffer);
  for (let i = 0; i < 8; i++) ov.setUint32(i * 4, H[i]);
  return out;
}

async function toolsDigest(alg, bytes) {
  if (alg === 'SHA-256') return toolsSha256(bytes);
  if (!(globalThis.crypto && crypto.subtle && crypto.subtle.digest)) return null;
  return new Uint8Array(await crypto.subtle.digest(alg, bytes));
}

// ---- AES-256-GCM with a PBKDF2-SHA-256 key: Base64(salt 16 ‖ iv 12 ‖ ciphertext ‖ tag 16)

const TOOLS_AES_ITER = 120000;

async function toolsAesKey(pass, salt) {
  const base = await crypto.subtle.importKey('raw', toolsUtf8(pass), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: TOOLS_AES_ITER }, base,
    { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
}

async function toolsAesEnc(text, pass) {
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const key = await toolsAesKey(pass, salt);
  const ct = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, toolsUtf8(text)));
  const all = new Uint8Array(28 + ct.length);
  all.set(salt); all.set(iv, 16); all.set(ct, 28);
  return toolsB64(all);
}

async function toolsAesDec(b64, pass) {
  const all = toolsUnB64(b64);
  if (all.length < 29) throw new Error('short');
  const key = await toolsAesKey(pass, all.subarray(0, 16));
  const pt = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: all.subarray(16, 28), tagLength: 128 }, key, all.subarray(28));
  return toolsStrictUtf8(new Uint8Array(pt));
}

// ---- passwords

const TOOLS_PWD20 = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789!@#$%&*';
const TOOLS_PWD_SETS = [
  ['pwd.up', '大写 A-Z', 'ABCDEFGHJKLMNPQRSTUVWXYZ'],
  ['pwd.low', '小写 a-z', 'abcdefghijkmnpqrstuvwxyz'],
  ['pwd.num', '数字 0-9', '23456789'],
  ['pwd.sym', '符号 !@#$', '!@#$%&*+-_=?'],
];

function toolsIntIn(raw, lo, hi, def, zeroDef) {
  const n = parseInt(String(raw), 10);
  if (!Number.isFinite(n) || (zeroDef && n === 0)) return def;
  return Math.min(hi, Math.max(lo, n));
}

function toolsPwdRun() {
  const len = toolsIntIn(toolsMem('pwd.len', '16'), 6, 64, 16);
  const cnt = toolsIntIn(toolsMem('pwd.n', '3'), 1, 20, 3, true);
  const lenOut = document.getElementById('pwd-len-v');
  if (lenOut) lenOut.textContent = String(len);
  const alphabet = TOOLS_PWD_SETS.filter(([k]) => toolsMem(k, true)).map((s) => s[2]).join('');
  const meter = document.getElementById('pwd-meter');
  if (!alphabet) {
    if (meter) { meter.style.width = '0%'; meter.className = 'tl-meter-f'; }
    return toolsShow(toolsErr('请至少勾选一种字符集'));
  }
  const out = [];
  for (let i = 0; i < cnt; i++) out.push(toolsRandStr(alphabet, len));
  const E = Math.round(len * Math.log2(alphabet.length));
  const level = E < 45 ? ['弱', 'weak'] : E < 70 ? ['中', 'mid'] : ['强', 'strong'];
  if (meter) {
    meter.style.width = Math.max(6, Math.min(100, E / 1.28)) + '%';
    meter.className = 'tl-meter-f ' + level[1];
  }
  toolsShow(html`<p class="tl-stat" id="pwd-ent">熵 ≈ ${E} bits · ${level[0]} · 字符集 ${alphabet.length} 种</p><pre class="tl-out" id="tl-out">${out.join('\n')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

// ---- uuid

function toolsUuid() {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = toolsHexOf(b);
  return h.slice(0, 8) + '-' + h.slice(8, 12) + '-' + h.slice(12, 16) + '-' + h.slice(16, 20) + '-' + h.slice(20);
}

function toolsUuidRun() {
  const n = toolsIntIn(toolsMem('uuid.n', '5'), 1, 100, 5, true);
  const out = [];
  for (let i = 0; i < n; i++) {
    let u = toolsUuid();
    if (toolsMem('uuid.nohy', false)) u = u.replace(/-/g, '');
    if (toolsMem('uuid.up', false)) u = u.toUpperCase();
    out.push(u);
  }
  toolsShow(html`<pre class="tl-out" id="tl-out">${out.join('\n')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

const TOOLS_RAND_KINDS = {
  hex16: ['16 位 Hex', () => toolsHexOf(crypto.getRandomValues(new Uint8Array(8)))],
  pwd20: ['20 位强密码', () => toolsRandStr(TOOLS_PWD20, 20)],
  num6: ['6 位数字', () => String(toolsRandBelow(1000000)).padStart(6, '0')],
};

// ---- jwt

function toolsB64url(part) {
  let s = part.replace(/-/g, '+').replace(/_/g, '/');
  while (s.length % 4) s += '=';
  return toolsStrictUtf8(toolsUnB64(s));
}

function toolsJwtTime(sec) {
  const d = new Date(Number(sec) * 1000);
  if (Number.isNaN(d.getTime())) return String(sec);
  return toolsFmtLocal(d).slice(0, 16);
}

function toolsJwtRun() {
  const t = String(toolsMem('jwt.in', '')).trim();
  if (!t) return toolsShow(toolsErr('请输入 JWT'));
  const parts = t.split('.');
  if (parts.length < 2) return toolsShow(toolsErr('不是合法 JWT（至少两段以 . 分隔）'));
  let header; let payload;
  try {
    header = JSON.parse(toolsB64url(parts[0]));
    payload = JSON.parse(toolsB64url(parts[1]));
  } catch (err) {
    return toolsShow(toolsErr('解码失败：' + toolsErrText(err)));
  }
  const h = isObj(header) ? header : {};
  const p = isObj(payload) ? payload : {};
  const has = (v) => v !== undefined && v !== null && v !== '' && !(Array.isArray(v) && !v.length);
  const txt = (v) => (Array.isArray(v) ? v.join(', ') : typeof v === 'object' ? JSON.stringify(v) : String(v));
  let rows = '';
  for (const [k, src] of [['alg', h], ['typ', h], ['iss', p], ['sub', p], ['aud', p], ['jti', p]]) if (has(src[k])) rows = html`${rows}${toolsKvRow(k, txt(src[k]))}`;
  if (has(p.iat)) rows = html`${rows}${toolsKvRow('签发 iat', toolsJwtTime(p.iat))}`;
  if (has(p.exp)) rows = html`${rows}${toolsKvRow('过期 exp', toolsJwtTime(p.exp) + '（' + (Number(p.exp) < Date.now() / 1000 ? '已过期' : '有效') + '）')}`;
  const pretty = JSON.stringify({ header, payload }, null, 2);
  toolsShow(html`${toolsOk('解码成功 · 签名未校验（本地工具不持有密钥）')}<div class="kvs">${rows}</div><pre class="tl-out code" id="tl-out">${toolsHl(pretty, 'js')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

function toolsJwtSample() {
  const enc = (o) => toolsB64(toolsUtf8(typeof o === 'string' ? o : JSON.stringify(o))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return [enc({ alg: 'HS256', typ: 'JWT' }), enc({ iss: 'deskloom', sub: '1001', name: '架构师', iat: 1763875200, exp: 4102444800 }),
    enc('signature-placeholder-not-verified')].join('.');
}

// ---- unicode and entities

function toolsUniEnc(s) {
  return s.replace(/[^\x00-\x7f]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

function toolsUniDec(s) {
  return s.replace(/\\u\{([0-9a-fA-F]{1,6})\}|\\u([0-9a-fA-F]{4})/g, (m, a, b) => {
    const cp = parseInt(a || b, 16);
    return cp <= 0x10ffff ? String.fromCodePoint(cp) : m;
  });
}

function toolsEntEnc(s) {
  return s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A textarea's content is raw text to the parser: references are decoded, no markup is made.
function toolsEntDec(s) {
  const ta = document.createElement('textarea');
  ta.innerHTML = s;
  return ta.value;
}

function toolsTextOut(key, fn, note) {
  const s = String(toolsMem(key, ''));
  if (!s) return toolsShow(toolsErr('请输入内容'));
  const out = fn(s);
  toolsShow(html`${toolsOk(note + ' · ' + out.length + ' 字符')}<pre class="tl-out" id="tl-out">${out}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

// ---- the tools

export const TOOLS_ENC = {
  fn: {
    codec: () => html`<label class="fl">输入</label>${toolsArea('codec.in', '', '输入要编码或解码的文本', 6)}<div class="tl-act">${toolsBtn('codec-run', 'Base64 编码', html` data-m="b64e"`, true)}${toolsBtn('codec-run', 'Base64 解码', html` data-m="b64d"`)}${toolsBtn('codec-run', 'URL 编码', html` data-m="urle"`)}${toolsBtn('codec-run', 'URL 解码', html` data-m="urld"`)}</div><div id="tl-res" class="tl-res"></div>`,
    hash: () => html`<label class="fl">输入</label>${toolsArea('hash.in', '', '输入要计算摘要的文本（按 UTF-8 字节）', 5)}<div class="tl-act">${['SHA-256', 'SHA-1', 'SHA-512'].map((a, i) => toolsBtn('hash-run', a, html` data-alg="${a}"`, i === 0))}<span class="tl-hint">SHA-256 为纯本地实现，任何环境可用</span></div><div id="tl-res" class="tl-res"></div>`,
    jwt: () => html`<label class="fl">JWT</label>${toolsArea('jwt.in', '', 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi… 三段式', 4)}<div class="tl-act">${toolsBtn('jwt-run', '解码', '', true)}${toolsBtn('jwt-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    unicode: () => html`<label class="fl">输入</label>${toolsArea('uni.in', '', '输入中文或 \\u 转义序列', 5)}<div class="tl-act">${toolsBtn('uni-run', '中文 → \\u', html` data-m="enc"`, true)}${toolsBtn('uni-run', '\\u → 中文', html` data-m="dec"`)}</div><div id="tl-res" class="tl-res"></div>`,
    entity: () => html`<label class="fl">输入</label>${toolsArea('ent.in', '', '输入 HTML 或含 &lt; &amp; 等实体的文本', 5)}<div class="tl-act">${toolsBtn('ent-run', '转义 → 实体', html` data-m="enc"`, true)}${toolsBtn('ent-run', '实体 → 还原', html` data-m="dec"`)}</div><div id="tl-res" class="tl-res"></div>`,
    aes: () => html`<label class="fl">内容</label>${toolsArea('aes.in', '', '要加密的明文，或要解密的 Base64 密文', 5)}<label class="fl">口令</label>${toolsInput('aes.key', '', '口令（PBKDF2 派生密钥，仅存会话不落盘）', html` type="password" autocomplete="off"`)}<div class="tl-act">${toolsBtn('aes-run', '加密', html` data-m="enc"`, true)}${toolsBtn('aes-run', '解密', html` data-m="dec"`)}<span class="tl-hint">PBKDF2-SHA-256 × 120000 · AES-256-GCM</span></div><div id="tl-res" class="tl-res"></div>`,
    uuid: () => html`<div class="tl-act"><label class="tl-lbl">数量</label>${toolsInput('uuid.n', '5', '1–100', html` type="number" min="1" max="100"`)}${toolsCheck('uuid.up', false, '大写')}${toolsCheck('uuid.nohy', false, '去掉连字符')}${toolsBtn('uuid-gen', '生成', '', true)}</div><div id="tl-res" class="tl-res"></div><label class="fl">其他随机串</label><div class="tl-act">${Object.entries(TOOLS_RAND_KINDS).map(([k, [label]]) => toolsBtn('rand-str', label, html` data-k="${k}"`))}</div><div id="tl-res2" class="tl-res"></div>`,
    pwd: () => html`<label class="fl">长度 <b id="pwd-len-v">${toolsIntIn(toolsMem('pwd.len', '16'), 6, 64, 16)}</b></label><input type="range" class="tl-range" min="6" max="64" data-mem="pwd.len" value="${toolsIntIn(toolsMem('pwd.len', '16'), 6, 64, 16)}"><div class="tl-act"><label class="tl-lbl">数量</label>${toolsInput('pwd.n', '3', '1–20', html` type="number" min="1" max="20"`)}${TOOLS_PWD_SETS.map(([k, label]) => toolsCheck(k, true, label))}${toolsBtn('pwd-gen', '重新生成', '', true)}</div><div class="tl-meter"><div id="pwd-meter" class="tl-meter-f"></div></div><div id="tl-res" class="tl-res"></div>`,
  },
  after: {
    jwt: () => { if (String(toolsMem('jwt.in', '')).trim()) toolsJwtRun(); },
    uuid: () => toolsUuidRun(),
    pwd: () => toolsPwdRun(),
  },
  live: {
    pwd: () => toolsPwdRun(),
  },
  actions: {
    'codec-run': (el) => {
      const s = String(toolsMem('codec.in', ''));
      if (!s) return toolsShow(toolsErr('请输入内容'));
      const m = el.dataset.m;
      let out; let note;
      try {
        if (m === 'b64e') { out = toolsB64(toolsUtf8(s)); note = 'Base64 编码完成'; }
        else if (m === 'b64d') { out = toolsStrictUtf8(toolsUnB64(s)); note = 'Base64 解码完成（UTF-8）'; }
        else if (m === 'urle') { out = toolsUrlEnc(s); note = 'URL 编码完成'; }
        else { out = decodeURIComponent(s.replace(/\+/g, ' ')); note = 'URL 解码完成'; }
      } catch (err) {
        return toolsShow(toolsErr('转换失败：输入不是合法的编码内容（' + toolsErrText(err) + '）'));
      }
      toolsShow(html`${toolsOk(note + ' · ' + out.length + ' 字符')}<pre class="tl-out" id="tl-out">${out}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
    },
    'hash-run': async (el) => {
      const alg = el.dataset.alg;
      const bytes = toolsUtf8(toolsMem('hash.in', ''));
      let d;
      try { d = await toolsDigest(alg, bytes); } catch (err) { return toolsShow(toolsErr('计算失败：' + toolsErrText(err))); }
      if (!d) return toolsShow(toolsErr('当前环境不支持 ' + alg + '（需要安全上下文），请使用 SHA-256'));
      const hex = toolsHexOf(d);
      toolsShow(html`${bytes.length ? '' : html`<p class="tl-stat">输入为空 · 以下为空字符串的摘要</p>`}<div class="kvs">${toolsKvRow(alg, hex)}${toolsKvRow('大写', hex.toUpperCase())}${toolsKvRow('输入字节', bytes.length + ' bytes')}</div>`);
    },
    'jwt-run': () => toolsJwtRun(),
    'jwt-sample': () => {
      R.toolMem['jwt.in'] = toolsJwtSample();
      const f = document.querySelector('[data-mem="jwt.in"]');
      if (f) f.value = R.toolMem['jwt.in'];
      toolsJwtRun();
    },
    'uni-run': (el) => (el.dataset.m === 'enc' ? toolsTextOut('uni.in', toolsUniEnc, '已转为 \\u 转义') : toolsTextOut('uni.in', toolsUniDec, '已还原为字符')),
    'ent-run': (el) => (el.dataset.m === 'enc' ? toolsTextOut('ent.in', toolsEntEnc, '已转义为实体') : toolsTextOut('ent.in', toolsEntDec, '已还原实体')),
    'aes-run': async (el) => {
      const s = String(toolsMem('aes.in', ''));
      const pass = String(toolsMem('aes.key', ''));
      if (!s || !pass) return toolsShow(toolsErr('请输入内容与口令'));
      const show = (note, out) => toolsShow(html`${toolsOk(note)}<pre class="tl-out" id="tl-out">${out}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
      if (el.dataset.m === 'enc') {
        try { show('加密成功 · AES-256-GCM · 输出 = salt(16B) + iv(12B) + 密文', await toolsAesEnc(s, pass)); } catch (err) {
          toolsShow(toolsErr('加密失败：' + toolsErrText(err)));
        }
        return;
      }
      try { show('解密成功', await toolsAesDec(s, pass)); } catch { toolsShow(toolsErr('解密失败：口令错误或密文损坏')); }
    },
    'uuid-gen': () => toolsUuidRun(),
    'rand-str': (el) => {
      const kind = TOOLS_RAND_KINDS[el.dataset.k];
      if (!kind) return;
      const v = kind[1]();
      toolsShow(html`<div class="kvs">${toolsKvRow(kind[0], v)}</div>`, 'tl-res2');
    },
    'pwd-gen': () => toolsPwdRun(),
  },
};

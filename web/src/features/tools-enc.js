// Toolbox encoders and generators: Base64 / URL, hashes and HMAC, JWT, Unicode
// escapes, HTML entities, AES, UUID and passwords. Their cores are in
// lib/tools/; tools.js takes TOOLS_ENC over.

import { isObj } from '../lib/format.js';
import { R } from '../state.js';
import { toolsArea, toolsBtn, toolsCheck, toolsCopyOutBtn, toolsErr, toolsErrText, toolsHl, toolsInput, toolsKvRow, toolsLive, toolsMarkMode, toolsMem, toolsOk, toolsSetField, toolsShow } from './tools-ui.js';
import { html } from '../lib/html.js';
import { b64Encode, b64Decode } from '../lib/tools/codec.js';
import { digest, hmac, hexOf } from '../lib/tools/hash.js';
import { decodeJwt, jwtStatus, verifyJwt, b64urlOf } from '../lib/tools/jwt.js';
import { uniEncode, uniDecode } from '../lib/tools/unicode.js';
import { formatLocal } from '../lib/tools/time.js';
import { PWD_SETS, password, entropy, randString, randBelow, uuid4 } from '../lib/tools/random.js';

// ---- bytes and text

const toolsUtf8 = (text) => new TextEncoder().encode(String(text));
const toolsStrictUtf8 = (bytes) => new TextDecoder('utf-8', { fatal: true }).decode(bytes);

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~.
function toolsUrlEnc(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

function toolsOut(note, out) {
  toolsShow(html`${toolsOk(note)}<pre class="tl-out" id="tl-out">${out}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

// ---- codec: live in the mode of the last button pressed

const TOOLS_CODEC = {
  b64e: ['Base64 编码完成', (s) => b64Encode(toolsUtf8(s))],
  b64u: ['Base64URL 编码完成', (s) => b64Encode(toolsUtf8(s), true)],
  b64d: [null, (s) => {
    const r = b64Decode(s);
    return [toolsStrictUtf8(r.bytes), 'Base64 解码完成（UTF-8 · ' + (r.alphabet === 'url' ? 'URL 安全字母表 - _' : '标准字母表 + /') + '）'];
  }],
  urle: ['URL 编码完成', toolsUrlEnc],
  urld: ['URL 解码完成', (s) => decodeURIComponent(s.replace(/\+/g, ' '))],
};

function toolsCodecRun(mode) {
  if (mode) R.toolMem['codec.m'] = mode;
  const m = TOOLS_CODEC[toolsMem('codec.m', 'b64e')] ? toolsMem('codec.m', 'b64e') : 'b64e';
  toolsMarkMode('codec-run', 'm', m);
  const s = String(toolsMem('codec.in', ''));
  if (!s) return toolsShow(toolsErr('请输入内容'));
  let out; let note;
  try {
    const [fixed, fn] = TOOLS_CODEC[m];
    const r = fn(s);
    [out, note] = fixed ? [r, fixed] : r;
  } catch (err) {
    return toolsShow(toolsErr('转换失败：输入不是合法的编码内容（' + toolsErrText(err) + '）'));
  }
  toolsOut(note + ' · ' + out.length + ' 字符', out);
}

// ---- hash and HMAC

const TOOLS_HASHES = ['SHA-256', 'SHA-1', 'SHA-384', 'SHA-512'];

async function toolsHashRun(alg) {
  if (alg) R.toolMem['hash.alg'] = alg;
  const a = TOOLS_HASHES.includes(toolsMem('hash.alg', 'SHA-256')) ? toolsMem('hash.alg', 'SHA-256') : 'SHA-256';
  toolsMarkMode('hash-run', 'alg', a);
  const key = String(toolsMem('hash.key', ''));
  const bytes = toolsUtf8(toolsMem('hash.in', ''));
  const ticket = toolsLive.ticket();
  let d;
  try { d = key ? await hmac(a, toolsUtf8(key), bytes) : await digest(a, bytes); } catch (err) {
    if (toolsLive.current(ticket)) toolsShow(toolsErr('计算失败：' + toolsErrText(err)));
    return;
  }
  if (!toolsLive.current(ticket)) return;
  if (!d) return toolsShow(toolsErr('当前环境不支持 ' + (key ? 'HMAC-' : '') + a + '（需要安全上下文）' + (key ? '' : '，请使用 SHA-256')));
  const hex = hexOf(d);
  const name = key ? 'HMAC-' + a : a;
  toolsShow(html`${bytes.length ? '' : html`<p class="tl-stat">输入为空 · 以下为空字符串的${key ? ' HMAC' : '摘要'}</p>`}<div class="kvs">${toolsKvRow(name, hex)}${toolsKvRow('大写', hex.toUpperCase())}${toolsKvRow('Base64', b64Encode(d))}${toolsKvRow('输入字节', bytes.length + ' bytes')}</div>`);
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
  return b64Encode(all);
}

async function toolsAesDec(b64, pass) {
  const all = b64Decode(b64).bytes;
  if (all.length < 29) throw new Error('short');
  const key = await toolsAesKey(pass, all.subarray(0, 16));
  const pt = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: all.subarray(16, 28), tagLength: 128 }, key, all.subarray(28));
  return toolsStrictUtf8(new Uint8Array(pt));
}

// ---- passwords

const TOOLS_PWD20 = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789!@#$%&*';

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
  const sets = PWD_SETS.filter(([k]) => toolsMem(k, true)).map((s) => s[2]);
  const alphabet = sets.join('');
  const meter = document.getElementById('pwd-meter');
  if (!alphabet) {
    if (meter) { meter.style.width = '0%'; meter.className = 'tl-meter-f'; }
    return toolsShow(toolsErr('请至少勾选一种字符集'));
  }
  // Each password holds at least one character of every ticked set.
  const out = [];
  for (let i = 0; i < cnt; i++) out.push(password(sets, len));
  const E = entropy(len, alphabet.length);
  const level = E < 45 ? ['弱', 'weak'] : E < 70 ? ['中', 'mid'] : ['强', 'strong'];
  if (meter) {
    meter.style.width = Math.max(6, Math.min(100, E / 1.28)) + '%';
    meter.className = 'tl-meter-f ' + level[1];
  }
  toolsShow(html`<p class="tl-stat" id="pwd-ent">熵 ≈ ${E} bits · ${level[0]} · 字符集 ${alphabet.length} 种</p><pre class="tl-out" id="tl-out">${out.join('\n')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

// ---- uuid

function toolsUuidRun() {
  const n = toolsIntIn(toolsMem('uuid.n', '5'), 1, 100, 5, true);
  const out = [];
  for (let i = 0; i < n; i++) {
    let u = uuid4();
    if (toolsMem('uuid.nohy', false)) u = u.replace(/-/g, '');
    if (toolsMem('uuid.up', false)) u = u.toUpperCase();
    out.push(u);
  }
  toolsShow(html`<pre class="tl-out" id="tl-out">${out.join('\n')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

const TOOLS_RAND_KINDS = {
  hex16: ['16 位 Hex', () => hexOf(crypto.getRandomValues(new Uint8Array(8)))],
  pwd20: ['20 位强密码', () => randString(TOOLS_PWD20, 20)],
  num6: ['6 位数字', () => String(randBelow(1000000)).padStart(6, '0')],
};

// ---- jwt

function toolsJwtTime(sec) {
  const ms = Number(sec) * 1000;
  return Number.isFinite(ms) && Math.abs(ms) <= 8.64e15 ? formatLocal(ms).slice(0, 16) : String(sec);
}

async function toolsJwtRun() {
  const t = String(toolsMem('jwt.in', '')).trim();
  if (!t) return toolsShow(toolsErr('请输入 JWT'));
  let d;
  try { d = decodeJwt(t); } catch (err) {
    return toolsShow(toolsErr((/至少两段/.test(err.message) ? '' : '解码失败：') + toolsErrText(err)));
  }
  const { header, payload } = d;
  const h = isObj(header) ? header : {};
  const p = isObj(payload) ? payload : {};
  const st = jwtStatus(h, p, Date.now() / 1000);
  const has = (v) => v !== undefined && v !== null && v !== '' && !(Array.isArray(v) && !v.length);
  const txt = (v) => (Array.isArray(v) ? v.join(', ') : typeof v === 'object' ? JSON.stringify(v) : String(v));
  const rows = [];
  for (const [k, src] of [['alg', h], ['typ', h], ['kid', h], ['iss', p], ['sub', p], ['aud', p], ['jti', p]]) if (has(src[k])) rows.push(toolsKvRow(k, txt(src[k])));
  if (has(p.iat)) rows.push(toolsKvRow('签发 iat', toolsJwtTime(p.iat)));
  if (has(p.nbf)) rows.push(toolsKvRow('生效 nbf', toolsJwtTime(p.nbf) + (st.early ? '（尚未生效）' : '')));
  if (has(p.exp)) rows.push(toolsKvRow('过期 exp', toolsJwtTime(p.exp) + '（' + (st.expired ? '已过期' : '有效') + '）'));
  const key = String(toolsMem('jwt.key', ''));
  const ticket = toolsLive.ticket();
  let check = null;
  if (key.trim()) {
    check = await verifyJwt(d, key);
    if (!toolsLive.current(ticket)) return;
  }
  const note = check ? (check.ok ? toolsOk('解码成功 · ' + check.message) : toolsErr(check.message)) : toolsOk('解码成功 · 签名未校验（填入验签密钥即可校验）');
  const warn = st.notes.map((n) => toolsErr(n));
  const pretty = JSON.stringify({ header, payload }, null, 2);
  toolsShow(html`${note}${warn}<div class="kvs">${rows}</div><pre class="tl-out code" id="tl-out">${toolsHl(pretty, 'js')}</pre><div class="row-b">${toolsCopyOutBtn('tl-out')}</div>`);
}

function toolsJwtSample() {
  const enc = (o) => b64urlOf(toolsUtf8(typeof o === 'string' ? o : JSON.stringify(o)));
  return [enc({ alg: 'HS256', typ: 'JWT' }), enc({ iss: 'deskloom', sub: '1001', name: '架构师', iat: 1763875200, exp: 4102444800 }),
    enc('signature-placeholder-not-verified')].join('.');
}

// ---- unicode and entities

function toolsEntEnc(s) {
  return s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A textarea's content is raw text to the parser: references are decoded, no markup is made.
function toolsEntDec(s) {
  const ta = document.createElement('textarea');
  ta.innerHTML = s;
  return ta.value;
}

const TOOLS_TEXT_MODES = {
  uni: { key: 'uni.in', act: 'uni-run', enc: [uniEncode, '已转为 \\u 转义'], dec: [uniDecode, '已还原为字符'] },
  ent: { key: 'ent.in', act: 'ent-run', enc: [toolsEntEnc, '已转义为实体'], dec: [toolsEntDec, '已还原实体'] },
};

function toolsTextRun(kind, mode) {
  const k = TOOLS_TEXT_MODES[kind];
  if (mode) R.toolMem[kind + '.m'] = mode;
  const m = toolsMem(kind + '.m', 'enc') === 'dec' ? 'dec' : 'enc';
  toolsMarkMode(k.act, 'm', m);
  const s = String(toolsMem(k.key, ''));
  if (!s) return toolsShow(toolsErr('请输入内容'));
  const [fn, note] = k[m];
  const out = fn(s);
  toolsOut(note + ' · ' + out.length + ' 字符', out);
}

// ---- the tools

const attr = (name, v) => html` data-${name}="${v}"`;

export const TOOLS_ENC = {
  fn: {
    codec: () => html`<label class="fl">输入</label>${toolsArea('codec.in', '', '输入要编码或解码的文本（解码时标准与 URL 安全两种字母表都认）', 6)}<div class="tl-act">${toolsBtn('codec-run', 'Base64 编码', attr('m', 'b64e'), true)}${toolsBtn('codec-run', 'Base64URL 编码', attr('m', 'b64u'))}${toolsBtn('codec-run', 'Base64 解码', attr('m', 'b64d'))}${toolsBtn('codec-run', 'URL 编码', attr('m', 'urle'))}${toolsBtn('codec-run', 'URL 解码', attr('m', 'urld'))}</div><div id="tl-res" class="tl-res"></div>`,
    hash: () => html`<label class="fl">输入</label>${toolsArea('hash.in', '', '输入要计算摘要的文本（按 UTF-8 字节）', 5)}<label class="fl">HMAC 密钥（可选，填写后计算 HMAC）</label>${toolsInput('hash.key', '', '留空则计算普通摘要', html` type="password" autocomplete="off"`)}<div class="tl-act">${TOOLS_HASHES.map((a, i) => toolsBtn('hash-run', a, attr('alg', a), i === 0))}<span class="tl-hint">SHA-256 为纯本地实现，任何环境可用</span></div><div id="tl-res" class="tl-res"></div>`,
    jwt: () => html`<label class="fl">JWT（可带 Bearer 前缀，可跨行粘贴）</label>${toolsArea('jwt.in', '', 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi… 三段式', 4)}<label class="fl">验签密钥（可选）：HS* 填密钥，RS* / PS* / ES* 填 PEM 公钥或 JWK</label>${toolsArea('jwt.key', '', '-----BEGIN PUBLIC KEY----- …', 3, html` autocomplete="off"`)}<div class="tl-act">${toolsBtn('jwt-run', '解码', '', true)}${toolsBtn('jwt-sample', '示例')}</div><div id="tl-res" class="tl-res"></div>`,
    unicode: () => html`<label class="fl">输入</label>${toolsArea('uni.in', '', '输入中文或 \\u 转义序列（也认 \\x41、\\U0001F600、\\u{1F600}）', 5)}<div class="tl-act">${toolsBtn('uni-run', '中文 → \\u', attr('m', 'enc'), true)}${toolsBtn('uni-run', '\\u → 中文', attr('m', 'dec'))}</div><div id="tl-res" class="tl-res"></div>`,
    entity: () => html`<label class="fl">输入</label>${toolsArea('ent.in', '', '输入 HTML 或含 &lt; &amp; 等实体的文本', 5)}<div class="tl-act">${toolsBtn('ent-run', '转义 → 实体', attr('m', 'enc'), true)}${toolsBtn('ent-run', '实体 → 还原', attr('m', 'dec'))}</div><div id="tl-res" class="tl-res"></div>`,
    aes: () => html`<label class="fl">内容</label>${toolsArea('aes.in', '', '要加密的明文，或要解密的 Base64 密文', 5)}<label class="fl">口令</label>${toolsInput('aes.key', '', '口令（PBKDF2 派生密钥，仅存会话不落盘）', html` type="password" autocomplete="off"`)}<div class="tl-act">${toolsBtn('aes-run', '加密', attr('m', 'enc'), true)}${toolsBtn('aes-run', '解密', attr('m', 'dec'))}<span class="tl-hint">PBKDF2-SHA-256 × 120000 · AES-256-GCM</span></div><div id="tl-res" class="tl-res"></div>`,
    uuid: () => html`<div class="tl-act"><label class="tl-lbl">数量</label>${toolsInput('uuid.n', '5', '1–100', html` type="number" min="1" max="100"`)}${toolsCheck('uuid.up', false, '大写')}${toolsCheck('uuid.nohy', false, '去掉连字符')}${toolsBtn('uuid-gen', '生成', '', true)}</div><div id="tl-res" class="tl-res"></div><label class="fl">其他随机串</label><div class="tl-act">${Object.entries(TOOLS_RAND_KINDS).map(([k, [label]]) => toolsBtn('rand-str', label, attr('k', k)))}</div><div id="tl-res2" class="tl-res"></div>`,
    pwd: () => html`<label class="fl">长度 <b id="pwd-len-v">${toolsIntIn(toolsMem('pwd.len', '16'), 6, 64, 16)}</b></label><input type="range" class="tl-range" min="6" max="64" data-mem="pwd.len" value="${toolsIntIn(toolsMem('pwd.len', '16'), 6, 64, 16)}"><div class="tl-act"><label class="tl-lbl">数量</label>${toolsInput('pwd.n', '3', '1–20', html` type="number" min="1" max="20"`)}${PWD_SETS.map(([k, label]) => toolsCheck(k, true, label))}${toolsBtn('pwd-gen', '重新生成', '', true)}</div><div class="tl-meter"><div id="pwd-meter" class="tl-meter-f"></div></div><div id="tl-res" class="tl-res"></div>`,
  },
  after: {
    codec: () => { if (toolsMem('codec.in', '')) toolsCodecRun(); },
    hash: () => { if (toolsMem('hash.in', '')) return toolsHashRun(); },
    jwt: () => { if (String(toolsMem('jwt.in', '')).trim()) return toolsJwtRun(); },
    unicode: () => { if (toolsMem('uni.in', '')) toolsTextRun('uni'); },
    entity: () => { if (toolsMem('ent.in', '')) toolsTextRun('ent'); },
    uuid: () => toolsUuidRun(),
    pwd: () => toolsPwdRun(),
  },
  live: {
    codec: () => toolsCodecRun(),
    hash: () => toolsHashRun(),
    jwt: () => toolsJwtRun(),
    unicode: () => toolsTextRun('uni'),
    entity: () => toolsTextRun('ent'),
    // Deriving the key takes 120 000 rounds: the result is cleared, not recomputed, as the text changes.
    aes: () => toolsShow(html`<div class="t-none tl-stale">内容或口令已改动 · 按「加密」或「解密」得到结果</div>`),
    uuid: () => toolsUuidRun(),
    pwd: () => toolsPwdRun(),
  },
  actions: {
    'codec-run': (el) => toolsCodecRun(el.dataset.m),
    'hash-run': (el) => toolsHashRun(el.dataset.alg),
    'jwt-run': () => toolsJwtRun(),
    'jwt-sample': () => {
      toolsSetField('jwt.in', toolsJwtSample());
      return toolsJwtRun();
    },
    'uni-run': (el) => toolsTextRun('uni', el.dataset.m),
    'ent-run': (el) => toolsTextRun('ent', el.dataset.m),
    'aes-run': async (el) => {
      const s = String(toolsMem('aes.in', ''));
      const pass = String(toolsMem('aes.key', ''));
      if (!s || !pass) return toolsShow(toolsErr('请输入内容与口令'));
      const ticket = toolsLive.ticket();
      const show = (note, out) => { if (toolsLive.current(ticket)) toolsOut(note, out); };
      const fail = (msg) => { if (toolsLive.current(ticket)) toolsShow(toolsErr(msg)); };
      if (el.dataset.m === 'enc') {
        try { show('加密成功 · AES-256-GCM · 输出 = salt(16B) + iv(12B) + 密文', await toolsAesEnc(s, pass)); } catch (err) {
          fail('加密失败：' + toolsErrText(err));
        }
        return;
      }
      try { show('解密成功', await toolsAesDec(s, pass)); } catch { fail('解密失败：口令错误或密文损坏'); }
    },
    'uuid-gen': () => toolsUuidRun(),
    'rand-str': (el) => {
      const kind = TOOLS_RAND_KINDS[el.dataset.k];
      if (!kind) return;
      toolsShow(html`<div class="kvs">${toolsKvRow(kind[0], kind[1]())}</div>`, 'tl-res2');
    },
    'pwd-gen': () => toolsPwdRun(),
  },
};

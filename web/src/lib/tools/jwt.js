// JWT: decoding the header and claims, and checking the signature with Web Crypto.

const utf8 = new TextDecoder('utf-8', { fatal: true });

export function b64urlBytes(part) {
  if (!/^[A-Za-z0-9_-]*$/.test(part)) throw new Error('含有 Base64url 字母表以外的字符');
  const s = part.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (part.length % 4)) % 4);
  if (part.length % 4 === 1) throw new Error('Base64url 长度不对');
  const bin = atob(s);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

export function b64urlOf(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// A pasted "Bearer " prefix, quotes and line breaks of a wrapped token are not part of it.
export function cleanToken(text) {
  return String(text).trim().replace(/^["']|["']$/g, '').replace(/^(?:authorization:\s*)?bearer\s+/i, '').replace(/\s+/g, '');
}

function part(p, name) {
  let text;
  try { text = utf8.decode(b64urlBytes(p)); } catch (err) { throw new Error(name + ' 不是合法的 Base64url：' + err.message); }
  try { return JSON.parse(text); } catch { throw new Error(name + ' 不是合法的 JSON'); }
}

// { token, header, payload, signature } or throws an Error with a Chinese message.
export function decodeJwt(text) {
  const token = cleanToken(text);
  const parts = token.split('.');
  if (parts.length < 2) throw new Error('不是合法 JWT（至少两段以 . 分隔）');
  if (parts.length === 5) throw new Error('这是加密的 JWE（五段），只能用密钥解密，无法直接解码');
  if (parts.length > 3) throw new Error('不是合法 JWT（应为三段，实际 ' + parts.length + ' 段）');
  return { token, header: part(parts[0], 'Header'), payload: part(parts[1], 'Payload'), signature: parts[2] ?? '' };
}

// What the claims say about time, against now in seconds (RFC 7519: expired on or after exp).
export function jwtStatus(header, payload, nowSec) {
  const notes = [];
  const h = header && typeof header === 'object' ? header : {};
  const p = payload && typeof payload === 'object' ? payload : {};
  if (typeof h.alg === 'string' && h.alg.toLowerCase() === 'none') notes.push('alg 为 none：令牌没有签名，任何人都能伪造，服务端不应接受');
  const exp = Number(p.exp);
  const expired = p.exp !== undefined && p.exp !== null && Number.isFinite(exp) ? nowSec >= exp : null;
  const nbf = Number(p.nbf);
  const early = p.nbf !== undefined && Number.isFinite(nbf) ? nowSec < nbf : null;
  if (early) notes.push('尚未生效（nbf 在未来）');
  return { expired, early, notes };
}

const HASH = { 256: 'SHA-256', 384: 'SHA-384', 512: 'SHA-512' };
const CURVE = { 256: 'P-256', 384: 'P-384', 512: 'P-521' };

function algParams(alg) {
  const m = /^(HS|RS|PS|ES)(256|384|512)$/.exec(alg || '');
  if (!m) return null;
  const hash = HASH[m[2]];
  switch (m[1]) {
    case 'HS': return { kind: 'hmac', imp: { name: 'HMAC', hash }, sig: { name: 'HMAC' } };
    case 'RS': return { kind: 'pem', imp: { name: 'RSASSA-PKCS1-v1_5', hash }, sig: { name: 'RSASSA-PKCS1-v1_5' } };
    case 'PS': return { kind: 'pem', imp: { name: 'RSA-PSS', hash }, sig: { name: 'RSA-PSS', saltLength: Number(m[2]) / 8 } };
    default: return { kind: 'pem', imp: { name: 'ECDSA', namedCurve: CURVE[m[2]] }, sig: { name: 'ECDSA', hash } };
  }
}

export function pemBytes(pem) {
  const m = /-----BEGIN ([A-Z ]+)-----([\s\S]*?)-----END \1-----/.exec(pem);
  if (!m) return null;
  if (m[1] !== 'PUBLIC KEY') throw new Error('请粘贴 "-----BEGIN PUBLIC KEY-----" 格式的公钥（当前是 ' + m[1] + '）');
  return b64urlBytes(m[2].replace(/\s+/g, '').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, ''));
}

// Checks the signature of a decoded token with a secret (HS*) or a public key
// as PEM or JWK (RS*, PS*, ES*). Resolves { ok, message }.
export async function verifyJwt(decoded, keyText, subtle = globalThis.crypto && globalThis.crypto.subtle) {
  const alg = decoded.header && decoded.header.alg;
  const p = algParams(alg);
  if (!p) return { ok: false, message: '不支持校验的算法：' + String(alg) };
  if (!subtle) return { ok: false, message: '当前环境不支持签名校验（需要安全上下文）' };
  if (!decoded.signature) return { ok: false, message: '令牌没有签名段' };
  const key = String(keyText || '');
  if (!key.trim()) return { ok: false, message: p.kind === 'hmac' ? '请输入密钥' : '请粘贴公钥（PEM 或 JWK）' };
  let k;
  try {
    if (p.kind === 'hmac') k = await subtle.importKey('raw', new TextEncoder().encode(key), p.imp, false, ['verify']);
    else if (key.trim().startsWith('{')) k = await subtle.importKey('jwk', JSON.parse(key), p.imp, false, ['verify']);
    else {
      const der = pemBytes(key);
      if (!der) return { ok: false, message: '无法识别的公钥：请粘贴 PEM（-----BEGIN PUBLIC KEY-----）或 JWK' };
      k = await subtle.importKey('spki', der, p.imp, false, ['verify']);
    }
  } catch (err) {
    return { ok: false, message: '密钥无法用于 ' + alg + '：' + (err && err.message ? err.message : String(err)) };
  }
  let sig;
  try { sig = b64urlBytes(decoded.signature); } catch { return { ok: false, message: '签名段不是合法的 Base64url' }; }
  const [h, pl] = decoded.token.split('.');
  const ok = await subtle.verify(p.sig, k, sig, new TextEncoder().encode(h + '.' + pl)).catch(() => false);
  return ok ? { ok: true, message: '签名有效 · ' + alg } : { ok: false, message: '签名无效：密钥不匹配或令牌被改动' };
}

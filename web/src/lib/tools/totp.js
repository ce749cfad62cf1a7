// TOTP codes (RFC 6238) from a Base32 secret or an otpauth:// address.
import { hmac } from './hash.js';

const B32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

export function base32Bytes(text) {
  const s = String(text).toUpperCase().replace(/[\s-]/g, '').replace(/=+$/, '');
  if (!s) throw new Error('密钥为空');
  const bad = /[^A-Z2-7]/.exec(s);
  if (bad) throw new Error('密钥含有 Base32 以外的字符「' + bad[0] + '」');
  const out = [];
  let bits = 0;
  let acc = 0;
  for (const c of s) {
    acc = (acc << 5) | B32.indexOf(c);
    bits += 5;
    if (bits >= 8) { bits -= 8; out.push((acc >> bits) & 255); }
  }
  return new Uint8Array(out);
}

const ALGS = { SHA1: 'SHA-1', SHA256: 'SHA-256', SHA512: 'SHA-512' };

// { secret (bytes), digits, period, alg, issuer, account } from a secret or an address.
export function totpConfig(text) {
  const s = String(text).trim();
  if (!/^otpauth:/i.test(s)) return { secret: base32Bytes(s), digits: 6, period: 30, alg: 'SHA-1', issuer: '', account: '' };
  let u;
  try { u = new URL(s); } catch { throw new Error('无法解析的 otpauth:// 地址'); }
  if (u.host.toLowerCase() !== 'totp') throw new Error(u.host.toLowerCase() === 'hotp' ? '这是计数器型 HOTP，本工具只生成基于时间的 TOTP' : '不是 otpauth://totp/ 地址');
  const q = u.searchParams;
  if (!q.get('secret')) throw new Error('地址里没有 secret 参数');
  const alg = ALGS[(q.get('algorithm') || 'SHA1').toUpperCase()];
  if (!alg) throw new Error('不支持的算法：' + q.get('algorithm'));
  const digits = Number(q.get('digits') || 6);
  const period = Number(q.get('period') || 30);
  if (![6, 7, 8].includes(digits)) throw new Error('位数需为 6–8');
  if (!Number.isInteger(period) || period < 1) throw new Error('周期需为正整数秒');
  let label = decodeURIComponent(u.pathname.replace(/^\/+/, ''));
  let issuer = q.get('issuer') || '';
  const colon = label.indexOf(':');
  if (colon >= 0) { issuer = issuer || label.slice(0, colon); label = label.slice(colon + 1).trim(); }
  return { secret: base32Bytes(q.get('secret')), digits, period, alg, issuer, account: label };
}

// HOTP (RFC 4226) for a counter; resolves the code as text with leading zeros.
export async function hotp(secret, counter, digits = 6, alg = 'SHA-1') {
  const msg = new Uint8Array(8);
  new DataView(msg.buffer).setBigUint64(0, BigInt(counter));
  const mac = await hmac(alg, secret, msg);
  if (!mac) throw new Error('当前环境不支持 HMAC（需要安全上下文）');
  const off = mac[mac.length - 1] & 15;
  const bin = ((mac[off] & 0x7f) << 24) | (mac[off + 1] << 16) | (mac[off + 2] << 8) | mac[off + 3];
  return String(bin % 10 ** digits).padStart(digits, '0');
}

// The code at a time (ms) and the seconds it has left.
export async function totp(cfg, ms = Date.now()) {
  const step = Math.floor(ms / 1000 / cfg.period);
  return { code: await hotp(cfg.secret, step, cfg.digits, cfg.alg), left: cfg.period - (Math.floor(ms / 1000) % cfg.period) };
}

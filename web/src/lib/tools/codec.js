// Base64 (both alphabets), number bases and amounts as people type them.

export function b64Encode(bytes, urlSafe = false) {
  let s = '';
  // Chunks keep each call under the engine's limit on arguments.
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  const out = btoa(s);
  return urlSafe ? out.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '') : out;
}

// { bytes, alphabet: 'standard' | 'url' } or throws with a Chinese message.
// White space is ignored and padding is optional; the two alphabets may not mix.
export function b64Decode(text) {
  const s = String(text).replace(/\s+/g, '');
  const bad = /[^A-Za-z0-9+/\-_=]/.exec(s);
  if (bad) throw new Error('含有 Base64 字母表以外的字符「' + bad[0] + '」（第 ' + (bad.index + 1) + ' 个）');
  const url = /[-_]/.test(s);
  if (url && /[+/]/.test(s)) throw new Error('混用了标准（+ /）与 URL 安全（- _）两种字母表');
  const body = s.replace(/=+$/, '');
  if (body.includes('=')) throw new Error('填充符 = 只能出现在末尾');
  if (body.length % 4 === 1) throw new Error('长度不对：多出 1 个字符，内容可能被截断');
  if (s.length > body.length && s.length % 4) throw new Error('填充符 = 的个数不对');
  const std = (url ? body.replace(/-/g, '+').replace(/_/g, '/') : body) + '='.repeat((4 - (body.length % 4)) % 4);
  const bin = atob(std);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return { bytes, alphabet: url ? 'url' : 'standard' };
}

const DIGITS = { 2: /^[01]+$/, 8: /^[0-7]+$/, 10: /^[0-9]+$/, 16: /^[0-9a-f]+$/ };
const PREFIX = { 2: '0b', 8: '0o', 10: '', 16: '0x' };

// A signed integer of any size in a base; a leading 0x / 0b / 0o and "_"
// between digits are allowed. null when it is not one.
export function readInt(text, base) {
  const m = /^([+-]?)\s*(?:0[xbo])?(.*)$/i.exec(String(text).trim());
  const digits = m[2].toLowerCase();
  if (!DIGITS[base] || /^_|_$|__/.test(digits)) return null;
  const plain = digits.replace(/_/g, '');
  if (!DIGITS[base].test(plain)) return null;
  const v = BigInt(PREFIX[base] + plain);
  return m[1] === '-' ? -v : v;
}

export function baseForms(v) {
  const neg = v < 0n;
  const mag = neg ? -v : v;
  const sign = neg ? '-' : '';
  const bin = mag.toString(2);
  return { bin: sign + bin, oct: sign + mag.toString(8), dec: v.toString(10), hex: sign + mag.toString(16).toUpperCase(), bits: bin.length };
}

// A number as typed: "1,024", "1 024", "1_024", "1.5e3"; NaN when it is none.
// Commas must group thousands, so "1,5" is not read as 1.5 or 15.
export function readAmount(text) {
  const s = String(text).trim();
  if (!s) return NaN;
  if (/^[+-]?\d{1,3}([, _\u00a0]\d{3})+(\.\d+)?$/.test(s)) return Number(s.replace(/[, _\u00a0]/g, ''));
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(s)) return NaN;
  return Number(s);
}

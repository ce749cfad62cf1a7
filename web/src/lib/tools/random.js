// Random picks from the cryptographic source, without modulo bias.

const fill = (a) => globalThis.crypto.getRandomValues(a);

// An index below n (1 ≤ n ≤ 2^32): draws at or above the largest multiple of n are drawn again.
export function randBelow(n, rand = fill) {
  const limit = 4294967296 - (4294967296 % n);
  const buf = new Uint32Array(16);
  for (;;) {
    rand(buf);
    for (const v of buf) if (v < limit) return v % n;
  }
}

export function randString(alphabet, len, rand = fill) {
  const chars = [...alphabet];
  let s = '';
  for (let i = 0; i < len; i++) s += chars[randBelow(chars.length, rand)];
  return s;
}

export const PWD_SETS = [
  ['pwd.up', '大写 A-Z', 'ABCDEFGHJKLMNPQRSTUVWXYZ'],
  ['pwd.low', '小写 a-z', 'abcdefghijkmnpqrstuvwxyz'],
  ['pwd.num', '数字 0-9', '23456789'],
  ['pwd.sym', '符号 !@#$', '!@#$%&*+-_=?'],
];

// A password of `len` characters from the joined sets with at least one of
// each: uniform over all such passwords, by drawing whole passwords until one
// holds every set (at length 6 with all four sets about one draw in four).
export function password(sets, len, rand = fill) {
  const alphabet = sets.join('');
  if (!alphabet) return '';
  if (sets.length > len) return randString(alphabet, len, rand);
  for (;;) {
    const p = randString(alphabet, len, rand);
    if (sets.every((set) => [...p].some((c) => set.includes(c)))) return p;
  }
}

export function entropy(len, alphabetSize) {
  return Math.round(len * Math.log2(alphabetSize));
}

// UUID version 4: 122 random bits.
export function uuid4(rand = fill) {
  const b = rand(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return uuidText(b);
}

export function uuidText(b) {
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return h.slice(0, 8) + '-' + h.slice(8, 12) + '-' + h.slice(12, 16) + '-' + h.slice(16, 20) + '-' + h.slice(20);
}

// UUID version 7 (RFC 9562): 48-bit Unix milliseconds, then random bits.
export function uuid7(ms = Date.now(), rand = fill) {
  const b = rand(new Uint8Array(16));
  let t = BigInt(Math.floor(ms));
  for (let i = 5; i >= 0; i--) { b[i] = Number(t & 0xffn); t >>= 8n; }
  b[6] = (b[6] & 0x0f) | 0x70;
  b[8] = (b[8] & 0x3f) | 0x80;
  return uuidText(b);
}

const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// ULID: 48-bit milliseconds and 80 random bits in Crockford's Base32 (26 characters).
export function ulid(ms = Date.now(), rand = fill) {
  let t = Math.floor(ms);
  let time = '';
  for (let i = 0; i < 10; i++) { time = CROCKFORD[t % 32] + time; t = Math.floor(t / 32); }
  const r = rand(new Uint8Array(10));
  let bits = 0n;
  for (const x of r) bits = (bits << 8n) | BigInt(x);
  let tail = '';
  for (let i = 0; i < 16; i++) { tail = CROCKFORD[Number(bits & 31n)] + tail; bits >>= 5n; }
  return time + tail;
}

// The time inside a ULID or a v7 UUID, in milliseconds; null for anything else.
export function idTime(text) {
  const s = String(text).trim();
  if (/^[0-9A-HJKMNP-TV-Z]{26}$/i.test(s)) {
    let t = 0;
    for (const c of s.slice(0, 10).toUpperCase()) t = t * 32 + CROCKFORD.indexOf(c);
    return t <= 281474976710655 ? t : null;
  }
  const m = /^([0-9a-f]{8})-?([0-9a-f]{4})-?7[0-9a-f]{3}-?[89ab][0-9a-f]{3}-?[0-9a-f]{12}$/i.exec(s);
  return m ? parseInt(m[1] + m[2], 16) : null;
}

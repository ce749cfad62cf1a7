// bcrypt hash and check through bcryptjs (async: it yields between rounds, so
// cost 12 does not freeze the page).
import bcrypt from 'bcryptjs';

export const BCRYPT_COST = { min: 4, max: 15, def: 10 };

export function bcryptHash(password, cost = BCRYPT_COST.def) {
  const pw = String(password);
  if (!pw) return Promise.reject(new Error('请输入密码'));
  // bcrypt reads only the first 72 bytes; a longer password would check true with any tail.
  if (new TextEncoder().encode(pw).length > 72) return Promise.reject(new Error('bcrypt 只使用前 72 个字节，密码过长'));
  return bcrypt.hash(pw, Math.min(BCRYPT_COST.max, Math.max(BCRYPT_COST.min, Math.trunc(cost) || BCRYPT_COST.def)));
}

export function bcryptCheck(password, hash) {
  const h = String(hash).trim();
  if (!/^\$2[abxy]\$\d{2}\$[./A-Za-z0-9]{53}$/.test(h)) return Promise.reject(new Error('不是 bcrypt 哈希（应为 $2b$10$ 开头的 60 个字符）'));
  return bcrypt.compare(String(password), h);
}

export function bcryptInfo(hash) {
  const m = /^\$(2[abxy])\$(\d{2})\$([./A-Za-z0-9]{22})/.exec(String(hash).trim());
  return m ? { variant: m[1], cost: Number(m[2]), salt: m[3] } : null;
}

// Synchronous form for a known salt (the test vectors).
export const bcryptHashWithSalt = (password, salt) => bcrypt.hashSync(String(password), salt);

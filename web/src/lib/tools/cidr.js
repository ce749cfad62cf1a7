// Subnets, IPv4 and IPv6, on BigInt so both widths share one path.

// Special-purpose ranges (IANA registries), most specific first.
const V4_SPECIAL = [
  ['255.255.255.255/32', '受限广播'],
  ['0.0.0.0/8', '本网络（"这个"网络）'],
  ['10.0.0.0/8', '私有'],
  ['100.64.0.0/10', '运营商级 NAT（共享地址）'],
  ['127.0.0.0/8', '环回'],
  ['169.254.0.0/16', '链路本地'],
  ['172.16.0.0/12', '私有'],
  ['192.0.0.0/24', 'IETF 协议分配'],
  ['192.0.2.0/24', '文档示例（TEST-NET-1）'],
  ['192.88.99.0/24', '6to4 中继（已废弃）'],
  ['192.168.0.0/16', '私有'],
  ['198.18.0.0/15', '基准测试'],
  ['198.51.100.0/24', '文档示例（TEST-NET-2）'],
  ['203.0.113.0/24', '文档示例（TEST-NET-3）'],
  ['224.0.0.0/4', '组播'],
  ['240.0.0.0/4', '保留'],
];
const V6_SPECIAL = [
  ['::/128', '未指定地址'],
  ['::1/128', '环回'],
  ['::ffff:0:0/96', 'IPv4 映射'],
  ['64:ff9b::/96', 'NAT64'],
  ['100::/64', '丢弃（黑洞）'],
  ['2001::/32', 'Teredo'],
  ['2001:db8::/32', '文档示例'],
  ['2002::/16', '6to4'],
  ['fc00::/7', '唯一本地（ULA）'],
  ['fe80::/10', '链路本地'],
  ['ff00::/8', '组播'],
  ['2000::/3', '全球单播（公网）'],
];

export function readV4(s) {
  const p = s.split('.');
  if (p.length !== 4) return null;
  let n = 0n;
  for (const x of p) {
    // Leading zeros are refused: some tools read 010 as octal 8, others as 10.
    if (!/^(0|[1-9]\d{0,2})$/.test(x) || Number(x) > 255) return null;
    n = (n << 8n) | BigInt(x);
  }
  return n;
}

export function readV6(s) {
  if (!/^[0-9a-fA-F:.]+$/.test(s) || s.includes(':::')) return null;
  let text = s;
  let tail = [];
  const lastColon = text.lastIndexOf(':');
  if (text.includes('.')) {
    const v4 = readV4(text.slice(lastColon + 1));
    if (v4 === null) return null;
    tail = [Number(v4 >> 16n), Number(v4 & 0xffffn)].map((x) => x.toString(16));
    text = text.slice(0, lastColon + 1) + tail.join(':');
  }
  const halves = text.split('::');
  if (halves.length > 2) return null;
  const group = (h) => (h === '' ? [] : h.split(':'));
  const head = group(halves[0]);
  const rest = halves.length === 2 ? group(halves[1]) : [];
  if ([...head, ...rest].some((g) => !/^[0-9a-fA-F]{1,4}$/.test(g))) return null;
  const missing = 8 - head.length - rest.length;
  if (halves.length === 2 ? missing < 1 : missing !== 0) return null;
  const all = [...head, ...Array(halves.length === 2 ? missing : 0).fill('0'), ...rest];
  return all.reduce((n, g) => (n << 16n) | BigInt(parseInt(g, 16)), 0n);
}

export function v4Text(n) {
  return [24n, 16n, 8n, 0n].map((s) => String((n >> s) & 255n)).join('.');
}

// RFC 5952: lower case, no leading zeros, the longest run (≥ 2) of zero groups as "::".
export function v6Text(n) {
  const g = [];
  for (let s = 112n; s >= 0n; s -= 16n) g.push(Number((n >> s) & 0xffffn));
  let best = -1; let len = 0;
  for (let i = 0; i < 8;) {
    if (g[i] !== 0) { i++; continue; }
    let j = i;
    while (j < 8 && g[j] === 0) j++;
    if (j - i > len && j - i >= 2) { best = i; len = j - i; }
    i = j;
  }
  const hex = g.map((x) => x.toString(16));
  if (best < 0) return hex.join(':');
  return hex.slice(0, best).join(':') + '::' + hex.slice(best + len).join(':');
}

export function v6Full(n) {
  const g = [];
  for (let s = 112n; s >= 0n; s -= 16n) g.push(((n >> s) & 0xffffn).toString(16).padStart(4, '0'));
  return g.join(':');
}

function parseRange(text, v6) {
  const [a, p] = text.split('/');
  return { net: v6 ? readV6(a) : readV4(a), prefix: Number(p) };
}
const SPECIAL = {
  4: V4_SPECIAL.map(([r, label]) => ({ ...parseRange(r, false), label })),
  6: V6_SPECIAL.map(([r, label]) => ({ ...parseRange(r, true), label })),
};

// What the block net/prefix is: the special range holding it, else, when it
// holds special ranges itself, that it is mixed, else public.
function kindOf(net, prefix, bits) {
  const maskOf = (p) => (p === 0 ? 0n : ((1n << BigInt(p)) - 1n) << BigInt(bits - p));
  for (const r of SPECIAL[bits === 32 ? 4 : 6]) {
    if (prefix >= r.prefix && (net & maskOf(r.prefix)) === r.net) return r.label;
  }
  if (SPECIAL[bits === 32 ? 4 : 6].some((r) => r.prefix > prefix && (r.net & maskOf(prefix)) === net)) return '混合（含特殊用途地址段）';
  return bits === 32 ? '公网' : '未分配 / 保留';
}

// { v, prefix, net, last, mask, total, usable?, first?, lastUsable?, kind } or { error }.
export function cidr(text) {
  const s = String(text).trim();
  const slash = s.indexOf('/');
  // A zone (fe80::1%eth0) names the interface, not part of the address.
  const addr = (slash < 0 ? s : s.slice(0, slash).trim()).replace(/%[\w.-]+$/, '');
  const rest = slash < 0 ? null : s.slice(slash + 1).trim();
  const v6 = addr.includes(':');
  const bits = v6 ? 128 : 32;
  const ip = v6 ? readV6(addr) : readV4(addr);
  if (ip === null) {
    if (!v6 && /^\d+(\.\d+){3}$/.test(addr) && addr.split('.').some((x) => /^0\d/.test(x))) return { error: '无效 IPv4 地址（不接受前导 0，例如 010 应写作 10）' };
    return { error: v6 ? '无效 IPv6 地址' : '无效 IPv4 地址' };
  }
  let prefix = bits;
  if (rest !== null) {
    if (/^\d{1,3}$/.test(rest)) prefix = Number(rest);
    else if (v6) return { error: '无效前缀' };
    else {
      const m = readV4(rest);
      if (m === null) return { error: '无效前缀或掩码' };
      const inv = (~m & 0xffffffffn) + 1n;
      if ((inv & (inv - 1n)) !== 0n) return { error: '掩码不连续' };
      prefix = 32 - (inv.toString(2).length - 1);
    }
  }
  if (prefix < 0 || prefix > bits) return { error: v6 ? '前缀需 0–128' : '前缀需 0–32' };
  const all = (1n << BigInt(bits)) - 1n;
  const mask = prefix === 0 ? 0n : (all << BigInt(bits - prefix)) & all;
  const net = ip & mask;
  const last = net | (~mask & all);
  const total = 1n << BigInt(bits - prefix);
  const out = { v: v6 ? 6 : 4, prefix, ip, net, last, mask, total, kind: kindOf(net, prefix, bits) };
  if (!v6) {
    out.usable = prefix === 31 ? 2n : prefix === 32 ? 1n : total - 2n;
    out.first = prefix >= 31 ? net : net + 1n;
    out.lastUsable = prefix >= 31 ? last : last - 1n;
  }
  return out;
}

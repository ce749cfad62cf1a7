// Subnets: IPv4 and IPv6 blocks and what each range is for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cidr, v4Text, v6Text, v6Full } from '../../web/src/lib/tools/cidr.js';

// Network, last address and count from Python's ipaddress.ip_network(…, strict=False);
// labels from the IANA special-purpose registries (the ranges Python's
// ipaddress lists as private / link-local / multicast / reserved).
const V4 = [
  ['10.0.0.5/255.255.255.0', '10.0.0.0/24', '10.0.0.255', 256n, 254n, '私有'],
  ['192.168.1.7/31', '192.168.1.6/31', '192.168.1.7', 2n, 2n, '私有'],
  ['169.254.3.4/16', '169.254.0.0/16', '169.254.255.255', 65536n, 65534n, '链路本地'],
  ['100.64.1.1/10', '100.64.0.0/10', '100.127.255.255', 4194304n, 4194302n, '运营商级 NAT（共享地址）'],
  ['224.0.0.1/4', '224.0.0.0/4', '239.255.255.255', 268435456n, 268435454n, '组播'],
  ['0.1.2.3/8', '0.0.0.0/8', '0.255.255.255', 16777216n, 16777214n, '本网络（"这个"网络）'],
  ['192.0.2.10/24', '192.0.2.0/24', '192.0.2.255', 256n, 254n, '文档示例（TEST-NET-1）'],
  ['203.0.113.9/24', '203.0.113.0/24', '203.0.113.255', 256n, 254n, '文档示例（TEST-NET-3）'],
  ['172.20.0.0/14', '172.20.0.0/14', '172.23.255.255', 262144n, 262142n, '私有'],
  ['8.8.8.8', '8.8.8.8/32', '8.8.8.8', 1n, 1n, '公网'],
  ['0.0.0.0/0', '0.0.0.0/0', '255.255.255.255', 4294967296n, 4294967294n, '混合（含特殊用途地址段）'],
];
const V6 = [
  ['2001:db8::/32', '2001:db8::/32', '2001:db8:ffff:ffff:ffff:ffff:ffff:ffff', 79228162514264337593543950336n, '文档示例', '2001:0db8:0000:0000:0000:0000:0000:0000'],
  ['fe80::1%eth0/64', 'fe80::/64', 'fe80::ffff:ffff:ffff:ffff', 18446744073709551616n, '链路本地', 'fe80:0000:0000:0000:0000:0000:0000:0000'],
  ['2001:0db8:0000:0000:0000:ff00:0042:8329/128', '2001:db8::ff00:42:8329/128', '2001:db8::ff00:42:8329', 1n, '文档示例', '2001:0db8:0000:0000:0000:ff00:0042:8329'],
  ['::1', '::1/128', '::1', 1n, '环回', '0000:0000:0000:0000:0000:0000:0000:0001'],
  ['::ffff:192.0.2.1/128', '::ffff:c000:201/128', '::ffff:c000:201', 1n, 'IPv4 映射', '0000:0000:0000:0000:0000:ffff:c000:0201'],
  ['2400:cb00::1/48', '2400:cb00::/48', '2400:cb00:0:ffff:ffff:ffff:ffff:ffff', 1208925819614629174706176n, '全球单播（公网）', '2400:cb00:0000:0000:0000:0000:0000:0000'],
  ['fd12:3456::/48', 'fd12:3456::/48', 'fd12:3456:0:ffff:ffff:ffff:ffff:ffff', 1208925819614629174706176n, '唯一本地（ULA）', 'fd12:3456:0000:0000:0000:0000:0000:0000'],
  ['ff02::1', 'ff02::1/128', 'ff02::1', 1n, '组播', 'ff02:0000:0000:0000:0000:0000:0000:0001'],
  ['1:0:0:2:0:0:0:3/64', '1:0:0:2::/64', '1::2:ffff:ffff:ffff:ffff', 18446744073709551616n, '未分配 / 保留', '0001:0000:0000:0002:0000:0000:0000:0000'],
];

test('IPv4 blocks: network, last, counts and the kind of range', () => {
  for (const [text, block, last, total, usable, kind] of V4) {
    const r = cidr(text);
    assert.deepEqual([v4Text(r.net) + '/' + r.prefix, v4Text(r.last), r.total, r.usable, r.kind], [block, last, total, usable, kind], text);
  }
  const r = cidr('192.168.1.7/31');
  assert.deepEqual([v4Text(r.first), v4Text(r.lastUsable)], ['192.168.1.6', '192.168.1.7']);
});

test('IPv6 blocks in RFC 5952 form', () => {
  for (const [text, block, last, total, kind, full] of V6) {
    const r = cidr(text);
    assert.deepEqual([v6Text(r.net) + '/' + r.prefix, v6Text(r.last), r.total, r.kind, v6Full(r.net)], [block, last, total, kind, full], text);
  }
});

// Python's ipaddress refuses each of these too.
test('leading zeros, bad masks and bad addresses are refused', () => {
  for (const [text, msg] of [['010.1.1.1/24', /不接受前导 0/], ['1.2.3.4/255.0.255.0', /掩码不连续/], ['256.1.1.1', /无效 IPv4/], ['1.2.3', /无效 IPv4/],
    ['2001:db8::/129', /前缀需 0–128/], ['1::2::3', /无效 IPv6/], ['12345::', /无效 IPv6/], ['1.2.3.4/33', /前缀需 0–32/]]) {
    assert.match(cidr(text).error || '', msg, text);
  }
});

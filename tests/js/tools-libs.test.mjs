// Tool cores built on libraries: YAML (js-yaml), bcrypt (bcryptjs), QR codes (uqr).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { yamlToJson, jsonToYaml } from '../../web/src/lib/tools/yaml.js';
import { bcryptHash, bcryptCheck, bcryptInfo, bcryptHashWithSalt } from '../../web/src/lib/tools/bcrypt.js';
import { qrMatrix, qrSvg } from '../../web/src/lib/tools/qr.js';

// Values from PyYAML's safe_load (cases where YAML 1.1 and 1.2 agree).
const YAML = [
  ['a: 1\nb: [x, y]\nc: ~\nd: "yes"\ne:\n  - k: v\ng: 0x1f\n', { a: 1, b: ['x', 'y'], c: null, d: 'yes', e: [{ k: 'v' }], g: 31 }],
  ["s: |\n  line1\n  line2\nq: 'it''s'\nanchor: &x {k: 1}\nref: *x\n", { s: 'line1\nline2\n', q: "it's", anchor: { k: 1 }, ref: { k: 1 } }],
];

test('YAML to JSON and back', () => {
  for (const [src, want] of YAML) assert.deepEqual(JSON.parse(yamlToJson(src).text), want);
  // YAML 1.2: "yes" and dates stay strings (PyYAML, on 1.1, would read true and a date).
  assert.deepEqual(JSON.parse(yamlToJson('a: yes\nb: 2024-01-01\n').text), { a: 'yes', b: '2024-01-01' });
  assert.match(yamlToJson('n: .inf\nbig: 9007199254740993\n').warnings.join('\n'), /\$\.n 是 Infinity[\s\S]*\$\.big 超出 2\^53/);
  assert.throws(() => yamlToJson('a: [1, 2\nb: 3'), /YAML 解析失败（第 \d+ 行，第 \d+ 列）/);
  // PyYAML's safe_load of this text equals the JSON it came from.
  const src = { service: 'order-api', replicas: 3, env: { LOG_LEVEL: 'info', FEATURE_X: 'yes', EMPTY: '' }, ports: [8080, 9090], note: 'a: b # c', multi: 'l1\nl2', num: '012', nested: [{ k: [] }, {}] };
  assert.equal(jsonToYaml(JSON.stringify(src)),
    "service: order-api\nreplicas: 3\nenv:\n  LOG_LEVEL: info\n  FEATURE_X: 'yes'\n  EMPTY: ''\nports:\n  - 8080\n  - 9090\nnote: 'a: b # c'\nmulti: |-\n  l1\n  l2\nnum: '012'\nnested:\n  - k: []\n  - {}\n");
});

// Hashes made with Python's crypt (libxcrypt) for the same password and salt.
test('bcrypt agrees with libxcrypt and refuses what it cannot check', async () => {
  assert.equal(bcryptHashWithSalt('correct horse', '$2b$04$abcdefghijklmnopqrstuu'), '$2b$04$abcdefghijklmnopqrstuujydOTSfIH/d5oUHpsygqV5X9xJLQc6e');
  assert.equal(await bcryptCheck('密码', '$2b$05$0123456789abcdefghijke4tdxDyYHIeBE3HF4M33YXr5QNjTGnVq'), true);
  assert.equal(await bcryptCheck('密马', '$2b$05$0123456789abcdefghijke4tdxDyYHIeBE3HF4M33YXr5QNjTGnVq'), false);
  const h = await bcryptHash('s3cret', 4);
  assert.deepEqual([bcryptInfo(h).cost, await bcryptCheck('s3cret', h)], [4, true]);
  await assert.rejects(bcryptHash('x'.repeat(73), 4), /72 个字节/);
  await assert.rejects(bcryptCheck('x', 'not-a-hash'), /不是 bcrypt 哈希/);
});

// Versions from the capacity table of ISO/IEC 18004 (level M: 11 alphanumerics
// fit version 1; 30 bytes need version 3, as version 2 holds 26).
test('QR codes: version by capacity, finder patterns in place', () => {
  const m = qrMatrix('HELLO WORLD', 'M');
  assert.deepEqual([m.version, m.size], [1, 21]);
  const finder = ['1111111', '1000001', '1011101', '1011101', '1011101', '1000001', '1111111'];
  for (const [ox, oy] of [[0, 0], [14, 0], [0, 14]]) {
    assert.deepEqual(finder.map((_, y) => finder[y].split('').map((__, x) => (m.dark[oy + y][ox + x] ? '1' : '0')).join('')), finder);
  }
  assert.equal(qrMatrix('https://corp.example/一二三', 'M').version, 3);
  assert.throws(() => qrMatrix('x'.repeat(3000), 'H'), /内容过长：3000 字节/);
  assert.match(qrSvg(m), /^<svg [^>]*viewBox="0 0 29 29"/);
});

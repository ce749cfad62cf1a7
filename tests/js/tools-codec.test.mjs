// Encoders, number bases, amounts, hashes, the status list, URLs and JSON errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { b64Encode, b64Decode, readInt, baseForms, readAmount } from '../../web/src/lib/tools/codec.js';
import { digest, hmac, sha256, hexOf } from '../../web/src/lib/tools/hash.js';
import { HTTP_STATUS, httpSearch } from '../../web/src/lib/tools/http.js';
import { parseUrl } from '../../web/src/lib/tools/url.js';
import { jsonError, lineCol } from '../../web/src/lib/tools/json.js';

const utf8 = (s) => new TextEncoder().encode(s);

// Python's base64.b64encode / urlsafe_b64encode / urlsafe_b64decode.
test('Base64 in both alphabets, saying which it saw', () => {
  assert.equal(b64Encode(utf8('中文')), '5Lit5paH');
  assert.equal(b64Encode(utf8('✓ ok?')), '4pyTIG9rPw==');
  assert.equal(b64Encode(utf8('✓ ok?'), true), '4pyTIG9rPw');
  assert.equal(b64Encode(new Uint8Array([251, 255, 191]), true), '-_-_');
  for (const [text, bytes, alphabet] of [['-_-_', [251, 255, 191], 'url'], ['+/+/', [251, 255, 191], 'standard'], ['4pyTIG9rPw', [...utf8('✓ ok?')], 'standard'],
    ['4pyT\nIG9r\r\nPw==', [...utf8('✓ ok?')], 'standard'], ['', [], 'standard']]) {
    const r = b64Decode(text);
    assert.deepEqual([[...r.bytes], r.alphabet], [bytes, alphabet], text);
  }
  for (const [text, msg] of [['ab$c', /「\$」/], ['-_+/', /混用/], ['abcde', /长度不对/], ['ab=c', /末尾/], ['abc==', /个数/]]) {
    assert.throws(() => b64Decode(text), msg, text);
  }
});

// Python: bin(-255), oct(-255), hex(-255), int('-0x1F', 16), int('1_000').
test('number bases read signs, prefixes and digit separators', () => {
  assert.deepEqual(baseForms(readInt('-ff', 16)), { bin: '-11111111', oct: '-377', dec: '-255', hex: '-FF', bits: 8 });
  assert.deepEqual(baseForms(readInt('0xff', 16)), { bin: '11111111', oct: '377', dec: '255', hex: 'FF', bits: 8 });
  assert.equal(readInt('-0x1F', 16), -31n);
  assert.equal(readInt('1_000', 10), 1000n);
  assert.equal(readInt('18446744073709551617', 10), 18446744073709551617n);
  for (const [text, base] of [['12', 2], ['1__0', 10], ['_1', 10], ['', 10], ['-', 10], ['1.5', 10]]) assert.equal(readInt(text, base), null, text);
});

test('amounts as typed', () => {
  for (const [text, want] of [['1,024', 1024], ['1 024', 1024], ['1_048_576.5', 1048576.5], ['1.5e3', 1500], ['-2', -2], ['.5', 0.5]]) {
    assert.equal(readAmount(text), want, text);
  }
  for (const text of ['1,5', '1,0244', 'abc', '', '1e']) assert.ok(Number.isNaN(readAmount(text)), text);
});

// openssl dgst -sha384 / -hmac 'key' (each over the text shown).
test('SHA-384 and HMAC with each hash', async () => {
  assert.equal(hexOf(await digest('SHA-384', utf8('abc'))), 'cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7');
  assert.equal(hexOf(await digest('SHA-384', utf8('中文'))), '93422ceb8291a69b22f02dc1114c39a287493ad525dcebc77e4019a44eaee2633a85d0f29cd298ee6799048c33a4be0c');
  assert.equal(hexOf(await digest('SHA-256', utf8('abc'), null)), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  assert.equal(await digest('SHA-512', utf8('abc'), null), null);
  const HMAC = [
    ['SHA-1', '22f9e077a3cebd09248154f85d9a56c79941fd96'],
    ['SHA-256', '203d1e5cedd2d18f8c5a3beff0bd9c1ebcb97097dfcb288c46b00c9227fde2c0'],
    ['SHA-384', '60638fa0aa4b044fc6f50d5c4a11dd5c26863cd335e3aac16ac6434fc79505dfb05bc3d02a556e271979b41c9379f579'],
    ['SHA-512', '36f44b125a8a90639dc46733039571792e081e0fd8685ff746784b02ed14aa35629d562c7117cde4a701570551faa5a5e1b7ef1eb5c3bcd4cc1fdb8923fcf14e'],
  ];
  for (const [alg, want] of HMAC) assert.equal(hexOf(await hmac(alg, utf8('key'), utf8('The quick brown fox'))), want, alg);
  // Python: hmac.new(b'', b'abc', hashlib.sha256).hexdigest()
  assert.equal(hexOf(await hmac('SHA-256', new Uint8Array(0), utf8('abc'))), 'fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351');
  assert.equal(hexOf(sha256(new Uint8Array(1000000).fill(97))), 'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0');
});

// The codes of Python's http.HTTPStatus (the IANA registry; 418 included).
const CODES = [100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301, 302, 303, 304, 305, 307, 308,
  400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 425, 426, 428, 429, 431, 451,
  500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511];

test('the status list is complete and searchable in Chinese', () => {
  assert.deepEqual(HTTP_STATUS.map((r) => r[0]), CODES);
  const codes = (q) => httpSearch(q).map((r) => r[0]);
  assert.ok(codes('超时').includes(408) && codes('超时').includes(504));
  assert.deepEqual(codes('限流'), [429]);
  assert.deepEqual(codes('teapot'), [418]);
  assert.deepEqual(codes('451'), [451]);
  assert.equal(codes('').length, CODES.length);
});

// Python's urllib.parse.urlsplit (username / password unquoted, hostname, port, path, query pairs).
test('URLs show credentials and refuse white space in the host', () => {
  const r = parseUrl('https://admin:p%40ss@gitlab.corp:8443/a%20b?x=1&x=2&y=%E4%B8%AD#top');
  assert.deepEqual(Object.fromEntries(r.rows), {
    协议: 'https:', 用户名: 'admin', 密码: 'p@ss', 主机: 'gitlab.corp:8443', 主机名: 'gitlab.corp', 端口: '8443', 路径: '/a%20b', 锚点: '#top', 源: 'https://gitlab.corp:8443',
  });
  assert.deepEqual(r.params, [['x', '1'], ['x', '2'], ['y', '中']]);
  assert.deepEqual(Object.fromEntries(parseUrl('https://user@host.example/').rows).用户名, 'user');
  assert.equal(Object.fromEntries(parseUrl('gitlab.corp:8443/api').rows).端口, '8443');
  for (const text of ['http://exa mple.com', 'exa mple.com/x', 'http://exa\tmple.com', 'http://ex\nample.com/', 'http://[::1', '']) {
    assert.ok(parseUrl(text).error, JSON.stringify(text));
  }
});

// Line and column of each error as Python's json.loads reports them (lineno, colno);
// NaN, which Python accepts, is placed where it starts.
const JSON_BAD = [
  ['[1,\n tru]', 2, 2], ['[1,2,', 1, 6], ['[NaN]', 1, 2], ['{"a" 1}', 1, 6], ['{"a":1,}', 1, 8], ['[1,]', 1, 4], ["{'a':1}", 1, 2],
  ['[1 2]', 1, 4], ['"abc', 1, 1], ['["a\tb"]', 1, 4], ['[01]', 1, 3], ['[1.]', 1, 3], ['[-]', 1, 2], ['{"a":1}}', 1, 8], ['', 1, 1],
  ['   ', 1, 4], ['["\\x"]', 1, 3], ['["\\u12g4"]', 1, 4], ['{"a":[1,{"b":2]}', 1, 15], ['[1]\n\n  x', 3, 3], ['{"中文":"值" "b":1}', 1, 11],
  ['[tru', 1, 2], ['nul', 1, 1], ['[1e]', 1, 3], ['{"a":}', 1, 6], ['{,}', 1, 2], ['[,1]', 1, 2], ['"\\', 1, 1],
];

test('every invalid JSON text gets a line and column', () => {
  for (const [text, line, col] of JSON_BAD) {
    const e = jsonError(text);
    assert.ok(e, JSON.stringify(text));
    assert.deepEqual(lineCol(text, e.pos), { line, col }, JSON.stringify(text) + ' ' + e.message);
  }
});

// V8's JSON.parse is the judge of validity: every one-character deletion and
// a few insertions into a sample agree with it.
test('the error scanner accepts exactly what JSON.parse accepts', () => {
  const sample = '{"a": [1, -2.5e3, true, null, {"b": "x\\"\\u00e9"}], "c": {}, "d": []}';
  const texts = [];
  for (let i = 0; i < sample.length; i++) {
    texts.push(sample.slice(0, i) + sample.slice(i + 1));
    for (const c of [',', '"', ']', '}', '0', ' ']) texts.push(sample.slice(0, i) + c + sample.slice(i));
  }
  for (const t of texts) {
    let ok = true;
    try { JSON.parse(t); } catch { ok = false; }
    assert.equal(jsonError(t) === null, ok, t);
  }
  const deep = '['.repeat(100000) + ']'.repeat(100000);
  assert.equal(jsonError(deep), null);
});

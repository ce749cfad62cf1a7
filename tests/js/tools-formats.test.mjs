// New tool cores: TOTP, chmod, JSON ↔ CSV, XML.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { totpConfig, totp, base32Bytes } from '../../web/src/lib/tools/totp.js';
import { readMode, modeForms } from '../../web/src/lib/tools/chmod.js';
import { jsonToCsv, csvToJson, parseCsv, guessDelimiter } from '../../web/src/lib/tools/csv.js';
import { formatXml, xmlError } from '../../web/src/lib/tools/xml.js';

// RFC 6238 appendix B (8 digits; SHA-1 key "12345678901234567890", SHA-256 key
// "12345678901234567890123456789012"), and a common Base32 secret, each code
// computed again with Python's hmac and struct.
const TOTP = [
  ['GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 8, 30, 'SHA1', 59, '94287082'],
  ['GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 8, 30, 'SHA1', 1111111109, '07081804'],
  ['GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 8, 30, 'SHA1', 1234567890, '89005924'],
  ['GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 8, 30, 'SHA1', 2000000000, '69279037'],
  ['GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA', 8, 30, 'SHA256', 59, '46119246'],
  ['JBSWY3DPEHPK3PXP', 6, 30, 'SHA1', 1700000000, '324550'],
  ['JBSWY3DPEHPK3PXP', 6, 60, 'SHA1', 1700000000, '508648'],
];

test('TOTP codes from addresses and bare secrets', async () => {
  for (const [secret, digits, period, alg, t, want] of TOTP) {
    const cfg = totpConfig(`otpauth://totp/ACME:ops%40corp.example?secret=${secret}&issuer=ACME&digits=${digits}&period=${period}&algorithm=${alg}`);
    assert.equal((await totp(cfg, t * 1000)).code, want, secret + ' @' + t);
    assert.deepEqual([cfg.issuer, cfg.account], ['ACME', 'ops@corp.example']);
  }
  const bare = totpConfig('jbsw y3dp ehpk 3pxp');
  assert.deepEqual(await totp(bare, 1700000000000), { code: '324550', left: 10 });
  for (const [text, msg] of [['JBSW1', /Base32 以外/], ['otpauth://hotp/x?secret=JBSW', /HOTP/], ['otpauth://totp/x', /secret/],
    ['otpauth://totp/x?secret=JBSW&algorithm=MD5', /不支持的算法/], ['', /为空/]]) {
    assert.throws(() => totpConfig(text), msg, text);
  }
  assert.deepEqual([...base32Bytes('MZXW6===')], [102, 111, 111]);
});

// Symbolic forms from Python's stat.filemode(stat.S_IFREG | mode)[1:].
const MODES = [[0o755, 'rwxr-xr-x'], [0o644, 'rw-r--r--'], [0o4755, 'rwsr-xr-x'], [0o2750, 'rwxr-s---'], [0o1777, 'rwxrwxrwt'],
  [0o1776, 'rwxrwxrwT'], [0o4644, 'rwSr--r--'], [0o000, '---------'], [0o777, 'rwxrwxrwx']];

test('chmod: octal, symbolic and clauses read each other', () => {
  for (const [mode, sym] of MODES) {
    const f = modeForms(mode);
    assert.equal(f.symbolic, sym, mode.toString(8));
    assert.equal(readMode(sym), mode, sym);
    assert.equal(readMode('-' + sym), mode);
    assert.equal(readMode(f.octal), mode, f.octal);
    assert.equal(readMode(f.clauses), mode, f.clauses);
  }
  assert.equal(modeForms(0o755).octal, '755');
  assert.equal(modeForms(0o4755).octal, '4755');
  assert.equal(readMode('a=rx,u=rwx'), 0o755);
  for (const text of ['8', '75', 'rwxr-xr', 'rwxr-xr-q', 'u+x']) assert.equal(readMode(text), null, text);
});

// CSV text written by Python's csv.writer from the same rows (nested values
// as compact JSON, null as empty, true as "true"); reading by csv.reader.
test('JSON to CSV and back', () => {
  const rows = [{ id: 1, name: 'a,b', note: 'say "hi"', tags: ['x', 'y'], n: null }, { id: 2, name: '多行\n文本', extra: true }];
  const text = 'id,name,note,tags,n,extra\r\n1,"a,b","say ""hi""","[""x"",""y""]",,\r\n2,"多行\n文本",,,,true\r\n';
  assert.equal(jsonToCsv(rows), text);
  assert.deepEqual(csvToJson(text), [
    { id: '1', name: 'a,b', note: 'say "hi"', tags: '["x","y"]', n: '', extra: '' },
    { id: '2', name: '多行\n文本', note: '', tags: '', n: '', extra: 'true' },
  ]);
  assert.deepEqual(parseCsv('a;b\r\n1;"x;y"\r\n"q""r";\n', ';'), [['a', 'b'], ['1', 'x;y'], ['q"r', '']]);
  assert.equal(guessDelimiter('a;b;c\n1;2;3'), ';');
  assert.equal(guessDelimiter('a\tb'), '\t');
  assert.deepEqual(jsonToCsv([[1, 2], [3, 'x y']]), '1,2\r\n3,x y\r\n');
  assert.throws(() => parseCsv('a,b\n"open'), /第 2 行有未闭合的引号/);
  assert.throws(() => csvToJson('a,b\n1,2,3'), /第 2 条记录有 3 列/);
  assert.throws(() => jsonToCsv(5), /对象数组/);
  assert.throws(() => jsonToCsv([{ a: 1 }, 2]), /混有/);
});

// Each layout parses with Python's xml.etree.ElementTree to the same tree as
// its source (tags, attributes, text trimmed). Python refuses every bad text,
// on the same line as given here; the columns are where the offending part starts.
const XML_OK = [
  ["<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r a=\"1 > 0\"><!-- c --><b>text</b><c><d/><e x='y'>多行</e></c><f><![CDATA[<raw>]]></f><g> spaced </g></r>",
   "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]>\n<r a=\"1 > 0\">\n  <!-- c -->\n  <b>text</b>\n  <c>\n    <d/>\n    <e x='y'>多行</e>\n  </c>\n  <f><![CDATA[<raw>]]></f>\n  <g> spaced </g>\n</r>"],
  ["<root><item id=\"1\"><name>A &amp; B</name><tags><t>x</t><t>y</t></tags></item><empty></empty></root>",
   "<root>\n  <item id=\"1\">\n    <name>A &amp; B</name>\n    <tags>\n      <t>x</t>\n      <t>y</t>\n    </tags>\n  </item>\n  <empty></empty>\n</root>"],
];
const XML_BAD = [
  ["<a><b></a>", 1, 7, "结束标签 </a> 与开始标签 <b> 不匹配"],
  ["<a>", 1, 1, "标签 <a> 没有闭合"],
  ["</a>", 1, 1, "多余的结束标签 </a>"],
  ["<a></a><b/>", 1, 8, "只能有一个根元素"],
  ["<a x=\"1></a>", 1, 1, "标签 <a> 没有结束"],
  ["text<a/>", 1, 1, "根元素之外不能有文本"],
  ["<a><!-- x </a>", 1, 4, "注释没有结束"],
  ["<a>\n  <b>\n</c></a>", 3, 1, "结束标签 </c> 与开始标签 <b> 不匹配"],
];

test('XML layout keeps text, comments and CDATA; errors have their place', () => {
  for (const [src, want] of XML_OK) assert.equal(formatXml(src), want);
  for (const [src, line, col, msg] of XML_BAD) {
    const e = xmlError(src);
    const before = src.slice(0, e.pos);
    assert.deepEqual([(before.match(/\n/g) || []).length + 1, e.pos - before.lastIndexOf('\n'), e.message], [line, col, msg], src);
  }
  assert.equal(xmlError(XML_OK[0][0]), null);
});

// Text cores: identifier styles, \u escapes, text statistics.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caseForms } from '../../web/src/lib/tools/case.js';
import { uniEncode, uniDecode } from '../../web/src/lib/tools/unicode.js';
import { textStats } from '../../web/src/lib/tools/textstats.js';

// [input, camel, Pascal, snake, CONSTANT], computed once with Python's str
// methods and unicodedata (category Ll/Lu/Nd for the breaks, isalnum for word
// characters, CJK UNIFIED names for Han runs, str.upper for CONSTANT: ß → SS).
const CASES = [
  ['café_crème', 'caféCrème', 'CaféCrème', 'café_crème', 'CAFÉ_CRÈME'],
  ['用户_name', '用户Name', '用户Name', '用户_name', '用户_NAME'],
  ['用户Name', '用户Name', '用户Name', '用户_name', '用户_NAME'],
  ['HTTPServerError', 'httpServerError', 'HttpServerError', 'http_server_error', 'HTTP_SERVER_ERROR'],
  ['order_service_timeout', 'orderServiceTimeout', 'OrderServiceTimeout', 'order_service_timeout', 'ORDER_SERVICE_TIMEOUT'],
  ['ÉcoleNormale', 'écoleNormale', 'ÉcoleNormale', 'école_normale', 'ÉCOLE_NORMALE'],
  ['straße-größe', 'straßeGröße', 'StraßeGröße', 'straße_größe', 'STRASSE_GRÖSSE'],
  ['v2Api', 'v2Api', 'V2Api', 'v2_api', 'V2_API'],
];

test('case conversion keeps every letter and digit', () => {
  for (const [text, camel, pascal, snake, constant] of CASES) {
    const f = caseForms(text);
    assert.deepEqual([f.camel, f.pascal, f.snake, f.constant], [camel, pascal, snake, constant], text);
    assert.equal(f.kebab, snake.replace(/_/g, '-'));
  }
  assert.equal(caseForms('  --  '), null);
});

// Decoded forms from Python's codecs.decode(…, 'unicode_escape').
test('\\u escapes decode \\x, \\u, \\U and \\u{…}, and encoding round trips', () => {
  for (const [text, want] of [['\\x41\\U0001F600\\u4e2d', 'A😀中'], ['\\ud83d\\ude00', '😀'], ['\\u4e2d\\u6587', '中文'], ['\\u{1F600}!', '😀!'],
    ['C:\\new', 'C:\\new'], ['\\U00110000', '\\U00110000']]) {
    assert.equal(uniDecode(text), want, text);
  }
  assert.equal(uniEncode('中'), '\\u4e2d');
  assert.equal(uniEncode('😀'), '\\ud83d\\ude00');
  for (const text of ['已含 \\u4e2d 的文本', 'C:\\Users\\x', 'a\\\\u0041 \\x41 \\U0001F600 😀', '\\', 'plain']) {
    assert.equal(uniDecode(uniEncode(text)), text, text);
    assert.match(uniEncode(text), /^[\x00-\x7f]*$/);
  }
});

// Grapheme clusters, code points, Han and non-white counts from Perl
// (/\X/g, length, /\p{Han}/g, /\S/g with -CSD); UTF-16 and UTF-8 lengths from Python.
const STATS = [
  ['😀👍🏽 emoji', { graphemes: 8, codePoints: 9, utf16: 12, nonSpace: 8, lines: 1, utf8: 18, han: 0 }],
  ['〇㐀鿏𠀀', { graphemes: 4, codePoints: 4, utf16: 5, nonSpace: 4, lines: 1, utf8: 13, han: 4 }],
  ['中文abc', { graphemes: 5, codePoints: 5, utf16: 5, nonSpace: 5, lines: 1, utf8: 9, han: 2 }],
  ['e\u0301 🇨🇳 a\nb', { graphemes: 7, codePoints: 9, utf16: 11, nonSpace: 6, lines: 2, utf8: 16, han: 0 }],
  ['', { graphemes: 0, codePoints: 0, utf16: 0, nonSpace: 0, lines: 0, utf8: 0, han: 0 }],
];

test('text statistics count what a reader sees', () => {
  for (const [text, want] of STATS) assert.deepEqual(textStats(text), want, text);
  // Long text is segmented in pieces: clusters across the cuts (CR LF, marks,
  // ZWJ families, flags) still count once. Perl's /\X/g counts 9450.
  const long = '混合 text 😀👍🏽 with café_crème\r\n'.repeat(300) + 'e\u0301'.repeat(500) + '👨‍👩‍👧‍👦'.repeat(100) + '中文'.repeat(300) + '🇨🇳'.repeat(150);
  assert.equal(textStats(long).graphemes, 9450);
});

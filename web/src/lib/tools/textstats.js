// Text statistics by what a reader counts: code points, user-perceived
// characters (grapheme clusters) and Han characters by script.

const HAN = /\p{Script=Han}/gu;

// Where a grapheme boundary is certain: after a line feed, or between two
// printable ASCII characters or two CJK ideographs (no rule joins those).
function safeCut(s, k) {
  const a = s.charCodeAt(k - 1);
  const b = s.charCodeAt(k);
  if (a === 10) return true;
  if (a >= 0x20 && a < 0x7f && b >= 0x20 && b < 0x7f) return true;
  return a >= 0x4e00 && a <= 0x9fff && b >= 0x4e00 && b <= 0x9fff;
}

// V8's segmenter slows down on long strings, so it is fed short pieces cut
// where a boundary is certain anyway.
function graphemeCount(s) {
  if (typeof Intl === 'undefined' || !Intl.Segmenter) return [...s].length;
  const seg = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  let n = 0;
  for (let at = 0; at < s.length;) {
    let end = Math.min(s.length, at + 200);
    while (end < s.length && !safeCut(s, end)) end++;
    // eslint-disable-next-line no-unused-vars
    for (const _ of seg.segment(s.slice(at, end))) n++;
    at = end;
  }
  return n;
}

export function textStats(t) {
  const s = String(t);
  let codePoints = 0;
  let nonSpace = 0;
  for (const ch of s) { codePoints++; if (!/\s/u.test(ch)) nonSpace++; }
  return {
    graphemes: graphemeCount(s),
    codePoints,
    utf16: s.length,
    nonSpace,
    lines: s ? (s.match(/\r\n|\r|\n/g) || []).length + 1 : 0,
    utf8: new TextEncoder().encode(s).length,
    han: (s.match(HAN) || []).length,
  };
}

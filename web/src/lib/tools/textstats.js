// Text statistics by what a reader counts: code points, user-perceived
// characters (grapheme clusters) and Han characters by script.

const HAN = /\p{Script=Han}/gu;

export function textStats(t) {
  const s = String(t);
  let codePoints = 0;
  let nonSpace = 0;
  for (const ch of s) { codePoints++; if (!/\s/u.test(ch)) nonSpace++; }
  let graphemes = codePoints;
  if (typeof Intl !== 'undefined' && Intl.Segmenter) {
    graphemes = 0;
    // eslint-disable-next-line no-unused-vars
    for (const _ of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(s)) graphemes++;
  }
  return {
    graphemes,
    codePoints,
    utf16: s.length,
    nonSpace,
    lines: s ? (s.match(/\r\n|\r|\n/g) || []).length + 1 : 0,
    utf8: new TextEncoder().encode(s).length,
    han: (s.match(HAN) || []).length,
  };
}

// \u escapes. Encoding also escapes a backslash that decoding would read as
// the start of an escape, so decoding what was encoded gives the text back.

export function uniEncode(s) {
  return String(s).replace(/\\(?=[\\uxU])|[^\x00-\x7f]/g, (c) => (c === '\\' ? '\\\\' : '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')));
}

// \\ → \, \uXXXX (surrogate halves pair up), \u{X…}, \xHH, \UXXXXXXXX; anything else stays.
export function uniDecode(s) {
  return String(s).replace(/\\(?:(\\)|u\{([0-9a-fA-F]{1,6})\}|u([0-9a-fA-F]{4})|x([0-9a-fA-F]{2})|U([0-9a-fA-F]{8}))/g, (m, bs, braced, u4, x2, u8) => {
    if (bs) return '\\';
    if (u4 || x2) return String.fromCharCode(parseInt(u4 || x2, 16));
    const cp = parseInt(braced || u8, 16);
    return cp <= 0x10ffff ? String.fromCodePoint(cp) : m;
  });
}

// The page's pinyin readings, built from pinyin-pro's dictionary: every
// reading of every character in the common CJK block, without tones, as
// "syllable:characters" runs. The page decodes it on first use; none of the
// library's code goes into the page.
import { pinyin } from 'pinyin-pro';

const FIRST = 0x4e00;
const LAST = 0x9fff;
const EXTRA = '\u3007'; // 〇

function readings(ch) {
  const found = pinyin(ch, { multiple: true, type: 'array', toneType: 'none', v: true });
  const out = [];
  for (let r of found) {
    r = r.toLowerCase().replace(/ê/g, 'e');
    if (/^[a-z]+$/.test(r) && !out.includes(r)) out.push(r);
  }
  return out;
}

// Returns the text of a module exporting PY_DICT.
export function pinyinDictSource() {
  const bySyllable = new Map();
  const add = (ch) => {
    for (const r of readings(ch)) bySyllable.set(r, (bySyllable.get(r) || '') + ch);
  };
  for (let c = FIRST; c <= LAST; c++) add(String.fromCharCode(c));
  for (const ch of EXTRA) add(ch);
  const runs = [...bySyllable].sort(([a], [b]) => (a < b ? -1 : 1)).map(([s, chars]) => s + ':' + chars);
  return '// Generated at build time from pinyin-pro (MIT): syllable:characters runs.\n' +
    `export const PY_DICT = ${JSON.stringify(runs.join('|'))};\n`;
}

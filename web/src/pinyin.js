// Finding text by what is typed on a Latin keyboard: by its characters as
// they are, or by the pinyin of its Chinese characters, in full ("renwu"), by
// initials ("rw") or mixed ("任wu", "rwk"), by any reading of a character.
// The readings of a text are worked out once and kept while the text is the
// same, so a keystroke only walks ready keys.

import { PY_DICT } from './pinyin-dict.js';
import { esc, html } from './lib/html.js';

const PY_FIRST = 0x4e00;
const PY_LAST = 0x9fff;
// Past this a text is matched by its characters only: pinyin is for names, not bodies.
const PY_MAX_LEN = 400;
// A generation lasts this long, or until it holds this many keys: a search
// over more rows than one generation held made every key again on every
// keystroke (past about 30,000 rows when it was 30,000 keys).
const PY_GEN_MS = 15000;
const PY_CACHE_MAX = 200000;

// Readings by character code, from the generated PY_DICT on first use.
let pyTable = null;
let pyExtra = null;
function pyDecode() {
  pyTable = new Array(PY_LAST - PY_FIRST + 1);
  pyExtra = new Map();
  const add = (code, syl) => {
    const list = code >= PY_FIRST && code <= PY_LAST ? pyTable[code - PY_FIRST] : pyExtra.get(code);
    if (list) { if (!list.includes(syl)) list.push(syl); } else if (code >= PY_FIRST && code <= PY_LAST) pyTable[code - PY_FIRST] = [syl];
    else pyExtra.set(code, [syl]);
  };
  for (const run of PY_DICT.split('|')) {
    const colon = run.indexOf(':');
    const syl = run.slice(0, colon);
    // ü is typed as v; people also type u.
    const alt = syl.includes('v') ? syl.replace('v', 'u') : '';
    for (let i = colon + 1; i < run.length; i++) {
      const code = run.charCodeAt(i);
      add(code, syl);
      if (alt) add(code, alt);
    }
  }
}
export function pyReadings(code) {
  if (code < 0x3000) return undefined;
  if (!pyTable) pyDecode();
  return code >= PY_FIRST && code <= PY_LAST ? pyTable[code - PY_FIRST] : pyExtra.get(code);
}

const pyBit = (code) => (code >= 97 && code <= 122 ? 1 << (code - 97) : 0);

// ---- keys of a text

// Two generations: a key unused for a whole generation is dropped, so edited
// and deleted records do not pile up.
let pyCur = new Map();
let pyOld = new Map();
let pyGenAt = 0;
// How many keys were made, and of which text last (the tests read it).
export const PY_STATS = { built: 0, last: '' };

// Back to a cold start: no decoded table, no keys (the page benchmark times both).
export function pyForget() {
  pyTable = null;
  pyCur = new Map();
  pyOld = new Map();
}

// lower: the text lower-cased; rd: each character's readings (null for a text
// without Chinese); first: by position, the letters a match can start with
// there; mask: every letter the text can be typed with.
export function pyBuild(text) {
  PY_STATS.built++;
  PY_STATS.last = text;
  const lower = text.toLowerCase();
  const n = Math.min(lower.length, PY_MAX_LEN);
  let rd = null;
  let first = null;
  let mask = 0;
  for (let i = 0; i < n; i++) {
    const code = lower.charCodeAt(i);
    const r = pyReadings(code);
    if (!r) continue;
    if (!rd) { rd = new Array(n).fill(null); first = new Int32Array(n); }
    rd[i] = r;
    for (const syl of r) {
      first[i] |= pyBit(syl.charCodeAt(0));
      for (let j = 0; j < syl.length; j++) mask |= pyBit(syl.charCodeAt(j));
    }
  }
  if (rd) {
    for (let i = 0; i < n; i++) {
      if (rd[i]) continue;
      const b = pyBit(lower.charCodeAt(i));
      first[i] = b;
      mask |= b;
    }
  }
  return { lower, rd, first, mask };
}

export function pyKeys(text) {
  let k = pyCur.get(text);
  if (k) return k;
  k = pyOld.get(text) || pyBuild(text);
  const now = Date.now();
  if (pyCur.size >= PY_CACHE_MAX || now - pyGenAt > PY_GEN_MS) { pyOld = pyCur; pyCur = new Map(); pyGenAt = now; }
  pyCur.set(text, k);
  return k;
}

// ---- queries

// The last query, prepared: every record of a search shares it.
let pyLastQ = null;
export function pyQuery(raw) {
  const lit = (raw === null || raw === undefined ? '' : String(raw)).trim().toLowerCase();
  if (pyLastQ && pyLastQ.lit === lit) return pyLastQ;
  // Tones and spaces do not count in pinyin: "rèn wù" is "renwu".
  const py = lit.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/ü/g, 'v').replace(/\s+/g, '');
  let mask = 0;
  let latin = false;
  for (let i = 0; i < py.length; i++) {
    const b = pyBit(py.charCodeAt(i));
    if (b) latin = true;
    mask |= b;
  }
  pyLastQ = { lit, py: latin ? py : '', mask };
  return pyLastQ;
}

// ---- matching

const PY_SEP = /[\s\-_/\\.,:;|·•()[\]{}<>"'`~!?@#&*+=（）【】《》「」『』、，。：；！？“”‘’]/;
const pyHan = (ch) => ch >= '\u3400' && ch <= '\u9fff';

// A match that begins a word: the text's start, after a separator, or where
// Latin letters and Chinese characters meet.
function pyWordStart(lower, i) {
  if (i === 0) return true;
  const prev = lower[i - 1];
  return PY_SEP.test(prev) || pyHan(prev) !== pyHan(lower[i]);
}

// The path of the match being tried: characters matched by a reading, and
// how many of those by more than their initial.
let pyHanN = 0;
let pyFullN = 0;

// Matches q from j on against the text from i on; the end of the match, or -1.
// A reading may be typed whole, as its initial (zh, ch, sh count as one, as
// does their first letter), or, at the query's end, as any start of it.
function pyStep(k, i, q, j) {
  if (j === q.length) return pyHanN ? i : -1;
  const lower = k.lower;
  const n = k.rd.length;
  // Spaces between words do not have to be typed.
  if (j > 0) while (i < n && (lower.charCodeAt(i) === 32 || lower.charCodeAt(i) === 0x3000)) i++;
  if (i >= n) return -1;
  const qc = q.charCodeAt(j);
  if (lower.charCodeAt(i) === qc) {
    const e = pyStep(k, i + 1, q, j + 1);
    if (e >= 0) return e;
  }
  const r = k.rd[i];
  if (!r || !(k.first[i] & pyBit(qc))) return -1;
  const rest = q.length - j;
  for (let x = 0; x < r.length; x++) {
    const syl = r[x];
    let m = 0;
    while (m < syl.length && m < rest && syl.charCodeAt(m) === q.charCodeAt(j + m)) m++;
    if (!m) continue;
    const initial = m >= 2 && syl.charCodeAt(1) === 104 && (syl[0] === 'z' || syl[0] === 'c' || syl[0] === 's') ? 2 : 1;
    // Longest first: m (whole, or a start at the query's end), then the initial, then one letter.
    for (let len = m; len >= 1; len--) {
      if (len !== 1 && len !== initial && len !== syl.length && len !== rest) continue;
      const full = len > initial ? 1 : 0;
      pyHanN++;
      pyFullN += full;
      const e = pyStep(k, i + 1, q, j + len);
      if (e >= 0) return e;
      pyHanN--;
      pyFullN -= full;
    }
  }
  return -1;
}

// Tiers, best first: 0 the whole text, 1 its start, 2 its characters
// elsewhere (in today's order), 3 full pinyin from the start of a word,
// 4 initials from the start of a word, 5 pinyin inside a word.
function pyMatchKeys(q, k) {
  const at = k.lower.indexOf(q.lit);
  if (at >= 0) return { tier: at ? 2 : k.lower.length === q.lit.length ? 0 : 1, at, end: at + q.lit.length };
  let best = null;
  if (!k.rd || !q.py || (q.mask & ~k.mask)) return best;
  const b0 = pyBit(q.py.charCodeAt(0));
  const c0 = q.py.charCodeAt(0);
  for (let s = 0; s < k.rd.length; s++) {
    if (!(k.first[s] & b0) && k.lower.charCodeAt(s) !== c0) continue;
    pyHanN = 0;
    pyFullN = 0;
    const end = pyStep(k, s, q.py, 0);
    if (end < 0) continue;
    const tier = !pyWordStart(k.lower, s) ? 5 : pyFullN ? 3 : 4;
    if (!best || tier < best.tier) best = { tier, at: s, end };
    if (tier === 3) break;
  }
  return best;
}

// The best match of a query (raw text or pyQuery's) in a text: {tier, at, end}, or null.
export function pyMatch(query, text) {
  const q = typeof query === 'string' ? pyQuery(query) : query;
  const t = text === null || text === undefined ? '' : String(text);
  if (!q.lit) return { tier: 0, at: 0, end: 0 };
  return pyMatchKeys(q, pyKeys(t));
}

// A list search's test: the record's lower-cased search text holds the query
// as before, or its name matches by pinyin.
export function pyHit(query, name, hay) {
  const q = typeof query === 'string' ? pyQuery(query) : query;
  if (!q.lit || hay.includes(q.lit)) return true;
  return !!(q.py && name && pyMatch(q, name));
}

// A text with its matched stretch marked.
export function pyMarked(text, m) {
  const t = text === null || text === undefined ? '' : String(text);
  if (!m || m.end <= m.at || m.at >= t.length) return esc(t);
  const end = Math.min(m.end, t.length);
  return html`${t.slice(0, m.at)}<mark>${t.slice(m.at, end)}</mark>${t.slice(end)}`;
}

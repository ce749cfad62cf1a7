// The one ranking of the palette and the quick bar's launcher: how well a row
// matches what was typed, then how much it is used, then whether it is
// pinned to that query.
//
// A text is matched by its characters, by the pinyin of its Chinese
// characters (full, initials or mixed: 微信 by "weixin", "wx", "weix") and by
// its words' starts (Visual Studio Code by "vsc", "vscode"). The keys of a
// text are worked out once and kept while the text is seen, so a keystroke
// only walks ready keys.

// Match quality, best first.
export const Q = Object.freeze({ EXACT: 0, PREFIX: 1, WORD: 2, PINYIN: 3, INSIDE: 4, SUB: 5 });

// Readings by character from the generated "syllable:characters|…" runs.
export function readingsFromDict(dict) {
  const table = new Map();
  for (const run of dict.split('|')) {
    const colon = run.indexOf(':');
    const syl = run.slice(0, colon);
    // ü is typed as v; people also type u.
    const alts = syl.includes('v') ? [syl, syl.replace('v', 'u')] : [syl];
    for (let i = colon + 1; i < run.length; i++) {
      const code = run.charCodeAt(i);
      let list = table.get(code);
      if (!list) table.set(code, (list = []));
      for (const a of alts) if (!list.includes(a)) list.push(a);
    }
  }
  return (code) => table.get(code);
}

const bit = (code) => (code >= 97 && code <= 122 ? 1 << (code - 97) : 0);
const isHan = (code) => code >= 0x3400 && code <= 0x9fff;
const isWordChar = (ch) => /[\p{L}\p{N}]/u.test(ch);
// Past this a text is matched by its characters only: pinyin is for names.
const MAX_KEYED = 200;

// Tokens of a text: each Chinese character (its readings, and itself), each
// Latin or digit word (split where a lower-case letter meets a capital).
// start: whether the token begins a word. Offsets index the text.
function buildKeys(text, readings) {
  const lower = text.toLowerCase();
  const toks = [];
  let mask = 0;
  let firsts = 0; // the letters a token can be typed from
  const n = Math.min(text.length, MAX_KEYED);
  let i = 0;
  while (i < n) {
    const code = lower.charCodeAt(i);
    if (isHan(code) || code === 0x3007) {
      const r = readings(code) || [];
      const prev = i > 0 ? lower.charCodeAt(i - 1) : 0;
      let first = 0;
      for (const s of r) {
        first |= bit(s.charCodeAt(0));
        for (let j = 0; j < s.length; j++) mask |= bit(s.charCodeAt(j));
      }
      toks.push({ at: i, end: i + 1, forms: [lower[i], ...r], start: i === 0 || !isHan(prev), first, c0: code });
      firsts |= first;
      i++;
      continue;
    }
    if (!isWordChar(text[i])) { i++; continue; }
    let j = i + 1;
    while (j < n && isWordChar(text[j]) && !isHan(lower.charCodeAt(j)) &&
      !(/[a-z]/.test(text[j - 1]) && /[A-Z]/.test(text[j]))) j++;
    const w = lower.slice(i, j);
    toks.push({ at: i, end: j, forms: [w], start: true, first: bit(w.charCodeAt(0)), c0: w.charCodeAt(0) });
    firsts |= bit(w.charCodeAt(0));
    for (let x = 0; x < w.length; x++) mask |= bit(w.charCodeAt(x));
    i = j;
  }
  return { lower, toks, mask, firsts };
}

function wordStartAt(lower, i) {
  if (i === 0) return true;
  const a = lower[i - 1];
  const b = lower[i];
  return !isWordChar(a) || isHan(a.charCodeAt(0)) !== isHan(b.charCodeAt(0));
}

// A walk over tokens from t, typing q from j: the end offset of the match, or
// -1. A Chinese character is typed by a whole reading, its initial (zh, ch, sh
// as one or as their first letter), or at the query's end any start of it;
// a word by any start of it. `path.full` counts readings typed past their
// initial.
// Places (token, query offset) known to lead nowhere in this match: without
// them "aa aa aa …" against a long "aaaa…" tries every split of every word.
let dead = new Uint32Array(4096);
let deadMark = 0;
function deadReset(size) {
  if (dead.length < size) dead = new Uint32Array(Math.max(size, dead.length * 2));
  if (++deadMark === 0xffffffff) { dead.fill(0); deadMark = 1; }
}

function walk(keys, t, q, j, path) {
  if (j === q.length) return keys.toks[t - 1].end;
  if (t >= keys.toks.length) return -1;
  const at = t * (q.length + 1) + j;
  if (dead[at] === deadMark) return -1;
  const tok = keys.toks[t];
  const rest = q.length - j;
  for (let f = 0; f < tok.forms.length; f++) {
    const form = tok.forms[f];
    let m = 0;
    while (m < form.length && m < rest && form.charCodeAt(m) === q.charCodeAt(j + m)) m++;
    if (!m) continue;
    const han = tok.forms.length > 1 && f > 0;
    const initial = han && m >= 2 && form.charCodeAt(1) === 104 && 'zcs'.includes(form[0]) ? 2 : 1;
    for (let len = m; len >= 1; len--) {
      if (han && len !== 1 && len !== initial && len !== form.length && len !== rest) continue;
      const full = han && len > initial ? 1 : 0;
      path.full += full;
      const e = walk(keys, t + 1, q, j + len, path);
      if (e >= 0) return e;
      path.full -= full;
    }
  }
  dead[at] = deadMark;
  return -1;
}

// The best match of a prepared query in one text's keys: {q, at, end} or null.
function matchKeys(query, keys) {
  const { lit, py, mask } = query;
  const lower = keys.lower;
  let at = lower.indexOf(lit);
  if (at === 0) return { q: lower.length === lit.length ? Q.EXACT : Q.PREFIX, at, end: lit.length };
  let inside = null;
  while (at > 0) {
    if (wordStartAt(lower, at)) return { q: Q.WORD, at, end: at + lit.length };
    if (!inside) inside = { q: Q.INSIDE, at, end: at + lit.length };
    at = lower.indexOf(lit, at + 1);
  }
  const c0 = py.charCodeAt(0);
  const b0 = bit(c0);
  if (!py || (mask & ~keys.mask) || (b0 && !(keys.firsts & b0))) return inside;
  let best = inside;
  deadReset(keys.toks.length * (py.length + 1));
  for (let t = 0; t < keys.toks.length; t++) {
    const tok = keys.toks[t];
    if (!(tok.first & b0) && tok.c0 !== c0) continue;
    const path = { full: 0 };
    const end = walk(keys, t, py, 0, path);
    if (end < 0) continue;
    const q = !tok.start ? Q.INSIDE : path.full ? Q.PINYIN : Q.WORD;
    if (!best || q < best.q) best = { q, at: tok.at, end };
    if (q === Q.WORD) break;
  }
  return best;
}

export function prepareQuery(raw) {
  const lit = String(raw ?? '').trim().toLowerCase();
  // Tones and spaces do not count in pinyin or initials: "rèn wù" is "renwu".
  const py = lit.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/ü/g, 'v').replace(/[\s\-_.]+/g, '');
  let mask = 0;
  for (let i = 0; i < py.length; i++) mask |= bit(py.charCodeAt(i));
  // A query without a Latin letter is matched by its characters alone.
  return { lit, py: mask ? py : '', mask };
}

// Use counts fade by half every HALF_LIFE days, so what was used last month
// gives way to what is used now.
export const HALF_LIFE_DAYS = 14;
const DAY = 86400000;

export function useWeight(use, now) {
  if (!use || !(use.n > 0)) return 0;
  const age = Math.max(0, now - (Number(use.t) || 0)) / DAY;
  return use.n * 0.5 ** (age / HALF_LIFE_DAYS);
}

// The record of one more use: the old count faded to now, plus one.
export function recordUse(uses, id, now) {
  const prev = uses[id];
  uses[id] = { n: Math.round((useWeight(prev, now) + 1) * 1000) / 1000, t: now };
  return uses;
}

// The query a pin belongs to: what was typed, trimmed and lower-cased.
export const pinKey = (raw) => String(raw ?? '').trim().toLowerCase();

export function createRanker(readings) {
  // Keys kept on a row are this ranker's: another may read differently.
  const KEPT = Symbol('keys');
  // Kept keys by text. Texts not met in a search are dropped once they
  // outnumber the ones met, so edited records do not pile up, and a
  // keystroke never rebuilds what the last one built.
  const cache = new Map();
  let gen = 0;
  let met = 0;
  const stats = { built: 0, tested: 0 };
  // The rows the last query matched: a query that extends it (the next
  // keystroke) can only match among them, while the rows are the same list.
  let last = { rows: null, length: 0, lit: '', hits: null };

  function keys(text) {
    let k = cache.get(text);
    if (!k) {
      k = buildKeys(text, readings);
      cache.set(text, k);
      stats.built++;
    }
    if (k.gen !== gen) { k.gen = gen; met++; }
    return k;
  }

  // A row object met again keeps its texts' keys on itself: no lookup.
  // `which` is 0 for the title, 1 for the subtitle.
  function rowKeys(row, which, text) {
    let kept = row[KEPT];
    if (kept && kept.text[which] === text && kept.keys[which]) {
      const k = kept.keys[which];
      if (k.gen !== gen) { k.gen = gen; met++; }
      return k;
    }
    const k = keys(text);
    if (!kept && Object.isExtensible(row)) {
      kept = { text: ['', ''], keys: [null, null] };
      // Not enumerable: copies of the row (the ranked results) leave it behind.
      Object.defineProperty(row, KEPT, { value: kept });
    }
    if (kept) { kept.text[which] = text; kept.keys[which] = k; }
    return k;
  }

  function sweep() {
    if (cache.size <= 2 * met + 4096) return;
    for (const [text, k] of cache) if (k.gen !== gen) cache.delete(text);
  }

  // The match of a row: by its title, else by a keyword (a program's other
  // name: never better than a word start), else by its subtitle (only ever
  // SUB). at/end of a subtitle match count in the subtitle; `inSub` says so.
  function matchRow(query, title, sub, words, row) {
    const m = matchKeys(query, row ? rowKeys(row, 0, title) : keys(title));
    if (m && m.q <= Q.WORD) return m;
    if (words && words.length) {
      let best = null;
      for (const w of words) {
        const k = matchKeys(query, keys(String(w)));
        if (k && (!best || k.q < best.q)) best = k;
      }
      const q = best ? Math.max(best.q, Q.WORD) : Infinity;
      if (best && (!m || q < m.q)) return { q, at: 0, end: 0, inWord: true };
    }
    if (m) return m;
    if (!sub) return null;
    const s = matchKeys(query, row ? rowKeys(row, 1, sub) : keys(sub));
    return s ? { q: Q.SUB, at: s.at, end: s.end, inSub: true } : null;
  }

  // rows: [{id, group, title, sub, keywords?, …}] in their fixed order. Returns the best
  // `limit` rows with `hit`, best first; groups appear once, in the order of
  // their best row. Without a query: the first rows in their order.
  function rank(raw, rows, { uses = {}, pins = {}, now = Date.now(), limit } = {}) {
    const query = prepareQuery(raw);
    gen++;
    met = 0;
    if (!query.lit) {
      last = { rows: null, length: 0, lit: '', hits: null };
      const n = limit ?? 18;
      return rows.slice(0, n).map((r) => ({ ...r, hit: null }));
    }
    const pinned = pins[pinKey(raw)];
    const n = limit ?? 40;
    // The best n so far, best first: a row that cannot enter costs one compare.
    const chosen = [];
    const before = (a, b) => a.hit.q - b.hit.q || b.use - a.use || b.pin - a.pin || a.i - b.i;
    const narrow = last.rows === rows && last.length === rows.length && query.lit.startsWith(last.lit) ? last.hits : null;
    const hits = new Int32Array(narrow ? narrow.length : rows.length);
    let nHits = 0;
    const count = narrow ? narrow.length : rows.length;
    for (let k = 0; k < count; k++) {
      const i = narrow ? narrow[k] : k;
      const r = rows[i];
      stats.tested++;
      const hit = matchRow(query, String(r.title ?? ''), String(r.sub ?? ''), Array.isArray(r.keywords) ? r.keywords : null, r);
      if (!hit) continue;
      hits[nHits++] = i;
      // Full, and this match is worse than the worst kept: out without more work.
      if (chosen.length === n && hit.q > chosen[n - 1].hit.q) continue;
      const f = { r, hit, i, use: r.id ? useWeight(uses[r.id], now) : 0, pin: !!r.id && r.id === pinned };
      if (chosen.length === n && before(f, chosen[n - 1]) >= 0) continue;
      let lo = 0;
      let hi = chosen.length;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (before(chosen[mid], f) < 0) lo = mid + 1; else hi = mid; }
      chosen.splice(lo, 0, f);
      if (chosen.length > n) chosen.pop();
    }
    last = { rows, length: rows.length, lit: query.lit, hits: hits.subarray(0, nHits) };
    if (!narrow) sweep();
    const groupAt = new Map();
    chosen.forEach((f, k) => { if (!groupAt.has(f.r.group)) groupAt.set(f.r.group, k); });
    return chosen
      .map((f, k) => ({ f, k }))
      .sort((a, b) => groupAt.get(a.f.r.group) - groupAt.get(b.f.r.group) || a.k - b.k)
      .map(({ f }) => ({ ...f.r, hit: f.hit }));
  }

  return { rank, matchRow, keys, stats, cacheSize: () => cache.size };
}

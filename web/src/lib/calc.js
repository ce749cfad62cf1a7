// The quick bar's calculator: what was typed, when it reads as a calculation
// or a unit conversion, worked out. Integers and fractions are exact
// (BigInt numerator and denominator); functions and non-integer powers fall
// back to floating point and say so. Whatever it cannot read gives null:
// no row is better than a wrong number.

const MAX_BITS = 100000; // a result past this is not shown
const SIG = 12; // significant digits of an inexact result

const gcd = (a, b) => { a = a < 0n ? -a : a; b = b < 0n ? -b : b; while (b) [a, b] = [b, a % b]; return a; };
function exact(n, d = 1n) {
  if (d === 0n) throw new Error('division by zero');
  if (d < 0n) { n = -n; d = -d; }
  const g = gcd(n, d) || 1n;
  return { n: n / g, d: d / g };
}
const inexact = (v) => {
  if (!Number.isFinite(v)) throw new Error('out of range');
  return { f: v };
};
const isExact = (x) => x.f === undefined;
function toFloat(x) {
  if (!isExact(x)) return x.f;
  // Scale big parts down together so neither turns into Infinity alone.
  let { n, d } = x;
  const shift = BigInt(Math.max(0, Math.max(n.toString(2).length, d.toString(2).length) - 1000));
  if (shift) { n >>= shift; d >>= shift; if (d === 0n) return n < 0n ? -Infinity : Infinity; }
  return Number(n) / Number(d);
}
const isInt = (x) => isExact(x) && x.d === 1n;
// A float that is an integer in the safe range counts as exact again.
const settle = (v) => (Number.isSafeInteger(v) ? exact(BigInt(v)) : inexact(v));

function checkSize(x) {
  if (isExact(x) && x.n.toString(16).length * 4 + x.d.toString(16).length * 4 > MAX_BITS) throw new Error('too large');
  return x;
}

const OPS = {
  '+': (a, b) => (isExact(a) && isExact(b) ? exact(a.n * b.d + b.n * a.d, a.d * b.d) : inexact(toFloat(a) + toFloat(b))),
  '-': (a, b) => (isExact(a) && isExact(b) ? exact(a.n * b.d - b.n * a.d, a.d * b.d) : inexact(toFloat(a) - toFloat(b))),
  '*': (a, b) => (isExact(a) && isExact(b) ? exact(a.n * b.n, a.d * b.d) : inexact(toFloat(a) * toFloat(b))),
  '/': (a, b) => {
    if (isExact(b) && b.n === 0n) throw new Error('division by zero');
    if (isExact(a) && isExact(b)) return exact(a.n * b.d, a.d * b.n);
    if (toFloat(b) === 0) throw new Error('division by zero');
    return inexact(toFloat(a) / toFloat(b));
  },
  '%': (a, b) => {
    if (isExact(a) && isExact(b)) {
      if (b.n === 0n) throw new Error('division by zero');
      // a − b·trunc(a/b), as JavaScript's % does.
      const q = (a.n * b.d) / (a.d * b.n);
      return exact(a.n * b.d - q * b.n * a.d, a.d * b.d);
    }
    if (toFloat(b) === 0) throw new Error('division by zero');
    return inexact(toFloat(a) % toFloat(b));
  },
  '^': (a, b) => {
    if (isInt(b) && isExact(a)) {
      const e = b.n < 0n ? -b.n : b.n;
      const bits = Math.max(a.n.toString(2).length, a.d.toString(2).length);
      if (Number(e) * bits > MAX_BITS) throw new Error('too large');
      if (a.n === 0n && b.n < 0n) throw new Error('division by zero');
      const r = exact(a.n ** e, a.d ** e);
      return b.n < 0n ? exact(r.d, r.n) : r;
    }
    return inexact(toFloat(a) ** toFloat(b));
  },
};

// Trigonometry in degrees, exact where the answer is a round number.
function trig(name, x) {
  let deg = toFloat(x) % 360;
  if (deg < 0) deg += 360;
  const s = { sin: [0, 1, 0, -1], cos: [1, 0, -1, 0], tan: [0, null, 0, null] }[name];
  if (Number.isInteger(deg / 90)) {
    const v = s[deg / 90];
    if (v === null) throw new Error('undefined');
    return exact(BigInt(v));
  }
  return inexact(Math[name]((deg * Math.PI) / 180));
}

function sqrt(x) {
  if (toFloat(x) < 0) throw new Error('negative');
  if (isExact(x)) {
    // Newton's method on integers: a float's estimate can be off by far more than one for big values.
    const r = (v) => {
      if (v < 2n) return v;
      let a = 1n << BigInt(Math.ceil(v.toString(2).length / 2));
      for (;;) {
        const b = (a + v / a) >> 1n;
        if (b >= a) return a;
        a = b;
      }
    };
    const rn = r(x.n);
    const rd = r(x.d);
    if (rn * rn === x.n && rd * rd === x.d) return exact(rn, rd);
  }
  return inexact(Math.sqrt(toFloat(x)));
}

function roundTo(x, digits) {
  const k = digits ? toFloat(digits) : 0;
  if (!Number.isInteger(k) || k < 0 || k > 15) throw new Error('digits');
  if (isExact(x)) {
    const scale = 10n ** BigInt(k);
    const n = x.n * scale;
    // Half away from zero.
    const q = (2n * (n < 0n ? -n : n) + x.d) / (2n * x.d);
    return exact(n < 0n ? -q : q, scale);
  }
  const m = 10 ** k;
  return settle(Math.sign(x.f) * Math.round(Math.abs(x.f) * m) / m);
}

const FUNCS = {
  sqrt: [1, 1, sqrt],
  abs: [1, 1, (x) => (isExact(x) ? exact(x.n < 0n ? -x.n : x.n, x.d) : inexact(Math.abs(x.f)))],
  round: [1, 2, roundTo],
  min: [1, Infinity, (...xs) => xs.reduce((a, b) => (toFloat(b) < toFloat(a) ? b : a))],
  max: [1, Infinity, (...xs) => xs.reduce((a, b) => (toFloat(b) > toFloat(a) ? b : a))],
  log: [1, 2, (x, base) => {
    const v = toFloat(x);
    if (!(v > 0)) throw new Error('domain');
    if (!base) return settleLog(Math.log10(v), x, 10);
    const b = toFloat(base);
    if (!(b > 0) || b === 1) throw new Error('domain');
    return settleLog(Math.log(v) / Math.log(b), x, b);
  }],
  ln: [1, 1, (x) => { const v = toFloat(x); if (!(v > 0)) throw new Error('domain'); return inexact(Math.log(v)); }],
  sin: [1, 1, (x) => trig('sin', x)],
  cos: [1, 1, (x) => trig('cos', x)],
  tan: [1, 1, (x) => trig('tan', x)],
};
// log(1000) is 3, not 2.9999999999999996: an integer logarithm is checked exactly.
function settleLog(v, x, base) {
  const k = Math.round(v);
  if (isExact(x) && Number.isInteger(base) && base > 1 && Math.abs(v - k) < 1e-9) {
    const b = BigInt(base);
    const p = k >= 0 ? exact(b ** BigInt(k)) : exact(1n, b ** BigInt(-k));
    if (p.n === x.n && p.d === x.d) return exact(BigInt(k));
  }
  return inexact(v);
}
const CONSTS = { pi: () => inexact(Math.PI), π: () => inexact(Math.PI), e: () => inexact(Math.E) };

// ---- reading

function tokenize(src) {
  const toks = [];
  const re = /\s*(?:(0x[0-9a-f]+|0b[01]+|0o[0-7]+)|((?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?)|([a-zπ]+)|(\*\*|[-+*/%^(),!]))/giy;
  let at = 0;
  while (at < src.length) {
    re.lastIndex = at;
    const m = re.exec(src);
    if (!m) { if (/^\s*$/.test(src.slice(at))) break; return null; }
    at = re.lastIndex;
    if (m[1]) toks.push({ t: 'num', v: exact(BigInt(m[1].toLowerCase())), base: m[1][1].toLowerCase() });
    else if (m[2]) toks.push({ t: 'num', v: parseDecimal(m[2]) });
    else if (m[3]) toks.push({ t: 'id', v: m[3].toLowerCase() });
    else toks.push({ t: m[4] === '**' ? '^' : m[4] });
  }
  return toks;
}

function parseDecimal(s) {
  const [mant, expPart] = s.toLowerCase().split('e');
  const [ip, fp = ''] = mant.split('.');
  const exp = expPart ? Number(expPart) : 0;
  if (Math.abs(exp) > 1000) throw new Error('too large');
  let n = BigInt((ip || '0') + fp);
  let d = 10n ** BigInt(fp.length);
  if (exp >= 0) n *= 10n ** BigInt(exp); else d *= 10n ** BigInt(-exp);
  return exact(n, d);
}

function parse(toks) {
  let i = 0;
  const peek = () => toks[i] || { t: 'end' };
  const take = (t) => { if (peek().t !== t) throw new Error('expected ' + t); return toks[i++]; };
  const startsOperand = (tok) => tok.t === 'num' || tok.t === 'id' || tok.t === '(';
  let ops = 0; // operators and functions seen: a bare number is not a calculation
  let bases = false;

  function expr() {
    let a = term();
    while (peek().t === '+' || peek().t === '-') {
      const op = toks[i++].t;
      ops++;
      a = checkSize(OPS[op](a, term()));
    }
    return a;
  }
  function term() {
    let a = unary();
    for (;;) {
      const t = peek().t;
      if (t === '*' || t === '/') { i++; ops++; a = checkSize(OPS[t](a, unary())); continue; }
      if (t === '%') {
        i++;
        ops++;
        // 7 % 3 is a remainder; 15% (then nothing, an operator or a bracket) is a percentage.
        if (startsOperand(peek())) a = checkSize(OPS['%'](a, unary()));
        else a = OPS['/'](a, exact(100n));
        continue;
      }
      return a;
    }
  }
  function unary() {
    if (peek().t === '-') { i++; ops++; return OPS['-'](exact(0n), unary()); }
    if (peek().t === '+') { i++; return unary(); }
    return power();
  }
  function power() {
    const a = postfix();
    if (peek().t === '^') { i++; ops++; return checkSize(OPS['^'](a, unary())); }
    return a;
  }
  function postfix() {
    let a = primary();
    while (peek().t === '!') {
      i++;
      ops++;
      if (!isInt(a) || a.n < 0n || a.n > 5000n) throw new Error('factorial');
      let r = 1n;
      for (let k = 2n; k <= a.n; k++) r *= k;
      a = exact(r);
    }
    return a;
  }
  function primary() {
    const tok = peek();
    if (tok.t === 'num') { i++; if (tok.base) bases = true; return tok.v; }
    if (tok.t === '(') { i++; const v = expr(); take(')'); return v; }
    if (tok.t === 'id') {
      i++;
      if (CONSTS[tok.v] && peek().t !== '(') return CONSTS[tok.v]();
      const fn = FUNCS[tok.v];
      if (!fn) throw new Error('unknown name');
      take('(');
      const args = [expr()];
      while (peek().t === ',') { i++; args.push(expr()); }
      take(')');
      if (args.length < fn[0] || args.length > fn[1]) throw new Error('arguments');
      ops++;
      return fn[2](...args);
    }
    throw new Error('unexpected');
  }

  const v = expr();
  if (i !== toks.length) throw new Error('trailing');
  return { v, ops, bases };
}

// ---- writing

function trimNumber(s) {
  return s.includes('e') ? s.replace(/\.?0+e/, 'e') : s.includes('.') ? s.replace(/\.?0+$/, '') : s;
}

function floatText(v) {
  if (v === 0) return '0';
  const a = Math.abs(v);
  if (a >= 1e-6 && a < 1e21) return trimNumber(v.toPrecision(SIG)).replace(/^(-?)(\d+)e\+?(\d+)$/, '$1$2e$3');
  return trimNumber(v.toExponential(SIG - 1)).replace('e+', 'e');
}

// An exact value as a decimal when it has one of at most 40 places, else
// rounded (inexact).
function exactText(x) {
  if (x.d === 1n) return { text: x.n.toString(), exact: true };
  let d = x.d;
  let places = 0;
  while (d % 10n === 0n) { d /= 10n; places++; }
  while (d % 2n === 0n || d % 5n === 0n) { d = d % 2n === 0n ? d / 2n : d / 5n; places++; }
  if (d === 1n && places <= 40) {
    const scaled = (x.n * 10n ** BigInt(places)) / x.d;
    const neg = scaled < 0n;
    const digits = (neg ? -scaled : scaled).toString().padStart(places + 1, '0');
    const s = digits.slice(0, -places) + '.' + digits.slice(-places);
    return { text: (neg ? '-' : '') + s.replace(/\.?0+$/, ''), exact: true };
  }
  return { text: floatText(toFloat(x)), exact: false };
}

function baseText(n, base) {
  const neg = n < 0n;
  const p = { hex: ['0x', 16], bin: ['0b', 2], oct: ['0o', 8] }[base];
  return (neg ? '-' : '') + p[0] + (neg ? -n : n).toString(p[1]);
}

// ---- units

const UNITS = {};
const unitGroup = (kind, list) => { for (const [names, factor] of list) for (const n of names) UNITS[n] = { kind, factor }; };
// Bytes count as Windows shows them: 1 KB = 1024 B.
unitGroup('bytes', [
  [['b', 'byte', 'bytes'], exact(1n)], [['kb', 'kib'], exact(1024n)], [['mb', 'mib'], exact(1024n ** 2n)],
  [['gb', 'gib'], exact(1024n ** 3n)], [['tb', 'tib'], exact(1024n ** 4n)], [['pb', 'pib'], exact(1024n ** 5n)],
  [['bit', 'bits'], exact(1n, 8n)],
]);
unitGroup('length', [
  [['mm'], exact(1n, 1000n)], [['cm'], exact(1n, 100n)], [['m', '米'], exact(1n)], [['km', '公里'], exact(1000n)],
  [['in', 'inch', 'inches'], exact(254n, 10000n)], [['ft', 'feet', 'foot'], exact(3048n, 10000n)],
  [['yd', 'yard', 'yards'], exact(9144n, 10000n)], [['mi', 'mile', 'miles'], exact(1609344n, 1000n)],
]);
unitGroup('weight', [
  [['mg'], exact(1n, 1000000n)], [['g', '克'], exact(1n, 1000n)], [['kg', '公斤', '千克'], exact(1n)], [['t', 'ton', '吨'], exact(1000n)],
  [['斤'], exact(1n, 2n)], [['oz'], exact(28349523125n, 1000000000000n)], [['lb', 'lbs'], exact(45359237n, 100000000n)],
]);
unitGroup('time', [
  [['ms'], exact(1n, 1000n)], [['s', 'sec', 'secs', '秒'], exact(1n)], [['min', 'mins', '分钟'], exact(60n)],
  [['h', 'hr', 'hrs', 'hour', 'hours', '小时'], exact(3600n)], [['d', 'day', 'days', '天'], exact(86400n)],
  [['week', 'weeks', 'wk', '周'], exact(604800n)],
]);
const TEMPS = { c: 'C', '°c': 'C', f: 'F', '°f': 'F', k: 'K' };

function toKelvin(v, u) {
  // Kelvin = C + 273.15 = (F − 32)·5/9 + 273.15
  if (u === 'K') return v;
  if (u === 'C') return OPS['+'](v, exact(27315n, 100n));
  return OPS['+'](OPS['*'](OPS['-'](v, exact(32n)), exact(5n, 9n)), exact(27315n, 100n));
}
function fromKelvin(v, u) {
  if (u === 'K') return v;
  const c = OPS['-'](v, exact(27315n, 100n));
  return u === 'C' ? c : OPS['+'](OPS['*'](c, exact(9n, 5n)), exact(32n));
}

function convert(value, from, to) {
  const tf = TEMPS[from];
  const tt = TEMPS[to];
  if (tf && tt) return fromKelvin(toKelvin(value, tf), tt);
  const a = UNITS[from];
  const b = UNITS[to];
  if (!a || !b || a.kind !== b.kind) return null;
  return OPS['/'](OPS['*'](value, a.factor), b.factor);
}

// ---- the one entry

const looksLikeDate = (s) => /^\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}$/.test(s) || /^\d{1,2}:\d{2}/.test(s);

// The result of what was typed, or null: { value (text to copy), exact,
// expr (what was read, for the row's subtitle), alt (hex/bin/oct of an integer) }.
export function calculate(raw) {
  let src = String(raw ?? '').normalize('NFKC').trim().replace(/[×✕]/g, '*').replace(/÷/g, '/').replace(/[−–]/g, '-');
  if (!src || src.length > 500 || looksLikeDate(src)) return null;
  src = src.replace(/^=\s*/, '');
  try {
    // "255 to hex", "0x1f in dec"
    const base = /^(.+?)\s+(?:to|in|as|->|→|转)\s*(hex|bin|oct|dec)$/i.exec(src);
    if (base) {
      const toks = tokenize(base[1]);
      if (!toks || !toks.length) return null;
      const { v } = parse(toks);
      const to = base[2].toLowerCase();
      if (!isInt(v)) return null;
      return { value: to === 'dec' ? v.n.toString() : baseText(v.n, to), exact: true, expr: src, alt: null };
    }
    // "3.5 GB to MB", "100 f in c"
    const conv = /^(.+?)\s*(°?[a-z\u4e00-\u9fff]+)\s+(?:to|in|as|=|->|→|转|换成)\s*(°?[a-z\u4e00-\u9fff]+)$/i.exec(src);
    if (conv) {
      const toks = tokenize(conv[1]);
      if (!toks || !toks.length) return null;
      const out = convert(parse(toks).v, conv[2].toLowerCase(), conv[3].toLowerCase());
      return out ? result(out, src, false) : null;
    }
    const toks = tokenize(src);
    if (!toks || !toks.length) return null;
    const { v, ops, bases } = parse(toks);
    if (!ops && !bases) return null;
    return result(v, src, true);
  } catch {
    return null;
  }
}

function result(v, expr, withBases) {
  let out;
  if (isExact(v)) out = exactText(v);
  else out = { text: floatText(v.f), exact: false };
  const alt = withBases && isInt(v) && (v.n < 0n ? -v.n : v.n) > 9n
    ? { hex: baseText(v.n, 'hex'), bin: baseText(v.n, 'bin'), oct: baseText(v.n, 'oct') } : null;
  return { value: out.text, exact: out.exact, expr, alt };
}

// Reading a time stamp or a date string into milliseconds since the epoch.

const MAX_MS = 8.64e15; // the range a Date can hold

// Digits of a Unix time, seconds or milliseconds by their count: 10 → s,
// 13 → ms, otherwise more than 11 → ms. A sign and a fraction are kept; the
// arithmetic is on the digits, so 1700000000.5 is exactly …500 ms.
function readNumber(s) {
  const m = /^([+-]?)(\d+)(?:\.(\d+))?$/.exec(s);
  if (!m) return undefined;
  const [, sign, int, frac = ''] = m;
  const digits = int.replace(/^0+(?=\d)/, '').length;
  const seconds = !(digits === 13 || (digits !== 10 && digits > 11));
  let ms;
  if (seconds) ms = Number(int) * 1000 + Number((frac + '000').slice(0, 3));
  else ms = Number(int) + (frac ? Number('0.' + frac) : 0);
  ms = Math.trunc(ms);
  if (sign === '-') ms = -ms;
  return Math.abs(ms) <= MAX_MS ? ms : null;
}

const daysIn = (y, m) => (m === 2 ? ((y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28) : [4, 6, 9, 11].includes(m) ? 30 : 31);

// YYYY-MM-DD or YYYY/MM/DD (or 年月日), optionally with a time and a zone.
// Without a zone the time is local, the date alone too (local midnight).
const DATE_RE = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[T\s]+(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

function readDate(s) {
  const t = s.replace(/\s*年\s*/, '-').replace(/\s*月\s*/, '-').replace(/\s*日\s*/, ' ').replace(/\s*[时點点]\s*/, ':')
    .replace(/\s*分\s*/, ':').replace(/\s*秒\s*$/, '').replace(/:$/, ':00').trim();
  const m = DATE_RE.exec(t);
  if (!m) return null;
  const [y, mo, d, h = 0, mi = 0, sec = 0] = m.slice(1, 7).map((x) => (x === undefined ? undefined : Number(x)));
  const ms = m[7] ? Number((m[7] + '000').slice(0, 3)) : 0;
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo) || h > 23 || mi > 59 || sec > 59) return null;
  const zone = m[8];
  if (!zone) {
    const dt = new Date(2000, 0, 1, h, mi, sec, ms);
    dt.setFullYear(y, mo - 1, d);
    return dt.getTime();
  }
  let off = 0;
  if (zone.toUpperCase() !== 'Z') {
    const z = /^([+-])(\d{2}):?(\d{2})?$/.exec(zone);
    const zh = Number(z[2]);
    const zm = Number(z[3] || 0);
    if (zh > 23 || zm > 59) return null;
    off = (z[1] === '-' ? -1 : 1) * (zh * 60 + zm);
  }
  const dt = new Date(0);
  dt.setUTCFullYear(y, mo - 1, d);
  dt.setUTCHours(h, mi, sec, ms);
  return dt.getTime() - off * 60000;
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

// RFC 2822 / HTTP dates: "Tue, 21 Nov 2023 10:00:00 GMT" (a named zone or ±hhmm).
function readMailDate(s) {
  const m = /^(?:[a-z]{3},?\s+)?(\d{1,2})\s+([a-z]{3})[a-z]*\s+(\d{4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(gmt|utc|ut|z|[+-]\d{4})?$/i.exec(s);
  if (!m) return null;
  const mo = MONTHS.indexOf(m[2].toLowerCase()) + 1;
  if (!mo) return null;
  const zone = !m[7] || /^(gmt|utc|ut|z)$/i.test(m[7]) ? 'Z' : m[7];
  return readDate(`${m[3]}-${mo}-${m[1]} ${m[4]}:${m[5]}:${m[6] || '00'}${zone}`);
}

// Milliseconds, or null when the text is no time this reads ("无法识别的时间格式").
export function parseTime(raw) {
  const s = String(raw).trim();
  if (!s) return null;
  const n = readNumber(s.replace(/[,_](?=\d{3}\b)/g, ''));
  if (n !== undefined) return n;
  const ms = readDate(s) ?? readMailDate(s);
  return ms !== null && Number.isFinite(ms) && Math.abs(ms) <= MAX_MS ? ms : null;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

export function formatLocal(ms) {
  const d = new Date(ms);
  const y = d.getFullYear();
  return (y < 0 ? '-' + pad(-y, 4) : pad(y, 4)) + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
    pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
}

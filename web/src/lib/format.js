// Formatting, dates, keys and the one colour check, shared by every module.

export function pad(n) { return String(n).padStart(2, '0'); }

export function uid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

export function dayKey(ts) {
  const d = new Date(ts);
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}
export function todayKey() { return dayKey(Date.now()); }

// From local noon, so a daylight-saving change never skips or repeats a day.
export function shiftDay(key, n) {
  const [y, m, d] = String(key).split('-').map(Number);
  return dayKey(new Date(y, m - 1, d + n, 12).getTime());
}

export const DAY_MS = 86400000;
export function weekRange(offset) {
  const now = new Date();
  const dow = (now.getDay() + 6) % 7;
  const mon = new Date(now.getFullYear(), now.getMonth(), now.getDate() - dow + 7 * (offset || 0));
  const start = mon.getTime();
  const sunday = start + 6 * DAY_MS;
  const end = start + 7 * DAY_MS - 1;
  const md = (ts) => { const d = new Date(ts); return pad(d.getMonth() + 1) + '.' + pad(d.getDate()); };
  return { start, sunday, end, key: dayKey(start), label: md(start) + ' — ' + md(sunday) };
}

export function quarterKey(ts) {
  const d = new Date(ts === undefined ? Date.now() : ts);
  return d.getFullYear() + '-Q' + (Math.floor(d.getMonth() / 3) + 1);
}

function fmtD(ts) { return dayKey(ts); }
export function fmtDT(ts) {
  const d = new Date(ts);
  return pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
}
const fmtTs = fmtDT;

export function relTime(ts) {
  const dt = Date.now() - ts;
  if (dt < 60000) return '刚刚';
  if (dt < 3600000) return Math.floor(dt / 60000) + ' 分钟前';
  if (dt < DAY_MS) return Math.floor(dt / 3600000) + ' 小时前';
  if (dt < 7 * DAY_MS) return Math.floor(dt / DAY_MS) + ' 天前';
  return fmtD(ts);
}

export const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The one check for a colour that reaches a style attribute: anything but
// #rgb / #rrggbb could carry more CSS (a ";" ends the declaration).
export const DEFAULT_COLOR = '#22d3ee';
export function cssColor(value, fallback) {
  const t = typeof value === 'string' ? value.trim() : '';
  if (/^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(t)) return t;
  return fallback === undefined ? DEFAULT_COLOR : fallback;
}

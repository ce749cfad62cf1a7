// Recurring tasks: a rule, the next due and start days when one is completed,
// and the rule's text. Day keys are "YYYY-MM-DD"; arithmetic runs on UTC dates
// built from the key, so the local time zone and daylight saving never shift a day.
//
// Rules as stored on a task (`recur`):
//   { kind: 'daily' }                     每天
//   { kind: 'weekdays' }                  工作日 (Monday to Friday)
//   { kind: 'weekly', days: [1, 3, 5] }   每周一、三、五 (1 = Monday … 7 = Sunday)
//   { kind: 'monthly', day: 31 }          每月 31 日; a shorter month takes its last day;
//                                         day -1 is the last day of every month
//   { kind: 'nth', n: 3, weekday: 2 }     每月第 3 个周二; n -1 is the last such weekday
//   { kind: 'every', n: 3 }               每 3 天

const DAY_MS = 86400000;
const WEEKDAY_CN = ['', '一', '二', '三', '四', '五', '六', '日'];
// A rule that matches no day (a 5th weekday needs a month that has one) still
// ends its search: no rule here needs more than a few months.
const SEARCH_DAYS = 400;

const KEY_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function isDayKey(k) {
  const m = KEY_RE.exec(String(k));
  if (!m) return false;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
}

function toUtc(k) {
  const [y, m, d] = k.split('-').map(Number);
  return Date.UTC(y, m - 1, d);
}
function fromUtc(ms) {
  const d = new Date(ms);
  return d.getUTCFullYear() + '-' + String(d.getUTCMonth() + 1).padStart(2, '0') + '-' + String(d.getUTCDate()).padStart(2, '0');
}

export function addDays(k, n) { return fromUtc(toUtc(k) + n * DAY_MS); }
export function diffDays(a, b) { return Math.round((toUtc(b) - toUtc(a)) / DAY_MS); }
// 1 = Monday … 7 = Sunday.
export function isoWeekday(k) { return ((new Date(toUtc(k)).getUTCDay() + 6) % 7) + 1; }
export function daysInMonth(y, m) { return new Date(Date.UTC(y, m, 0)).getUTCDate(); }

const int = (v) => (typeof v === 'number' && Number.isInteger(v) ? v : NaN);

// A stored rule made safe to use, or null: documents come from imports and
// other copies of the page, so anything malformed means "does not repeat".
export function normRule(r) {
  if (!r || typeof r !== 'object') return null;
  switch (r.kind) {
    case 'daily':
    case 'weekdays':
      return { kind: r.kind };
    case 'weekly': {
      if (!Array.isArray(r.days)) return null;
      const days = [...new Set(r.days.map(int).filter((d) => d >= 1 && d <= 7))].sort((a, b) => a - b);
      return days.length ? { kind: 'weekly', days } : null;
    }
    case 'monthly': {
      const day = int(r.day);
      return (day >= 1 && day <= 31) || day === -1 ? { kind: 'monthly', day } : null;
    }
    case 'nth': {
      const n = int(r.n);
      const weekday = int(r.weekday);
      if (!((n >= 1 && n <= 5) || n === -1) || !(weekday >= 1 && weekday <= 7)) return null;
      return { kind: 'nth', n, weekday };
    }
    case 'every': {
      const n = int(r.n);
      return n >= 1 && n <= 3650 ? { kind: 'every', n } : null;
    }
    default:
      return null;
  }
}

// Whether day k is an occurrence of a rule (for "every", counted from anchor).
function matches(rule, k, anchor) {
  const [y, m, d] = k.split('-').map(Number);
  switch (rule.kind) {
    case 'daily': return true;
    case 'weekdays': return isoWeekday(k) <= 5;
    case 'weekly': return rule.days.includes(isoWeekday(k));
    case 'monthly': {
      const last = daysInMonth(y, m);
      return d === (rule.day === -1 ? last : Math.min(rule.day, last));
    }
    case 'nth': {
      if (isoWeekday(k) !== rule.weekday) return false;
      if (rule.n === -1) return d + 7 > daysInMonth(y, m);
      return Math.ceil(d / 7) === rule.n;
    }
    case 'every': return ((diffDays(anchor, k) % rule.n) + rule.n) % rule.n === 0;
    default: return false;
  }
}

// The first occurrence strictly after `after`. "every" counts from anchor.
export function nextOccurrence(rule, after, anchor = after) {
  const r = normRule(rule);
  if (!r || !isDayKey(after)) return null;
  const a = isDayKey(anchor) ? anchor : after;
  if (r.kind === 'every') {
    const gap = diffDays(a, after);
    const steps = gap < 0 ? 0 : Math.floor(gap / r.n) + 1;
    const k = addDays(a, steps * r.n);
    return k > after ? k : addDays(k, r.n);
  }
  let k = addDays(after, 1);
  for (let i = 0; i < SEARCH_DAYS; i++, k = addDays(k, 1)) if (matches(r, k, a)) return k;
  return null;
}

// The due and start days of the task that follows one completed on doneDay.
// The next due is the first occurrence after both the old due day and the day
// it was done: finishing early does not repeat this occurrence, finishing late
// does not create occurrences already past. A start day keeps its distance to
// the due day; a task with only a start day repeats its start day.
export function nextDates(rule, task, doneDay) {
  const r = normRule(rule);
  if (!r) return null;
  const due = isDayKey(task && task.due) ? task.due : null;
  const start = isDayKey(task && task.start) ? task.start : null;
  const anchor = due || start || doneDay;
  if (!isDayKey(anchor)) return null;
  const after = isDayKey(doneDay) && doneDay > anchor ? doneDay : anchor;
  const next = nextOccurrence(r, after, anchor);
  if (!next) return null;
  if (due) return { due: next, start: start ? addDays(next, -Math.max(0, diffDays(start, due))) : null };
  if (start) return { due: null, start: next };
  return { due: next, start: null };
}

export function recurText(rule) {
  const r = normRule(rule);
  if (!r) return '不重复';
  switch (r.kind) {
    case 'daily': return '每天';
    case 'weekdays': return '工作日';
    case 'weekly': return r.days.length === 7 ? '每天' : '每周' + r.days.map((d) => WEEKDAY_CN[d]).join('、');
    case 'monthly': return r.day === -1 ? '每月最后一天' : '每月 ' + r.day + ' 日';
    case 'nth': return '每月' + (r.n === -1 ? '最后一个' : '第 ' + r.n + ' 个') + '周' + WEEKDAY_CN[r.weekday];
    case 'every': return r.n === 1 ? '每天' : '每 ' + r.n + ' 天';
    default: return '不重复';
  }
}

// The rule a new rule editor starts from, taken from the day the task is due:
// weekly on that weekday, monthly on that date, the same weekday of the month.
export function rulesFor(day) {
  if (!isDayKey(day)) return [{ kind: 'daily' }, { kind: 'weekdays' }, { kind: 'every', n: 2 }];
  const d = Number(day.slice(8));
  const wd = isoWeekday(day);
  const [y, m] = day.split('-').map(Number);
  const n = d + 7 > daysInMonth(y, m) && d > 28 ? -1 : Math.ceil(d / 7);
  return [
    { kind: 'daily' },
    { kind: 'weekdays' },
    { kind: 'weekly', days: [wd] },
    { kind: 'monthly', day: d },
    { kind: 'nth', n, weekday: wd },
    { kind: 'every', n: 2 },
  ];
}

// The fields of the task that follows a completed recurring task: the same
// work, open again, sub-tasks unticked, nothing spent yet. Ids, createdAt and
// order are the caller's.
export function followUp(task, doneDay) {
  const rule = normRule(task && task.recur);
  if (!rule) return null;
  const dates = nextDates(rule, task, doneDay);
  if (!dates) return null;
  const subs = Array.isArray(task.subs) ? task.subs.filter((s) => s && typeof s === 'object').map((s) => ({ ...s, d: false })) : [];
  const out = {
    title: task.title, desc: task.desc, status: 'todo', pri: task.pri,
    tags: Array.isArray(task.tags) ? [...task.tags] : [], proj: task.proj, subs,
    due: dates.due, recur: rule, doneAt: null, spent: 0,
  };
  if (dates.start) out.start = dates.start;
  if (typeof task.est === 'number') out.est = task.est;
  return out;
}

// The pomodoro as a record that outlives the page: a running segment is kept as
// the moment it ends, so a reload, or a workspace switch that rebuilds the
// page's state, reads the time left from the wall clock and catches up on
// whatever ended meanwhile. Times are milliseconds, lengths seconds.
//
// Session fields: mode ("focus" | "short" | "long"), running, endAt (a running
// segment's end), left (seconds left when not running), cycles (focus segments
// completed), taskId (the task the focus time goes to, or null), ws (that
// task's workspace), acct (the seconds left when the time spent on the task
// was last counted: the task gets acct − left).

export const POMO_MODES = ['focus', 'short', 'long'];
// A page gone longer than this many segments with auto-start on is not
// followed further: the timer waits, stopped, at the next segment.
const CATCH_UP_MAX = 8;
const MAX_SEC = 24 * 3600;

export function leftAt(p, now) {
  return p.running ? Math.max(0, Math.round((p.endAt - now) / 1000)) : Math.max(0, p.left);
}

export function freshSession(lengths) {
  return { mode: 'focus', running: false, endAt: 0, left: lengths.focus, cycles: 0, taskId: null, ws: null, acct: lengths.focus };
}

// The plain record kept between page loads.
export function sessionRecord(p, now) {
  return {
    v: 1, mode: p.mode, running: !!p.running, endAt: p.running ? p.endAt : 0, left: leftAt(p, now),
    cycles: p.cycles, taskId: p.taskId ?? null, ws: p.ws ?? null, acct: p.acct,
  };
}

const num = (v, lo, hi) => typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;
const idOrNull = (v) => (typeof v === 'string' && v ? v : null);

// What comes after a segment: the next mode, and whether a focus segment was completed.
export function nextMode(mode, cycles) {
  if (mode !== 'focus') return { mode: 'focus', cycles };
  const c = cycles + 1;
  return { mode: c % 4 === 0 ? 'long' : 'short', cycles: c };
}

// Completes the segment in p at its end time; returns what ended.
export function completeSegment(p, lengths, autoStart) {
  const endAt = p.running ? p.endAt : 0;
  const ended = { mode: p.mode, endAt, taskId: p.mode === 'focus' ? p.taskId : null, ws: p.ws, spentSec: p.mode === 'focus' ? Math.max(0, p.acct) : 0 };
  const next = nextMode(p.mode, p.cycles);
  p.mode = next.mode;
  p.cycles = next.cycles;
  p.left = lengths[p.mode];
  p.acct = p.left;
  p.running = !!autoStart && endAt > 0;
  p.endAt = p.running ? endAt + p.left * 1000 : 0;
  return ended;
}

// The session from a stored record at time now, with the segments that ended
// while the page was away (oldest first) for the caller to count: statistics
// on the day each ended, minutes for its task. A record that is not one gives
// a fresh session.
export function reviveSession(rec, now, lengths, autoStart) {
  const ok = rec && typeof rec === 'object' && rec.v === 1 && POMO_MODES.includes(rec.mode) &&
    num(rec.left, 0, MAX_SEC) && Number.isInteger(rec.cycles) && rec.cycles >= 0 &&
    (!rec.running || num(rec.endAt, 0, now + MAX_SEC * 1000));
  if (!ok) return { session: freshSession(lengths), ended: [] };
  const p = {
    mode: rec.mode, running: !!rec.running, endAt: rec.running ? rec.endAt : 0, left: rec.left, cycles: rec.cycles,
    taskId: idOrNull(rec.taskId), ws: idOrNull(rec.ws), acct: num(rec.acct, 0, MAX_SEC) ? rec.acct : rec.left,
  };
  const ended = [];
  while (p.running && p.endAt <= now) {
    if (ended.length >= CATCH_UP_MAX) {
      p.running = false;
      p.endAt = 0;
      break;
    }
    ended.push(completeSegment(p, lengths, autoStart));
  }
  if (p.running) p.left = leftAt(p, now);
  return { session: p, ended };
}

// Seconds of focus to give the bound task when the segment stops early (reset,
// skip, another mode, another task); counting moves acct on, so no second is
// given twice. A pause gives nothing yet: the segment may still be resumed.
export function takeSpent(p, now) {
  if (p.mode !== 'focus' || !p.taskId) return 0;
  const left = leftAt(p, now);
  const sec = Math.max(0, p.acct - left);
  p.acct = left;
  return sec;
}

// Binds the session to a task; the time already run goes to the task it had.
export function bindTask(p, taskId, ws, now) {
  const spent = { taskId: p.taskId, ws: p.ws, sec: takeSpent(p, now) };
  p.taskId = idOrNull(taskId);
  p.ws = p.taskId ? idOrNull(ws) : null;
  p.acct = leftAt(p, now);
  return spent;
}

// A task's `spent` minutes after adding some seconds; a stored value that is
// not a count of minutes counts as none.
export function addSpent(spent, sec) {
  const base = Number.isInteger(spent) && spent >= 0 ? spent : 0;
  return base + Math.round(Math.max(0, sec) / 60);
}

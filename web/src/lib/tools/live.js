// Output as you type. Each input gets a number; a result is shown only while
// its number is still the latest, so a slow (or async) computation for old
// input never lands beside newer input. Inputs above the size limit are not
// computed on each key: the caller marks the result stale and offers a button.

export const LIVE_LIMIT = 100 * 1024;

export function liveRunner({ schedule = (fn) => setTimeout(fn, 0), cancel = (h) => clearTimeout(h), limit = LIVE_LIMIT } = {}) {
  let seq = 0;
  let timer = null;
  const stop = () => { if (timer !== null) { cancel(timer); timer = null; } };
  const run = async (id, compute, show) => {
    let result;
    let failed = null;
    try { result = await compute(); } catch (err) { failed = err; }
    if (id !== seq) return false;
    show(result, failed);
    return true;
  };
  return {
    // An input changed: computes on the next turn (keys typed in one burst
    // coalesce), or, above the limit, calls large(size) at once.
    input(size, compute, show, large) {
      const id = ++seq;
      stop();
      if (size > limit) { large(size); return; }
      timer = schedule(() => { timer = null; run(id, compute, show); });
    },
    // A button: computes now whatever the size. Resolves whether it was shown.
    now(compute, show) {
      const id = ++seq;
      stop();
      return run(id, compute, show);
    },
    // The input went away (tool closed): nothing pending may be shown.
    drop() { seq++; stop(); },
    // For work that shows its own result after an await: take a ticket
    // before, and show only while it is current.
    ticket: () => seq,
    current: (t) => t === seq,
  };
}

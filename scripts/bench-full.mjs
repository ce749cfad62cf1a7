// Prints how long a "full" request takes to the reveal (the cover lifted on a
// fresh full paint) for the real Corvalin.exe under Wine with the stand-in
// browser: the median of 10, from the host's own log stamps. Figures only.
// Run in a network namespace of its own: unshare -n sh -c 'ip link set lo up && node scripts/bench-full.mjs'
import { StandinPrefix, setMode, waitFor } from '../tests/lib/standin.mjs';

// "HH:MM:SS.mmm" at the start of a log line, in milliseconds of the day.
const stamp = (line) => { const m = /^(\d+):(\d+):(\d+)\.(\d+)/.exec(line); return m ? ((+m[1] * 60 + +m[2]) * 60 + +m[3]) * 1000 + +m[4] : NaN; };
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

const bench = await StandinPrefix.open('bench-full');
try {
  const h = await bench.start({ startupMode: 'ball', fullX: 100, fullY: 80, fullW: 900, fullH: 600 });
  await h.waitLog(/startup: placement overridden by browser, re-apply ball$/);
  await waitFor('the second ball', () => h.count(/mode \S+ -> ball$/) >= 2, 20_000);
  const toReveal = [], gate = [], route = [];
  for (let i = 0; i < 10; i++) {
    await setMode('ball');
    const before = h.log().length;
    const t = Date.now();
    await setMode('full');
    route.push(Date.now() - t);
    const fresh = h.log().slice(before);
    const req = fresh.find((l) => /apply full request$/.test(l));
    const shown = fresh.find((l) => /full gate: reveal \d+ms ok=/.test(l));
    if (!req || !shown) continue;
    toReveal.push(stamp(shown) - stamp(req));
    gate.push(Number(/reveal (\d+)ms/.exec(shown)[1]));
    if (!/ok=true/.test(shown)) console.log(`run ${i}: the gate timed out`);
  }
  console.log(`"full" request to reveal: median ${median(toReveal)} ms (n=${toReveal.length}: ${toReveal.join(', ')})`);
  console.log(`of which the gate waited: median ${median(gate)} ms; POST /api/mode answered: median ${median(route)} ms`);
  await bench.quit(h);
} finally {
  await bench.close();
}

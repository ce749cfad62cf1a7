// Prints how the form route answers while form changes run, and how long a
// hotkey press takes to the quick bar, for the real Corvalin.exe under Wine
// with the stand-in browser (BENCH_BEHAVIOUR: its behaviours, such as "nopush"). Figures
// only: nothing passes or fails on them.
// Run in a network namespace of its own: unshare -n sh -c 'ip link set lo up && node scripts/bench-forms.mjs'
import { existsSync, mkdirSync, copyFileSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { WineSession, EXE, request } from '../tests/lib/wine.mjs';

const BUILD = dirname(EXE);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };
// "HH:MM:SS.mmm" at the start of a log line, in milliseconds of the day.
const stamp = (line) => { const m = /^(\d+):(\d+):(\d+)\.(\d+)/.exec(line); return m ? ((+m[1] * 60 + +m[2]) * 60 + +m[3]) * 1000 + +m[4] : NaN; };

for (const f of ['standin-browser.exe', 'standin-taskkill.exe', 'winprobe.exe']) {
  if (!existsSync(join(BUILD, f))) { console.error(`bench-forms: ${f} missing; build the windows preset`); process.exit(1); }
}
const wine = await WineSession.open();
try {
  const edge = join(wine.prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application');
  mkdirSync(edge, { recursive: true });
  copyFileSync(join(BUILD, 'standin-browser.exe'), join(edge, 'msedge.exe'));
  // BENCH_BEHAVIOUR=nopush: the stand-in follows the form by its poll alone.
  if (process.env.BENCH_BEHAVIOUR) writeFileSync(join(edge, 'standin.behaviour'), process.env.BENCH_BEHAVIOUR);
  copyFileSync(join(BUILD, 'standin-taskkill.exe'), join(wine.prefix, 'drive_c', 'windows', 'system32', 'taskkill.exe'));
  wine.env.WINEDLLOVERRIDES = `${wine.env.WINEDLLOVERRIDES};taskkill.exe=n`;
  const probe = join(wine.root, 'winprobe.exe');
  copyFileSync(join(BUILD, 'winprobe.exe'), probe);
  const { dir, exe } = wine.copyExe();
  writeFileSync(join(dir, 'config.json'), JSON.stringify({ startupMode: 'full' }));
  const host = wine.spawnHost(exe, []);
  await wine.waitForPing(host);
  for (let i = 0; i < 200 && !/apply full done/.test(host.log()); i++) await sleep(100);

  // GET /api/mode alone first: what Wine's sockets cost without any change running.
  const idle = [];
  for (let i = 0; i < 200; i++) {
    const t = process.hrtime.bigint();
    await request('GET', '/api/mode');
    idle.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  console.log(`GET /api/mode idle: n=${idle.length} p50=${pct(idle, 0.5).toFixed(2)} ms p99=${pct(idle, 0.99).toFixed(2)} ms`);

  // GET /api/mode, back to back, while bar and ball changes run.
  const polls = [];
  let changing = true;
  const poller = (async () => {
    while (changing) {
      const t = process.hrtime.bigint();
      await request('GET', '/api/mode');
      polls.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
  })();
  const changes = [];
  for (let i = 0; i < 10; i++) {
    const t = Date.now();
    await request('POST', '/api/mode', { body: JSON.stringify({ mode: i % 2 ? 'ball' : 'bar' }), timeoutMs: 10_000 });
    changes.push(Date.now() - t);
  }
  changing = false;
  await poller;
  console.log(`GET /api/mode during 10 form changes: n=${polls.length} p50=${pct(polls, 0.5).toFixed(2)} ms ` +
    `p99=${pct(polls, 0.99).toFixed(2)} ms max=${Math.max(...polls).toFixed(2)} ms (target p99 < 2 ms)`);
  console.log(`POST /api/mode bar/ball: p50=${pct(changes, 0.5)} ms max=${Math.max(...changes)} ms`);

  // Hotkey to "apply bar done", from the host's own log stamps.
  const took = [];
  for (let i = 0; i < 10; i++) {
    await request('POST', '/api/mode', { body: '{"mode":"ball"}', timeoutMs: 10_000 });
    const before = host.log().split('\n').length;
    await wine.run(probe, ['key']);
    for (let k = 0; k < 100; k++) {
      const fresh = host.log().split('\n').slice(before - 1);
      const req = fresh.find((l) => /apply bar request/.test(l));
      const done = fresh.find((l) => /apply bar done/.test(l));
      if (req && done) { took.push(stamp(done) - stamp(req)); break; }
      await sleep(100);
    }
  }
  console.log(`hotkey to "apply bar done": median ${pct(took, 0.5)} ms (${took.join(', ')})`);

  // Request to "apply bar done (box)" from each form, from the host's own log stamps.
  for (const from of (process.env.BENCH_FROM ?? 'ball,full,bar').split(',')) {
    const times = [];
    for (let i = 0; i < 3; i++) {
      await request('POST', '/api/mode', { body: JSON.stringify({ mode: from }), timeoutMs: 10_000 });
      const before = host.log().split('\n').length;
      await request('POST', '/api/mode', { body: '{"mode":"bar"}', timeoutMs: 10_000 });
      const fresh = host.log().split('\n').slice(before - 1);
      const req = fresh.find((l) => /apply bar request/.test(l));
      const done = fresh.find((l) => /apply bar done \(box\)/.test(l));
      if (req && done) times.push(stamp(done) - stamp(req));
      // Where the time went: up to the form change, then the entry's own steps.
      const change = fresh.find((l) => /mode \S+ -> bar/.test(l));
      const steps = fresh.find((l) => /bar box entry:/.test(l));
      if (req && change && steps) {
        console.log(`  ${from}: request to change ${stamp(change) - stamp(req)} ms; ${steps.replace(/^.*bar box entry: /, '').trim()}`);
      }
    }
    console.log(`${from} -> bar, request to "apply bar done (box)": ${times.join(', ')} ms`);
  }

  // A second start of another copy while this host runs: from its start to its exit after the hand-over.
  const second = [];
  for (let i = 0; i < 10; i++) {
    const other = wine.copyExe();
    const r = await wine.run(other.exe, ['--no-window'], { timeoutMs: 45_000 });
    if (r.code === 0) second.push(r.ms);
  }
  console.log(`second start to its exit after the hand-over: median ${pct(second, 0.5)} ms (${second.join(', ')})`);
} finally {
  await wine.close();
}

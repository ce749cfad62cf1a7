// The watchdog of the real Corvalin.exe under Wine, with the stand-in browser
// in Edge's place: a browser that closes itself, hangs, or whose page falls
// silent is recovered in the form it was in. The polls are real (1.2 s
// apart); the limits are shortened through CORVALIN_WAITS (the defaults:
// 8 s of hang, 12 s of silence, 30 s between silence kills, 6 s of grace
// after a form change, 51 empty polls). The cases share one host and run in
// order, each taking over the stand-in the one before left.
// CORVALIN_QUICK=1 leaves out the never-seen case.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { EXE } from '../lib/wine.mjs';
import { StandinPrefix, waitFor, mode, setMode, sleep } from '../lib/standin.mjs';

const HUNG = /watch: window hung >8s, kill\+respawn$/;
const SILENT = /watch: full web silent >12s, kill\+respawn$/;
const NEVER = /watch: never seen window, keep ball resident$/;
const POLL = 1200;
const WAITS = { hung: 3000, silent: 4000, silentKillGap: 10_000, changeGrace: 2000, neverSeen: 10 };

describe('watchdog under Wine', { timeout: 420_000 }, () => {
  let bench;
  let h;           // the one host of the ordered cases
  let standin;     // the pid of the stand-in that shows the page now
  const shown = [];  // every stand-in window in order: { pid, at }

  before(async () => {
    bench = await StandinPrefix.open('watch');
    bench.wine.env.CORVALIN_WAITS = Object.entries(WAITS).map(([k, v]) => `${k}=${v}`).join(',');
  }, { timeout: 300_000 });
  after(async () => { await bench?.close(); }, { timeout: 60_000 });

  const events = () => bench.events().slice(h.since);
  const order = (pid, what) => appendFileSync(join(bench.edgeDir, `standin-${pid}.control`), `${what}\n`);
  const saw = (pid, event) => events().some((e) => e.pid === pid && e.event === event);
  const count = (re) => h.count(re);
  const detail = () => `${h.host.describe()}\nstand-in:\n${events().map((e) => JSON.stringify(e)).join('\n')}`;

  // The next stand-in window after the current one, noted with when it was seen. Counted, not
  // told apart by pid: Wine gives a later process the pid of one that ended.
  async function nextStandin(ms = 60_000) {
    const w = await waitFor('a new stand-in window', () =>
      events().filter((e) => e.event === 'window')[shown.length], ms, detail);
    shown.push({ pid: w.pid, at: Date.now() });
    standin = w.pid;
    return w.pid;
  }

  // The form change that follows a relaunch (the last line matching `after`) has run to its end:
  // done, or only recorded when the new window was too slow to answer (the box's keeper then takes it).
  async function appliedAfter(after, form) {
    const done = new RegExp(`apply ${form}( done|: browser window not answering, form recorded)`);
    await waitFor(`${form} applied after ${after}`, () => {
      const l = h.log();
      const at = l.findLastIndex((x) => after.test(x));
      return at >= 0 && l.slice(at).some((x) => done.test(x));
    }, 60_000, detail);
    return inForm(form);
  }

  // The form the host reports, and the stand-in's window placed for it.
  async function inForm(form, pid = standin) {
    await waitFor(`form ${form}`, async () => (await mode()).mode === form, 30_000, detail);
    const ok = (w, all) => {
      if (form === 'bar') {
        const box = all.find((b) => b.class === 'DeskloomBarBox');
        return box && w.parent === box.hwnd && box.visible;
      }
      if (form === 'full') return w.visible && w.rect[0] > -30000;
      return true;
    };
    return waitFor(`the stand-in ${pid} in form ${form}`, async () => {
      const all = await bench.windows();
      const w = all.find((x) => x.class === 'Chrome_WidgetWin_1' && x.pid === pid);
      return w && ok(w, all) ? w : null;
    }, 30_000, detail);
  }

  it('a browser that closes itself 4 s after showing is relaunched at once, and the bar comes back', async () => {
    h = await bench.start({ startupMode: 'bar' }, 'exitafter=4000');
    shown.push({ pid: h.pid, at: Date.now() });
    standin = h.pid;
    // Only the first stand-in closes itself.
    rmSync(join(bench.edgeDir, 'standin.behaviour'), { force: true });
    await waitFor('the first stand-in to close itself', () => saw(h.pid, 'exit'), 30_000, detail);
    await nextStandin(30_000);
    await appliedAfter(/browser: started /, 'bar');
    assert.equal(count(/browser: started /), 2, detail());
    assert.equal(count(/relaunchKeep ball$/), 0, 'the quick relaunch, not the ball');
    assert.equal(count(/ respawn (bar|ball|full|hidden)$/), 0, detail());
  });

  it('the page silent in full with its window in front: killed and respawned in full', async (t) => {
    assert.equal((await setMode('full')).status, 200);
    await inForm('full');
    const old = standin;
    order(old, 'silent');
    await waitFor('the stand-in to go silent', () => events().some((e) => e.pid === old && e.what === 'silent'), 10_000, detail);
    const t0 = Date.now();
    await h.waitLog(SILENT, 60_000);
    const took = Date.now() - t0;
    await nextStandin();
    await appliedAfter(/ respawn full$/, 'full');
    // Its last report came up to a second before it fell silent.
    assert.ok(took > WAITS.silent - 1500, `killed ${took} ms after the page fell silent`);
    t.diagnostic(`silence in full → kill: ${(took / 1000).toFixed(1)} s`);
  });

  it('the page silent in the bar for well past the silence limit is left alone', async () => {
    assert.equal((await setMode('bar')).status, 200);
    await inForm('bar');
    const kept = standin;
    order(kept, 'silent');
    await waitFor('the stand-in to go silent', () => events().some((e) => e.pid === kept && e.what === 'silent'), 10_000, detail);
    // Nothing to wait for but time: past a silence kill and its gap, as 20 s are past the defaults.
    await sleep(WAITS.silent + WAITS.silentKillGap / 2 + 2 * POLL);
    assert.equal(count(SILENT), 1, detail());
    assert.equal(count(HUNG), 0, detail());
    assert.equal(events().filter((e) => e.event === 'window').length, shown.length, 'no new stand-in');
    assert.equal((await mode()).mode, 'bar');
    await inForm('bar', kept);
  });

  it('a hung window is killed past the hang limit and a new stand-in comes back in the same form', async (t) => {
    const old = standin;
    order(old, 'hang');
    await waitFor('the hang', () => saw(old, 'hang'), 10_000, detail);
    const t0 = Date.now();
    await h.waitLog(HUNG, 60_000);
    const killed = Date.now();
    await nextStandin();
    await appliedAfter(/ respawn bar$/, 'bar');
    const s = (ms) => (ms / 1000).toFixed(1);
    t.diagnostic(`bench: stand-in hang → new stand-in in the bar box: ${s(Date.now() - t0)} s ` +
      `(kill after ${s(killed - t0)} s, then ${s(Date.now() - killed)} s to the bar)`);
  });

  it('a hang while POST /api/mode waits on the browser is still recovered', async (t) => {
    const old = standin;
    const from = h.log().length;
    const t0 = Date.now();
    let answered = 0;
    const posted = setMode('full', 120_000).finally(() => { answered = Date.now() - t0; });
    await sleep(150);
    order(old, 'hang');
    await waitFor('the hang', () => saw(old, 'hang'), 10_000, detail);
    await waitFor('the second hang line', () => count(HUNG) === 2, 60_000, detail);
    await nextStandin();
    const r = await posted;
    assert.equal(r.status, 200);
    await appliedAfter(/ respawn full$/, 'full');
    t.diagnostic(`POST /api/mode answered after ${(answered / 1000).toFixed(1)} s: ` +
      h.log().slice(from).filter((l) => /apply full|watch:|respawn/.test(l)).join(' | '));
    assert.equal(count(/watch: never seen/), 0);
  });

  it('after the cases the host quits and takes its stand-in along', async () => {
    await bench.quit(h);
  });

  it('a browser that never shows a window: the ball is resident after the empty polls',
    { skip: process.env.CORVALIN_QUICK === '1' && 'CORVALIN_QUICK=1 is set' }, async () => {
      await bench.reset();
      // Every start of the stand-in ends at once: no window ever.
      writeFileSync(join(bench.edgeDir, 'standin.behaviour'), 'exit');
      const dir = join(bench.wine.root, 'watch-never');
      mkdirSync(dir, { recursive: true });
      const exe = join(dir, 'Corvalin.exe');
      copyFileSync(EXE, exe);
      writeFileSync(join(dir, 'config.json'), JSON.stringify({ startupMode: 'full' }));
      const host = bench.wine.spawnHost(exe, []);
      await bench.wine.waitForPing(host);
      const t0 = Date.now();
      const logHas = (re) => host.log().split('\n').some((l) => re.test(l.replace(/\r$/, '')));
      await waitFor('the never-seen line', () => logHas(NEVER), 120_000, () => host.describe());
      const took = Date.now() - t0;
      assert.ok(took > WAITS.neverSeen * POLL * 0.8, `after ${took} ms`);
      assert.equal((await mode()).mode, 'ball');
      await waitFor('the ball', async () => (await bench.windows()).some((w) => w.class === 'DeskloomBallWnd' && w.visible),
        10_000, () => host.describe());
      await bench.reset();
    });
});

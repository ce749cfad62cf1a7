// The quick bar's box, frame and cover of the real Corvalin.exe under Wine,
// with the stand-in browser in Edge's place. One prefix for the file; each
// case starts its own host. The screen is 1280×800 at 96 dpi, so the box is
// at 250,160, 780×480.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { REPO, request } from '../lib/wine.mjs';
import { StandinPrefix, waitFor, setMode, sleep } from '../lib/standin.mjs';

const SHOTS = join(REPO, 'build', 'screenshots');
const WS_CAPTION = 0x00c00000;
const BOX = [250, 160, 1030, 640];

describe('the quick bar box under Wine', { timeout: 600_000 }, () => {
  let bench;
  let wine;

  before(async () => {
    bench = await StandinPrefix.open('bar');
    ({ wine } = bench);
    mkdirSync(SHOTS, { recursive: true });
  }, { timeout: 300_000 });

  after(async () => { await bench?.close(); }, { timeout: 60_000 });

  // A case's stand-in must not outlive it: it would talk to the next host.
  let current = null;
  async function endCurrent() {
    if (current) {
      await request('POST', '/api/quit').catch(() => {});
      await current.host.waitExit(20_000);
      const lock = join(current.dir, 'profile', 'lockfile');
      for (let i = 0; i < 100 && existsSync(lock); i++) await sleep(100);
      current = null;
    }
    await bench.reset();
  }
  afterEach(endCurrent);

  const windows = () => bench.windows();
  const byClass = (ws, cls) => ws.find((w) => w.class === cls);

  async function start(config, behaviour = '') {
    current = await bench.start(config, behaviour);
    return current;
  }

  // The screen as Xvfb has it, and one pixel of it as "#rrggbb".
  function shot(name) {
    const file = join(SHOTS, name);
    const r = spawnSync('import', ['-window', 'root', file], { env: wine.env, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return file;
  }
  function pixel(file, x, y) {
    const r = spawnSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
    return (/#([0-9A-Fa-f]{6})/.exec(r.stdout)?.[1] ?? '').toLowerCase();
  }

  async function boxedState(h) {
    const ws = await windows();
    const box = byClass(ws, 'DeskloomBarBox');
    const frame = byClass(ws, 'DeskloomFrameWnd');
    const cover = byClass(ws, 'DeskloomCoverWnd');
    const browser = ws.find((w) => w.class === 'Chrome_WidgetWin_1' && w.pid === h.pid);
    return { ws, box, frame, cover, browser };
  }

  it('ball → bar: the box takes the stand-in under a cover, the frame shows the known colours; bar → ball always lets go', async (t) => {
    const colours = { frameTop: '#203040', frameEdge: '#ff8800', frameSide: '#102030', frameSur: '#336699' };
    const h = await start({ startupMode: 'ball', ...colours }, 'nocolors');
    await h.waitLog(/startup: placement overridden by browser, re-apply ball$/);
    await waitFor('the second ball', () => h.count(/mode \S+ -> ball$/) >= 2, 20_000, () => h.log().join('\n'));

    // Watched every 10 ms while the entry runs: the cover shows at the box rectangle.
    const watcher = spawn('wine', [bench.probe, 'watch', '15000', 'DeskloomCoverWnd'],
      { env: wine.env, cwd: wine.root, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
    let watched = '';
    watcher.stdout.on('data', (b) => { watched += b; });
    const watcherEnd = new Promise((r) => watcher.once('exit', r));
    try {
      await waitFor('the watcher', () => watched.includes('watching'), 30_000);
      assert.equal((await setMode('bar')).status, 200);
      const doneAt = Date.now();
      await h.waitLog(/apply bar done \(box\)$/);
      await waitFor('the cover to go', async () => !(await boxedState(h)).cover?.visible, 10_000);
      t.diagnostic(`cover hidden ${Date.now() - doneAt} ms after the bar answered (fade 9 × 16 ms)`);
    } finally {
      try { process.kill(-watcher.pid, 'SIGKILL'); } catch { /* ended */ }
      await watcherEnd;
    }
    const covers = watched.split('\n').map((l) => l.trim()).filter((l) => l.startsWith('{') && l.endsWith('}')).map((l) => JSON.parse(l).rect);
    assert.ok(covers.length > 0, 'the cover was seen during the entry');
    assert.ok(covers.some((r) => r[0] === 250 && r[1] === 160 && r[2] === 1030), JSON.stringify(covers));

    const s = await boxedState(h);
    assert.ok(s.box.visible && s.box.topmost, JSON.stringify(s.box));
    assert.deepEqual(s.box.rect, BOX);
    assert.equal(s.browser.parent, s.box.hwnd, 'the stand-in is the box\'s child');
    assert.deepEqual(s.browser.rect, [250, 128, 1030, 640], 'at (0, −32) inside the box');
    assert.deepEqual(s.browser.region, [0, 32, 780, 512], 'the caption strip cut away');
    assert.equal(s.browser.style & WS_CAPTION, 0);
    assert.ok(s.frame.visible, JSON.stringify(s.frame));
    assert.deepEqual(s.frame.rect, BOX);
    assert.ok(h.count(/bar pre-wake: web bar frame in \d+ms$/) === 1, h.log().join('\n'));
    assert.ok(h.mine().some((e) => e.event === 'parent' && e.parent === s.box.hwnd), 'the stand-in saw its new parent');
    // The stand-in lays its D3D child out under its band; the box's keepers
    // put it over the whole window, rounded below the band.
    const d3d = await waitFor('the D3D child aligned', async () => {
      const c = (await windows()).find((w) => w.class === 'Intermediate D3D Window' && w.parent === s.browser.hwnd);
      return c && c.rect.join() === '250,128,1030,640' ? c : null;
    }, 10_000, () => h.log().join('\n'));
    assert.equal(d3d.region?.[1], 32, JSON.stringify(d3d));
    assert.ok(h.logHas(/d3d realign: 250,160 780x480 -> 250,128 780x512$/), h.log().join('\n'));

    // The rim's outer ring in the edge colour; the box's fill through the hole.
    const file = shot('bar-frame-dark.png');
    assert.equal(pixel(file, 250, 400), 'ff8800', 'left edge ring');
    assert.equal(pixel(file, 1029, 400), 'ff8800', 'right edge ring');
    // Through the hole: not the rim (Wine draws another process's re-parented
    // window as black, so the page itself cannot be seen here).
    assert.notEqual(pixel(file, 640, 400), pixel(file, 254, 400), 'the hole is cut out');
    assert.notEqual(pixel(file, 640, 400), 'ff8800');

    // Leaving right after entering (the keepers still busy) never leaves the
    // stand-in in the hidden box.
    for (let i = 0; i < 30; i++) {
      assert.equal((await setMode('bar')).status, 200);
      assert.equal((await setMode('ball')).status, 200);
      const e = await boxedState(h);
      assert.equal(e.browser.parent, 0, `cycle ${i}: top-level again ${JSON.stringify(e.browser)}`);
      assert.deepEqual(e.browser.rect.slice(0, 2), [-32000, -32000], `cycle ${i}`);
      assert.equal(e.browser.region, null, `cycle ${i}`);
      assert.equal(e.box.visible, false, `cycle ${i}`);
    }
    // Later passes of the keepers find nothing to take back.
    await sleep(1000);
    const last = await boxedState(h);
    assert.equal(last.browser.parent, 0);
    assert.equal(last.box.visible, false);
  });

  it('a browser that ends while the bar shows comes back in the bar, with no empty box or frame meanwhile', async () => {
    // As later in a session: past the window in which a vanished browser is relaunched at once.
    wine.env.CORVALIN_WAITS = 'quickLaunchWithin=1';
    try {
      const h = await start({ startupMode: 'bar' });
      await h.waitLog(/apply bar done \(box\)$/);
      await waitFor('the frame', async () => (await boxedState(h)).frame?.visible, 10_000);
      const balls = h.count(/mode \S+ -> ball$/);
      const since = bench.events().length;
      appendFileSync(join(bench.edgeDir, `standin-${h.pid}.control`), 'exit\n');
      await waitFor('the stand-in to end', () => h.mine().some((e) => e.event === 'exit'), 10_000);
      const gone = Date.now();
      // Until the new stand-in's window: after a guard's pass, nothing of the bar shows empty.
      const empty = [];
      const next = await waitFor('a new stand-in window', async () => {
        const w = bench.events().slice(since).find((e) => e.event === 'window');
        if (!w && Date.now() - gone > 1000) {
          const ws = await windows();
          const shown = ['DeskloomBarBox', 'DeskloomFrameWnd', 'DeskloomCoverWnd'].filter((c) => byClass(ws, c)?.visible);
          if (shown.length && !bench.events().slice(since).some((e) => e.event === 'window')) {
            empty.push(`${Date.now() - gone} ms: ${shown.join(', ')}`);
          }
        }
        return w;
      }, 30_000, () => h.log().join('\n'));
      assert.deepEqual(empty, [], `shown without a browser inside\n${h.log().join('\n')}`);
      const s = await waitFor('the new stand-in in the shown box', async () => {
        const ws = await windows();
        const box = byClass(ws, 'DeskloomBarBox');
        const b = ws.find((w) => w.class === 'Chrome_WidgetWin_1' && w.pid === next.pid);
        return box?.visible && b?.parent === box.hwnd && byClass(ws, 'DeskloomFrameWnd')?.visible ? { box, b } : null;
      }, 20_000, () => h.log().join('\n'));
      assert.deepEqual(s.box.rect, BOX);
      assert.ok(h.logHas(/relaunchKeep bar$/), h.log().join('\n'));
      assert.equal(h.count(/mode \S+ -> ball$/), balls, 'never put in the ball');
      assert.equal((await request('GET', '/api/mode')).body.includes('"bar"'), true);
    } finally {
      delete wine.env.CORVALIN_WAITS;
    }
  });

  it('a browser that misbehaves in the box is put back: late report, 42 px band, unboxing, caption', async () => {
    const h = await start({ startupMode: 'ball' }, 'theme=light,barlate=1200,band=42,unbox,recaption');
    await h.waitLog(/startup: placement overridden by browser, re-apply ball$/);
    await waitFor('the second ball', () => h.count(/mode \S+ -> ball$/) >= 2, 20_000, () => h.log().join('\n'));
    assert.equal((await setMode('bar')).status, 200);
    await h.waitLog(/apply bar done \(box\)$/);
    assert.ok(h.count(/bar pre-wake: timeout, proceed$/) === 1, `a late report outlasts the pre-wake\n${h.log().join('\n')}`);
    await waitFor('the stand-in to misbehave', () => h.mine().some((e) => e.event === 'unboxed') &&
      h.mine().some((e) => e.event === 'recaptioned'));
    await h.waitLog(/bar box: child identity changed, re-attach$/);
    await h.waitLog(/bar box: caption strip 42$/);
    const s = await waitFor('the stand-in back in place', async () => {
      const b = await boxedState(h);
      return b.browser.parent === b.box.hwnd && !(b.browser.style & WS_CAPTION) &&
        b.browser.rect[1] === 160 - 42 && b.browser.rect[3] === 640 ? b : null;
    }, 10_000, () => h.log().join('\n'));
    assert.deepEqual(s.browser.region, [0, 42, 780, 522]);
    // Its own record: it was moved and re-parented, more than once.
    const parents = h.mine().filter((e) => e.event === 'parent').map((e) => e.parent);
    assert.ok(parents.filter((p) => p === s.box.hwnd).length >= 2, JSON.stringify(parents));
    assert.ok(h.mine().some((e) => e.event === 'moved'));
    // The light theme's colours reached the frame.
    await waitFor('the frame', async () => (await boxedState(h)).frame.visible);
    await sleep(500);
    const file = shot('bar-frame-light.png');
    assert.equal(pixel(file, 250, 400), '9bb3da', 'the light edge ring');
    assert.notEqual(pixel(file, 640, 400), '9bb3da');
  });

  // Each process reads the system DPI from the registry as it starts, so the
  // next host and stand-in take a new value without a restart of the server.
  async function logPixels(dpi) {
    const r = await wine.run('reg', ['add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
      '/d', String(dpi), '/f']);
    assert.equal(r.code, 0, r.stderr);
  }

  it('at 144 dpi the box is 1170×720 and the stand-in sits in it at the scaled band', async () => {
    await logPixels(144);
    try {
      const h = await start({ startupMode: 'bar' });
      await h.waitLog(/dpi: scale=1\.50 bar=1170x720$/);
      await h.waitLog(/apply bar done \(box\)$/);
      // Centred; 20 % down would pass the bottom of the 1280×800 screen, so it sits on it.
      const s = await waitFor('the stand-in in the box', async () => {
        const b = await boxedState(h);
        return b.box?.visible && b.frame?.visible && b.browser?.parent === b.box.hwnd && b.browser.rect[1] === 80 - 48 ? b : null;
      }, 10_000, () => h.log().join('\n'));
      assert.deepEqual(s.box.rect, [55, 80, 1225, 800]);
      assert.deepEqual(s.browser.rect, [55, 32, 1225, 800], 'at (0, −48) inside the box');
      assert.deepEqual(s.browser.region, [0, 48, 1170, 768], 'the 48-pixel band cut away');
      assert.deepEqual(s.frame.rect, [55, 80, 1225, 800]);
      await waitFor('the cover to go', async () => !(await boxedState(h)).cover?.visible, 10_000);
      shot('bar-frame-144dpi.png');
    } finally {
      await endCurrent();
      await logPixels(96);
    }
  });

  it('a page that never reports the bar still gets its bar, nudged', async () => {
    const h = await start({ startupMode: 'full' }, 'nobar');
    await h.waitLog(/apply full done \(box\)$/);
    assert.equal((await setMode('bar')).status, 200);
    await h.waitLog(/apply bar done \(box\)$/);
    assert.ok(h.count(/bar pre-wake: timeout, proceed$/) === 1, h.log().join('\n'));
    await h.waitLog(/bar web watchdog: no bar metrics after 1s, nudge$/);
    const s = await boxedState(h);
    assert.equal(s.browser.parent, s.box.hwnd);
    // From the full window to the bar and back to the full window.
    assert.equal((await setMode('full')).status, 200);
    const f = await boxedState(h);
    const full = f.ws.find((w) => w.class === 'DeskloomFullBox');
    assert.equal(f.browser.parent, full.hwnd, 'the full box holds it');
    assert.ok(full.visible && f.browser.visible && !(f.browser.style & WS_CAPTION), JSON.stringify([full, f.browser]));
    assert.equal(f.box.visible, false);
  });
});

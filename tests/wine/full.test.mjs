// The full window's box, caption, edge and reveal of the real Corvalin.exe
// under Wine, with the stand-in browser in Edge's place. One prefix for the
// file; each case starts its own host. The screen is 1280×800 at 96 dpi: the
// caption is 30 px high, its buttons 46 px wide, the resize strips 4 px.
// Only real Windows shows: the page itself inside the box (Wine draws another
// process's re-parented window black), the DWM square corners and border, the
// MDL2 glyphs (boxes here), a work area short of the taskbar when maximised,
// and the foreground rule that makes the recovery reload only a page in front.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO, request } from '../lib/wine.mjs';
import { StandinPrefix, waitFor, mode, setMode, sleep } from '../lib/standin.mjs';

const SHOTS = join(REPO, 'build', 'screenshots');
const WS_CAPTION = 0x00c00000;
const WS_MAXIMIZE = 0x01000000;
const CAPTION = 30;
const BAND = 32;  // the stand-in's own band above its page

describe('the full window box under Wine', { timeout: 420_000 }, () => {
  let bench;
  let wine;

  before(async () => {
    bench = await StandinPrefix.open('full');
    ({ wine } = bench);
    // The caption's title font, as a Chinese system has it.
    const r = await wine.run('reg', ['add', 'HKCU\\Software\\Wine\\Fonts\\Replacements', '/v', 'Microsoft YaHei UI',
      '/t', 'REG_SZ', '/d', 'Noto Sans CJK SC', '/f']);
    assert.equal(r.code, 0, r.stderr);
    mkdirSync(SHOTS, { recursive: true });
  }, { timeout: 300_000 });

  after(async () => { await bench?.close(); }, { timeout: 60_000 });

  // A case's stand-in must not outlive it: it would talk to the next host.
  let current = null;
  afterEach(async () => {
    if (current) {
      await request('POST', '/api/quit').catch(() => {});
      await current.host.waitExit(20_000);
      const lock = join(current.dir, 'profile', 'lockfile');
      for (let i = 0; i < 100 && existsSync(lock); i++) await sleep(100);
      current = null;
    }
    await bench.reset();
  });

  async function start(config, behaviour = '') {
    current = await bench.start(config, behaviour);
    const h = current;
    // The parked browser window is no sane rectangle: start-up applies the ball twice.
    await h.waitLog(/startup: placement overridden by browser, re-apply ball$/);
    await waitFor('the second ball', () => h.count(/mode \S+ -> ball$/) >= 2, 20_000, () => h.log().join('\n'));
    return h;
  }

  async function state(h) {
    const ws = await bench.windows();
    const by = (cls) => ws.find((w) => w.class === cls);
    return {
      box: by('DeskloomFullBox'), edge: by('DeskloomFullEdge'), cover: by('DeskloomCoverWnd'),
      browser: ws.find((w) => w.class === 'Chrome_WidgetWin_1' && w.pid === h.pid),
    };
  }

  // Settled: the stand-in's page exactly under the caption, the edge over the content.
  function settled(s) {
    const [l, t, r, b] = s.box.rect;
    return s.box.visible && s.browser.parent === s.box.hwnd && !(s.browser.style & WS_CAPTION) &&
      String(s.browser.rect) === String([l, t + CAPTION - BAND, r, b]) &&
      s.edge.visible && String(s.edge.rect) === String([l, t + CAPTION, r, b]);
  }
  // Settled and as `also` wants it; a timeout shows the last state seen.
  async function waitSettled(h, what, also = () => true) {
    let last;
    return waitFor(what, async () => { const s = last = await state(h); return settled(s) && also(s) ? s : null; },
      15_000, () => `${JSON.stringify(last)}\n${h.log().join('\n')}`);
  }

  function shot(name, [l, t, r]) {
    const file = join(SHOTS, name);
    const all = spawnSync('import', ['-window', 'root', file], { env: wine.env, encoding: 'utf8' });
    assert.equal(all.status, 0, all.stderr);
    // The caption alone, to look at.
    spawnSync('convert', [file, '-crop', `${r - l}x${CAPTION}+${l}+${t}`, '+repage',
      file.replace(/\.png$/, '-caption.png')]);
    return file;
  }
  function pixel(file, x, y) {
    const r = spawnSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
    return (/#([0-9A-Fa-f]{6})/.exec(r.stdout)?.[1] ?? '').toLowerCase();
  }

  // Small steps with the button down: Wine's own move and size loops follow them.
  async function drag(x0, y0, dx, dy) {
    const steps = Math.max(Math.abs(dx), Math.abs(dy)) / 10;
    bench.x('mousemove', String(x0), String(y0));
    await sleep(100);
    bench.x('mousedown', '1');
    for (let i = 1; i <= steps; i++) {
      await sleep(80);
      bench.x('mousemove', String(Math.round(x0 + (dx * i) / steps)), String(Math.round(y0 + (dy * i) / steps)));
    }
    await sleep(150);
    bench.x('mouseup', '1');
  }

  // At 150 % the default 1320×880 becomes 1980×1320: larger than the 1280×800 screen.
  it('at 144 dpi a fresh copy opens the full window inside the screen, its close button on it', async () => {
    const reg = (dpi) => wine.run('reg', ['add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
      '/d', String(dpi), '/f']);
    assert.equal((await reg(144)).code, 0);
    try {
      const h = await start({ startupMode: 'ball' });
      await h.waitLog(/dpi: scale=1\.50 bar=1170x720$/);
      assert.equal((await setMode('full')).status, 200);
      await h.waitLog(/apply full done \(box\)$/);
      const s = await waitFor('the full box', async () => {
        const t = await state(h);
        return t.box?.visible && t.browser?.parent === t.box.hwnd ? t : null;
      }, 15_000, () => h.log().join('\n'));
      const [l, t, r, b] = s.box.rect;
      assert.ok(l >= 0 && t >= 0 && r <= 1280 && b <= 800, `box ${s.box.rect} off the 1280×800 screen`);
      assert.deepEqual([r - l, b - t], [1280, 800], 'as large as the screen allows');
      await waitFor('the cover to go', async () => !(await state(h)).cover?.visible, 10_000);
      const cfg = JSON.parse(readFileSync(join(h.dir, 'config.json'), 'utf8'));
      assert.ok((cfg.fullW ?? 0) <= 1280 && (cfg.fullH ?? 0) <= 800, `stored ${cfg.fullW}×${cfg.fullH}`);
      shot('full-144dpi.png', s.box.rect);
    } finally {
      // Read by each process as it starts: the next host is at 96 dpi again.
      await reg(96);
    }
  });

  it('full: the box takes the stand-in below its caption; drag, resize, maximise, close to the ball; quick cycles let go', async () => {
    const h = await start({ startupMode: 'ball', fullX: 100, fullY: 80, fullW: 900, fullH: 600 });
    assert.equal((await setMode('full')).status, 200);
    await h.waitLog(/apply full done \(box\)$/);
    assert.ok(h.logHas(/full gate: reveal \d+ms ok=true$/), h.log().join('\n'));
    let s = await waitSettled(h, 'the stand-in in the box');
    assert.deepEqual(s.box.rect, [100, 80, 1000, 680]);
    assert.ok(!s.box.topmost, 'an ordinary window, not top-most');
    // Its own band and everything above the content row cut away; the edge is three strips.
    assert.deepEqual(s.browser.region, [0, BAND + 1, 900, 602]);
    assert.deepEqual(s.edge.region, [0, 0, 900, 570]);
    assert.ok(h.mine().some((e) => e.event === 'parent' && e.parent === s.box.hwnd), 'the stand-in saw its new parent');
    await waitFor('the cover to go', async () => !(await state(h)).cover?.visible, 10_000);

    const file = shot('full-caption-dark.png', s.box.rect);
    assert.equal(pixel(file, 600, 82), '0a1120', 'the caption in the page\'s background colour');

    // The caption moves the box; the edge follows.
    await drag(500, 95, 60, 40);
    s = await waitSettled(h, 'the moved box');
    assert.deepEqual(s.box.rect, [160, 120, 1060, 720]);
    // The right strip over the page resizes it.
    await drag(1058, 400, 40, 0);
    s = await waitSettled(h, 'the wider box', (t) => t.box.rect[2] !== 1060);
    assert.deepEqual(s.box.rect, [160, 120, 1100, 720]);

    // The maximise glyph maximises (Wine keeps the X size, so only the state
    // is asserted: on Windows the box then fills the work area); the restore
    // glyph brings the rectangle back.
    await wine.run(bench.probe, ['click', String(1100 - 46 - 23), '135']);
    s = await waitSettled(h, 'the maximised box', (t) => (t.box.style & WS_MAXIMIZE) !== 0);
    await wine.run(bench.probe, ['click', String(s.box.rect[2] - 46 - 23), String(s.box.rect[1] + 15)]);
    s = await waitSettled(h, 'the restored box', (t) => !(t.box.style & WS_MAXIMIZE) && t.box.rect[0] === 160);
    assert.deepEqual(s.box.rect, [160, 120, 1100, 720]);

    // The close glyph: the ball, the host still running, the box's rectangle kept.
    await wine.run(bench.probe, ['click', String(1100 - 23), '135']);
    await waitFor('the ball', async () => (await mode()).mode === 'ball', 15_000, () => h.log().join('\n'));
    const after = await waitFor('the parked stand-in', async () => {
      const t = await state(h);
      return t.browser.parent === 0 && t.browser.rect[0] === -32000 && !t.box.visible && !t.edge.visible ? t : null;
    }, 15_000, () => h.log().join('\n'));
    assert.equal(after.browser.region, null);
    assert.equal(h.host.done, false, 'the host keeps running');
    assert.equal((await request('GET', '/api/ping')).status, 200);
    const cfg = JSON.parse(readFileSync(join(h.dir, 'config.json'), 'utf8'));
    assert.deepEqual([cfg.fullX, cfg.fullY, cfg.fullW, cfg.fullH], [160, 120, 940, 600]);

    // Leaving right after entering (the keepers still busy) never leaves the
    // stand-in inside the hidden box. "full" asked for again starts the
    // keepers' burst anew without waiting for a paint, so the ball that
    // follows meets it running.
    for (let i = 0; i < 20; i++) {
      assert.equal((await setMode('full')).status, 200);
      assert.equal((await setMode('full')).status, 200);
      assert.equal((await setMode('ball')).status, 200);
      const e = await state(h);
      assert.equal(e.browser.parent, 0, `cycle ${i}: top-level again ${JSON.stringify(e.browser)}`);
      assert.deepEqual(e.browser.rect.slice(0, 2), [-32000, -32000], `cycle ${i}`);
      assert.equal(e.box.visible, false, `cycle ${i}`);
      assert.equal(e.edge.visible, false, `cycle ${i}`);
    }
    // Later passes of the keepers find nothing to take back.
    await sleep(1000);
    const last = await state(h);
    assert.equal(last.browser.parent, 0);
    assert.equal(last.box.visible, false);
    assert.equal(h.count(/full box: child identity changed, re-attach$/), 0, h.log().join('\n'));
  });

  it('a browser window that answers only seconds after it shows still ends inside the box', async () => {
    // Not answering when start-up applies the form, as a browser still starting under load.
    current = await bench.start({ startupMode: 'full', fullX: 100, fullY: 80, fullW: 900, fullH: 600 }, 'slowstart=4000');
    const h = current;
    await h.waitLog(/apply full: browser window not answering, form recorded$/, 30_000);
    await waitSettled(h, 'the stand-in in the box once it answers');
    assert.equal((await mode()).mode, 'full');
  });

  it('a page that stops painting: one extra nudge, the cover goes after 5 s, ok=false; the light caption', async () => {
    const h = await start({ startupMode: 'ball', fullX: 100, fullY: 80, fullW: 900, fullH: 600 }, 'nopaint,theme=light');
    assert.equal((await setMode('full')).status, 200);
    await h.waitLog(/apply full done \(box\)$/);
    const gate = h.log().filter((l) => /full gate: /.test(l));
    assert.equal(gate.length, 2, gate.join('\n'));
    assert.match(gate[0], /full gate: 2s no fresh paint, extra wake nudge$/);
    const ms = Number(/full gate: reveal (\d+)ms ok=false$/.exec(gate[1])?.[1]);
    assert.ok(ms >= 4900, gate[1]);
    const s = await waitSettled(h, 'the stand-in in the box');
    await waitFor('the cover to go', async () => !(await state(h)).cover?.visible, 10_000);
    // Its reports kept coming: no reload.
    await sleep(2000);
    assert.equal(h.count(/reveal recovery: /), 0, h.log().join('\n'));
    const file = shot('full-caption-light.png', s.box.rect);
    assert.equal(pixel(file, 600, 82), 'eef2f8', 'the light theme\'s background colour');
  });
});

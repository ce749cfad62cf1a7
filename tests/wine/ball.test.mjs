// The floating ball of the real Corvalin.exe under Wine, with the stand-in
// browser in Edge's place. One prefix and one host for the file; each case
// starts from the ball form. The screen is 1280×800 at 96 dpi, so the ball is
// 56×56 and, with no place stored, at 1184,368.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO, request } from '../lib/wine.mjs';
import { StandinPrefix, actUntil, waitFor, mode, setMode, sleep } from '../lib/standin.mjs';

const SHOTS = join(REPO, 'build', 'screenshots');
const WS_EX_TOOLWINDOW = 0x80;
const WS_EX_LAYERED = 0x80000;
const HOME = [1184, 368, 1240, 424];

describe('the floating ball under Wine', { timeout: 420_000 }, () => {
  let bench;
  let wine;
  let h;

  before(async () => {
    bench = await StandinPrefix.open('ball');
    ({ wine } = bench);
    mkdirSync(SHOTS, { recursive: true });
    // The menu draws with the system font: linked to a CJK face, its Chinese is readable.
    for (const face of ['Tahoma', 'MS Shell Dlg']) {
      await wine.run('reg', ['add', 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink',
        '/v', face, '/t', 'REG_MULTI_SZ', '/d', 'NotoSansCJK-Regular.ttc,Noto Sans CJK SC', '/f']);
    }
    // The test's own colour reports are the only ones: light and dark on demand.
    h = await bench.start({ startupMode: 'ball', frameSur: '#17233d' }, 'nocolors');
  }, { timeout: 300_000 });

  after(async () => {
    if (h) await bench.quit(h).catch(() => {});
    await bench?.close();
  }, { timeout: 90_000 });

  const x = (cmd, ...args) => bench.x(cmd, ...args);
  const log = () => h.log().join('\n');
  const windows = () => bench.windows();
  const ballWin = async () => (await windows()).find((w) => w.class === 'DeskloomBallWnd');
  const browser = async () => (await windows()).find((w) => w.class === 'Chrome_WidgetWin_1' && w.pid === h.pid);
  const centre = (b) => [Math.round((b.rect[0] + b.rect[2]) / 2), Math.round((b.rect[1] + b.rect[3]) / 2)];
  const config = () => JSON.parse(readFileSync(join(h.dir, 'config.json'), 'utf8'));
  const shown = (what = 'the ball shown') =>
    waitFor(what, async () => { const b = await ballWin(); return b?.visible ? b : null; }, 20_000, log);
  const hidden = (what) => waitFor(what, async () => !(await ballWin())?.visible, 20_000, log);

  async function inBall() {
    if ((await mode()).mode !== 'ball') assert.equal((await setMode('ball')).status, 200);
    return shown();
  }

  function shot(name, b) {
    const file = join(SHOTS, name);
    const [l, t, r, bt] = b.rect;
    const s = spawnSync('import', ['-window', 'root', '-crop', `${r - l}x${bt - t}+${l}+${t}`, '+repage', file],
      { env: wine.env, encoding: 'utf8' });
    assert.equal(s.status, 0, s.stderr);
    return file;
  }
  // Sum of the three channels of one pixel of a picture.
  function brightness(file, px, py) {
    const r = spawnSync('convert', [file, '+repage', '-crop', `1x1+${px}+${py}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
    const hex = /#([0-9A-Fa-f]{6})/.exec(r.stdout)?.[1] ?? '000000';
    return [0, 2, 4].reduce((a, i) => a + parseInt(hex.slice(i, i + 2), 16), 0);
  }
  const surface = (sur) => request('POST', '/api/win/metrics', { body: JSON.stringify({ sur }) });

  it('in "ball" the ball is a 56×56 top-most tool window at its place, the browser parked; the palette follows the surface', async () => {
    await waitFor('the ball form', async () => (await mode()).mode === 'ball', 30_000, log);
    let b = await shown();
    assert.deepEqual(b.rect, HOME);
    assert.ok(b.topmost, JSON.stringify(b));
    assert.equal(b.exstyle & (WS_EX_TOOLWINDOW | WS_EX_LAYERED), WS_EX_TOOLWINDOW | WS_EX_LAYERED);
    const w = await waitFor('the parked browser', async () => { const v = await browser(); return v?.rect[0] === -32000 ? v : null; },
      20_000, log);
    assert.deepEqual(w.rect.slice(0, 2), [-32000, -32000]);
    assert.ok(h.logHas(/ball: started \(56px, double click 500ms\)$/), log());

    // A body pixel above the mark, inside the rim.
    const body = [28, 8];
    const dark = shot('ball-dark.png', b);
    assert.ok(brightness(dark, ...body) < 150, `dark body ${brightness(dark, ...body)}`);
    const redraws = h.count(/ball: show skipped/);
    assert.equal((await surface('#ffffff')).status, 200);
    await waitFor('the light ball', () => brightness(shot('ball-light.png', b), ...body) > 600, 20_000, log);
    assert.equal((await surface('#17233d')).status, 200);
    await waitFor('the dark ball again', () => brightness(shot('ball-dark.png', b), ...body) < 150, 20_000, log);
    assert.equal(h.count(/ball: show skipped/), redraws);

    // The right button opens the tray's menu.
    b = await shown();
    x('mousemove', ...centre(b).map(String));
    x('click', '3');
    const menu = await waitFor('the menu', async () => (await windows()).find((v) => v.class === '#32768' && v.visible),
      20_000, log);
    // For a person to look at: the mark on 悬浮球, the separator before 退出.
    shot('tray-menu.png', menu);
    // A click elsewhere closes it with no choice (keys would need the X focus).
    await actUntil('the menu to close', () => wine.run(bench.probe, ['click', '640', '700']),
      async () => !(await windows()).some((v) => v.class === '#32768' && v.visible), { detail: log });
    // Closed by the click, not because another window took the foreground.
    assert.ok(!h.logHas(/tray: menu closed, the foreground went to/), log());
    assert.equal((await mode()).mode, 'ball');
  });

  it('a click opens the quick bar and the ball goes once the bar is up', async () => {
    const b = await inBall();
    const singles = h.count(/ball click single$/);
    x('mousemove', ...centre(b).map(String));
    x('click', '1');
    await waitFor('the quick bar', async () => (await mode()).mode === 'bar', 20_000, log);
    await h.waitLog(/apply bar done( \(box\))?$/);
    await hidden('the ball to go with the bar up');
    assert.equal(h.count(/ball click single$/), singles + 1);
    assert.equal(h.count(/ball click double$/), 0);
  });

  it('a double click with clicks 350 ms apart opens the full window, never the quick bar', async () => {
    const b = await inBall();
    const bars = h.count(/apply bar request$/);
    const singles = h.count(/ball click single$/);
    x('mousemove', ...centre(b).map(String));
    x('click', '--repeat', '2', '--delay', '350', '1');
    await waitFor('the full window', async () => (await mode()).mode === 'full', 20_000, log);
    await h.waitLog(/ball click double$/);
    await hidden('the ball to go in the full form');
    // Past the double-click time and more: a click timer left armed would have fired.
    await sleep(2000);
    assert.equal(h.count(/apply bar request$/), bars, log());
    assert.equal(h.count(/ball click single$/), singles);
  });

  it('a drag in small steps moves the ball and saves its place; it shows there again after leaving', async () => {
    const b = await inBall();
    const singles = h.count(/ball click single$/);
    const [cx, cy] = centre(b);
    x('mousemove', String(cx), String(cy));
    x('mousedown', '1');
    for (let i = 1; i <= 10; i++) {
      await sleep(80);
      x('mousemove', String(cx - 8 * i), String(cy + 4 * i));
    }
    await sleep(80);
    x('mouseup', '1');
    const want = [b.rect[0] - 80, b.rect[1] + 40];
    await waitFor('the saved place', () => { const c = config(); return c.ballX === want[0] && c.ballY === want[1]; },
      20_000, () => `${JSON.stringify(config())}\n${log()}`);
    assert.deepEqual((await ballWin()).rect, [...want, want[0] + 56, want[1] + 56]);
    await sleep(1500);
    assert.equal((await mode()).mode, 'ball', 'a drag is no click');
    assert.equal(h.count(/ball click single$/), singles);

    // A redraw asked for while the form leaves "ball" never brings it back.
    const [asked] = await Promise.all([setMode('full'), surface('#ffffff'), surface('#17233d')]);
    assert.equal(asked.status, 200);
    await hidden('the ball to go');
    await sleep(1500);
    assert.equal((await ballWin()).visible, false, log());

    assert.equal((await setMode('ball')).status, 200);
    const again = await shown('the ball back');
    assert.deepEqual(again.rect.slice(0, 2), want);
  });
  it('a drag whose release went elsewhere ends: the ball no longer follows the pointer', async () => {
    let b = await inBall();
    const [cx, cy] = centre(b);
    x('mousemove', String(cx), String(cy));
    x('mousedown', '1');
    await sleep(80);
    x('mousemove', String(cx - 6), String(cy));
    await sleep(80);
    // One large jump: X delivers the release away from the ball.
    x('mousemove', '300', '700');
    x('mouseup', '1');
    await sleep(500);
    b = await ballWin();
    const [bx, by] = centre(b);
    x('mousemove', String(bx), String(by));
    for (let i = 1; i <= 6; i++) {
      await sleep(80);
      x('mousemove', String(bx - 6 * i), String(by - 3 * i));
    }
    await sleep(1000);
    assert.deepEqual((await ballWin()).rect, b.rect, log());
    assert.equal((await mode()).mode, 'ball');
  });
});

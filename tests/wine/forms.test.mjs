// Window forms, tray, hotkey and click-outside of the real Corvalin.exe under
// Wine, with the stand-in browser in Edge's place. One prefix for the file;
// each case starts its own host. The screen is 1280×800 at 96 dpi.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { request } from '../lib/wine.mjs';
import { StandinPrefix, actUntil, waitFor, mode, setMode, sleep } from '../lib/standin.mjs';

const WS_CAPTION = 0x00c00000;
const WS_POPUP = 0x80000000;
const WS_EX_TOOLWINDOW = 0x80;

describe('window forms under Wine', { timeout: 420_000 }, () => {
  let bench;
  let wine;
  let edgeDir;
  let probe;

  before(async () => {
    bench = await StandinPrefix.open('forms');
    ({ wine, edgeDir, probe } = bench);
  }, { timeout: 300_000 });

  after(async () => { await bench?.close(); }, { timeout: 60_000 });

  afterEach(async () => { await bench.reset(); });

  const events = () => bench.events();
  const windows = () => bench.windows();
  async function browserWindow(pid) {
    return (await windows()).find((w) => w.class === 'Chrome_WidgetWin_1' && w.pid === pid);
  }
  const x = (cmd, ...args) => bench.x(cmd, ...args);
  const start = (config, behaviour) => bench.start(config, behaviour);
  const quit = (h) => bench.quit(h);

  // First: Wine's notification area refused icons of later hosts in one prefix once earlier hosts had
  // come and gone (seen here, not on Windows), so the case that needs the icon runs on a fresh one.
  it('tray: a holder moves the hotkey; click toggles, double click opens full, menus open, 退出 ends all', async () => {
    const holder = spawn('wine', [probe, 'hold', '1'], { env: wine.env, cwd: wine.root, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
    try {
      await waitFor('the holder', () => new Promise((res) => holder.stdout.once('data', (b) => res(String(b).includes('holding')))));
      // The full window keeps clear of the notification area in the top left corner.
      const h = await start({ startupMode: 'ball', fullX: 200, fullY: 100, fullW: 900, fullH: 600 });
      await h.waitLog(/startup: placement overridden by browser, re-apply ball$/);
      assert.equal(h.log().filter((l) => /apply ball request$/.test(l)).length, 2, 'ball is applied exactly twice');
      const m = await mode();
      assert.deepEqual([m.mode, m.hotkey, m.hotkeyLabel], ['ball', true, 'Ctrl+Alt+Space']);

      // The shell may refuse the first add while it settles after the last host; the tray tries again.
      await waitFor('the tray icon', async () => (await mode()).tray, 20_000, () => h.log().join('\n'));
      // Wine's explorer shows the notification area as an X window of its own.
      const info = await waitFor('the tray window', () => {
        const r = spawnSync('xwininfo', ['-name', 'Wine System Tray'], { env: wine.env, encoding: 'utf8' });
        return /Map State: IsViewable/.test(r.stdout) ? r.stdout : null;
      }, 15_000, () => spawnSync('xwininfo', ['-root', '-tree'], { env: wine.env, encoding: 'utf8' }).stdout);
      const ax = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)?.[1]);
      const ay = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)?.[1]);
      x('mousemove', String(ax + 10), String(ay + 10));
      x('click', '1');
      await waitFor('the click toggle', async () => (await mode()).mode === 'bar', 10_000, () => h.log().join('\n'));
      await h.waitLog(/apply bar done( \(box\))?$/);
      const barRequests = h.log().filter((l) => /apply bar request$/.test(l)).length;
      x('click', '--repeat', '2', '--delay', '100', '1');
      await waitFor('the full window', async () => (await mode()).mode === 'full', 10_000, () => h.log().join('\n'));
      await h.waitLog(/apply full done \(box\)$/);
      await sleep(1000);
      assert.equal(h.log().filter((l) => /apply bar request$/.test(l)).length, barRequests,
        'a double click never toggles first');
      assert.equal(h.log().filter((l) => /apply ball request$/.test(l)).length, 2);

      x('click', '3');
      await waitFor('the menu', async () => (await windows()).some((w) => w.class === '#32768' && w.visible));
      await actUntil('the menu to close', () => x('key', 'Escape'),
        async () => !(await windows()).some((w) => w.class === '#32768' && w.visible));

      assert.equal((await request('POST', '/api/menu', { body: '{}' })).status, 200);
      await waitFor('the menu', async () => (await windows()).some((w) => w.class === '#32768' && w.visible));
      x('key', 'Up', 'Return');
      const exit = await h.host.waitExit(30_000);
      assert.ok(exit, `host still running after 退出\n${h.host.describe()}`);
      assert.equal(exit.code, 0);
      assert.ok(h.logHas(/tray: quit chosen$/));
      await waitFor('the stand-in to end', () => events().some((e) => e.event === 'exit' && e.pid === h.pid) ||
        !existsSync(join(h.dir, 'profile', 'lockfile')), 15_000);
    } finally {
      try { process.kill(-holder.pid, 'SIGKILL'); } catch { /* gone */ }
    }
  });

  it('starts in the bar; each form leaves the browser window as it should; clicks outside send the bar away', async () => {
    const h = await start({ startupMode: 'bar', fullX: 100, fullY: 80, fullW: 900, fullH: 600 });
    await h.waitLog(/startup: pre-placed bar at 250,128 780x512$/);
    await h.waitLog(/apply bar done( \(box\))?$/);
    // Inside the bar box, which is the top-most window; its caption strip above the box.
    let w = await browserWindow(h.pid);
    const box = (await windows()).find((b) => b.class === 'DeskloomBarBox');
    assert.deepEqual(w.rect, [250, 128, 1030, 640]);
    assert.ok(box.topmost && box.visible && w.visible, JSON.stringify([box, w]));
    assert.equal(w.parent, box.hwnd);
    assert.equal(w.style & WS_CAPTION, 0);
    assert.equal(w.style & WS_POPUP, 0);
    assert.ok(w.region && w.region[1] === 32, `the caption strip is cut off: ${JSON.stringify(w.region)}`);
    const m = await mode();
    assert.deepEqual({ mode: m.mode, hotkey: m.hotkey, label: m.hotkeyLabel },
      { mode: 'bar', hotkey: true, label: 'Alt+Space' });
    // "bar" starts with no second application: its rectangle is sane.
    assert.equal(h.log().filter((l) => /apply bar request$/.test(l)).length, 1, h.log().join('\n'));

    // The bar shows from y 160 (its caption strip is cut): right edge 1030 is exclusive.
    await waitFor('the hook', () => h.logHas(/clickout: mouse hook installed$/));
    await sleep(500);  // past the grace period
    await wine.run(probe, ['click', '1030', '400']);
    await wine.run(probe, ['click', '1031', '400']);
    await waitFor('the ball', async () => (await mode()).mode === 'ball', 10_000, () => h.log().join('\n'));
    assert.ok(h.logHas(/clickout: press outside the bar at 1031,400$/), h.log().join('\n'));
    assert.equal(h.logHas(/clickout: press outside the bar at 1030,/), false, 'one pixel outside counted');
    // The form is recorded first; the window work follows.
    w = await waitFor('the parked window', async () => {
      const b = await browserWindow(h.pid);
      return b.rect[0] === -32000 && (b.exstyle & WS_EX_TOOLWINDOW) ? b : null;
    }, 10_000, () => h.log().join('\n'));
    assert.deepEqual(w.rect.slice(0, 2), [-32000, -32000]);
    assert.ok(w.visible, JSON.stringify(w));

    // full: the full box at the remembered rectangle holds the browser window, its caption gone.
    assert.equal((await setMode('full')).status, 200);
    w = await browserWindow(h.pid);
    const fullBox = (await windows()).find((b) => b.class === 'DeskloomFullBox');
    assert.deepEqual(fullBox.rect, [100, 80, 1000, 680]);
    assert.ok(!fullBox.topmost && fullBox.visible && w.visible && !(w.style & WS_CAPTION), JSON.stringify([fullBox, w]));
    assert.equal(w.parent, fullBox.hwnd);

    // Leaving full remembers its rectangle, never the parked one.
    assert.equal((await setMode('hidden')).status, 200);
    assert.equal((await mode()).mode, 'ball', 'hidden is the ball while closing is not allowed');
    assert.equal((await setMode('full')).status, 200);
    assert.equal((await setMode('bar')).status, 200);
    await h.waitLog(/apply bar done( \(box\))?$/);
    const cfg = JSON.parse(readFileSync(join(h.dir, 'config.json'), 'utf8'));
    assert.deepEqual([cfg.fullX, cfg.fullY, cfg.fullW, cfg.fullH], [100, 80, 900, 600]);

    // The hotkey toggles both ways; a held key toggles once.
    const before = h.log().filter((l) => / request$/.test(l)).length;
    await wine.run(probe, ['key']);
    await waitFor('the hotkey toggle', async () => (await mode()).mode === 'ball', 10_000, () => h.log().join('\n'));
    // Presses while a toggle runs are dropped; the ball's change logs no end.
    await sleep(3000);
    await wine.run(probe, ['key']);
    await waitFor('the second hotkey toggle', async () => (await mode()).mode === 'bar', 10_000, () => h.log().join('\n'));
    await h.waitLog(/apply bar done \(box\)$/);
    await sleep(1000);
    const requests = h.log().filter((l) => / request$/.test(l)).length - before;
    assert.equal(requests, 2, `one toggle per press\n${h.log().join('\n')}`);
    await quit(h);
  });

  // Wine repeats a held hotkey whatever MOD_NOREPEAT says, and the repeats
  // pause for longer than any gap between them while the boxed bar takes the
  // focus: only the key seen up lets a later press count.
  it('a held hotkey toggles once', async () => {
    const h = await start({ startupMode: 'bar' });
    await h.waitLog(/apply bar done \(box\)$/);
    const before = h.log().filter((l) => / request$/.test(l)).length;
    // Held through X, so the server's own auto-repeat sends the presses.
    const xid = x('search', '--onlyvisible', '--class', 'corvalin.exe').stdout.trim().split('\n')[0];
    x('windowfocus', xid);
    const t0 = Date.now();
    x('keydown', 'alt+space');
    await sleep(2000);
    x('keyup', 'alt+space');
    await waitFor('the held key toggle', async () => (await mode()).mode === 'ball', 10_000, () => h.log().join('\n'));
    await sleep(1000);
    const requests = h.log().filter((l) => / request$/.test(l)).length - before;
    assert.equal(requests, 1, `one toggle per press (held ${Date.now() - t0} ms)\n${h.log().join('\n')}`);
    // The box hid under the held key, so X had no window of Wine's to give
    // the release to; Wine learns the keyboard's state again when one of its
    // windows takes the focus. Seen up, the key's next press counts.
    const tray = x('search', '--name', 'Wine System Tray').stdout.trim().split('\n')[0];
    x('windowfocus', tray);
    await sleep(500);
    await wine.run(probe, ['key']);
    await waitFor('the next press', async () => (await mode()).mode === 'bar', 10_000, () => h.log().join('\n'));
    assert.ok(h.count(/hotkey: key released$/) >= 1 && !h.logHas(/taken as released$/), h.log().join('\n'));
    await quit(h);
  });

  it('a browser window that stops answering never holds the form route', async () => {
    const h = await start({ startupMode: 'sideways' }, 'hangafter=5000');
    // A start-up form that is no form is the full window.
    await h.waitLog(/apply full done \(box\)$/);
    assert.equal((await mode()).mode, 'full');
    await waitFor('the hang', () => events().some((e) => e.event === 'hang' && e.pid === h.pid));
    await sleep(500);
    const t = Date.now();
    const r = await setMode('bar');
    assert.equal(r.status, 200);
    assert.ok(Date.now() - t < 4000, `POST /api/mode took ${Date.now() - t} ms`);
    assert.equal((await mode()).mode, 'bar');
    assert.ok(h.logHas(/apply bar: browser window not answering, form recorded$/), h.log().join('\n'));
    assert.equal((await setMode('ball')).status, 200);
    assert.equal((await mode()).mode, 'ball');
    // The normal end forces a browser that does not answer.
    await quit(h);
  });
});

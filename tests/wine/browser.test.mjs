// The browser host of the real Corvalin.exe under Wine, with the stand-in
// browser in Edge's place and a taskkill.exe that honours /T.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdirSync, copyFileSync, rmSync } from 'node:fs';
import { join, dirname, basename } from 'node:path';
import { WineSession, EXE, request, cleanStderr, winPath, assertWineReady } from '../lib/wine.mjs';

const BUILD = dirname(EXE);
const STANDIN = join(BUILD, 'standin-browser.exe');
const TASKKILL = join(BUILD, 'standin-taskkill.exe');
const PAGE_TITLE = 'Corvalin · 个人工作台';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const lines = (text) => text.split('\n').map((l) => l.replace(/\r$/, '')).filter(Boolean);

// The C runtime's reading of a Windows command line (what the browser sees).
export function splitCommandLine(cmd) {
  const args = [];
  let i = 0;
  while (i < cmd.length) {
    while (cmd[i] === ' ' || cmd[i] === '\t') i++;
    if (i >= cmd.length) break;
    let arg = '';
    let quoted = false;
    for (; i < cmd.length; i++) {
      const c = cmd[i];
      if (c === '\\') {
        let n = 0;
        while (cmd[i] === '\\') { n++; i++; }
        if (cmd[i] === '"') { arg += '\\'.repeat(n >> 1); if (n & 1) { arg += '"'; continue; } i--; continue; }
        arg += '\\'.repeat(n); i--; continue;
      }
      if (c === '"') { quoted = !quoted; continue; }
      if (!quoted && (c === ' ' || c === '\t')) break;
      arg += c;
    }
    args.push(arg);
  }
  return args;
}

describe('browser host under Wine', { timeout: 300_000 }, () => {
  let wine;
  let edgeDir;
  let sys32;

  before(async () => {
    await assertWineReady([EXE, STANDIN, TASKKILL]);
    wine = await WineSession.open();
    // A 64-bit prefix names "C:\Program Files (x86)" in ProgramFiles(x86): Edge's first place.
    edgeDir = join(wine.prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application');
    mkdirSync(edgeDir, { recursive: true });
    copyFileSync(STANDIN, join(edgeDir, 'msedge.exe'));
    sys32 = join(wine.prefix, 'drive_c', 'windows', 'system32');
    copyFileSync(TASKKILL, join(sys32, 'taskkill.exe'));
    // Wine would otherwise keep running its built-in taskkill in place of the file.
    wine.env.WINEDLLOVERRIDES = `${wine.env.WINEDLLOVERRIDES};taskkill.exe=n`;
  }, { timeout: 300_000 });

  after(async () => { await wine?.close(); }, { timeout: 60_000 });

  afterEach(async () => {
    await wine.stopHosts();
    await stopStandins();
    rmSync(join(edgeDir, 'standin.behaviour'), { force: true });
  });

  const events = () => {
    const f = join(edgeDir, 'standin.log');
    return existsSync(f) ? lines(readFileSync(f, 'utf8')).map((l) => JSON.parse(l)) : [];
  };
  const taskkills = () => {
    const f = join(sys32, 'taskkill-standin.log');
    return existsSync(f) ? lines(readFileSync(f, 'utf8')) : [];
  };

  async function waitFor(what, probe, timeoutMs = 20_000, detail = () => '') {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const v = await probe();
      if (v) return v;
      if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}\n${detail()}`);
      await sleep(100);
    }
  }

  // Stand-ins a test started itself (leftovers of an "earlier run").
  const direct = new Set();
  async function stopStandins() {
    for (const c of direct) { try { process.kill(-c.pid, 'SIGKILL'); } catch { /* gone */ } }
    direct.clear();
  }

  // A stand-in started by the test itself, not by a host.
  async function startDirect(profileDir, behaviour) {
    mkdirSync(profileDir, { recursive: true });
    const since = events().length;
    const child = spawn('wine', [join(edgeDir, 'msedge.exe'), `--user-data-dir=${winPath(profileDir)}`,
      `--standin=${behaviour}`], { env: wine.env, cwd: wine.root, stdio: 'ignore', detached: true });
    direct.add(child);
    const mine = (e) => e.event === 'start' && e.cmd.includes(winPath(profileDir));
    const start = await waitFor(`stand-in for ${profileDir}`, () => events().slice(since).find(mine));
    await waitFor('its window', () => events().slice(since).find((e) => e.event === 'window' && e.pid === start.pid));
    return { pid: start.pid, lockfile: join(profileDir, 'lockfile') };
  }

  // A host in `dir` (a fresh folder holding a copy of the exe and a config).
  function hostIn(dir, config = { startupMode: 'bar' }) {
    mkdirSync(dir, { recursive: true });
    const exe = join(dir, 'Corvalin.exe');
    copyFileSync(EXE, exe);
    writeFileSync(join(dir, 'config.json'), JSON.stringify(config));
    return { dir, exe, profile: `${winPath(dir)}\\profile`, lockfile: join(dir, 'profile', 'lockfile') };
  }

  async function launched(host, since, describe) {
    const start = await waitFor('the stand-in start', () => events().slice(since).find((e) => e.event === 'start'),
      30_000, describe);
    const window = await waitFor('the stand-in window', () => events().slice(since).find((e) => e.event === 'window'),
      20_000, describe);
    return { start, window };
  }

  async function quit(host) {
    const r = await request('POST', '/api/quit');
    assert.equal(r.status, 200);
    const exit = await host.waitExit(30_000);
    assert.ok(exit, `host still running 30 s after /api/quit\n${host.describe()}`);
    assert.equal(exit.code, 0);
  }

  describe('launch', () => {
    const cases = [
      // 1280×800 screen; bar 780×(480+32) at ((1280−780)/2, 800·20/100 − 32).
      { dpi: 96, size: '780,512', position: '250,128' },
      // Scale 1.5: 1170×768 at (55, 112) clamped to (55, 32); ÷1.5 + 0.5, truncated.
      { dpi: 144, size: '780,512', position: '37,21' },
    ];
    for (const { dpi, size, position } of cases) {
      it(`starts Edge's file with exactly the 11 switches at ${dpi} dpi, from a folder with spaces and Chinese`, async () => {
        const setDpi = (v) => wine.run('reg', ['add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels',
          '/t', 'REG_DWORD', '/d', String(v), '/f']);
        if (dpi !== 96) assert.equal((await setDpi(dpi)).code, 0);
        try {
          const h = hostIn(join(wine.root, `run ${dpi} 个人 目录`));
          const since = events().length;
          const host = wine.spawnHost(h.exe, []);
          const { start } = await launched(host, since, () => host.describe());
          const argv = splitCommandLine(start.cmd);
          assert.equal(basename(argv[0].replaceAll('\\', '/')), 'msedge.exe');
          assert.match(argv[0], /^C:\\Program Files \(x86\)\\Microsoft\\Edge\\Application\\msedge\.exe$/i);
          assert.deepEqual(argv.slice(1), [
            'http://127.0.0.1:27140/'.replace(/^/, '--app='),
            `--user-data-dir=${h.profile}`,
            '--no-first-run',
            '--no-default-browser-check',
            '--disable-features=Translate,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,msSleepingTabs,TabDiscarding',
            '--disable-backgrounding-occluded-windows',
            '--disable-background-timer-throttling',
            '--disable-renderer-backgrounding',
            '--default-background-color=FF0A1120',
            `--window-size=${size}`,
            `--window-position=${position}`,
          ]);
          assert.ok(existsSync(h.lockfile), 'the stand-in holds lockfile in the profile folder');
          await quit(host);
          // A normal end closes the window first, so the browser can write
          // what the page stored last; it went, so nothing was forced.
          assert.ok(events().slice(since).some((e) => e.event === 'close' && e.pid === start.pid),
            `no WM_CLOSE reached the stand-in\n${host.log()}`);
          assert.ok(lines(host.log()).some((l) => l.endsWith(`closeBrowser: WM_CLOSE to a window of pid ${start.pid}`)), host.log());
          assert.equal(taskkills().some((l) => l.endsWith(`/PID ${start.pid} /T /F`)), false, taskkills().join('\n'));
          assert.equal(existsSync(h.lockfile), false, 'the stand-in outlived /api/quit');
        } finally {
          if (dpi !== 96) await setDpi(96);
        }
      });
    }
  });

  describe('window search', () => {
    // The launched process hands its window to a second process of the same
    // profile and exits: only the window search can name that process, and
    // killBrowser ends it only if the search found its window.
    const cases = [
      ['a second process of the same profile owns the window', 'handover'],
      ['the title changed: found by class and profile', 'handover,title=25:00 专注中'],
      ['the window is a child of another window', 'handover,child'],
      ['the window no longer answers: judged by class and process', 'handover,hang'],
    ];
    for (const [name, behaviour] of cases) {
      it(`${name}; /api/quit ends it`, async () => {
        writeFileSync(join(edgeDir, 'standin.behaviour'), behaviour);
        const h = hostIn(join(wine.root, `search ${behaviour.replace(/[^a-z]+/g, '-')}`));
        const since = events().length;
        const host = wine.spawnHost(h.exe, []);
        const over = await waitFor('the hand-over', () => events().slice(since).find((e) => e.event === 'handover'),
          30_000, () => host.describe());
        await waitFor('the helper window', () => events().slice(since).find((e) => e.event === 'window' && e.pid === over.to));
        assert.ok(existsSync(h.lockfile), 'the helper holds lockfile');
        await sleep(1000);
        await quit(host);
        assert.ok(lines(host.log()).some((l) => l.endsWith(`closeBrowser: WM_CLOSE to a window of pid ${over.to}`)),
          `the helper's window was not found\n${host.log()}`);
        // A window that no longer answers is forced after the wait.
        if (behaviour.includes('hang')) {
          assert.ok(lines(host.log()).some((l) => l.endsWith(`killBrowser: taskkill pid ${over.to}`)), host.log());
        } else {
          assert.ok(events().slice(since).some((e) => e.event === 'close' && e.pid === over.to), host.log());
        }
        await waitFor('the helper to end', () => !existsSync(h.lockfile), 5000);
      });
    }
  });

  describe('leftovers of an earlier run', () => {
    it('are closed at start, also as a child window; a window of another profile is left alone', async () => {
      const area = join(wine.root, 'earlier');
      const plain = await startDirect(join(area, 'plain'), 'silent');
      const nested = await startDirect(join(area, 'nested'), 'silent,child');
      const foreign = await startDirect(join(area, 'foreign'), 'silent,title=Another Chromium');

      const h = hostIn(join(wine.root, 'after leftovers'));
      const host = wine.spawnHost(h.exe, []);
      for (const s of [plain, nested]) {
        await waitFor(`WM_CLOSE for ${s.pid}`, () => events().some((e) => e.event === 'close' && e.pid === s.pid),
          20_000, () => host.describe());
      }
      await waitFor('the launch', () => existsSync(h.lockfile), 30_000, () => host.describe());
      assert.ok(lines(host.log()).some((l) => l.endsWith('startup: closed 2 stale browser windows')), host.log());
      await quit(host);
      assert.equal(events().some((e) => e.event === 'close' && e.pid === foreign.pid), false);
      assert.ok(existsSync(foreign.lockfile), 'the other profile\'s browser was ended');
      assert.equal(taskkills().some((l) => l.includes(`/PID ${foreign.pid} `)), false);
    });
  });
});

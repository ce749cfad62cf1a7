// The POSIX browser stand-in: Chromium in app mode with the host's own
// profile, or nothing at all without a display.
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { api, startHost, stopHost, killAll, readLog, makeDir } from '../lib/host.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Processes whose command line names `needle`, as pid → argv.
function processesWith(needle) {
  const out = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let argv;
    try { argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').filter(Boolean); } catch { continue; }
    if (argv.some((a) => a.includes(needle))) out.set(Number(name), argv);
  }
  return out;
}

// A private X display on a free number chosen by the server itself.
function startXvfb() {
  return new Promise((res, rej) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1600x1000x24'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    x.on('error', rej);
    x.stdio[3].on('data', (b) => {
      text += b;
      if (text.includes('\n')) res({ display: `:${text.trim()}`, proc: x });
    });
    x.once('exit', () => rej(new Error('Xvfb ended before naming its display')));
  });
}

const have = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;

describe('browser stand-in on POSIX', { timeout: 60_000 }, () => {
  after(killAll);

  it('without a display starts nothing and logs the page address', async () => {
    const run = await startHost([], { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    await sleep(1200);
    assert.match(readLog(run.dir), /browser: no display; the page is at http:\/\/127\.0\.0\.1:27140\/\n/);
    assert.equal(existsSync(join(run.dir, 'profile')), false);
    assert.deepEqual((await stopHost(run)).code, 0);
  });

  const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome'].find(existsSync);
  it('with a display opens Chromium in app mode with its own profile and ends its whole tree at quit',
    { skip: !chromium || !have('Xvfb') ? 'needs chromium and Xvfb' : false }, async () => {
      const x = await startXvfb();
      try {
        const run = await startHost([], { env: { DISPLAY: x.display, WAYLAND_DISPLAY: '' } });
        const profile = join(run.dir, 'profile');
        let procs;
        for (let i = 0; i < 100; i++) {
          procs = processesWith(`--user-data-dir=${profile}`);
          if (procs.size >= 2) break;
          await sleep(100);
        }
        const main = [...procs.values()].find((argv) => argv.some((a) => a.startsWith('--app=')));
        assert.ok(main, `no browser with the profile\n${readLog(run.dir)}`);
        for (const s of ['--app=http://127.0.0.1:27140/', `--user-data-dir=${profile}`, '--no-first-run',
          '--default-background-color=FF0A1120', '--window-size=1320,880', '--window-position=60,40']) {
          assert.ok(main.includes(s), `${s} missing from ${main.join(' ')}`);
        }
        assert.equal(main.includes('--no-sandbox'), process.getuid() === 0);
        const mainPid = [...procs].find(([, argv]) => argv === main)[0];
        assert.equal((await stopHost(run, 10_000)).code, 0);
        assert.deepEqual([...processesWith(`--user-data-dir=${profile}`).keys()], [], readLog(run.dir));
        // A normal end signals the main process alone first, so it can write
        // what the page stored last; its helpers go with it.
        const ends = readLog(run.dir).split('\n').filter((l) => / (closeBrowser|killBrowser): /.test(l));
        assert.match(ends[0] ?? '', new RegExp(`closeBrowser: ending pid ${mainPid}$`), ends.join('\n'));
        assert.ok(!ends.some((l) => l.includes('killBrowser')), ends.join('\n'));
      } finally {
        x.proc.kill('SIGTERM');
      }
    });
  // The page served by the host writes its first document to the host's
  // store at once, before it reports its colours, so a quit right after that
  // report must still find the document on disk, where the next start reads it.
  it('a document the page wrote just before a quit is on disk after it',
    { skip: !chromium || !have('Xvfb') ? 'needs chromium and Xvfb' : false }, async () => {
      const x = await startXvfb();
      try {
        const { dir } = makeDir();
        // Colours the page will replace: their change says the page is up.
        const old = '#010203';
        writeFileSync(join(dir, 'config.json'), JSON.stringify({ frameTop: old, frameEdge: old, frameSide: old, frameSur: old }));
        const run = await startHost([], { dir, env: { DISPLAY: x.display, WAYLAND_DISPLAY: '' } });
        const reported = () => { try { return JSON.parse(readFileSync(join(dir, 'config.json'), 'utf8')).frameSur !== old; } catch { return false; } };
        for (let i = 0; i < 300 && !reported(); i++) await sleep(100);
        assert.ok(reported(), `the page never reported its colours\n${readLog(dir)}`);
        assert.equal((await stopHost(run, 10_000)).code, 0);
        const again = await startHost(['--no-window'], { dir });
        try {
          const doc = (await api('/api/store')).json?.doc;
          assert.ok(doc && Array.isArray(doc.spaces) && doc.v === 1, `no stored document after the quit\n${readLog(dir)}`);
        } finally {
          await stopHost(again);
        }
      } finally {
        x.proc.kill('SIGTERM');
      }
    });
});

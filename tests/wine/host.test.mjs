// The real Corvalin.exe under Wine, reached from Linux over loopback.
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { dirname, join } from 'node:path';
import {
  WineSession, EXE, PORT, request, hostLog, cleanStderr, portListening, listeners, winPath, assertWineReady,
} from '../lib/wine.mjs';

const PING = '{"app":"deskloom","version":"1.9.0"}\n';
const FIRST_LOG_LINE = /^\d\d:\d\d:\d\d\.\d{3} dpi: scale=1\.00 bar=780x480$/;

const lines = (text) => text.split('\n').map((l) => l.replace(/\r$/, '')).filter(Boolean);

function assertJsonAnswer(r, body) {
  assert.equal(r.status, 200);
  assert.match(r.headers['content-type'] ?? '', /^application\/json;\s*charset=utf-8$/i);
  // A cached ping or quit answer would hide a host that is gone.
  assert.match(r.headers['cache-control'] ?? '', /\bno-store\b/);
  if (r.headers['content-length'] !== undefined) {
    assert.equal(Number(r.headers['content-length']), Buffer.byteLength(r.body));
  }
  assert.equal(r.body, body);
}

describe('Corvalin.exe under Wine', { timeout: 120_000 }, () => {
  let wine;

  before(async () => {
    await assertWineReady();
    wine = await WineSession.open();
    console.log(`wine prefix ready in ${wine.prefixMs} ms (display ${wine.xvfb.display})`);
  }, { timeout: 300_000 });

  after(async () => { await wine?.close(); }, { timeout: 60_000 });

  describe('command line', () => {
    for (const [flag, expected] of [['--probe', PING], ['--version', '1.9.0\n']]) {
      it(`${flag} prints its exact line and exits 0 without serving`, async () => {
        const { exe } = wine.copyExe();
        const r = await wine.run(exe, [flag]);
        assert.equal(r.timedOut, false, `${flag} did not finish`);
        assert.equal(r.code, 0, cleanStderr(r.stderr));
        assert.deepEqual(r.stdoutBytes, Buffer.from(expected));
        assert.equal(cleanStderr(r.stderr), '');
        assert.equal(await portListening(), false, `${flag} left something listening on ${PORT}`);
      });
    }
  });

  describe('host', () => {
    afterEach(async () => {
      await wine.stopHosts();
      assert.equal(await portListening(), false, `port ${PORT} still busy after the test`);
    });

    it('answers /api/ping from Linux, listens on loopback only and logs dpi first', async () => {
      const { exe } = wine.copyExe();
      const host = wine.spawnHost(exe);
      const r = await wine.waitForPing(host);
      assertJsonAnswer(r, PING);
      assert.deepEqual(listeners(), ['127.0.0.1']);
      assert.match(lines(host.log())[0] ?? '', FIRST_LOG_LINE);
      assert.equal(host.done, false, 'host exited after answering');
    });

    for (const which of ['another copy', 'the same copy']) {
      it(`a second start from ${which} hands over at once, exits 0 and leaves the first serving`, async (t) => {
        const first = wine.copyExe();
        const host = wine.spawnHost(first.exe);
        await wine.waitForPing(host);
        const second = which === 'the same copy' ? first : wine.copyExe();

        // The bound only catches a hang.
        const r = await wine.run(second.exe, ['--no-window'], { timeoutMs: 45_000 });
        assert.equal(r.timedOut, false, `second start never exited\n${cleanStderr(r.stderr)}`);
        assert.equal(r.code, 0, `second start failed\n${cleanStderr(r.stderr)}\n${hostLog(second.dir)}`);
        // Asked after the first failed bind, not after all the retries.
        const said = lines(hostLog(second.dir)).join('\n');
        assert.match(said, /bind attempt 1: .*\n.*handing over to the running host$/m, said);
        assert.doesNotMatch(said, /bind attempt 2:/, said);
        t.diagnostic(`second start → exit 0: ${r.ms} ms`);

        assert.equal(host.done, false, `first host exited\n${host.describe()}`);
        assertJsonAnswer(await request('GET', '/api/ping'), PING);
        assert.deepEqual(listeners(), ['127.0.0.1'], 'exactly one listener expected');
        if (second !== first) {
          assert.match(lines(hostLog(second.dir))[0] ?? '', FIRST_LOG_LINE, 'second start wrote no host.log');
        }
      });
    }

    it('POST /api/quit answers ok, then the host exits 0 and logs requestStop', async () => {
      const { exe } = wine.copyExe();
      const host = wine.spawnHost(exe);
      await wine.waitForPing(host);

      assertJsonAnswer(await request('POST', '/api/quit'), '{"ok":true}\n');
      const exit = await host.waitExit(20_000);
      assert.ok(exit, `host still running 20 s after /api/quit\n${host.describe()}`);
      assert.deepEqual(exit, { code: 0, signal: null });
      assert.ok(lines(host.log()).some((l) => l.endsWith('requestStop')), `no requestStop line\n${host.log()}`);
      assert.equal(await portListening(), false, 'port still open after exit');
    });
  });

  describe('sockets', () => {
    afterEach(async () => {
      await wine.stopHosts();
      assert.equal(await portListening(), false, `port ${PORT} still busy after the test`);
    });

    it('a request head left unfinished is closed after its 10 s: the receive time-out fires', async () => {
      const { exe } = wine.copyExe();
      const host = wine.spawnHost(exe);
      await wine.waitForPing(host);
      const s = net.connect({ host: '127.0.0.1', port: PORT });
      s.on('error', () => {});
      await new Promise((res) => s.once('connect', res));
      const t0 = Date.now();
      s.write('GET /api/ping HTTP/1.1\r\nHo');
      const how = await Promise.race([
        new Promise((res) => s.once('close', () => res('closed'))),
        new Promise((res) => setTimeout(() => res('open'), 25_000)),
      ]);
      s.destroy();
      assert.equal(how, 'closed', `still open after 25 s\n${host.describe()}`);
      assert.ok(Date.now() - t0 >= 9000, `closed after ${Date.now() - t0} ms`);
    });

    it('a silent program on the port: the start gives up with 无法启动本地服务 and exit 1', async () => {
      // It accepts and never answers, so only a receive time-out ends the
      // single-instance check.
      const held = [];
      const silent = net.createServer((c) => { held.push(c); c.on('error', () => {}); });
      await new Promise((res, rej) => silent.once('error', rej).listen(PORT, '127.0.0.1', res));
      try {
        const { dir, exe } = wine.copyExe();
        const r = await wine.run(exe, ['--no-window'], { timeoutMs: 40_000 });
        assert.equal(r.timedOut, false, `still waiting after 40 s\n${hostLog(dir)}`);
        assert.equal(r.code, 1, `${cleanStderr(r.stderr)}\n${hostLog(dir)}`);
        assert.match(cleanStderr(r.stderr), /无法启动本地服务/);
        assert.match(hostLog(dir), /bind attempt 16: /);
      } finally {
        for (const c of held) c.destroy();
        await new Promise((res) => silent.close(res));
      }
    });

    it('1,100 idle connections keep the host under 64 MB resident, and each is still served', async () => {
      const { exe } = wine.copyExe();
      const host = wine.spawnHost(exe);
      await wine.waitForPing(host);
      const pid = readdirSync('/proc').find((p) => {
        try { return /^\d+$/.test(p) && readFileSync(`/proc/${p}/cmdline`, 'utf8').startsWith(exe); } catch { return false; }
      });
      assert.ok(pid, 'no process runs the copied exe');
      const status = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      const socks = [];
      for (let i = 0; i < 1100; i++) {
        const s = net.connect({ host: '127.0.0.1', port: PORT });
        s.on('error', () => {});
        socks.push(s);
      }
      try {
        await Promise.all(socks.map((s) => new Promise((res) => s.once('connect', res).once('close', res))));
        const answered = (s) => new Promise((res) => {
          s.once('data', (d) => res(d.toString('latin1').startsWith('HTTP/1.1 200')));
          s.once('close', () => res(false));
          s.write(`GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\n\r\n`);
        });
        // Accepted in order: once the last one is served, the host holds them all.
        assert.ok(await answered(socks.at(-1)), 'the last connection was not served');
        // Connections that send nothing hold no thread.
        for (const until = Date.now() + 20_000; status('Threads') > 40 && Date.now() < until;) await new Promise((r) => setTimeout(r, 100));
        assert.ok(status('Threads') <= 40, `${status('Threads')} threads with 1,100 idle connections`);
        const kib = status('VmRSS');
        console.log(`Corvalin.exe under Wine, 1,100 idle connections: ${(kib / 1024).toFixed(1)} MiB resident`);
        assert.ok(kib < 64 * 1024, `${kib} KiB resident with 1,100 idle connections`);
        const again = await Promise.all(socks.slice(0, 50).map(answered));
        assert.equal(again.filter(Boolean).length, 50);
      } finally {
        for (const s of socks) s.destroy();
      }
    });

    it('quits within a second with an idle keep-alive connection open, its listener closed', async () => {
      const { exe } = wine.copyExe();
      const host = wine.spawnHost(exe);
      await wine.waitForPing(host);
      const s = net.connect({ host: '127.0.0.1', port: PORT });
      s.on('error', () => {});
      await new Promise((res) => s.once('connect', res));
      s.write(`GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\n\r\n`);
      await new Promise((res) => s.once('data', res));
      try {
        assertJsonAnswer(await request('POST', '/api/quit'), '{"ok":true}\n');
        const t0 = Date.now();
        const exit = await host.waitExit(10_000);
        assert.deepEqual(exit, { code: 0, signal: null }, host.describe());
        // Wine adds its own process start and end to the second.
        assert.ok(Date.now() - t0 < 3000, `exit took ${Date.now() - t0} ms`);
        assert.match(host.log(), /http: listener closed\n/);
      } finally {
        s.destroy();
      }
    });
  });

  describe('panic guard', () => {
    it('a window procedure that fails on a posted or a sent message is logged, and the loop goes on', async () => {
      const probe = join(dirname(EXE), 'guard-probe.exe');
      assert.ok(existsSync(probe), `${probe} not built`);
      const { dir } = wine.copyExe();
      const r = await wine.run(probe, [winPath(dir)]);
      const log = hostLog(dir);
      assert.equal(r.code, 0, `the message after the failure was not handled (${r.code})\n${cleanStderr(r.stderr)}\n${log}`);
      assert.match(log, /^\d\d:\d\d:\d\d\.\d{3} PANIC wndproc: window step 7 failed\n/m);
      // Sent from another thread: never passes DispatchMessageW.
      assert.match(log, /^\d\d:\d\d:\d\d\.\d{3} PANIC wndproc: window step 8 failed\n/m);
      // The stack is the thrower's: its frames, named from the probe's symbol
      // table, run from the failing function through the window procedure.
      const syms = spawnSync('x86_64-w64-mingw32-nm', ['-C', '--defined-only', probe], { encoding: 'utf8' }).stdout
        .split('\n').map((l) => /^([0-9a-f]+) [tT] (.+)$/.exec(l)).filter(Boolean)
        .map((m) => [BigInt('0x' + m[1]), m[2]]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
      const base = 0x140000000n;
      const named = [...log.matchAll(/^ {2}guard-probe\.exe\+0x([0-9a-f]+)$/gm)].map((m) => {
        const at = base + BigInt('0x' + m[1]);
        let name = '?';
        for (const [addr, n] of syms) { if (addr > at) break; name = n; }
        return name;
      });
      const fail = named.findIndex((n) => n.includes('failInWindow'));
      assert.ok(fail >= 0, `failInWindow not on the stack:\n${named.join('\n')}`);
      assert.match(named[fail + 1] ?? '', /proc\(/);
    });
  });

  describe('threads', () => {
    // The probe stages, in a fixed order, a thread ending while it is
    // detached and two threads started around it. Through std::thread the
    // thread library hands one record to two live threads (under load the
    // host's accept loop once ran the tray's function instead of its own);
    // through the host's tasks every thread keeps its own.
    it('tasks never share a thread record, where std::thread with detach does', async () => {
      const probe = join(dirname(EXE), 'thread-probe.exe');
      assert.ok(existsSync(probe), `${probe} not built`);
      const result = async (mode) => {
        const r = await wine.run(probe, [mode]);
        assert.equal(r.timedOut, false, `${mode} probe did not finish`);
        return JSON.parse(r.stdout.trim().split('\n').pop());
      };
      const task = await result('task');
      assert.deepEqual(task, { mode: 'task', threads: 16, distinct: 16, ran: 16 });
      const std = await result('std');
      assert.equal(std.ran, 16);
      assert.ok(std.distinct < 16, `the probe no longer stages the shared record: ${JSON.stringify(std)}`);
    });
  });

  describe('settings and DPI', () => {
    afterEach(async () => { await wine.stopHosts(); });

    const readConfig = (dir) => JSON.parse(readFileSync(join(dir, 'config.json'), 'utf8'));

    // Runs the host once over a config.json, then quits it; returns the saved record.
    async function hostRound(exe, dir) {
      const host = wine.spawnHost(exe);
      await wine.waitForPing(host);
      await request('POST', '/api/quit');
      const exit = await host.waitExit(20_000);
      assert.equal(exit?.code, 0, host.describe());
      return readConfig(dir);
    }

    it('stores a clear cloud password protected for the user and keeps that form', async () => {
      const { dir, exe } = wine.copyExe();
      writeFileSync(join(dir, 'config.json'), JSON.stringify({ cloudPass: 's3cret-Pa55', ballX: 99999, dpiScale: 1 }));
      const first = await hostRound(exe, dir);
      const text = readFileSync(join(dir, 'config.json'), 'utf8');
      assert.ok(!text.includes('s3cret-Pa55'), text);
      assert.match(first.cloudPass, /^dpapi:[A-Za-z0-9+/]+=*$/);
      assert.equal(first.ballX, 1280 - 56, 'ball clamped to the 1280-pixel screen at 96 dpi');
      const second = await hostRound(exe, dir);
      assert.equal(second.cloudPass, first.cloudPass);
    });

    it('an installed copy takes the legacy home\'s data, found through the uninstall entry in any letter case', async () => {
      const users = join(wine.prefix, 'drive_c', 'users');
      const user = readdirSync(users).find((u) => u !== 'Public' && existsSync(join(users, u, 'AppData', 'Roaming')));
      assert.ok(user, `no user profile under ${users}`);
      const legacy = join(users, user, 'AppData', 'Roaming', 'Deskloom');
      mkdirSync(join(legacy, 'backups'), { recursive: true });
      writeFileSync(join(legacy, 'config.json'), JSON.stringify({ startupMode: 'bar', dpiScale: 1 }));
      writeFileSync(join(legacy, 'host.log'), 'a line from the legacy home\n');
      writeFileSync(join(legacy, 'backups', 'backup-1700000000000.json'), '{"v":1}');
      const { dir, exe } = wine.copyExe();
      // The registry names the folder in capitals, with a trailing separator.
      const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskloom';
      const where = `${winPath(dir)}\\`.toUpperCase();
      const reg = await wine.run('reg', ['add', key, '/v', 'InstallLocation', '/t', 'REG_SZ', '/d', where, '/f']);
      assert.equal(reg.code, 0, cleanStderr(reg.stderr));
      try {
        const saved = await hostRound(exe, dir);
        assert.equal(saved.startupMode, 'bar');
        assert.ok(existsSync(join(dir, 'backups', 'backup-1700000000000.json')));
        const log = hostLog(dir);
        assert.ok(log.includes('a line from the legacy home\n'), log);
        assert.match(log, /data migrated /);
        assert.equal(existsSync(legacy), false, 'the emptied legacy home is removed');
      } finally {
        await wine.run('reg', ['delete', key, '/f']);
      }
    });

    it('follows the system DPI: 144 gives scale 1.50 and a 84-pixel ball, 96 gives 1.00', async () => {
      const setDpi = async (dpi) => {
        const r = await wine.run('reg', ['add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
          '/d', String(dpi), '/f']);
        assert.equal(r.code, 0, cleanStderr(r.stderr));
      };
      try {
        await setDpi(144);
        const { dir, exe } = wine.copyExe();
        writeFileSync(join(dir, 'config.json'), JSON.stringify({ ballX: 99999, dpiScale: 1.5 }));
        const saved = await hostRound(exe, dir);
        assert.match(lines(hostLog(dir))[0], /^\d\d:\d\d:\d\d\.\d{3} dpi: scale=1\.50 bar=1170x720$/);
        assert.equal(saved.ballX, 1280 - 84, 'the ball diameter is 84 at 144 dpi');
        assert.equal(saved.dpiScale, 1.5);
      } finally {
        await setDpi(96);
      }
      const { dir, exe } = wine.copyExe();
      const r = await wine.run(exe, ['--version']);
      assert.equal(r.code, 0);
      assert.match(lines(hostLog(dir))[0], /dpi: scale=1\.00 bar=780x480$/);
    });
  });
});

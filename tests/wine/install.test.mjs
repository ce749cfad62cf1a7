// Install and uninstall of the real Corvalin.exe under Wine: the uninstall
// entry, the shortcuts read back through the shell, the removal script on
// awkward folder names, the installer window, and the two routes.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  appendFileSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { WineSession, EXE, PORT, request, cleanStderr, portListening, toolMissing } from '../lib/wine.mjs';

const BUILD = dirname(EXE);
const LNKREAD = join(BUILD, 'lnkread.exe');
const STANDIN = join(BUILD, 'standin-browser.exe');
const TASKKILL = join(BUILD, 'standin-taskkill.exe');
const KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskloom';
// Screenshots of the installer window, for a person to look at; never committed.
const SHOTS = process.env.CORVALIN_SHOTS ?? join(tmpdir(), 'shots-setup');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The values of one key from `reg export`'s UTF-16LE text, in file order.
function exportedValues(text) {
  const out = [];
  for (const line of text.split(/\r?\n/)) {
    let m = line.match(/^"([^"]+)"="((?:[^"\\]|\\.)*)"$/);
    if (m) { out.push([m[1], m[2].replace(/\\(.)/g, '$1')]); continue; }
    m = line.match(/^"([^"]+)"=dword:([0-9a-f]{8})$/);
    if (m) out.push([m[1], parseInt(m[2], 16)]);
  }
  return out;
}

describe('install and uninstall under Wine', { timeout: 600_000 }, () => {
  let wine;
  let home;
  let folders;
  const savedHome = process.env.HOME;
  const drive = (p) => join(wine.prefix, 'drive_c', ...p.replace(/^C:\\/i, '').split('\\'));
  // A Windows path of the prefix's own drive as Linux sees it (C: only).
  const linux = (p) => drive(p);

  async function regExport() {
    const file = join(wine.root, `export-${Date.now()}.reg`);
    const r = await wine.run('reg', ['export', KEY, `Z:${file.replaceAll('/', '\\')}`, '/y']);
    if (r.code !== 0) return null;
    return exportedValues(readFileSync(file).toString('utf16le'));
  }

  async function lnk(path) {
    const r = await wine.run(LNKREAD, [path]);
    if (r.code !== 0) return null;
    return JSON.parse(r.stdout);
  }

  // The removal script deletes itself last; until then it may still be working.
  async function scriptDone(timeoutMs = 40_000) {
    const script = linux(`${folders.temp}\\deskloom-uninstall.cmd`);
    const deadline = Date.now() + timeoutMs;
    await sleep(500);
    while (Date.now() < deadline) {
      if (!existsSync(script)) return true;
      await sleep(250);
    }
    return false;
  }

  async function install(dir, extra = []) {
    const { exe } = wine.copyExe();
    const r = await wine.run(exe, ['--install', '--silent', '--dir', dir, ...extra]);
    return r;
  }

  before(async () => {
    const tool = toolMissing();
    assert.equal(tool, null, `${tool} not found: apt-get install wine wine64 xvfb`);
    for (const f of [EXE, LNKREAD, STANDIN, TASKKILL]) {
      assert.ok(existsSync(f), `${f} not built: cmake --preset windows && cmake --build --preset windows`);
    }
    assert.equal(await portListening(), false, `port ${PORT} is already in use on 127.0.0.1`);
    // wineboot links the prefix's Desktop and Documents to $HOME: a home of our own.
    home = mkdtempSync(join(tmpdir(), 'corvalin-home-'));
    mkdirSync(join(home, 'Desktop'));
    process.env.HOME = home;
    try { wine = await WineSession.open(); } finally { process.env.HOME = savedHome; }
    const font = await wine.run('reg', ['add', 'HKCU\\Software\\Wine\\Fonts\\Replacements', '/v',
      'Microsoft YaHei UI', '/t', 'REG_SZ', '/d', 'Noto Sans CJK SC', '/f']);
    assert.equal(font.code, 0, cleanStderr(font.stderr));
    const edgeDir = join(wine.prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application');
    mkdirSync(edgeDir, { recursive: true });
    copyFileSync(STANDIN, join(edgeDir, 'msedge.exe'));
    copyFileSync(TASKKILL, join(wine.prefix, 'drive_c', 'windows', 'system32', 'taskkill.exe'));
    // Wine would otherwise keep running its built-in taskkill, which rejects /T.
    wine.env.WINEDLLOVERRIDES = `${wine.env.WINEDLLOVERRIDES};taskkill.exe=n`;
    const f = await wine.run(LNKREAD, ['--folders']);
    assert.equal(f.code, 0, cleanStderr(f.stderr));
    folders = JSON.parse(f.stdout);
    folders.temp = folders.temp.replace(/\\$/, '');
  }, { timeout: 300_000 });

  after(async () => {
    await wine?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  }, { timeout: 60_000 });

  it('--install --silent into a folder with a space: line, entry values, both shortcuts', async () => {
    const r = await install('C:\\Apps\\Cor valin\\');
    assert.equal(r.code, 0, cleanStderr(r.stderr));
    assert.equal(r.stdout, '已安装到: C:\\Apps\\Cor valin\\Corvalin.exe\n');
    const program = 'C:\\Apps\\Cor valin\\Corvalin.exe';
    const size = readFileSync(linux(program)).length;
    // Wine's registry hands values back sorted by name, whatever the order they
    // were written in (the POSIX entry's test holds that order).
    const byName = (a) => [...a].sort(([x], [y]) => (x < y ? -1 : 1));
    assert.deepEqual(byName(await regExport()), byName([
      ['DisplayName', 'Corvalin 个人桌面工作台'],
      ['DisplayVersion', '1.9.0'],
      ['Publisher', 'Corvalin'],
      ['InstallLocation', 'C:\\Apps\\Cor valin'],
      ['DisplayIcon', `${program},0`],
      ['UninstallString', `"${program}" --uninstall`],
      ['QuietUninstallString', `"${program}" --uninstall`],
      ['NoModify', 1],
      ['NoRepair', 1],
      ['EstimatedSize', Math.floor(size / 1024)],
    ]));
    for (const where of [folders.desktop, folders.programs]) {
      const l = await lnk(`${where}\\Corvalin.lnk`);
      assert.ok(l, `no shortcut in ${where}`);
      assert.equal(l.target.toLowerCase(), program.toLowerCase());
      assert.equal(l.description, 'Corvalin Personal Ops Grove');
      assert.equal(l.icon, program);
      assert.equal(l.iconIndex, 0);
      assert.equal(l.arguments, '');
      assert.match(l.workdir, /^C:\\users\\[^\\]+$/i);
    }
    // The Desktop shortcut lands in the home wineboot linked, our own.
    assert.ok(existsSync(join(home, 'Desktop', 'Corvalin.lnk')));
  });

  it('--uninstall leaves exactly the user\'s file and folder, the data in the legacy home', async () => {
    const dir = 'C:\\Apps\\Cor valin';
    writeFileSync(linux(`${dir}\\mine.txt`), 'the user\'s');
    mkdirSync(linux(`${dir}\\my folder`));
    writeFileSync(linux(`${dir}\\my folder\\keep.txt`), 'keep');
    writeFileSync(linux(`${dir}\\backup-state.json`), '{}');
    mkdirSync(linux(`${dir}\\backups`));
    writeFileSync(linux(`${dir}\\backups\\backup-1.json`), '{"v":1}');
    mkdirSync(linux(`${dir}\\profile\\Default`), { recursive: true });
    writeFileSync(linux(`${dir}\\profile\\Default\\Tasks`), 'tasks');

    const r = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall']);
    assert.equal(r.code, 0, cleanStderr(r.stderr));
    const legacy = `${folders.appdata}\\Deskloom`;
    assert.equal(r.stdout, `已卸载（工作数据暂存在 ${legacy} ，重装后自动迁回）\n`);
    assert.ok(await scriptDone(), 'the removal script did not finish');
    assert.deepEqual(readdirSync(linux(dir)).sort(), ['mine.txt', 'my folder']);
    assert.equal(readFileSync(linux(`${dir}\\my folder\\keep.txt`), 'utf8'), 'keep');
    for (const n of ['config.json', 'host.log', 'backup-state.json', 'backups', 'profile']) {
      assert.ok(existsSync(linux(`${legacy}\\${n}`)), `${n} not in the legacy home`);
    }
    assert.equal(readFileSync(linux(`${legacy}\\profile\\Default\\Tasks`), 'utf8'), 'tasks');
    assert.equal(await regExport(), null, 'the uninstall entry is still there');
    assert.equal(existsSync(linux(`${folders.desktop}\\Corvalin.lnk`)), false);
    assert.equal(existsSync(linux(`${folders.programs}\\Corvalin.lnk`)), false);
  });

  for (const [label, dir, beside] of [
    ['a folder with a percent sign beside its namesake without', 'C:\\T\\50%off\\inst', 'C:\\T\\50off\\inst'],
    ['a folder named in Chinese', 'C:\\T\\工具 箱\\inst', 'C:\\T\\工具\\inst'],
  ]) {
    it(`install and uninstall in ${label} remove exactly that folder`, async () => {
      mkdirSync(linux(beside), { recursive: true });
      writeFileSync(linux(`${beside}\\Corvalin.exe`), 'marked');
      const r = await install(dir, ['--desktop', '0', '--startmenu', '0']);
      assert.equal(r.code, 0, cleanStderr(r.stderr));
      assert.equal(r.stdout, `已安装到: ${dir}\\Corvalin.exe\n`);
      const u = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall']);
      assert.equal(u.code, 0, cleanStderr(u.stderr));
      assert.ok(await scriptDone(), 'the removal script did not finish');
      assert.equal(existsSync(linux(dir)), false, `${dir} is still there`);
      assert.ok(existsSync(linux(dirname(dir.replaceAll('\\', '/')).replaceAll('/', '\\'))));
      assert.equal(readFileSync(linux(`${beside}\\Corvalin.exe`), 'utf8'), 'marked');
    });
  }

  it('refuses relative folders, drive roots and the legacy home, writing nothing', async () => {
    for (const dir of ['Apps\\Corvalin', 'C:\\', `${folders.appdata}\\Deskloom`, folders.desktop]) {
      const r = await install(dir);
      assert.equal(r.code, 1, `${dir}: ${r.stdout}`);
      assert.match(cleanStderr(r.stderr), /^安装失败: /);
      assert.equal(await regExport(), null, `${dir} wrote the entry`);
    }
  });

  describe('the installer window', () => {
    const title = '安装 Corvalin';
    const xdo = (...args) => spawnSync('xdotool', args, { env: wine.env, encoding: 'utf8' });

    async function openWindow(dir) {
      const { exe } = wine.copyExe();
      const proc = spawn('wine', [exe, '--install', '--dir', dir],
        { env: wine.env, cwd: wine.root, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
      let out = '';
      proc.stdout.on('data', (b) => { out += b; });
      const exited = new Promise((res) => proc.once('exit', (code) => res(code)));
      let id = '';
      for (let i = 0; i < 100 && !id; i++) {
        await sleep(200);
        id = xdo('search', '--name', title).stdout.trim().split('\n')[0] ?? '';
      }
      assert.ok(id, 'no installer window');
      await sleep(800);
      const g = xdo('getwindowgeometry', '--shell', id).stdout;
      const geo = Object.fromEntries(g.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
      return { proc, exited, out: () => out, id, geo };
    }

    function shot(win, name) {
      mkdirSync(SHOTS, { recursive: true });
      const file = join(SHOTS, name);
      const r = spawnSync('import', ['-window', 'root', '-crop', `${win.geo.WIDTH}x${win.geo.HEIGHT}+${win.geo.X}+${win.geo.Y}`,
        file], { env: wine.env });
      assert.equal(r.status, 0, String(r.stderr));
      return file;
    }

    const click = (win, x, y) => xdo('mousemove', String(win.geo.X + x), String(win.geo.Y + y), 'click', '1');

    it('a changed folder installs there and the started copy reports installed', async () => {
      const win = await openWindow('C:\\Apps\\Offered');
      assert.equal(win.geo.WIDTH, 480);
      assert.equal(win.geo.HEIGHT, 300);
      shot(win, 'installer.png');
      // Wine takes keys from the focused window only: focus, click into the field, retype it.
      xdo('windowfocus', win.id);
      click(win, 200, 51);
      xdo('key', 'End');
      xdo('key', '--repeat', '30', '--delay', '20', 'BackSpace');
      xdo('type', '--delay', '40', 'C:\\Apps\\Picked');
      await sleep(300);
      shot(win, 'installer-picked.png');
      click(win, 315, 270);
      const code = await Promise.race([win.exited, sleep(30_000).then(() => 'time-out')]);
      assert.equal(code, 0);
      assert.equal(win.out(), '已安装到: C:\\Apps\\Picked\\Corvalin.exe\n');
      assert.equal(existsSync(linux('C:\\Apps\\Offered')), false);
      let host;
      for (let i = 0; i < 100 && !host; i++) {
        await sleep(300);
        try {
          const r = await request('GET', '/api/host', { timeoutMs: 2000 });
          if (r.status === 200) host = JSON.parse(r.body);
        } catch { /* not yet */ }
      }
      assert.ok(host, 'the installed copy did not start');
      assert.equal(host.exePath, 'C:\\Apps\\Picked\\Corvalin.exe');
      assert.equal(host.installed, true);
      assert.equal(host.dataDir, 'C:\\Apps\\Picked');
      await request('POST', '/api/quit', { body: '{}' }).catch(() => {});
      assert.ok(await wine.waitPortFree(15_000));
    });

    it('取消 installs nothing and prints nothing', async () => {
      const win = await openWindow('C:\\Apps\\Cancelled');
      click(win, 415, 270);
      const code = await Promise.race([win.exited, sleep(20_000).then(() => 'time-out')]);
      assert.equal(code, 0);
      assert.equal(win.out(), '');
      assert.equal(existsSync(linux('C:\\Apps\\Cancelled')), false);
    });
  });

  it('/api/install and /api/uninstall refuse a foreign Origin', async () => {
    const { exe } = wine.copyExe();
    const host = wine.spawnHost(exe);
    await wine.waitForPing(host);
    try {
      for (const path of ['/api/install', '/api/uninstall']) {
        const r = await request('POST', path, { body: '{}', headers: { Origin: 'http://example.com' } });
        assert.equal(r.status, 403, path);
      }
      const again = await request('GET', '/api/ping');
      assert.equal(again.status, 200, 'the host went away');
      assert.equal(xdoSearch(wine), '', 'an installer window opened');
    } finally {
      await wine.stopHosts();
    }
  });

  it('a reinstall over the running installed copy puts the new program in whole', async () => {
    const dir = 'C:\\Apps\\Running';
    const quiet = ['--desktop', '0', '--startmenu', '0'];
    assert.equal((await install(dir, quiet)).code, 0);
    const host = wine.spawnHost(`${dir}\\Corvalin.exe`);
    await wine.waitForPing(host);
    try {
      // A newer build: the same program with bytes appended still runs.
      const { exe } = wine.copyExe();
      appendFileSync(exe, Buffer.alloc(4096, 7));
      const r = await wine.run(exe, ['--install', '--silent', '--dir', dir, ...quiet]);
      assert.equal(r.code, 0, cleanStderr(r.stderr));
      assert.ok(readFileSync(linux(`${dir}\\Corvalin.exe`)).equals(readFileSync(exe)), 'the program is not the new one');
      assert.ok(existsSync(linux(`${dir}\\Corvalin.exe.old`)), 'the running program was not moved aside');
      assert.deepEqual(readdirSync(linux(dir)).filter((n) => /\.tmp/.test(n)), []);
      assert.equal((await request('GET', '/api/ping')).status, 200, 'the running copy went away');
    } finally {
      await wine.stopHosts();
    }
  });

  it('--uninstall while the installed copy runs asks it to quit, then removes the folder', async () => {
    const dir = 'C:\\Apps\\Live';
    assert.equal((await install(dir, ['--desktop', '0', '--startmenu', '0'])).code, 0);
    const host = wine.spawnHost(`${dir}\\Corvalin.exe`);
    await wine.waitForPing(host);
    const r = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall'], { timeoutMs: 60_000 });
    assert.equal(r.code, 0, cleanStderr(r.stderr));
    assert.notEqual(await host.waitExit(5000), null, 'the running copy was not asked to quit');
    assert.ok(await scriptDone(), 'the removal script did not finish');
    assert.equal(existsSync(linux(dir)), false, `${dir} is still there`);
  });

  it('/api/uninstall ends the browser, then stashes its profile beside the older one', async () => {
    const { dir, exe } = wine.copyExe();
    const host = wine.spawnHost(exe, []);
    await wine.waitForPing(host);
    const lock = join(dir, 'profile', 'lockfile');
    for (let i = 0; i < 150 && !existsSync(lock); i++) await sleep(200);
    assert.ok(existsSync(lock), 'the browser never held its profile');
    const killLog = join(wine.prefix, 'drive_c', 'windows', 'system32', 'taskkill-standin.log');
    rmSync(killLog, { force: true });
    // An older profile in the legacy home, from a portable copy run once.
    const legacy = linux(`${folders.appdata}\\Deskloom`);
    mkdirSync(join(legacy, 'profile', 'Default'), { recursive: true });
    writeFileSync(join(legacy, 'profile', 'Default', 'Tasks'), 'older');
    // The page's data home, open while the uninstall runs, goes along whole.
    const saved = await request('POST', '/api/store', {
      body: JSON.stringify({ base: 0, doc: { v: 1, settings: { name: '卸载前' } } }),
      headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(saved.status, 200, saved.body);

    const r = await request('POST', '/api/uninstall', { body: '{}', timeoutMs: 30_000 });
    assert.equal(r.status, 200, r.body);
    assert.notEqual(await host.waitExit(20_000), null, 'the host did not stop');
    assert.ok(existsSync(killLog) && readFileSync(killLog, 'utf8').trim(), 'the browser was not ended');
    assert.ok(existsSync(join(legacy, 'profile')), 'the current profile is not in the legacy home');
    assert.equal(existsSync(join(legacy, 'profile', 'Default', 'Tasks')), false, 'the older profile took the place');
    const aside = readdirSync(legacy).filter((n) => /^profile\.\d{8}-\d{6}/.test(n));
    assert.equal(aside.length, 1, 'the older profile was not kept aside');
    assert.equal(readFileSync(join(legacy, aside[0], 'Default', 'Tasks'), 'utf8'), 'older');
    const moved = spawnSync('sqlite3', [join(legacy, 'data.db'), "SELECT json FROM members WHERE name='settings';"], { encoding: 'utf8' });
    assert.equal(moved.stdout.trim(), '{"name":"卸载前"}', moved.stderr);
    // A portable copy keeps its folder; nothing of the data stays in it.
    assert.deepEqual(readdirSync(dir), ['Corvalin.exe']);
  });
});

function xdoSearch(wine) {
  return spawnSync('xdotool', ['search', '--name', '安装 Corvalin'], { env: wine.env, encoding: 'utf8' }).stdout.trim();
}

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
import { WineSession, EXE, request, cleanStderr, hostLog, assertWineReady } from '../lib/wine.mjs';

const BUILD = dirname(EXE);
const LNKREAD = join(BUILD, 'lnkread.exe');
const STANDIN = join(BUILD, 'standin-browser.exe');
const TASKKILL = join(BUILD, 'standin-taskkill.exe');
const NOSTD = join(BUILD, 'nostd.exe');
const KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskloom';
// Screenshots of the installer window, for a person to look at; never committed.
const SHOTS = process.env.CORVALIN_SHOTS ?? join(tmpdir(), 'shots-setup');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Screenshots are taken at the system DPI the session was given.
const DPI = Number(process.env.CORVALIN_DPI ?? 96);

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

const xdo = (env, ...args) => spawnSync('xdotool', args, { env, encoding: 'utf8' });

// The first X window with this title other than `not`, with its geometry.
async function waitWindow(env, title, not = '') {
  for (let i = 0; i < 150; i++) {
    const id = xdo(env, 'search', '--name', title).stdout.trim().split('\n').find((w) => w && w !== not);
    if (id) {
      await sleep(600);  // drawn
      const g = xdo(env, 'getwindowgeometry', '--shell', id).stdout;
      const geo = Object.fromEntries(g.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
      return { id, geo };
    }
    await sleep(200);
  }
  return null;
}

function shot(env, win, name) {
  mkdirSync(SHOTS, { recursive: true });
  const file = join(SHOTS, name);
  const r = spawnSync('import', ['-window', 'root', '-crop', `${win.geo.WIDTH}x${win.geo.HEIGHT}+${win.geo.X}+${win.geo.Y}`,
    file], { env });
  assert.equal(r.status, 0, String(r.stderr));
  return file;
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
    await assertWineReady([EXE, LNKREAD, STANDIN, TASKKILL, NOSTD]);
    // wineboot links the prefix's Desktop and Documents to $HOME: a home of our own.
    home = mkdtempSync(join(tmpdir(), 'corvalin-home-'));
    mkdirSync(join(home, 'Desktop'));
    process.env.HOME = home;
    try { wine = await WineSession.open(); } finally { process.env.HOME = savedHome; }
    const font = await wine.run('reg', ['add', 'HKCU\\Software\\Wine\\Fonts\\Replacements', '/v',
      'Microsoft YaHei UI', '/t', 'REG_SZ', '/d', 'Noto Sans CJK SC', '/f']);
    assert.equal(font.code, 0, cleanStderr(font.stderr));
    // Message boxes draw with the system font: linked to a CJK face, their Chinese is readable.
    for (const face of ['Tahoma', 'MS Shell Dlg']) {
      const link = await wine.run('reg', ['add', 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink',
        '/v', face, '/t', 'REG_MULTI_SZ', '/d', 'NotoSansCJK-Regular.ttc,Noto Sans CJK SC', '/f']);
      assert.equal(link.code, 0, cleanStderr(link.stderr));
    }
    if (DPI !== 96) {
      const dpi = await wine.run('reg', ['add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
        '/d', String(DPI), '/f']);
      assert.equal(dpi.code, 0, cleanStderr(dpi.stderr));
    }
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
    const user = await wine.run('cmd', ['/c', 'echo', '%USERNAME%']);
    folders.user = user.stdout.trim();
    assert.match(folders.user, /^[^%\s]+$/, `no user name: ${user.stdout}`);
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
      ['QuietUninstallString', `"${program}" --uninstall --silent`],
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

    const r = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall', '--silent']);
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

  // The neighbour is where one more expansion of the name would lead ("{user}": the
  // user's name, as %USERNAME% gives it).
  for (const [label, dir, neighbour] of [
    ['a folder with a percent sign beside its namesake without', 'C:\\T\\50%off\\inst', 'C:\\T\\50off\\inst'],
    ['a folder named in Chinese', 'C:\\T\\工具 箱\\inst', 'C:\\T\\工具\\inst'],
    ['a Chinese folder holding %USERNAME%', 'C:\\T\\工具%USERNAME%箱\\inst', 'C:\\T\\工具{user}箱\\inst'],
    ['a Chinese folder holding one percent sign', 'C:\\T\\工具%箱\\inst', 'C:\\T\\工具箱\\inst'],
  ]) {
    it(`install and uninstall in ${label} remove exactly that folder`, async () => {
      const beside = neighbour.replace('{user}', folders.user);
      mkdirSync(linux(beside), { recursive: true });
      writeFileSync(linux(`${beside}\\Corvalin.exe`), 'marked');
      const r = await install(dir, ['--desktop', '0', '--startmenu', '0']);
      assert.equal(r.code, 0, cleanStderr(r.stderr));
      assert.equal(r.stdout, `已安装到: ${dir}\\Corvalin.exe\n`);
      const u = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall', '--silent']);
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
    const xdoHere = (...args) => xdo(wine.env, ...args);

    async function openWindow(dir, exe = wine.copyExe().exe) {
      const proc = spawn('wine', [exe, '--install', '--dir', dir],
        { env: wine.env, cwd: wine.root, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
      let out = '';
      proc.stdout.on('data', (b) => { out += b; });
      const exited = new Promise((res) => proc.once('exit', (code) => res(code)));
      const found = await waitWindow(wine.env, '安装 Corvalin');
      assert.ok(found, 'no installer window');
      return { proc, exited, out: () => out, ...found };
    }

    const shotHere = (win, name) => shot(wine.env, win, name);

    // The record of the copy the window started once it answers.
    async function installedHost() {
      for (let i = 0; i < 100; i++) {
        await sleep(300);
        try {
          const r = await request('GET', '/api/host', { timeoutMs: 2000 });
          if (r.status === 200) return JSON.parse(r.body);
        } catch { /* not yet */ }
      }
      assert.fail('the installed copy did not start');
    }

    // At the window's own scale: its controls are laid out in 96-dpi units.
    const click = (win, x, y) => xdoHere('mousemove', String(win.geo.X + Math.round(x * DPI / 96)),
      String(win.geo.Y + Math.round(y * DPI / 96)), 'click', '1');

    it('a changed folder installs there and the started copy reports installed', async () => {
      const win = await openWindow('C:\\Apps\\Offered');
      assert.equal(win.geo.WIDTH, Math.round(480 * DPI / 96));
      assert.equal(win.geo.HEIGHT, Math.round(300 * DPI / 96));
      shotHere(win, `installer-${DPI}.png`);
      // Wine takes keys from the focused window only: focus, click into the field, retype it.
      xdoHere('windowfocus', win.id);
      click(win, 200, 51);
      xdoHere('key', 'End');
      xdoHere('key', '--repeat', '30', '--delay', '20', 'BackSpace');
      xdoHere('type', '--delay', '40', 'C:\\Apps\\Picked');
      await sleep(300);
      shotHere(win, `installer-picked-${DPI}.png`);
      click(win, 315, 270);
      const code = await Promise.race([win.exited, sleep(30_000).then(() => 'time-out')]);
      assert.equal(code, 0);
      assert.equal(win.out(), '已安装到: C:\\Apps\\Picked\\Corvalin.exe\n');
      assert.equal(existsSync(linux('C:\\Apps\\Offered')), false);
      const host = await installedHost();
      assert.equal(host.exePath, 'C:\\Apps\\Picked\\Corvalin.exe');
      assert.equal(host.installed, true);
      assert.equal(host.dataDir, 'C:\\Apps\\Picked');
      await request('POST', '/api/quit', { body: '{}' }).catch(() => {});
      assert.ok(await wine.waitPortFree(15_000));
    });

    // A copy run from a download folder, with what its first run left beside it.
    for (const [label, untick] of [['ticked, it comes along byte-identical and stays in the copy too', false],
      ['unticked, it stays behind', true]]) {
      it(`a copy holding data is offered to bring it along; ${label}`, async () => {
        const { dir, exe } = wine.copyExe();
        const data = {
          'profile/Default/Tasks': Buffer.from(`tasks of the portable run ${label}`),
          'profile/Local State': Buffer.from('{"a":1}'),
          'backups/backup-20270101-101010.json': Buffer.from('{"v":1,"tasks":[]}'),
          'backup-state.json': Buffer.from('{"snap":{"name":"backup-20270101-101010.json"}}'),
        };
        for (const [name, bytes] of Object.entries(data)) {
          mkdirSync(dirname(join(dir, name)), { recursive: true });
          writeFileSync(join(dir, name), bytes);
        }
        writeFileSync(join(dir, 'config.json'), JSON.stringify({ clickOut: false }));
        const target = untick ? 'C:\\Apps\\LeftBehind' : 'C:\\Apps\\Carried';
        const win = await openWindow(target, exe);
        shotHere(win, `installer-carry-${DPI}.png`);
        if (untick) {
          click(win, 28, 223);
          await sleep(300);
          shotHere(win, `installer-carry-unticked-${DPI}.png`);
        }
        click(win, 315, 270);
        const code = await Promise.race([win.exited, sleep(60_000).then(() => 'time-out')]);
        assert.equal(code, 0);
        assert.equal(win.out(), `已安装到: ${target}\\Corvalin.exe\n`);
        const host = await installedHost();
        assert.equal(host.dataDir, target);
        await request('POST', '/api/quit', { body: '{}' }).catch(() => {});
        assert.ok(await wine.waitPortFree(15_000));
        for (const [name, bytes] of Object.entries(data)) {
          assert.ok(readFileSync(join(dir, name)).equals(bytes), `${name} changed in the copy`);
          const there = linux(`${target}\\${name.replaceAll('/', '\\')}`);
          const same = existsSync(there) && readFileSync(there).equals(bytes);
          assert.equal(same, !untick, `${name} ${untick ? 'carried although unticked' : 'not carried whole'}`);
        }
        assert.equal(JSON.parse(readFileSync(linux(`${target}\\config.json`), 'utf8')).clickOut, false);
        assert.deepEqual(readdirSync(linux(target)).filter((n) => n.endsWith('.carrying')), []);
      });
    }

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
    const r = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall', '--silent'], { timeoutMs: 60_000 });
    assert.equal(r.code, 0, cleanStderr(r.stderr));
    assert.notEqual(await host.waitExit(5000), null, 'the running copy was not asked to quit');
    assert.ok(await scriptDone(), 'the removal script did not finish');
    assert.equal(existsSync(linux(dir)), false, `${dir} is still there`);
  });

  it('--update of the installed copy says so, and the updated copy names its own version in the entry', async () => {
    const dir = 'C:\\Apps\\Versioned';
    assert.equal((await install(dir, ['--desktop', '0', '--startmenu', '0'])).code, 0);
    const version = async () => Object.fromEntries((await regExport()) ?? []).DisplayVersion;
    assert.equal(await version(), '1.9.0');
    // The same program answering as 1.9.1: its one version constant patched.
    const bytes = readFileSync(EXE);
    const at = bytes.indexOf(Buffer.from('1.9.0\0'));
    Buffer.from('1.9.1').copy(bytes, at);
    const newer = join(wine.root, 'Corvalin-1.9.1.exe');
    writeFileSync(newer, bytes);
    const u = await wine.run(`${dir}\\Corvalin.exe`, ['--update', `Z:${newer.replaceAll('/', '\\')}`]);
    assert.equal(u.code, 0, cleanStderr(u.stderr));
    assert.equal(u.stdout, '已升级到 v1.9.1，重新打开 Corvalin 即可。\n');
    assert.equal(await version(), '1.9.0', 'the entry changed before the new program ran');
    const host = wine.spawnHost(`${dir}\\Corvalin.exe`);
    try {
      await wine.waitForPing(host);
      assert.equal(JSON.parse((await request('GET', '/api/host')).body).version, '1.9.1');
      assert.equal(await version(), '1.9.1');
    } finally {
      await wine.stopHosts();
    }
    await wine.run('reg', ['delete', KEY, '/f']);
  });

  it('--install --silent and --update typed into a console print their lines there', async () => {
    // A console starts a GUI program without standard handles; a terminal of our own stands for the console.
    const inConsole = (exe, args) => {
      const q = (a) => `'${a.replaceAll("'", "'\\''")}'`;
      const r = spawnSync('script', ['-qec', ['wine', NOSTD, exe, ...args].map(q).join(' '), '/dev/null'],
        { env: wine.env, cwd: wine.root, encoding: 'utf8', timeout: 60_000 });
      return { code: r.status, text: r.stdout.replace(/\x1b\[[0-9;?]*[a-zA-Z]/g, '').replace(/\r/g, '') };
    };
    const { exe } = wine.copyExe();
    const dir = 'C:\\Apps\\Console';
    const i = inConsole(exe, ['--install', '--silent', '--dir', dir, '--desktop', '0', '--startmenu', '0']);
    assert.equal(i.code, 0, i.text);
    assert.match(i.text, /^已安装到: C:\\Apps\\Console\\Corvalin\.exe$/m);
    const u = inConsole(`${dir}\\Corvalin.exe`, ['--update', exe]);
    assert.equal(u.code, 0, u.text);
    assert.match(u.text, /^已升级到 v1\.9\.0，重新打开 Corvalin 即可。$/m);
    const gone = await wine.run(`${dir}\\Corvalin.exe`, ['--uninstall', '--silent']);
    assert.equal(gone.code, 0, cleanStderr(gone.stderr));
    assert.ok(await scriptDone(), 'the removal script did not finish');
  });

  it('--uninstall as the list of installed programs runs it: asks first, 取消 keeps all, 确定 removes and says so', async () => {
    const dir = 'C:\\Apps\\Asked';
    assert.equal((await install(dir, ['--desktop', '0', '--startmenu', '0'])).code, 0);
    const legacy = `${folders.appdata}\\Deskloom`;
    const start = () => {
      const proc = spawn('wine', [`${dir}\\Corvalin.exe`, '--uninstall'],
        { env: wine.env, cwd: wine.root, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
      const out = { stdout: '', stderr: '' };
      proc.stdout.on('data', (b) => { out.stdout += b; });
      proc.stderr.on('data', (b) => { out.stderr += b; });
      const exited = new Promise((res) => proc.once('exit', (code) => res(code)));
      return { out, exited: () => Promise.race([exited, sleep(30_000).then(() => 'time-out')]) };
    };
    const press = (win, key) => { xdo(wine.env, 'windowfocus', win.id); xdo(wine.env, 'key', key); };

    let u = start();
    let ask = await waitWindow(wine.env, '卸载 Corvalin');
    assert.ok(ask, 'no question before the uninstall');
    shot(wine.env, ask, `uninstall-ask-${DPI}.png`);
    assert.equal(existsSync(linux(`${dir}\\Corvalin.exe`)), true);
    press(ask, 'Escape');
    assert.equal(await u.exited(), 1);
    assert.equal(cleanStderr(u.out.stderr).trim(), '卸载失败: 已取消');
    assert.notEqual(await regExport(), null, 'the entry went although the user said no');
    assert.equal(existsSync(linux(`${dir}\\Corvalin.exe`)), true);

    u = start();
    ask = await waitWindow(wine.env, '卸载 Corvalin');
    assert.ok(ask, 'no question the second time');
    press(ask, 'Return');
    const told = await waitWindow(wine.env, '卸载 Corvalin', ask.id);
    assert.ok(told, 'nothing said when done');
    shot(wine.env, told, `uninstall-done-${DPI}.png`);
    assert.equal(existsSync(linux(`${dir}\\Corvalin.exe`)), true, 'removed while the message still shows');
    press(told, 'Return');
    assert.equal(await u.exited(), 0, cleanStderr(u.out.stderr));
    assert.equal(u.out.stdout, `已卸载（工作数据暂存在 ${legacy} ，重装后自动迁回）\n`);
    assert.ok(await scriptDone(), 'the removal script did not finish');
    assert.equal(existsSync(linux(dir)), false, `${dir} is still there`);
  });

  it('the very first start of a fresh copy opens the full window; the next one follows the settings', async () => {
    const { dir, exe } = wine.copyExe();
    const form = async () => {
      const r = await request('GET', '/api/mode', { timeoutMs: 2000 }).catch(() => null);
      return r?.status === 200 ? JSON.parse(r.body) : null;
    };
    const settle = async (want) => {
      let m = null;
      for (let i = 0; i < 150 && !(m?.mode === want && /startup: pre-placed/.test(hostLog(dir))); i++) {
        await sleep(200);
        m = await form();
      }
      return m;
    };
    let host = wine.spawnHost(exe, []);
    try {
      await wine.waitForPing(host);
      const m = await settle('full');
      assert.equal(m?.mode, 'full', `first start: ${JSON.stringify(m)}`);
      assert.equal(m.startup, 'full');
      assert.match(hostLog(dir), /startup: pre-placed full /);
      // The whole screen, for a person to look at: the full window, not a ball at the edge.
      mkdirSync(SHOTS, { recursive: true });
      spawnSync('import', ['-window', 'root', join(SHOTS, `first-start-${DPI}.png`)], { env: wine.env });
    } finally {
      await wine.stopHosts();
    }
    host = wine.spawnHost(exe, []);
    try {
      await wine.waitForPing(host);
      const m = await settle('ball');
      assert.equal(m?.mode, 'ball', `second start: ${JSON.stringify(m)}`);
    } finally {
      await wine.stopHosts();
    }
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

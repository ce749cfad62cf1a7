// The program index of the real Corvalin.exe under Wine: shortcuts in the
// prefix's Start Menu and Desktop are listed by their names, started with
// their arguments, followed as they come and go; an id not in the index
// starts nothing.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { WineSession, EXE, request, cleanStderr, assertWineReady } from '../lib/wine.mjs';
import { sleep, waitFor } from '../lib/standin.mjs';

const BUILD = dirname(EXE);
const LNKREAD = join(BUILD, 'lnkread.exe');
const APP = join(BUILD, 'standin-app.exe');
const until = (what, check) => waitFor(what, check, 20_000);

describe('program index under Wine', { timeout: 300_000 }, () => {
  let wine;
  let home;
  let host;
  let folders;
  const savedHome = process.env.HOME;
  const drive = (p) => join(wine.prefix, 'drive_c', ...p.replace(/^C:\\/i, '').split('\\'));
  const appExe = 'C:\\Apps\\应用 程序\\记录器.exe';
  const startedLog = () => drive('C:\\Apps\\应用 程序\\started.log');
  const started = () => (existsSync(startedLog()) ? readFileSync(startedLog(), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  const list = async () => JSON.parse((await request('GET', '/api/apps')).body);
  const byName = async (name) => (await list()).apps.find((a) => a.name === name);
  const launch = (body) => request('POST', '/api/apps/launch', { body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } });

  async function link(lnk, target, args = '', workdir = '') {
    const r = await wine.run(LNKREAD, ['--write', lnk, target, args, workdir]);
    assert.equal(r.code, 0, `shortcut ${lnk}: ${cleanStderr(r.stderr)}`);
  }

  before(async () => {
    await assertWineReady([EXE, LNKREAD, APP]);
    // wineboot links the prefix's Desktop to $HOME: a home of our own.
    home = mkdtempSync(join(tmpdir(), 'corvalin-home-'));
    mkdirSync(join(home, 'Desktop'));
    process.env.HOME = home;
    try { wine = await WineSession.open(); } finally { process.env.HOME = savedHome; }
    const f = await wine.run(LNKREAD, ['--folders']);
    assert.equal(f.code, 0, cleanStderr(f.stderr));
    folders = JSON.parse(f.stdout);
    mkdirSync(dirname(drive(appExe)), { recursive: true });
    copyFileSync(APP, drive(appExe));
    mkdirSync(drive('C:\\Apps\\gone'), { recursive: true });
    copyFileSync(APP, drive('C:\\Apps\\gone\\gone.exe'));
    mkdirSync(drive(`${folders.programs}\\工具`), { recursive: true });
    await link(`${folders.programs}\\微信.lnk`, appExe, '--from "微信 快捷方式" x', 'C:\\Apps');
    await link(`${folders.programs}\\工具\\Visual Studio Code.lnk`, appExe, '--code');
    await link(`${folders.desktop}\\桌面工具.lnk`, appExe, '--desktop');
    await link(`${folders.programs}\\已卸载.lnk`, 'C:\\Apps\\gone\\gone.exe');
    // The program of that last shortcut is gone: the shortcut stays behind.
    unlinkSync(drive('C:\\Apps\\gone\\gone.exe'));
    writeFileSync(drive(`${folders.desktop}\\公司网站.url`), '[InternetShortcut]\r\nURL=https://intranet.example/首页\r\n');
    writeFileSync(drive(`${folders.desktop}\\坏的.url`), '[InternetShortcut]\r\nURL=file:///C:/windows/system32/cmd.exe\r\n');
    // An Internet shortcut opens through rundll32: a stand-in records what it was given.
    copyFileSync(APP, drive('C:\\windows\\system32\\rundll32.exe'));
    wine.env.WINEDLLOVERRIDES = `${wine.env.WINEDLLOVERRIDES};rundll32.exe=n`;
    const { exe } = wine.copyExe();
    host = wine.spawnHost(exe, ['--no-window']);
    await wine.waitForPing(host);
    await until('the first build', async () => (await list()).ready);
  }, { timeout: 240_000 });

  after(async () => {
    await wine?.close();
    if (home) rmSync(home, { recursive: true, force: true });
  }, { timeout: 60_000 });

  it('lists Start Menu and Desktop shortcuts by their Chinese names, without the broken ones', async () => {
    const got = (await list()).apps;
    const names = got.map((a) => a.name);
    for (const n of ['微信', 'Visual Studio Code', '桌面工具', '公司网站']) assert.ok(names.includes(n), `${n} in ${names}`);
    for (const n of ['已卸载', '坏的']) assert.ok(!names.includes(n), `${n} is not listed`);
    const wx = got.find((a) => a.name === '微信');
    assert.equal(wx.kind, 'shortcut');
    assert.equal(wx.path.toLowerCase(), appExe.toLowerCase());
    const url = got.find((a) => a.name === '公司网站');
    assert.deepEqual([url.kind, url.path], ['url', 'https://intranet.example/首页']);
    assert.match(host.log(), /apps: \d+ entries in \d+ ms \([2-9]\d* skipped/);
  });

  it('starts a shortcut\'s program with its arguments and working folder', async () => {
    const wx = await byName('微信');
    const r = await launch({ id: wx.id });
    assert.equal(r.status, 200, r.body);
    const runs = await until('the program to record its start', () => (started().length ? started() : null));
    assert.deepEqual(runs, [{ args: ['--from', '微信 快捷方式', 'x'], cwd: 'C:\\Apps' }]);
  });

  it('opens an Internet shortcut\'s address in the default browser', async () => {
    const url = await byName('公司网站');
    assert.equal((await launch({ id: url.id })).status, 200);
    const log = drive('C:\\windows\\system32\\started.log');
    const line = await until('rundll32 to be started', () => (existsSync(log) ? readFileSync(log, 'utf8') : ''));
    assert.deepEqual(JSON.parse(line).args, ['url.dll,FileProtocolHandler', 'https://intranet.example/首页']);
  });

  it('refuses an id not in the index, and nothing starts', async () => {
    const before = started().length;
    for (const body of [{ id: 'ffffffffffffffffffff' }, { id: appExe }, { path: appExe }]) {
      const r = await launch(body);
      assert.equal(r.status, 404, `${JSON.stringify(body)}: ${r.body}`);
    }
    // A refusal is answered before anything could start; give a stray start time to show.
    await sleep(1000);
    assert.equal(started().length, before);
  });

  it('serves a PNG icon for a shortcut', async () => {
    const wx = await byName('微信');
    const r = await request('GET', wx.icon);
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'image/png');
    assert.equal(r.body.slice(1, 4), 'PNG');
  });

  it('follows a shortcut added and one removed', async () => {
    await link(`${folders.programs}\\工具\\新加的.lnk`, appExe, '--new');
    await until('the added shortcut', () => byName('新加的'));
    unlinkSync(drive(`${folders.programs}\\工具\\Visual Studio Code.lnk`));
    await until('the removed shortcut to leave', async () => !(await byName('Visual Studio Code')));
    const added = await byName('新加的');
    assert.equal((await launch({ id: added.id })).status, 200);
    await until('the added program to start', () => started().some((s) => s.args[0] === '--new'));
  });
});

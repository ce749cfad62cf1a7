// One Wine prefix with the stand-in browser in Edge's place, the window
// inspector and the fake taskkill: what the window-form test files share.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdirSync, copyFileSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { WineSession, EXE, request, assertWineReady } from './wine.mjs';

const BUILD = dirname(EXE);
const STANDIN = join(BUILD, 'standin-browser.exe');
const TASKKILL = join(BUILD, 'standin-taskkill.exe');
const PROBE = join(BUILD, 'winprobe.exe');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const lines = (text) => text.split('\n').map((l) => l.replace(/\r$/, '')).filter(Boolean);

export async function waitFor(what, check, timeoutMs = 20_000, detail = () => '') {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}\n${detail()}`);
    await sleep(50);
  }
}

// Acts, then waits for `done`; acts again every `everyMs` while it is not.
// For input that a window can miss: a popup menu shows before its loop
// takes the mouse and keys, and what comes in between is lost.
export async function actUntil(what, act, done, { everyMs = 2000, timeoutMs = 20_000, detail = () => '' } = {}) {
  let next = 0;
  return waitFor(what, async () => {
    if (Date.now() >= next) {
      await act();
      next = Date.now() + everyMs;
    }
    return done();
  }, timeoutMs, detail);
}

export const mode = async () => JSON.parse((await request('GET', '/api/mode')).body);
export const setMode = (m, timeoutMs = 15_000) =>
  request('POST', '/api/mode', { body: JSON.stringify({ mode: m }), timeoutMs });

export class StandinPrefix {
  // `tag` names the hosts' folders, so a failure's paths say which file ran.
  static async open(tag) {
    await assertWineReady([EXE, STANDIN, TASKKILL, PROBE]);
    const s = new StandinPrefix(tag, await WineSession.open());
    try { s.#init(); } catch (e) { await s.close(); throw e; }
    return s;
  }

  #runs = 0;

  constructor(tag, wine) {
    this.tag = tag;
    this.wine = wine;
  }

  #init() {
    const { wine } = this;
    this.edgeDir = join(wine.prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'Edge', 'Application');
    mkdirSync(this.edgeDir, { recursive: true });
    copyFileSync(STANDIN, join(this.edgeDir, 'msedge.exe'));
    copyFileSync(TASKKILL, join(wine.prefix, 'drive_c', 'windows', 'system32', 'taskkill.exe'));
    wine.env.WINEDLLOVERRIDES = `${wine.env.WINEDLLOVERRIDES};taskkill.exe=n`;
    this.probe = join(wine.root, 'winprobe.exe');
    copyFileSync(PROBE, this.probe);
  }

  // What the stand-ins logged, one object a line.
  events() {
    const f = join(this.edgeDir, 'standin.log');
    return existsSync(f) ? lines(readFileSync(f, 'utf8')).map((l) => JSON.parse(l)) : [];
  }

  // The host's and the browser's windows, as the inspector sees them.
  async windows() {
    const r = await this.wine.run(this.probe, ['inspect']);
    return lines(r.stdout).filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  }

  x(cmd, ...args) {
    return spawnSync('xdotool', [cmd, ...args], { env: this.wine.env, encoding: 'utf8' });
  }

  // A host in a fresh folder with `config`, its stand-in up and talking.
  async start(config, behaviour = '') {
    const dir = join(this.wine.root, `${this.tag}-${++this.#runs}`);
    mkdirSync(dir, { recursive: true });
    const exe = join(dir, 'Corvalin.exe');
    copyFileSync(EXE, exe);
    writeFileSync(join(dir, 'config.json'), JSON.stringify(config));
    if (behaviour) writeFileSync(join(this.edgeDir, 'standin.behaviour'), behaviour);
    const since = this.events().length;
    const host = this.wine.spawnHost(exe, []);
    await this.wine.waitForPing(host);
    const win = await waitFor('the stand-in window', () => this.events().slice(since).find((e) => e.event === 'window'),
      30_000, () => host.describe());
    const count = (re) => lines(host.log()).filter((l) => re.test(l)).length;
    const logHas = (re) => count(re) > 0;
    return {
      host, dir, pid: win.pid, since, log: () => lines(host.log()), count, logHas,
      waitLog: (re, ms = 20_000) => waitFor(String(re), () => logHas(re), ms, () => host.describe()),
      mine: () => this.events().slice(since).filter((e) => e.pid === win.pid),
    };
  }

  // The normal end: the host quits and its stand-in lets go of its profile.
  async quit(h) {
    assert.equal((await request('POST', '/api/quit')).status, 200);
    const exit = await h.host.waitExit(30_000);
    assert.ok(exit, `host still running after /api/quit\n${h.host.describe()}`);
    await waitFor('the stand-in to end', () => !existsSync(join(h.dir, 'profile', 'lockfile')), 20_000);
  }

  // Between cases: no host left, no misbehaviour carried over.
  async reset() {
    await this.wine.stopHosts();
    rmSync(join(this.edgeDir, 'standin.behaviour'), { force: true });
  }

  close() { return this.wine.close(); }
}

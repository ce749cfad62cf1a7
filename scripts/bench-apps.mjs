// Prints how long the program index takes to build for 2,000 shortcuts and
// how long an icon takes, first and kept, for the real Corvalin.exe under
// Wine. Figures only. Run in a network namespace of its own:
// unshare -n sh -c 'ip link set lo up && node scripts/bench-apps.mjs'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { WineSession, EXE, request } from '../tests/lib/wine.mjs';

const BUILD = dirname(EXE);
const N = 2000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

const home = mkdtempSync(join(tmpdir(), 'corvalin-home-'));
mkdirSync(join(home, 'Desktop'));
const savedHome = process.env.HOME;
process.env.HOME = home;
const wine = await WineSession.open();
process.env.HOME = savedHome;
try {
  const drive = (p) => join(wine.prefix, 'drive_c', ...p.replace(/^C:\\/i, '').split('\\'));
  const folders = JSON.parse((await wine.run(join(BUILD, 'lnkread.exe'), ['--folders'])).stdout);
  mkdirSync(drive('C:\\Apps'), { recursive: true });
  copyFileSync(join(BUILD, 'standin-app.exe'), drive('C:\\Apps\\app.exe'));
  const first = `${folders.programs}\\程序 0.lnk`;
  await wine.run(join(BUILD, 'lnkread.exe'), ['--write', first, 'C:\\Apps\\app.exe', '--n 0', 'C:\\Apps']);
  // One shortcut read back 2,000 times over, spread over 40 folders.
  for (let i = 1; i < N; i++) {
    const dir = drive(`${folders.programs}\\组 ${i % 40}`);
    if (!existsSync(dir)) mkdirSync(dir);
    copyFileSync(drive(first), join(dir, `程序 ${i}.lnk`));
  }
  const { exe } = wine.copyExe();
  const host = wine.spawnHost(exe, ['--no-window']);
  await wine.waitForPing(host);
  let line;
  for (let i = 0; i < 600 && !(line = /apps: \d+ entries in \d+ ms[^\r\n]*/.exec(host.log())); i++) await sleep(100);
  console.log(`index of ${N} shortcuts, first build: ${line ? line[0] : 'not built'}`);
  // One shortcut more: the change notification's rebuild reads only that one.
  copyFileSync(drive(first), drive(`${folders.programs}\\程序 新.lnk`));
  let again;
  for (let i = 0; i < 600; i++) {
    const all = [...host.log().matchAll(/apps: \d+ entries in \d+ ms[^\r\n]*/g)];
    if (all.length > 1) { again = all[all.length - 1][0]; break; }
    await sleep(100);
  }
  console.log(`after one shortcut added, rebuild: ${again ?? 'none seen'}`);
  const apps = JSON.parse((await request('GET', '/api/apps')).body).apps;
  const firsts = [];
  const kept = [];
  for (const a of apps.slice(0, 20)) {
    let t = performance.now();
    await request('GET', a.icon);
    firsts.push(performance.now() - t);
    for (let k = 0; k < 5; k++) {
      t = performance.now();
      await request('GET', a.icon);
      kept.push(performance.now() - t);
    }
  }
  console.log(`icon, first request (shell, then the data directory): median ${pct(firsts, 0.5).toFixed(1)} ms, max ${Math.max(...firsts).toFixed(1)} ms`);
  console.log(`icon, kept in memory: median ${pct(kept, 0.5).toFixed(2)} ms, p95 ${pct(kept, 0.95).toFixed(2)} ms over ${kept.length}`);
} finally {
  await wine.close();
  rmSync(home, { recursive: true, force: true });
}

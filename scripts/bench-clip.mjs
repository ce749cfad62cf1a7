// Under Wine: fills the clipboard history with 500 texts, then prints the
// items kept, the size of the protected file, and how long GET /api/clip/list
// takes (median of 20). Run it in its own network namespace:
//   unshare -n sh -c 'ip link set lo up && node scripts/bench-clip.mjs'
import { existsSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { WineSession, EXE, request } from '../tests/lib/wine.mjs';
import { waitFor } from '../tests/lib/standin.mjs';

const N = Number(process.env.BENCH_ITEMS ?? 500);
const SIZE = Number(process.env.BENCH_BYTES ?? 200);
const GAP = Number(process.env.BENCH_GAP_MS ?? 40);
const probe = join(dirname(EXE), 'clipprobe.exe');
if (!existsSync(EXE) || !existsSync(probe)) throw new Error('build the windows target first');

const wine = await WineSession.open();
try {
  const { dir, exe } = wine.copyExe();
  writeFileSync(join(dir, 'config.json'), JSON.stringify({ clipHistory: true }));
  const host = wine.spawnHost(exe);
  await wine.waitForPing(host);
  await waitFor('the listener', () => host.log().includes('clipboard: listening'));
  const started = Date.now();
  const r = await wine.run(probe, ['fill', String(N), String(SIZE), String(GAP)], { timeoutMs: 600_000 });
  if (r.code !== 0) throw new Error(`clipprobe fill: ${r.code}`);
  const count = async () => JSON.parse((await request('GET', '/api/clip/list', { timeoutMs: 30_000 })).body).items.length;
  // Writes happen off the tray thread: wait until the count stops moving.
  let last = -1, same = 0;
  await waitFor('the history to settle', async () => {
    const n = await count();
    same = n === last ? same + 1 : 0;
    last = n;
    if (n < N && same < 6) await new Promise((r) => setTimeout(r, 500));
    return n >= N || same >= 6;
  }, 300_000);
  const fillMs = Date.now() - started;
  const times = [];
  let bytes = 0;
  for (let i = 0; i < 20; i++) {
    const t0 = process.hrtime.bigint();
    const res = await request('GET', '/api/clip/list', { timeoutMs: 30_000 });
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    bytes = Buffer.byteLength(res.body);
  }
  times.sort((a, b) => a - b);
  const file = statSync(join(dir, 'clipboard.dat')).size;
  console.log(`items copied: ${N} of ${SIZE} chars, ${GAP} ms apart; kept: ${last}; fill took ${fillMs} ms`);
  console.log(`clipboard.dat: ${file} bytes (${(file / Math.max(1, last)).toFixed(0)} bytes an item)`);
  if (process.env.BENCH_SHOW) {
    const l = JSON.parse((await request('GET', '/api/clip/list', { timeoutMs: 30_000 })).body).items;
    console.log(l.map((i) => i.text.split(' ')[1]).join(','));
  }
  const missed = (host.log().match(/this copy not recorded/g) ?? []).length;
  console.log(`copies the clipboard was held for: ${missed}`);
  console.log(`GET /api/clip/list (${bytes} bytes): median ${times[10].toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times[19].toFixed(1)} ms`);
} finally {
  await wine.close();
}

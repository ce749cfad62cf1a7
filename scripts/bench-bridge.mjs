// Host bridge figures: how long a form change made by another client takes to
// reach the page's data-mode (the page polls every 250 ms), and GET /api/mode
// under wrk. Prints figures beside their targets; asserts nothing.
// Needs build/native/corvalin (cmake --build --preset native), Chromium, and wrk
// for the second figure. Uses port 27140: run it alone, or under
// unshare -n sh -c 'ip link set lo up && node scripts/bench-bridge.mjs'.
import { execFileSync } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { performance } from 'node:perf_hooks';
import { PORT, killAll, request, startHost, stopHost } from '../tests/lib/host.mjs';
import { launchBrowser } from '../tests/lib/page.mjs';

const CHANGES = Number(process.env.BENCH_CHANGES ?? 20);
const POLL = 250;
const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (xs, p) => xs[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
const fmt = (ms) => ms.toFixed(1).padStart(7) + ' ms';

async function formLatency() {
  const host = await startHost();
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 780, height: 480 } })).newPage();
    await page.goto(`http://127.0.0.1:${PORT}/`);
    await page.evaluate(() => performance.setResourceTimingBufferSize(10000));
    await page.waitForFunction(() => document.documentElement.dataset.host === '1');
    await page.evaluate(() => {
      window.__seen = [];
      new MutationObserver(() => window.__seen.push([document.documentElement.dataset.mode, performance.timeOrigin + performance.now()]))
        .observe(document.documentElement, { attributes: true, attributeFilter: ['data-mode'] });
    });
    const forms = ['bar', 'ball', 'full'];
    const lat = [];
    for (let i = 0; i < CHANGES; i++) {
      const form = forms[i % forms.length];
      // Spread the requests over the poll period.
      await sleep(300 + Math.random() * POLL);
      await page.evaluate(() => { window.__seen = []; });
      const t0 = now();
      await request({ method: 'POST', path: '/api/mode', body: JSON.stringify({ mode: form }) });
      const seen = await page.waitForFunction((f) => window.__seen.find((s) => s[0] === f), form, { timeout: 5000 });
      lat.push((await seen.jsonValue())[1] - t0);
    }
    lat.sort((a, b) => a - b);
    const mean = lat.reduce((a, b) => a + b, 0) / lat.length;
    console.log(`form change by another client -> page data-mode, ${lat.length} changes (target: within ${POLL} + 20 ms)`);
    console.log(`  mean ${fmt(mean)}   p50 ${fmt(pct(lat, 50))}   p90 ${fmt(pct(lat, 90))}   max ${fmt(lat.at(-1))}`);
    console.log(`  within ${POLL + 20} ms: ${lat.filter((x) => x <= POLL + 20).length} of ${lat.length}`);
    // The poll's own round trip adds to the phase wait; it grows with machine load.
    const rtt = (await page.evaluate(() => performance.getEntriesByType('resource')
      .filter((e) => new URL(e.name).pathname === '/api/mode').map((e) => e.duration))).sort((a, b) => a - b);
    if (rtt.length) console.log(`  poll round trip in the page: p50 ${fmt(pct(rtt, 50))}   p90 ${fmt(pct(rtt, 90))}   (${rtt.length} polls)`);
    console.log(`  machine load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  } finally {
    await browser.close().catch(() => {});
    await stopHost(host).catch(() => {});
  }
}

function toMs(s) {
  const m = /^([\d.]+)(us|ms|s)$/.exec(s || '');
  if (!m) return NaN;
  return Number(m[1]) * { us: 0.001, ms: 1, s: 1000 }[m[2]];
}

async function modeThroughput() {
  try {
    execFileSync('wrk', ['--version'], { stdio: 'ignore' });
  } catch (err) {
    if (err.code === 'ENOENT') { console.log('GET /api/mode: wrk not installed, skipped'); return; }
  }
  const host = await startHost();
  try {
    const out = execFileSync('wrk', ['-t2', '-c32', '-d5s', '--latency', `http://127.0.0.1:${PORT}/api/mode`], { encoding: 'utf8' });
    const rps = /Requests\/sec:\s+([\d.]+)/.exec(out)?.[1];
    const p99 = toMs(/^\s+99%\s+(\S+)/m.exec(out)?.[1]);
    const bad = /Non-2xx|Socket errors/.exec(out);
    console.log('GET /api/mode with wrk, 2 threads, 32 connections, 5 s (target: >= 20000/s, p99 < 2 ms)');
    console.log(`  ${Number(rps).toFixed(0)} requests/s   p99 ${p99.toFixed(2)} ms${bad ? '   (wrk reported errors)' : ''}`);
  } finally {
    await stopHost(host).catch(() => {});
  }
}

try {
  await formLatency();
  await modeThroughput();
} finally {
  await killAll();
}

// The task views with 5,000 tasks: opening the board, the list and the weekly
// report, from the call to the end of the next frame (a timer after the next
// animation frame), median of BENCH_RUNS (7). Prints figures beside their
// targets; asserts nothing. Needs build/native/index.html (make native).
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from '../tests/lib/page.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const html = readFileSync(process.env.BENCH_PAGE ? resolve(process.env.BENCH_PAGE) : join(REPO, 'build', 'native', 'index.html'));
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const N = Number(process.env.BENCH_TASKS ?? 5000);

// Deterministic filler so runs compare.
let seed = 42;
const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; };
const words = 'deploy cache queue index shard replica latency budget review rollout metric alert kafka redis nginx mysql jvm gc thread pool'.split(' ');
const text = (n) => Array.from({ length: n }, () => words[Math.floor(rnd() * words.length)]).join(' ');

function doc() {
  const now = Date.now();
  const st = ['todo', 'doing', 'blocked', 'done'];
  return {
    v: 1, projects: [{ name: 'Core', color: '#22d3ee' }, { name: 'Edge', color: '#a78bfa' }],
    tasks: Array.from({ length: N }, (_, i) => ({
      id: 't' + i, createdAt: now - i * 60000, doneAt: i % 4 === 3 ? now - i * 1000 : null, order: i, title: `Task ${i} ${text(5)}`,
      desc: text(25), status: st[i % 4], pri: `P${i % 4}`, proj: i % 3 ? 'Core' : '', due: '2026-12-' + String(1 + (i % 28)).padStart(2, '0'),
      start: null, tags: ['ops', 'q' + (i % 5)], subs: [{ t: text(3), d: false }], spent: i % 7 ? 0 : 25, est: i % 5 ? 0 : 60,
    })),
    notes: [], snippets: [], prompts: [], links: [], linkGroups: [], commands: [], savedViews: [], weeklyDrafts: {},
    settings: { name: '架构师', role: 'r', theme: 'dark', accent: 'cyan', sound: false, sideMini: false, focusMin: 25, shortMin: 5, longMin: 15, autoBreak: true, qianwenUrl: 'https://example.com/' },
    pomoStats: { date: '2026-01-01', count: 0, totalMin: 0 }, habits: [], okrs: [],
    spaces: [{ id: 'spk', name: '任务', color: '#22d3ee', createdAt: 1 }], activeSpace: 'spk', spaceData: {},
  };
}

const server = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }); res.end(html); });
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await launchBrowser();
try {
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
  await ctx.addInitScript((t) => {
    if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1'); localStorage.setItem('deskloom.v1', t); }
  }, JSON.stringify(doc()));
  const page = await ctx.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const out = await page.evaluate(async (runs) => {
    const T = window.cvTest;
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const timed = async (before, fn) => {
      const times = [];
      for (let i = 0; i < runs; i++) {
        before();
        await frame();
        const t = performance.now();
        fn();
        await frame();
        times.push(performance.now() - t);
      }
      return median(times);
    };
    const away = () => T.nav('home');
    return {
      board: await timed(away, () => { T.R.tf.mode = 'board'; T.nav('tasks'); }),
      list: await timed(away, () => { T.R.tf.mode = 'list'; T.nav('tasks'); }),
      toList: await timed(() => { T.R.tf.mode = 'board'; T.nav('tasks'); }, () => T.runAct('tk-mode', { m: 'list' })),
      weekly: await timed(away, () => T.nav('weekly')),
      cards: document.querySelectorAll('.tk-card').length,
    };
  }, RUNS);
  const rows = [['board open', out.board, 60], ['list open', out.list, 60], ['board → list', out.toList, 60], ['weekly open', out.weekly, 50]];
  const load = (await import('node:os')).loadavg()[0];
  console.log(`views with ${N} tasks, to the next frame (medians of ${RUNS}; machine load ${load.toFixed(1)})`);
  for (const [name, ms, target] of rows) console.log(`${name.padEnd(16)} ${(ms.toFixed(1) + ' ms').padEnd(12)} ≤ ${target} ms`);
} finally {
  await browser.close();
  server.close();
}

// Keystroke → ranked rows in the page's quick bar: the input handler (the one
// ranking, the calculator, the searches) and the drawing of the list up to
// layout, typed one letter at a time. With 5,000 records + 2,000 programs, and
// with 50,000 records (put into the running page's document, past what local
// storage holds). Prints figures beside their targets; asserts nothing.
// Needs build/native/index.html (make native).
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';
import { chromium } from 'playwright-core';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const html = readFileSync(join(REPO, 'build', 'native', 'index.html'));
const RUNS = Number(process.env.BENCH_RUNS ?? 5);

let seed = 7;
const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; };
const pick = (a) => a[Math.floor(rnd() * a.length)];
const HAN = '任务看板部署缓存队列索引分片副本延迟预算评审发布指标告警数据库线程池会议纪要周报重庆出差上海报销接口文档测试环境';
const EN = 'deploy cache queue index shard replica latency budget review rollout metric alert kafka redis nginx'.split(' ');
const title = (i) => (i % 2 ? Array.from({ length: 4 + (i % 5) }, () => pick([...HAN])).join('') : `${pick(EN)} ${pick(EN)} ${i}`);
const PROGS = ['Visual Studio Code', '微信', '企业微信', 'Google Chrome', 'Microsoft Edge', '记事本', 'WinSCP', 'Wireshark', '钉钉', 'PowerShell'];

const QUERIES = ['wx', 'rwkb', 'deploy', 'vscode', '12*(3+4)', '如何 退出 vim'];

const server = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }); res.end(html); });
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CORVALIN_CHROMIUM ?? '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking'],
});

async function run(records, programs) {
  const ctx = await browser.newContext({ viewport: { width: 780, height: 480 } });
  await ctx.addInitScript(() => { window.cvTest = true; });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const tasks = Array.from({ length: Math.ceil(records * 0.6) }, (_, i) => ({ id: 't' + i, title: title(i), desc: '', status: 'todo', pri: 'P2', proj: '', tags: [], subs: [], createdAt: i, order: i }));
  const notes = Array.from({ length: records - tasks.length }, (_, i) => ({ id: 'n' + i, title: title(i + 7), cat: '杂记', pinned: false, updatedAt: i, tags: [], body: '' }));
  const apps = Array.from({ length: programs }, (_, i) => ({ id: 'app:' + i, group: '应用', kind: 'program', appId: String(i),
    title: i < PROGS.length ? PROGS[i] : `${pick(PROGS)} ${pick(EN)} ${i}`, sub: `C:\\Program Files\\Vendor ${i}\\app${i}.exe`, keywords: [], iconUrl: '' }));
  return page.evaluate(async ([tasks, notes, apps, queries, runs]) => {
    const T = window.cvTest;
    T.S.tasks = tasks;
    T.S.notes = notes;
    T.APPS.rows = apps;
    T.APPS.rev++;
    T.store.edits++;
    const input = document.getElementById('lc-input');
    const list = document.getElementById('lc-list');
    // The list is built and keyed once, as the idle warm-up does after load.
    let t0 = performance.now();
    T.paletteItems('');
    T.paletteItems('\u0001', { launcher: true });
    const warm = performance.now() - t0;
    const first = [];
    const next = [];
    for (let k = 0; k < runs; k++) {
      for (const q of queries) {
        for (let n = 1; n <= q.length; n++) {
          input.value = q.slice(0, n);
          t0 = performance.now();
          input.dispatchEvent(new Event('input', { bubbles: true }));
          void list.offsetHeight;
          (n === 1 ? first : next).push(performance.now() - t0);
        }
        input.value = '';
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
    return { warm, first, next };
  }, [tasks, notes, apps, QUERIES, RUNS]).finally(() => ctx.close());
}

const q = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const line = (a) => `median ${q(a, 0.5).toFixed(1)} ms, p95 ${q(a, 0.95).toFixed(1)}, max ${Math.max(...a).toFixed(1)}`;
try {
  console.log(`quick bar keystroke → rows, drawn (queries ${QUERIES.map((x) => JSON.stringify(x)).join(' ')}, ${RUNS} runs; load ${loadavg()[0].toFixed(1)})`);
  for (const [records, programs, target] of [[5000, 2000, 16], [20000, 2000, null], [50000, 0, 40]]) {
    const r = await run(records, programs);
    console.log(`${records} records + ${programs} programs (target ${target ? '≤ ' + target + ' ms' : 'linear'}): keys built once ${r.warm.toFixed(0)} ms`);
    console.log(`  first letter: ${line(r.first)}`);
    console.log(`  typing on:    ${line(r.next)}`);
  }
} finally {
  await browser.close();
  server.close();
}

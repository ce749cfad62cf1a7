// The page on the host's store, against the real host and Chromium: load →
// shell painted with a 4.5 M-character document from local storage and from
// the host's store in the same run; one record changed (main thread held by
// the save, and the time until the host confirmed it, on disk); and with
// BENCH_BIG=1 a 200k-record store (about 50 M characters) loaded and changed.
// Prints figures beside their targets; asserts nothing. Run it in a network
// namespace of its own (port 27140): unshare -n sh -c 'ip link set lo up && node scripts/bench-pagestore.mjs'
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from '../tests/lib/page.mjs';
import { makeDir, startHost, stopHost, PORT } from '../tests/lib/host.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const URL = `http://127.0.0.1:${PORT}/`;
const med = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (ms) => ms.toFixed(1) + ' ms';

function doc(tasks, notes, body) {
  const d = { v: 1, projects: [], tasks: [], notes: [], snippets: [], prompts: [], links: [], linkGroups: [], commands: [], savedViews: [],
    weeklyDrafts: {}, settings: { name: 'b', role: 'r', theme: 'dark', accent: 'cyan', sound: false, sideMini: false, focusMin: 25,
      shortMin: 5, longMin: 15, autoBreak: true, qianwenUrl: 'https://example.com/' },
    pomoStats: { date: '2026-01-01', count: 0, totalMin: 0 }, habits: [], okrs: [],
    spaces: [{ id: 'sp', name: '默认工作区', color: '#22d3ee', createdAt: 1 }], activeSpace: 'sp', spaceData: {} };
  for (let i = 0; i < tasks; i++) d.tasks.push({ id: 't' + i, createdAt: 1, doneAt: null, order: i, title: '任务 ' + i + ' 部署 缓存 队列', desc: body.slice(0, 200), status: 'todo', pri: 'P2', proj: '', due: null, start: null, tags: ['ops'], subs: [] });
  for (let i = 0; i < notes; i++) d.notes.push({ id: 'n' + i, title: '笔记 ' + i, cat: '杂记', pinned: false, updatedAt: 1, tags: [], body });
  return d;
}

async function measure(browser, hosted, text) {
  const ctx = await browser.newContext();
  await ctx.addInitScript(([t, h]) => {
    if (!h) window.cvStore = 'local';
    window.cvTest = true;
    if (t !== null && !sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1'); localStorage.setItem('deskloom.v1', t); }
  }, [hosted ? null : text, hosted]);
  const page = await ctx.newPage();
  const loads = [];
  for (let i = 0; i < RUNS; i++) {
    await page.goto(URL);
    await page.waitForFunction(() => performance.getEntriesByName('deskloom:shell').length > 0, null, { timeout: 60000 });
    loads.push(await page.evaluate(() => performance.getEntriesByName('deskloom:shell')[0].startTime - performance.getEntriesByName('deskloom:load')[0].startTime));
  }
  // One record changed: the save's own time on the main thread, then until
  // the sync dot says saved (the host answered after its fsync).
  const held = [];
  const confirmed = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await page.evaluate(async (n) => {
      cvTest.S.tasks[5].title = '改 ' + n;
      cvTest.save();
      const t0 = performance.now();
      cvTest.flush();
      const t1 = performance.now();
      const dot = document.getElementById('sync-dot');
      while (dot.classList.contains('busy')) await new Promise((res) => setTimeout(res, 0));
      return [t1 - t0, performance.now() - t0];
    }, i);
    held.push(r[0]);
    confirmed.push(r[1]);
  }
  await ctx.close();
  return { load: med(loads), held: med(held), confirmed: med(confirmed) };
}

async function run(label, d) {
  const text = JSON.stringify(d);
  const { dir } = makeDir();
  const host = await startHost(['--no-window'], { dir, timeout: 30000 });
  const browser = await chromium.launch({ executablePath: process.env.CORVALIN_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  try {
    const r = await fetch(URL + 'api/store', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ base: 0, doc: d }) });
    if (r.status !== 200) throw new Error('store refused the document: ' + r.status);
    const local = text.length < 5_000_000 ? await measure(browser, false, text) : null;
    const hosted = await measure(browser, true, null);
    console.log(`\n${label}: ${(text.length / 1e6).toFixed(2)} M characters, ${d.tasks.length + d.notes.length} records (median of ${RUNS})`);
    console.log('| | local storage | host store | target |');
    console.log('|---|---|---|---|');
    console.log(`| load → shell painted | ${local ? fmt(local.load) : '–'} | ${fmt(hosted.load)} | ${local ? '≤ ' + fmt(1.2 * local.load) : '≤ 1500 ms'} |`);
    console.log(`| one record: main thread held by the save | ${local ? fmt(local.held) : '–'} | ${fmt(hosted.held)} | ≤ 5 ms |`);
    console.log(`| one record: until saved (host: confirmed on disk) | ${local ? fmt(local.confirmed) : '–'} | ${fmt(hosted.confirmed)} | ≤ 50 ms |`);
  } finally {
    await browser.close();
    await stopHost(host);
  }
}

const body = '中文笔记内容 deploy cache queue '.repeat(40);
await run('4.5 M', doc(5400, 1100, body.repeat(2)));
if (process.env.BENCH_BIG) await run('200k records', doc(150000, 50000, body.slice(0, 200)));

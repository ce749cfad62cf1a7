// Page figures with a large document (5,000 tasks, 2,000 notes, 1,000 snippets
// across three workspaces): load to first paint of the shell, one save, a
// palette keystroke, a workspace switch, and the size of the built page.
// Prints figures beside their targets; asserts nothing. Then the toolbox: each
// tool's recompute on a 100 KB input, hashes of 10 MB and the diff of two
// 600-line texts (BENCH_TOOLS_ONLY=1 runs just that part). Then the task board,
// weekly report and Gantt chart with 5,000 tasks (BENCH_TASKS_ONLY=1), and the
// notes view with 2,000 notes of 2 KB (BENCH_NOTES_ONLY=1), and pinyin search
// over 5,000 Chinese task titles (BENCH_PINYIN_ONLY=1). BENCH_PAGE names another
// built page (say one built from an older revision) to compare load and size;
// BENCH_BEFORE names one whose load is timed beside this one's, in turn;
// BENCH_LOAD_ONLY=1 stops after the first table.
// Local storage holds about 5 M characters per origin, so the document is sized
// to fit under that with the page's own keys. Needs build/native/index.html (make native).
import { readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PAGE = process.env.BENCH_PAGE ? resolve(process.env.BENCH_PAGE) : join(REPO, 'build', 'native', 'index.html');
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const html = readFileSync(PAGE);

// Deterministic filler so runs compare.
let seed = 42;
const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; };
const words = 'deploy cache queue index shard replica latency budget review rollout metric alert kafka redis nginx mysql jvm gc thread pool'.split(' ');
const text = (n) => Array.from({ length: n }, () => words[Math.floor(rnd() * words.length)]).join(' ');

function spaceSet(tasks, notes, snippets, tag) {
  const now = Date.now();
  const st = ['todo', 'doing', 'blocked', 'done'];
  return {
    projects: [{ name: 'Core', color: '#22d3ee' }],
    tasks: Array.from({ length: tasks }, (_, i) => ({
      id: `${tag}t${i}`, createdAt: now - i * 60000, doneAt: i % 4 === 3 ? now - i * 1000 : null, order: i, title: `Task ${i} ${text(5)}`,
      desc: text(25), status: st[i % 4], pri: `P${i % 4}`, proj: i % 3 ? 'Core' : '', due: '2026-12-' + String(1 + (i % 28)).padStart(2, '0'),
      start: null, tags: ['ops', 'q' + (i % 5)], subs: [{ t: text(3), d: false }],
    })),
    notes: Array.from({ length: notes }, (_, i) => ({
      id: `${tag}n${i}`, title: `Note ${i} ${text(4)}`, cat: '杂记', pinned: i % 50 === 0, updatedAt: now - i * 3600, tags: [], body: '# Title\n\n' + text(140),
    })),
    snippets: Array.from({ length: snippets }, (_, i) => ({
      id: `${tag}s${i}`, title: `Snippet ${i}`, code: `func f${i}() {\n  return ${text(60)}\n}`, lang: 'go', desc: text(6), tags: ['go'], updatedAt: now,
    })),
    prompts: [], links: [], linkGroups: [], commands: [], savedViews: [], weeklyDrafts: {},
    pomoStats: { date: '2026-01-01', count: 0, totalMin: 0 }, habits: [], okrs: [],
  };
}

function bigDoc() {
  const spaces = ['研发', '运维', '个人'].map((name, i) => ({ id: `sp${i}`, name, color: '#22d3ee', createdAt: i }));
  const sets = [spaceSet(2000, 800, 400, 'a'), spaceSet(1500, 600, 300, 'b'), spaceSet(1500, 600, 300, 'c')];
  const doc = { v: 1, ...sets[0], settings: { name: '架构师', role: 'r', theme: 'dark', accent: 'cyan', sound: false, sideMini: false,
    focusMin: 25, shortMin: 5, longMin: 15, autoBreak: true, qianwenUrl: 'https://example.com/' } };
  // Keep the seed's key order: settings sits between weeklyDrafts and pomoStats.
  const ordered = {};
  for (const k of ['v', 'projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups', 'commands', 'savedViews', 'weeklyDrafts',
    'settings', 'pomoStats', 'habits', 'okrs']) ordered[k] = doc[k];
  ordered.spaces = spaces;
  ordered.activeSpace = 'sp0';
  ordered.spaceData = { sp1: sets[1], sp2: sets[2] };
  return ordered;
}

const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
const fmt = (ms) => `${ms.toFixed(1)} ms`;

async function serve(body) {
  const srv = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(body);
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  return [srv, `http://127.0.0.1:${srv.address().port}/`];
}
const [server, url] = await serve(html);
// BENCH_BEFORE names a page built from an older revision: its load is timed
// in the same run, alternating with this one.
const BEFORE = process.env.BENCH_BEFORE ? resolve(process.env.BENCH_BEFORE) : null;
const [serverBefore, urlBefore] = BEFORE ? await serve(readFileSync(BEFORE)) : [null, null];

const docText = JSON.stringify(bigDoc());
if (process.env.BENCH_SIZE_ONLY) { console.log(docText.length); process.exit(0); }
const browser = await chromium.launch({
  executablePath: process.env.CORVALIN_CHROMIUM ?? '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// The page hands its internals to window.cvTest when asked before it loads.
const newContext = browser.newContext.bind(browser);
browser.newContext = async (options) => {
  const ctx = await newContext(options);
  await ctx.addInitScript(() => { window.cvTest = true; });
  return ctx;
};

// ---- toolbox

const TOOL_KB = 100 * 1024;
function toolCases() {
  const line = (i) => `service-${i % 97} host=10.0.${i % 255}.${(i * 7) % 255} user${i}@corp.example latency=${(i * 13) % 900}ms\n`;
  let text = '';
  for (let i = 0; text.length < TOOL_KB; i++) text += line(i);
  text = text.slice(0, TOOL_KB);
  const items = [];
  for (let i = 0; JSON.stringify(items).length < TOOL_KB; i++) items.push({ id: 9007199254740993 + i, name: 'svc-' + i, tags: ['a', 'b'], cfg: { port: 8000 + i, on: i % 2 === 0 } });
  const json = JSON.stringify(items);
  const sql = Array.from({ length: 800 }, (_, i) => `select a${i}, b, 'x  y' from t${i} left join u on t${i}.id = u.id where a = ${i} and b = 'q' order by a limit 5`).join(' union all ').slice(0, TOOL_KB);
  const sixA = Array.from({ length: 600 }, (_, i) => `key${i}: value-${i}`).join('\n');
  const sixB = Array.from({ length: 600 }, (_, i) => (i % 10 === 3 ? `key${i}: changed-${i}` : `key${i}: value-${i}`)).join('\n');
  const big = 'x'.repeat(10 * 1024 * 1024);
  const hexDigits = 'f'.repeat(TOOL_KB);
  return [
    ['json format', 'json', { 'json.in': json }, { act: '[data-act="json-fmt"]' }],
    ['json minify', 'json', { 'json.in': json }, { act: '[data-act="json-min"]' }],
    ['time (100 KB junk)', 'time', { 'time.ts': text }, { act: '[data-act="time-conv"]' }],
    ['base64 encode', 'codec', { 'codec.in': text }, { act: '[data-act="codec-run"][data-m="b64e"]' }],
    ['url encode', 'codec', { 'codec.in': text }, { act: '[data-act="codec-run"][data-m="urle"]' }],
    ['uuid ×100', 'uuid', { 'uuid.n': '100' }, { act: '[data-act="uuid-gen"]' }],
    ['sha-256 100 KB', 'hash', { 'hash.in': text }, { act: '[data-alg="SHA-256"]' }],
    ['sha-256 10 MB', 'hash', { 'hash.in': big }, { act: '[data-alg="SHA-256"]', target: 500 }],
    ['sha-1 10 MB', 'hash', { 'hash.in': big }, { act: '[data-alg="SHA-1"]', target: 500 }],
    ['sha-512 10 MB', 'hash', { 'hash.in': big }, { act: '[data-alg="SHA-512"]', target: 500 }],
    ['regex (worker, 50 K cap)', 'regex', { 'rx.p': '(\\w+)@([\\w.]+)', 'rx.r': '[$1]', 'rx.t': text }, { call: 'toolsRxRun' }],
    ['cron (100 KB junk)', 'cron', { 'cron.e': text }, { act: '[data-act="cron-run"]' }],
    ['cron 0 0 31 2 * (year scan)', 'cron', { 'cron.e': '0 0 31 2 *' }, { act: '[data-act="cron-run"]' }],
    ['base 100 KB hex', 'base', { 'base.v': hexDigits, 'base.f': '16' }, { act: '[data-act="base-run"]' }],
    ['text statistics', 'base', { 'base.t': text }, { field: 'base.t', area: 'tl-res2' }],
    ['color (100 KB junk)', 'color', { 'color.hex': text }, { field: 'color.hex' }],
    ['diff 600 × 600 lines', 'diff', { 'diff.a': sixA, 'diff.b': sixB }, { act: '[data-act="diff-run"]' }],
    ['jwt 100 KB payload', 'jwt', { 'jwt.in': 'eyJhbGciOiJIUzI1NiJ9.' + Buffer.from(JSON.stringify({ d: text })).toString('base64url') + '.sig' }, { act: '[data-act="jwt-run"]' }],
    ['url 100 KB query', 'url', { 'url.in': 'https://h.example/p?' + text.replace(/\n/g, '&').replace(/ /g, '=') }, { act: '[data-act="url-run"]' }],
    ['cidr (100 KB junk)', 'cidr', { 'cidr.in': text }, { act: '[data-act="cidr-run"]' }],
    ['case', 'case', { 'case.in': text }, { field: 'case.in' }],
    ['lines dedupe + sort', 'lines', { 'lines.in': text, 'lines.dedupe': true, 'lines.sort': true }, { field: 'lines.in' }],
    ['unicode escape', 'unicode', { 'uni.in': text + '中文'.repeat(100) }, { act: '[data-act="uni-run"][data-m="enc"]' }],
    ['entity decode', 'entity', { 'ent.in': text.replace(/@/g, '&amp;') }, { act: '[data-act="ent-run"][data-m="dec"]' }],
    ['bytes', 'bytes', { 'bytes.v': '1.5' }, { field: 'bytes.v' }],
    ['http search', 'http', {}, { field: 'http-q', id: true }],
    ['pwd 20 × 64', 'pwd', { 'pwd.len': '64', 'pwd.n': '20' }, { act: '[data-act="pwd-gen"]' }],
    ['aes encrypt (PBKDF2 120k)', 'aes', { 'aes.in': text, 'aes.key': 'bench pass' }, { act: '[data-act="aes-run"][data-m="enc"]' }],
    ['sql format', 'sql', { 'sql.in': sql }, { act: '[data-act="sql-fmt"]' }],
  ];
}

async function toolboxBench(browser, url) {
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const rows = [];
  for (const [label, tool, mem, how] of toolCases()) {
    const times = await page.evaluate(async ([tool, mem, how, runs]) => {
      cvTest.R.toolMem = { ...mem };
      cvTest.toolsOpen(tool);
      await new Promise((r) => setTimeout(r, 50));
      const area = document.getElementById(how.area || 'tl-res');
      const out = [];
      for (let i = 0; i < runs; i++) {
        area.innerHTML = '';
        const changed = new Promise((r) => new MutationObserver((_, o) => { o.disconnect(); r(); }).observe(area, { childList: true }));
        const t = performance.now();
        if (how.act) document.querySelector(how.act).click();
        else if (how.call) cvTest[how.call]();
        else {
          const el = how.id ? document.getElementById(how.field) : document.querySelector(`[data-mem="${how.field}"]`);
          if (how.id) el.value = '50';
          el.dispatchEvent(new Event('input', { bubbles: true }));
        }
        // A case that never draws shows as a timeout rather than stopping the bench.
        if (await Promise.race([changed.then(() => false), new Promise((r) => setTimeout(() => r(true), 20000))])) { out.push(NaN); continue; }
        void document.body.offsetHeight;
        out.push(performance.now() - t);
      }
      return out;
    }, [tool, mem, how, Math.min(RUNS, 5)]);
    rows.push([label, median(times), how.target ?? 50]);
  }
  await ctx.close();
  const load = (await import('node:os')).loadavg()[0];
  console.log(`\ntoolbox bench (100 KB inputs unless named, medians of ${Math.min(RUNS, 5)}; machine load ${load.toFixed(1)})`);
  console.log(`${'tool'.padEnd(30)} ${'value'.padEnd(14)} target`);
  for (const [a, b, c] of rows) console.log(`${a.padEnd(30)} ${fmt(b).padEnd(14)} < ${c} ms`);
}

// ---- tasks, weekly and Gantt with 5,000 tasks in the active workspace

async function tasksBench(browser, url) {
  const set = spaceSet(5000, 0, 0, 'k');
  set.projects = [{ name: 'Core', color: '#22d3ee' }, { name: 'Edge', color: '#a78bfa' }];
  const spaces = [{ id: 'spk', name: '任务', color: '#22d3ee', createdAt: 1 }];
  const doc = { v: 1, ...set, settings: JSON.parse(docText).settings, spaces, activeSpace: 'spk', spaceData: {} };
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  await page.evaluate((t) => { cvTest.flush(); localStorage.setItem('deskloom.v1', t); }, JSON.stringify(doc));
  await page.reload();
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const out = await page.evaluate(async (runs) => {
    const tick = () => new Promise((r) => setTimeout(r, 0));
    const timed = async (fn) => {
      const times = [];
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        fn(i);
        void document.body.offsetHeight;
        times.push(performance.now() - t);
        await tick();
      }
      return times;
    };
    const r = {};
    cvTest.nav('tasks');
    cvTest.R.tf.mode = 'board';
    r.board = await timed(() => cvTest.renderView());
    r.cards = document.querySelectorAll('.tk-card').length;
    cvTest.R.tf.mode = 'list';
    r.list = await timed(() => cvTest.renderView());
    r.rows = document.querySelectorAll('.tk-row:not(.tk-head)').length;
    cvTest.R.tf.mode = 'board';
    cvTest.renderView();
    r.keys = {};
    for (const q of ['d', 'de', 'dep', 'task 49', 'redis', 'zzz']) {
      const times = await timed(() => {
        const el = document.getElementById('tk-q');
        el.value = q;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
      r.keys[q] = times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
    }
    cvTest.R.tf.q = '';
    cvTest.renderView();
    // A drop: the column renumbered, the view redrawn, then the whole document written.
    const todo = cvTest.S.tasks.filter((t) => t.status === 'todo');
    r.drop = await timed((i) => cvTest.tkMove(todo[i], 'doing', null));
    r.dropSave = await timed((i) => { cvTest.tkMove(todo[runs + i], 'blocked', null); cvTest.store.dirty = true; cvTest.flush(); });
    cvTest.nav('gantt');
    r.gantt = await timed(() => cvTest.renderView());
    r.ganttRows = document.querySelectorAll('.gt-item').length;
    r.svg = await timed(() => cvTest.ganttSvg());
    cvTest.nav('weekly');
    r.weekly = await timed(() => cvTest.renderView());
    return r;
  }, RUNS);
  await ctx.close();
  const rows = [
    ['board render', `${fmt(median(out.board))} (${out.cards} cards shown)`, '< 100 ms'],
    ['list render', `${fmt(median(out.list))} (${out.rows} rows shown)`, '< 100 ms'],
    ['filter keystroke', `${fmt(median(Object.values(out.keys)))} (worst ${fmt(Math.max(...Object.values(out.keys)))})`, '< 16 ms'],
    ['drop: renumber + redraw', fmt(median(out.drop)), ''],
    ['drop + save', `${fmt(median(out.dropSave))} (max ${fmt(Math.max(...out.dropSave))})`, '< 50 ms save'],
    ['Gantt render', `${fmt(median(out.gantt))} (${out.ganttRows} rows)`, '< 100 ms'],
    ['Gantt SVG text', fmt(median(out.svg)), ''],
    ['weekly render', fmt(median(out.weekly)), ''],
  ];
  const load = (await import('node:os')).loadavg()[0];
  console.log(`\ntasks bench (5,000 tasks, medians of ${RUNS}; machine load ${load.toFixed(1)})`);
  console.log(`${'figure'.padEnd(26)} ${'value'.padEnd(40)} target`);
  for (const [a, b, c] of rows) console.log(`${a.padEnd(26)} ${b.padEnd(40)} ${c}`);
  console.log('filter keystrokes: ' + Object.entries(out.keys).map(([q, t]) => `"${q}" ${t.toFixed(1)}`).join(', ') + ' (ms)');
}

if (process.env.BENCH_TASKS_ONLY) {
  try { await tasksBench(browser, url); } finally { await browser.close(); server.close(); }
  process.exit(0);
}

// ---- notes: 2,000 notes of 2 KB each, built in the page (no storage write)

function notesMarkdown(kb) {
  const parts = [];
  for (let i = 0; parts.join('\n').length < kb * 1024; i++) {
    parts.push(`## Section ${i}`, '', `Some **bold** ${text(30)} with \`code ${i}\` and a [link](https://example.com/${i}).`, '',
      `- item ${text(6)}`, `- item ${text(6)}`, `> ${text(12)}`, '', '| a | b |', '|---|---|', `| ${text(2)} | ${text(3)} |`, '',
      '```go', `func f${i}() int { return ${i} } // ${text(5)}`, '```', '');
  }
  return parts.join('\n').slice(0, kb * 1024);
}

async function notesBench(browser, url) {
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const bodies = Array.from({ length: 20 }, (_, i) => ('# Note ' + i + '\n\n' + text(400)).slice(0, 2048));
  const big = notesMarkdown(50);
  const out = await page.evaluate(async ([bodies, big, runs]) => {
    const now = Date.now();
    cvTest.S.notes = Array.from({ length: 2000 }, (_, i) => ({ id: 'n' + i, title: 'Note ' + i + ' ' + bodies[i % 20].slice(10, 40), cat: ['架构', '运维', '杂记'][i % 3],
      pinned: i % 100 === 0, updatedAt: now - i * 60000, tags: [], body: bodies[i % 20] }));
    cvTest.S.notes.push({ id: 'big', title: 'Big note', cat: '杂记', pinned: false, updatedAt: 0, tags: [], body: big });
    const layout = () => void document.body.offsetHeight;
    const tick = () => new Promise((r) => setTimeout(r, 0));
    const time = async (fn) => { const t = performance.now(); fn(); layout(); const d = performance.now() - t; await tick(); return d; };
    const res = { view: [], list: [], key: {}, sw: [], md: [], mdView: [] };
    cvTest.nav('notes');
    // What the page does while idle after drawing the view (the search text of every note).
    const warmStart = performance.now();
    while (cvTest.S.notes.some((n) => cvTest.noteHayCache.get(n) === undefined) && performance.now() - warmStart < 10000) await new Promise((r) => setTimeout(r, 20));
    res.warm = performance.now() - warmStart;
    for (let i = 0; i < runs; i++) res.view.push(await time(() => cvTest.renderView()));
    for (let i = 0; i < runs; i++) res.list.push(await time(() => { document.getElementById('note-items').innerHTML = cvTest.noteListHtml(); }));
    const q = document.getElementById('note-q');
    for (const word of ['d', 'de', 'deploy', 'note 19', 'zzz']) {
      const t = [];
      for (let i = 0; i < 5; i++) t.push(await time(() => { q.value = word; q.dispatchEvent(new Event('input', { bubbles: true })); }));
      res.key[word] = t.sort((a, b) => a - b)[2];
    }
    q.value = '';
    q.dispatchEvent(new Event('input', { bubbles: true }));
    for (let i = 0; i < runs; i++) {
      const id = 'n' + (i % 2 ? 1 : 2);
      res.sw.push(await time(() => document.querySelector(`#note-items [data-id="${id}"]`).click()));
    }
    for (let i = 0; i < runs; i++) { const t = performance.now(); cvTest.md(big); res.md.push(performance.now() - t); }
    cvTest.R.noteSel = 'big';
    for (let i = 0; i < runs; i++) res.mdView.push(await time(() => { document.getElementById('note-prev').innerHTML = cvTest.md(big); }));
    return res;
  }, [bodies, big, RUNS]);
  await ctx.close();
  const load = (await import('node:os')).loadavg()[0];
  console.log(`\nnotes bench (2,000 notes of 2 KB, medians of ${RUNS}; machine load ${load.toFixed(1)})`);
  const rows = [
    ['notes view drawn (list + editor)', fmt(median(out.view)), '< 100 ms'],
    ['  list only', fmt(median(out.list)), ''],
    ['search text built while idle', fmt(out.warm), ''],
    ['search keystroke', `${fmt(median(Object.values(out.key)))} (worst ${fmt(Math.max(...Object.values(out.key)))})`, '< 16 ms'],
    ['switching notes', `${fmt(median(out.sw))} (max ${fmt(Math.max(...out.sw))})`, '< 50 ms'],
    ['markdown of a 50 KB note', fmt(median(out.md)), '< 50 ms'],
    ['  rendered into the preview', fmt(median(out.mdView)), ''],
  ];
  for (const [a, b, c] of rows) console.log(`${a.padEnd(34)} ${b.padEnd(32)} ${c}`);
  console.log('search keystrokes: ' + Object.entries(out.key).map(([k, t]) => `"${k}" ${t.toFixed(1)}`).join(', ') + ' (ms)');
}

// ---- pinyin search over 5,000 Chinese task titles

const HAN_WORDS = ('任务 看板 重庆 出差 银行 行长 会议 纪要 项目 周报 部署 上线 数据 备份 服务 监控 告警 复盘 需求 评审 ' +
  '测试 发布 长期 计划 工程师 工具箱 命令 速查 接口 文档 缓存 队列 索引 延迟 预算 指标 日志 配置 迁移 重构').split(' ');
const hanTitle = () => Array.from({ length: 2 + Math.floor(rnd() * 3) }, () => HAN_WORDS[Math.floor(rnd() * HAN_WORDS.length)]).join('') +
  ' ' + Math.floor(rnd() * 1000);

async function pinyinBench(browser, url) {
  const set = spaceSet(5000, 0, 0, 'p');
  for (const t of set.tasks) t.title = hanTitle();
  const spaces = [{ id: 'spp', name: '拼音', color: '#22d3ee', createdAt: 1 }];
  const doc = { v: 1, ...set, settings: JSON.parse(docText).settings, spaces, activeSpace: 'spp', spaceData: {} };
  const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: 'reduce' });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  await page.evaluate((t) => { cvTest.flush(); localStorage.setItem('deskloom.v1', t); }, JSON.stringify(doc));
  await page.reload();
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const loadedAt = await page.evaluate(() => performance.now());
  await page.waitForFunction(() => cvTest.paletteWarmed, null, { timeout: 60000 });
  const out = await page.evaluate(async ([runs, loadedAt]) => {
    const r = { warmedAfter: performance.now() - loadedAt, decode: [], keys: [], key: {}, best: {} };
    const titles = cvTest.S.tasks.map((t) => cvTest.str(t.title));
    for (let i = 0; i < runs; i++) {
      cvTest.pyForget();
      let t = performance.now();
      cvTest.pyReadings(0x4e00);
      r.decode.push(performance.now() - t);
      cvTest.pyForget();
      t = performance.now();
      for (const s of titles) cvTest.pyKeys(s);
      r.keys.push(performance.now() - t);
    }
    // The palette with every row's keys kept, as after the idle warm-up.
    cvTest.paletteItems('x');
    for (const src of cvTest.paletteSources()) for (const row of src.rows('') || []) if (row) { cvTest.pyKeys(cvTest.str(row.title)); cvTest.pyKeys(cvTest.str(row.sub)); }
    cvTest.ACT.palette();
    const input = document.getElementById('pl-input');
    for (const q of ['r', 'rw', 'rwkb', 'renwu', 'chongqing', 'cq', 'zhongqing', '任务', '重庆出差', 'deploy', 'zzz']) {
      const times = [];
      for (let i = 0; i < 5; i++) {
        input.value = q;
        const t = performance.now();
        input.dispatchEvent(new Event('input', { bubbles: true }));
        void document.body.offsetHeight;
        times.push(performance.now() - t);
        await new Promise((res) => setTimeout(res, 0));
      }
      times.sort((a, b) => a - b);
      r.key[q] = times[2];
      r.best[q] = times[0];
    }
    r.tasks = cvTest.S.tasks.length;
    return r;
  }, [RUNS, loadedAt]);
  await ctx.close();
  const load = (await import('node:os')).loadavg()[0];
  console.log(`
pinyin bench (${out.tasks} tasks with Chinese titles, medians of ${RUNS}; machine load ${load.toFixed(1)})`);
  const rows = [
    ['dictionary decoded (first use)', fmt(median(out.decode)), ''],
    ['keys for 5,000 titles', fmt(median(out.keys)), '< 100 ms'],
    ['idle warm-up done after load', fmt(out.warmedAfter), ''],
    ['palette keystroke', `${fmt(median(Object.values(out.key)))} (worst ${fmt(Math.max(...Object.values(out.key)))})`, '< 16 ms'],
    ['  fastest of 5, worst query', fmt(Math.max(...Object.values(out.best))), ''],
  ];
  for (const [a, b, c] of rows) console.log(`${a.padEnd(34)} ${b.padEnd(32)} ${c}`);
  console.log('palette keystrokes: ' + Object.entries(out.key).map(([k, t]) => `"${k}" ${t.toFixed(1)}`).join(', ') + ' (ms)');
}
if (process.env.BENCH_PINYIN_ONLY) {
  try { await pinyinBench(browser, url); } finally { await browser.close(); server.close(); }
  process.exit(0);
}

if (process.env.BENCH_NOTES_ONLY) {
  try { await notesBench(browser, url); } finally { await browser.close(); server.close(); }
  process.exit(0);
}

if (process.env.BENCH_TOOLS_ONLY) {
  try { await toolboxBench(browser, url); } finally { await browser.close(); server.close(); }
  process.exit(0);
}

try {
  // One timed load of the shell with the big document stored; the page stays open.
  async function timeLoad(at) {
    const ctx = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    // Only the paint probe goes in the init script: the document itself would
    // ride along with every navigation and be compiled again each time.
    await ctx.addInitScript(() => {
      new MutationObserver((_, obs) => {
        const nav = document.getElementById('side-nav');
        if (nav && nav.firstChild && document.querySelector('#view .vw')) {
          obs.disconnect();
          requestAnimationFrame(() => setTimeout(() => { window.__shellPaint = performance.now(); }, 0));
        }
      }).observe(document, { childList: true, subtree: true });
    });
    const page = await ctx.newPage();
    // The first visit only stores the document, as a restart finds it; the
    // reload is what is timed. The page must not write over it on the way out.
    await page.goto(at);
    await page.waitForFunction(() => window.__shellPaint);
    // A page from before the test hook keeps flush() in its global scope.
    await page.evaluate(() => { if (typeof window.cvTest !== 'object') window.cvTest = { flush: () => flush() }; });
    const fits = await page.evaluate((t) => {
      cvTest.flush();
      try { localStorage.setItem('deskloom.v1', t); } catch (err) { return err.message; }
      return '';
    }, docText);
    if (fits) throw new Error('bench document does not fit: ' + fits);
    await page.reload();
    await page.waitForFunction(() => window.__shellPaint);
    const load = await page.evaluate(() => window.__shellPaint);
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length, null, { timeout: 10000 }).catch(() => {});
    const fcp = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN);
    const m = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('mark').map((e) => [e.name, e.startTime])));
    return { ctx, page, load, fcp, m };
  }

  const loads = [];
  const loadsBefore = [];
  const fcps = [];
  const phases = { start: [], read: [], parse: [], draw: [] };
  let page;
  for (let i = 0; i < RUNS; i++) {
    if (BEFORE) {
      const b = await timeLoad(urlBefore);
      loadsBefore.push(b.load);
      await b.ctx.close();
    }
    const r = await timeLoad(url);
    page = r.page;
    loads.push(r.load);
    fcps.push(r.fcp);
    phases.start.push(r.m['deskloom:load']);
    phases.read.push(r.m['deskloom:read'] - r.m['deskloom:load']);
    phases.parse.push(r.m['deskloom:parsed'] - r.m['deskloom:read']);
    phases.draw.push(r.m['deskloom:shell'] - r.m['deskloom:parsed']);
    if (i < RUNS - 1) await r.ctx.close();
  }

  const stored = await page.evaluate(() => localStorage.getItem('deskloom.v1').length);

  const serial = await page.evaluate((n) => {
    const out = [];
    for (let i = 0; i < n; i++) { const t = performance.now(); JSON.stringify(cvTest.S); out.push(performance.now() - t); }
    return out;
  }, RUNS);
  const saves = await page.evaluate((n) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      cvTest.store.dirty = true;
      const t = performance.now();
      cvTest.flush();
      out.push(performance.now() - t);
    }
    return out;
  }, RUNS);

  await page.keyboard.press('Control+k');
  await page.waitForFunction(() => document.activeElement?.id === 'pl-input');
  const keys = await page.evaluate(async () => {
    const input = document.getElementById('pl-input');
    const out = {};
    for (const q of ['t', 'ta', 'tas', 'task 4', 'task 49', 'redis', 'zzz']) {
      const times = [];
      for (let i = 0; i < 5; i++) {
        input.value = q;
        const t = performance.now();
        input.dispatchEvent(new Event('input', { bubbles: true }));
        void document.body.offsetHeight;
        times.push(performance.now() - t);
        await new Promise((r) => setTimeout(r, 0));
      }
      times.sort((a, b) => a - b);
      out[q] = times[2];
    }
    return out;
  });
  await page.keyboard.press('Escape');

  const switches = await page.evaluate(async (n) => {
    const out = [];
    const ids = cvTest.S.spaces.map((s) => s.id);
    for (let i = 0; i < n; i++) {
      const to = ids[(ids.indexOf(cvTest.S.activeSpace) + 1) % ids.length];
      const t = performance.now();
      cvTest.switchSpace(to, true);
      void document.body.offsetHeight;
      out.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 0));
    }
    cvTest.flush();
    return out;
  }, RUNS);

  const size = statSync(PAGE).size;
  const gz = gzipSync(html).length;
  const rows = [
    ['document size', `${(stored / 1048576).toFixed(2)} M chars`, '~5 MB'],
    ['load → shell painted', `${fmt(median(loads))} (min ${fmt(Math.min(...loads))})`, '< 300 ms'],
    ...(BEFORE ? [['  the page before', `${fmt(median(loadsBefore))} (min ${fmt(Math.min(...loadsBefore))}), ${statSync(BEFORE).size} B`, 'not faster']] : []),
    ['  navigation → script', fmt(median(phases.start)), ''],
    ['  storage read', fmt(median(phases.read)), ''],
    ['  JSON parse + repair', fmt(median(phases.parse)), ''],
    ['  first drawing', fmt(median(phases.draw)), ''],
    ['first contentful paint', fmt(median(fcps)), ''],
    ['save: serialise + write', `${fmt(median(saves))} (max ${fmt(Math.max(...saves))})`, '< 50 ms'],
    ['  of which serialise', fmt(median(serial)), ''],
    ['palette keystroke', `${fmt(median(Object.values(keys)))} (worst ${fmt(Math.max(...Object.values(keys)))})`, '< 16 ms'],
    ['workspace switch', `${fmt(median(switches))} (max ${fmt(Math.max(...switches))})`, '< 50 ms'],
    ['built index.html', `${size} B (${(size / 1024).toFixed(1)} KiB, gzip ${(gz / 1024).toFixed(1)} KiB)`, ''],
  ];
  const load = (await import('node:os')).loadavg()[0];
  console.log(`corvalin page bench (chromium headless, ${RUNS} runs, medians; machine load ${load.toFixed(1)})`);
  console.log(`${'figure'.padEnd(26)} ${'value'.padEnd(40)} target`);
  for (const [a, b, c] of rows) console.log(`${a.padEnd(26)} ${b.padEnd(40)} ${c}`);
  console.log('palette keystrokes: ' + Object.entries(keys).map(([q, t]) => `"${q}" ${t.toFixed(1)}`).join(', ') + ' (ms)');
  if (!process.env.BENCH_LOAD_ONLY) {
    await toolboxBench(browser, url);
    await tasksBench(browser, url);
    await notesBench(browser, url);
    await pinyinBench(browser, url);
  }
} finally {
  await browser.close();
  server.close();
  serverBefore?.close();
}

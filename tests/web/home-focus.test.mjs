// The home dashboard, the focus view and the pomodoro as their user meets
// them. The page's clock is fixed in Shanghai at Wednesday 2026-03-18 10:00
// (this week: 03-16 to 03-22) unless a test says otherwise; the timer moves
// only when the test moves the clock.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { until } from '../lib/bridge.mjs';
import { makeDoc, openAt, pageEnv, readDoc, settled, taskAt } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';
const at = (s) => new Date(s + '+08:00').getTime();
const NOW = at('2026-03-18T10:00:00');
const TITLE = 'Corvalin · 个人工作台';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

// The clock stands still once the page is up: the timer moves only when the test moves it.
async function open(doc, { view = 'home', time = NOW, viewport } = {}) {
  const opened = await openAt(env, doc, { time, view, viewport });
  await opened.page.clock.pauseAt(await opened.page.evaluate(() => Date.now() + 1000));
  return opened;
}
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const flat = (s) => s.replace(/\u00a0/g, ' ');
// Every toast shown, kept even after it has gone.
const watchToasts = (page) => page.evaluate(() => {
  window.__toasts = [];
  new MutationObserver((list) => {
    for (const m of list) for (const n of m.addedNodes) if (n.querySelector) window.__toasts.push(n.querySelector('.t-msg').textContent);
  }).observe(document.getElementById('toasts'), { childList: true });
});
const shownToasts = (page) => page.evaluate(() => window.__toasts);
const timer = (page) => page.evaluate(() => ({ ...cvTest.R.pomo }));

describe('home', () => {
  test('the greeting follows the hour; the date line and the hero clock', async () => {
    const cases = [['2026-03-18T05:59:00', '夜深了'], ['2026-03-18T13:59:00', '中午好'], ['2026-03-18T18:00:00', '晚上好']];
    for (const [time, hello] of cases) {
      const { page, ctx, errors } = await open(makeDoc(), { time: at(time) });
      assert.equal(await page.textContent('.hero h1'), hello + '，测试', time);
      assert.equal(await page.textContent('.hero .muted'), '2026-03-18 星期三 · r · 数据仅存于本机');
      assert.match(await page.textContent('#home-clock'), new RegExp('^' + time.slice(11, 16) + ':[0-9]{2}$'));
      assert.deepEqual(errors, []);
      await ctx.close();
    }
  });

  test('counters, the queue and its tabs, the week chart from known tasks', async () => {
    const doc = makeDoc();
    const day = (d, h = 12) => at(`2026-03-${d}T${String(h).padStart(2, '0')}:00:00`);
    doc.tasks = [
      taskAt(NOW, 'late', { title: '两天前到期', due: '2026-03-16', pri: 'P1', tags: ['生产', '线上'] }),
      ...[1, 2, 3, 4, 5, 6].map((i) => taskAt(NOW, 'd' + i, { due: '2026-03-18', order: i })),
      taskAt(NOW, 'stuck', { title: '被阻塞', status: 'blocked' }),
      taskAt(NOW, 'busy', { title: '进行中的', status: 'doing', due: '2026-03-19' }),
      // Done this week: none on Monday, two on Tuesday, four today; one last week.
      ...[17, 17, 18, 18, 18, 18].map((d, i) => taskAt(NOW, 'w' + i, { status: 'done', doneAt: day(d, 1 + i) })),
      taskAt(NOW, 'old', { status: 'done', doneAt: day(15) }),
    ];
    doc.pomoStats = { date: '2026-03-18', count: 2, totalMin: 50 };
    const { page, ctx, errors } = await open(doc);

    const counters = await page.$$eval('.wb-stat', (els) => els.map((e) => [e.dataset.view, e.querySelector('b').textContent, e.querySelector('small').textContent]));
    assert.deepEqual(counters, [['tasks', '7', '1 项逾期'], ['tasks', '1', '9 项未完成'], ['weekly', '6', '周报已就绪'], ['focus', '2', '50 分钟']]);

    // Today's focus holds the overdue task first (by priority), six rows and the way to all seven.
    assert.deepEqual(await texts(page, '.wb-tabs .seg-b small'), ['7', '1', '1']);
    const rows = await page.$$eval('.wb-queue .wb-row', (els) => els.map((e) => [e.dataset.id, e.classList.contains('over'), e.querySelector('.wb-due').textContent]));
    assert.equal(rows.length, 6);
    assert.deepEqual(rows[0], ['late', true, '逾期 03-16']);
    assert.deepEqual(rows[1], ['d1', false, '今天']);
    assert.equal(await page.textContent('.wb-queue .wb-row .wb-tag'), '#生产');
    assert.equal(await page.textContent('.wb-all'), '查看全部 7 项');
    assert.ok(!rows.some(([id]) => id === 'stuck'), 'a blocked task without due day is not due today');

    await page.click('[data-act="wb-tab"][data-t="blocked"]');
    assert.deepEqual(await texts(page, '.wb-queue .wb-title'), ['被阻塞']);
    await page.click('[data-act="wb-tab"][data-t="doing"]');
    assert.deepEqual(await texts(page, '.wb-queue .wb-title'), ['进行中的']);
    assert.equal(await page.locator('.wb-all').count(), 0);
    await page.evaluate(() => { cvTest.S.tasks = cvTest.S.tasks.filter((t) => t.status !== 'doing'); cvTest.renderView(); });
    assert.equal(await page.textContent('.wb-queue .wb-empty p'), '暂无进行中的任务');
    await page.click('.wb-queue .wb-empty [data-act="tk-new"]');
    assert.equal(await page.textContent('#drawer .dw-h b'), '新建任务');
    await page.keyboard.press('Escape');

    const bars = await page.$$eval('.wb-bar', (els) => els.map((e) => [e.querySelector('i').style.height, e.classList.contains('now'), e.title]));
    assert.deepEqual(bars.slice(0, 4), [['3px', false, '周一 · 0 项完成'], ['29px', false, '周二 · 2 项完成'], ['48px', true, '周三 · 4 项完成'], ['3px', false, '周四 · 0 项完成']]);
    assert.deepEqual(await texts(page, '.wb-week-n b'), ['6', '8']);
    assert.equal(await page.textContent('.wb-week .wb-ht small'), '03.16 — 03.22');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  for (const view of ['home', 'focus']) {
    test(`${view}: one click on a done box completes the task once and opens no drawer`, async () => {
      const doc = makeDoc();
      doc.tasks = [taskAt(NOW, 'a', { title: '今天要交', due: '2026-03-18' }), taskAt(NOW, 'b', { due: '2026-03-18', pri: 'P3' })];
      const { page, ctx, errors } = await open(doc, { view });
      await watchToasts(page);
      await page.click('.wb-row[data-id="a"] .wb-box');
      await page.waitForFunction(() => cvTest.S.tasks[0].status === 'done');
      await page.clock.runFor(500);
      assert.deepEqual(await page.evaluate(() => [cvTest.S.tasks[0].status, typeof cvTest.S.tasks[0].doneAt, cvTest.S.tasks[1].status]), ['done', 'number', 'todo']);
      assert.deepEqual(await shownToasts(page), ['任务已完成']);
      assert.equal(await page.evaluate(() => cvTest.drawerOpen()), false);
      assert.deepEqual(await page.$$eval('.wb-row', (els) => els.map((e) => e.dataset.id)), ['b']);
      // The title still opens the drawer.
      await page.click('.wb-row[data-id="b"] .wb-title');
      assert.equal(await page.inputValue('#dw-title'), '任务 b');
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }

  test('links: twelve chips and the rest counted, every link on the rail, titles shown as text', async () => {
    const doc = makeDoc();
    doc.linkGroups = ['运维', '办公'];
    doc.links = Array.from({ length: 13 }, (_, i) => ({ id: 'l' + i, title: i === 0 ? '<b>x</b>' : '站点 ' + i, url: `https://s${i}.example/`,
      group: i % 3 === 1 ? '办公' : '运维', icon: i === 0 ? 'no-such-icon' : 'server', desc: '' }));
    const { page, ctx, errors } = await open(doc);
    assert.equal(await page.locator('.wb-links .wb-chip').count(), 12);
    assert.deepEqual(await texts(page, '.wb-links .wb-lg-h'), ['运维', '办公']);
    assert.equal(await page.textContent('.wb-links .wb-more'), '还有 1 个站点，去导航页查看');
    assert.equal(await page.textContent('.wb-links .wb-chip span'), '<b>x</b>');
    assert.equal(await page.getAttribute('.wb-links .wb-chip', 'title'), 'https://s0.example/');
    assert.equal(await page.locator('.rail .rail-b[data-rail="link"]').count(), 13);
    assert.equal(await page.locator('.rail .rail-sep').count(), 1);
    assert.equal(await page.getAttribute('.rail-h', 'title'), '内网导航 · 13 站点');

    // Hovering may scroll the rail into view first, and a scroll hides the tip:
    // hover again until it stays.
    const hoverTip = async (sel) => {
      await page.hover(sel);
      for (let i = 0; i < 5 && !(await page.isVisible('#rail-tip')); i++) {
        await page.mouse.move(5, 5);
        await page.hover(sel);
      }
    };
    await hoverTip('.rail [data-id="l0"]');
    assert.deepEqual(await texts(page, '#rail-tip > *'), ['<b>x</b>', '运维 · https://s0.example/']);
    assert.equal(await page.locator('#rail-tip b b').count(), 0);
    const where = await page.evaluate(() => {
      const t = document.getElementById('rail-tip').getBoundingClientRect();
      const b = document.querySelector('.rail [data-id="l0"]').getBoundingClientRect();
      // 10 px in layout coordinates: the page's root is zoomed.
      const z = cvTest.rootZoom();
      return { gap: (b.left - t.right) / z, mid: Math.abs((t.top + t.bottom) / 2 - (b.top + b.bottom) / 2) / z };
    });
    assert.ok(Math.abs(where.gap - 10) < 1 && where.mid < 1, JSON.stringify(where));
    await hoverTip('.rail-add');
    assert.deepEqual(await texts(page, '#rail-tip > *'), ['添加内网入口', '名称 · 分组 · 地址 · 图标']);
    await page.mouse.move(5, 5);
    assert.equal(await page.isVisible('#rail-tip'), false);

    // Opening goes through the page's one opener: to the host, or a new window without one.
    const opened = [];
    await page.route('**/api/open', (route) => {
      opened.push(JSON.parse(route.request().postData()).url);
      return route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' });
    });
    await page.exposeFunction('__opened', (u) => opened.push(u));
    await page.evaluate(() => { window.open = (u) => { window.__opened(u); return null; }; });
    await page.click('.wb-links .wb-chip >> nth=1');
    await page.click('.rail [data-id="l12"]');
    await until(() => opened.length >= 2, 'two links opened');
    assert.deepEqual(opened, ['https://s2.example/', 'https://s12.example/']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('no links: no card, the rail says so; notes by pin and time; habits of today', async () => {
    const doc = makeDoc();
    doc.notes = [
      { id: 'n1', title: '旧的', cat: '架构', pinned: false, updatedAt: NOW - 3 * 86400000, tags: [], body: '' },
      { id: 'n2', title: '置顶', cat: '运维', pinned: true, updatedAt: NOW - 10 * 86400000, tags: [], body: '' },
      { id: 'n3', title: '刚写', cat: '杂记', pinned: false, updatedAt: NOW - 5 * 60000, tags: [], body: '' },
      { id: 'n4', title: '昨天', cat: '杂记', pinned: false, updatedAt: NOW - 86400000, tags: [], body: '' },
      { id: 'n5', title: '最旧', cat: '杂记', pinned: false, updatedAt: 1, tags: [], body: '' },
    ];
    doc.habits = [{ id: 'h1', name: '跑步', color: 'red;x:y', target: 7, days: { '2026-03-17': true }, createdAt: 1 }];
    const { page, ctx, errors } = await open(doc);
    assert.equal(await page.locator('.wb-links').count(), 0);
    assert.deepEqual(await texts(page, '.rail-none > :not(svg)'), ['内网导航', '暂无站点', '点 + 添加']);

    assert.deepEqual(await texts(page, '.wb-note b'), ['置顶', '刚写', '昨天', '旧的']);
    assert.deepEqual(await texts(page, '.wb-note small'), ['2026-03-08', '5 分钟前', '1 天前', '3 天前']);
    assert.equal(await page.locator('.wb-note .wb-pin').count(), 1);

    assert.equal(await page.textContent('.wb-hb .wb-ht small'), '0/1');
    assert.match(await page.getAttribute('.wb-habit', 'style'), /^--hc:#22d3ee$/);
    assert.equal(await page.getAttribute('.wb-habit', 'title'), '点击打卡');
    await page.click('.wb-habit');
    await page.waitForFunction(() => document.querySelector('.wb-habit.on'));
    assert.equal(await page.textContent('.wb-hb .wb-ht small'), '1/1');
    assert.equal(await page.textContent('.wb-habit em'), '2');
    assert.equal(await page.getAttribute('.wb-habit', 'title'), '点击取消今日打卡');

    await page.click('.wb-note >> nth=2');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'notes');
    assert.equal(await page.evaluate(() => cvTest.R.noteSel), 'n4');
    await page.evaluate(() => { cvTest.S.habits = []; cvTest.nav('home'); });
    assert.equal(await page.textContent('.wb-hb .wb-ht small'), '0/0');
    assert.equal(await page.textContent('.wb-hb .wb-empty p'), '还没有习惯，去新建一个');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('pomodoro', () => {
  test('start, chip and title; pause at 12:34 and resume; the home card follows', async () => {
    const { page, ctx, errors } = await open(makeDoc());
    assert.equal(await page.textContent('#ph-time'), '25:00');
    assert.equal(flat(await page.textContent('#ph-stats')), '今日 0 次 · 0 分钟 · 本轮 0/4');
    await page.click('#ph-toggle');
    await page.clock.runFor(1000);
    assert.equal(await page.title(), '[24:59] ' + TITLE);
    assert.deepEqual(await texts(page, '#tb-pomo-label, #tb-pomo-time'), ['专注中', '24:59']);
    assert.equal(await page.getAttribute('#tb-pomo', 'class'), 'chip running');
    assert.match(await page.getAttribute('#ph-card', 'class'), /running/);
    assert.equal(await page.textContent('#ph-toggle'), '暂停');

    await page.click('#tb-pomo');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'focus');
    // One jump, one tick: the time left comes from the wall clock, not from counted ticks.
    await page.clock.fastForward((12 * 60 + 25) * 1000);
    assert.equal(await page.textContent('#pf-time'), '12:34');
    assert.equal(await page.getAttribute('#pf-ring', 'stroke-dashoffset'), '206.2');
    await page.click('#pf-toggle');
    assert.equal(await page.title(), TITLE);
    assert.deepEqual(await texts(page, '#tb-pomo-label, #pf-toggle'), ['专注未开始', '开始']);
    await page.clock.fastForward(5 * 60000);
    assert.equal(await page.textContent('#pf-time'), '12:34');
    await page.click('#pf-toggle');
    await page.clock.runFor(1000);
    assert.equal(await page.textContent('#pf-time'), '12:33');

    // Reset keeps the kind and starts again from its full length.
    await page.click('[data-act="pomo-reset"]');
    assert.deepEqual(await texts(page, '#pf-time, #pf-label'), ['25:00', 'FOCUS 专注']);
    assert.equal(await page.getAttribute('#pf-ring', 'stroke-dashoffset'), '0.0');
    assert.equal((await timer(page)).running, false);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  for (const autoBreak of [true, false]) {
    test(`a finished focus counts and ${autoBreak ? 'starts the break' : 'waits in the break'}`, async () => {
      const doc = makeDoc();
      doc.settings.autoBreak = autoBreak;
      doc.pomoStats = { date: '2026-03-17', count: 9, totalMin: 225 };
      const { page, ctx, errors } = await open(doc, { view: 'focus' });
      await watchToasts(page);
      assert.equal(flat(await page.textContent('#pf-stats')), '今日专注 0 次 · 0 分钟 · 本轮 0/4');
      await page.click('#pf-toggle');
      await page.clock.fastForward(25 * 60000);
      assert.ok((await shownToasts(page)).includes('专注完成 +25 分钟，休息一下'));
      assert.equal(flat(await page.textContent('#pf-stats')), '今日专注 1 次 · 25 分钟 · 本轮 1/4');
      assert.deepEqual(await texts(page, '.fx-num b'), ['1', '25', '1']);
      assert.equal(await page.textContent('#pf-label'), 'SHORT BREAK');
      assert.equal(await page.textContent('.fx-modes .on'), '短休');
      await page.clock.runFor(1000);
      const t = await timer(page);
      assert.equal(t.running, autoBreak);
      assert.equal(await page.textContent('#pf-time'), autoBreak ? '04:59' : '05:00');
      assert.equal(await page.title(), autoBreak ? '[04:59] ' + TITLE : TITLE);
      await settled(page);
      assert.deepEqual((await readDoc(page)).pomoStats, { date: '2026-03-18', count: 1, totalMin: 25 });
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }

  test('the fourth focus leads to the long break with all dots lit; skipping counts nothing', async () => {
    const doc = makeDoc();
    Object.assign(doc.settings, { focusMin: 5, shortMin: 1, longMin: 5 });
    const { page, ctx, errors } = await open(doc, { view: 'focus' });
    const state = async () => [await page.textContent('#pf-label'), (await page.$$('.fx-dots i.on')).length, (await timer(page)).cycles];
    const seen = [];
    await page.click('#pf-toggle');
    for (let i = 0; i < 10; i++) {
      // Each segment ends within the next second of its length.
      await page.clock.fastForward((await timer(page)).left * 1000 + 500);
      seen.push(await state());
    }
    assert.deepEqual(seen, [
      ['SHORT BREAK', 1, 1], ['FOCUS 专注', 1, 1], ['SHORT BREAK', 2, 2], ['FOCUS 专注', 2, 2], ['SHORT BREAK', 3, 3], ['FOCUS 专注', 3, 3],
      ['LONG BREAK', 4, 4], ['FOCUS 专注', 0, 4], ['SHORT BREAK', 1, 5], ['FOCUS 专注', 1, 5],
    ]);
    assert.equal(flat(await page.textContent('#pf-stats')), '今日专注 5 次 · 25 分钟 · 本轮 1/4');

    await watchToasts(page);
    await page.click('[data-act="pomo-skip"]');
    assert.deepEqual([await page.textContent('#pf-label'), await page.textContent('#pf-time')], ['SHORT BREAK', '01:00']);
    await page.click('[data-act="pomo-skip"]');
    assert.equal(await page.textContent('#pf-label'), 'FOCUS 专注');
    assert.deepEqual(await shownToasts(page), ['已跳过本段', '已跳过本段']);
    assert.deepEqual(await page.evaluate(() => [cvTest.S.pomoStats.count, cvTest.R.pomo.cycles, cvTest.R.pomo.running]), [5, 5, false]);

    await page.click('[data-act="pomo-mode"][data-m="long"]');
    assert.deepEqual(await texts(page, '#pf-time, #pf-label, .fx-modes .on'), ['05:00', 'LONG BREAK', '长休']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a segment ending after midnight counts on the new day; a hidden tab still ends on time', async () => {
    const doc = makeDoc();
    doc.pomoStats = { date: '2026-03-18', count: 3, totalMin: 75 };
    const { page, ctx, errors } = await open(doc, { view: 'focus', time: at('2026-03-18T23:50:00') });
    await page.click('#pf-toggle');
    await page.clock.fastForward(25 * 60000 + 500);
    assert.deepEqual(await page.evaluate(() => cvTest.S.pomoStats), { date: '2026-03-19', count: 1, totalMin: 25 });

    // Hidden for two hours with no tick at all in between: the break that
    // started by itself ends at the first tick after, counted once.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.clock.fastForward(2 * 3600000);
    await page.clock.runFor(500);
    const t = await timer(page);
    assert.deepEqual([t.mode, t.running, t.cycles], ['focus', true, 1]);
    const left = await page.evaluate(() => Math.round((cvTest.R.pomo.endAt - Date.now()) / 1000));
    assert.ok(left >= 1499 && left <= 1500, 'the next focus started when the break was seen to end: ' + left);
    assert.equal(await page.evaluate(() => cvTest.S.pomoStats.count), 1);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('another workspace stops and resets a running timer', async () => {
    const doc = makeDoc({ spaces: [{ id: 'sp-main', name: '主', color: '#22d3ee', createdAt: 1 }, { id: 'sp-2', name: '副', color: '#34d399', createdAt: 2 }] });
    doc.spaceData = { 'sp-2': { pomoStats: { date: '2026-03-18', count: 4, totalMin: 100 } } };
    const { page, ctx, errors } = await open(doc, { view: 'focus' });
    await page.click('[data-act="pomo-mode"][data-m="short"]');
    await page.click('#pf-toggle');
    await page.clock.fastForward(30000);
    assert.equal(await page.textContent('#tb-pomo-label'), '短休息');
    await page.evaluate(() => cvTest.switchSpace('sp-2'));
    await page.clock.runFor(2000);
    const t = await timer(page);
    assert.deepEqual([t.mode, t.running, t.left, t.cycles], ['focus', false, 1500, 0]);
    assert.equal(await page.title(), TITLE);
    assert.deepEqual(await texts(page, '#tb-pomo-label, #tb-pomo-time, #pf-time'), ['专注未开始', '25:00', '25:00']);
    assert.deepEqual(await texts(page, '.fx-num b'), ['4', '100', '0']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('screenshots', () => {
  const SIZES = [[1440, 900], [780, 480]];
  test('home and focus in both themes fit their width', async () => {
    const doc = makeDoc();
    doc.settings.name = '林工';
    doc.settings.role = '架构 / 系统 / 全栈';
    doc.tasks = [
      taskAt(NOW, 'a', { title: '排查订单服务超时', due: '2026-03-16', pri: 'P0', tags: ['生产'] }),
      taskAt(NOW, 'b', { title: '评审缓存方案', due: '2026-03-18', pri: 'P1', tags: ['架构'] }),
      taskAt(NOW, 'c', { title: '整理周会纪要', due: '2026-03-18', pri: 'P3' }),
      taskAt(NOW, 'd', { title: '升级网关证书', status: 'doing', due: '2026-03-20' }),
      taskAt(NOW, 'e', { title: '等待 DBA 审批', status: 'blocked' }),
      ...[17, 17, 18].map((d, i) => taskAt(NOW, 'w' + i, { status: 'done', doneAt: at(`2026-03-${d}T1${i}:00:00`) })),
    ];
    doc.notes = [{ id: 'n1', title: 'K8s 故障排查手册', cat: '运维', pinned: true, updatedAt: NOW - 3600000, tags: [], body: '' },
      { id: 'n2', title: 'MySQL 慢查询笔记', cat: '数据库', pinned: false, updatedAt: NOW - 86400000, tags: [], body: '' }];
    doc.linkGroups = ['运维', '办公'];
    doc.links = ['Grafana', 'Jenkins', 'GitLab', '日志平台', 'OA', '邮箱'].map((t, i) => ({ id: 'l' + i, title: t, url: `https://${i}.corp/`, group: i < 4 ? '运维' : '办公', icon: 'server', desc: '' }));
    doc.habits = [{ id: 'h1', name: '晨跑', color: '#34d399', target: 5, days: { '2026-03-17': true, '2026-03-18': true }, createdAt: 1 },
      { id: 'h2', name: '阅读 30 分钟', color: '#a78bfa', target: 7, days: {}, createdAt: 2 }];
    doc.pomoStats = { date: '2026-03-18', count: 2, totalMin: 50 };
    for (const theme of ['dark', 'light']) {
      doc.settings.theme = theme;
      for (const [width, height] of SIZES) {
        const { page, ctx, errors } = await open(doc, { viewport: { width, height } });
        await page.evaluate(() => cvTest.runAct('pomo-toggle'));
        await page.clock.fastForward(61000);
        for (const view of ['home', 'focus']) {
          if (view === 'focus') await page.evaluate(() => cvTest.nav('focus'));
          await page.clock.runFor(600);
          const over = await page.evaluate(() => { const v = document.getElementById('view'); return v.scrollWidth - v.clientWidth; });
          assert.ok(over <= 0, `${view} ${theme} ${width}: ${over} px too wide`);
          await page.screenshot({ path: join(SHOTS, `corvalin-${view}-${theme}-${width}.png`) });
        }
        assert.deepEqual(errors, []);
        await ctx.close();
      }
    }
  });
});

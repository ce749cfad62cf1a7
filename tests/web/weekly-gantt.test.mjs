// The weekly report and the Gantt chart, with the page's clock fixed at
// Wednesday 2026-03-18 10:00 in Shanghai (this week: 03-16 to 03-22).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { download, makeDoc, openAt, pageEnv, readDoc, settled, taskAt } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();
const at = (day, hour = 10) => new Date(`${day}T${String(hour).padStart(2, '0')}:00:00+08:00`).getTime();

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const task = (id, over) => taskAt(NOW, id, over);

const open = (doc, view) => openAt(env, doc, { time: NOW, view });

const docWith = (tasks, extra = {}) => ({ ...makeDoc(), tasks, ...extra });
const waitToast = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('#toasts .t-msg')].some((e) => e.textContent.startsWith(t)), text, { timeout: 10000 });
const clickToastAct = (page, text) => page.click(`#toasts .toast:has(.t-msg:text-is("${text}")) .t-act`);

describe('weekly report', () => {
  test('an empty week reads as nothing done, nothing running, nothing planned', async () => {
    const { page, ctx, errors } = await open(docWith([]), 'weekly');
    assert.equal(await page.inputValue('#report-area'), [
      '# 周报（03.16 — 03.22）· 测试', '',
      '## 一、本周完成', '', '- （本周暂无已完成任务）', '',
      '## 二、进行中', '', '- 无', '',
      '## 三、风险与阻塞', '', '- 无', '',
      '## 四、下周计划', '', '- 待规划', '',
      '## 五、习惯与目标', '', '- 习惯打卡：无', '',
    ].join('\n'));
    assert.match(await page.textContent('.wk-label'), /^03\.16 — 03\.22 · 本周$/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a week of work: groups by project, sub-task counts, first line of a blockage, the six next todos, habits and objectives', async () => {
    const doc = docWith([
      task('d1', { status: 'done', doneAt: at('2026-03-17'), proj: '网关', pri: 'P1', title: '限流上线' }),
      task('d2', { status: 'done', doneAt: at('2026-03-16', 9), title: '写周会纪要' }),
      task('d3', { status: 'done', doneAt: at('2026-03-15', 23), title: '上周完成的' }),
      task('g1', { status: 'doing', title: '压测', subs: [{ t: 'a', d: true }, { t: 'b', d: false }], due: '2026-03-20' }),
      task('b1', { status: 'blocked', title: '迁移', desc: '等 DBA 排期\n细节' }),
      ...['P3', 'P1', 'P0', 'P2', 'P2', 'P1', 'P0'].map((p, i) => task('n' + i, { pri: p, title: '计划' + i, due: i === 3 ? '2026-03-25' : null })),
    ]);
    doc.habits = [{ id: 'h', name: '晨跑', color: '#34d399', target: 5, days: { '2026-03-15': true, '2026-03-16': true, '2026-03-18': true, '2026-03-23': true }, createdAt: 1 }];
    doc.okrs = [{ id: 'o', quarter: '2026-Q1', title: '稳定性', desc: '', createdAt: 1, krs: [{ id: 'k', title: 'k', target: 4, current: 1, unit: '%' }] }];
    const { page, ctx, errors } = await open(doc, 'weekly');
    const text = await page.inputValue('#report-area');
    for (const line of [
      '**网关**\n- 限流上线（P1，03-17 完成）\n\n**其他**\n- 写周会纪要（P2，03-16 完成）\n',
      '- 压测，子任务 1/2，预计 03-20 交付', '- 迁移：等 DBA 排期',
      '- 计划2（P0）\n- 计划6（P0）\n- 计划1（P1）\n- 计划5（P1）\n- 计划3（P2，03-25 前）\n- 计划4（P2）\n\n',
      '- 习惯打卡：晨跑 2 次', '- OKR（2026-Q1）：稳定性 25%',
    ]) assert.ok(text.includes(line), line);
    assert.ok(!text.includes('上周完成的'));
    assert.equal(await page.textContent('.wk-bar .tag'), '本周完成 2');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('edits are kept per week across navigation; 重新生成 replaces them; the .md download', async () => {
    const { page, ctx, errors } = await open(docWith([task('a', { status: 'done', doneAt: at('2026-03-10'), title: '上周的事' })]), 'weekly');
    await ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('[data-act="week-prev"]');
    assert.match(await page.textContent('.wk-label'), /^03\.09 — 03\.15$/);
    assert.match(await page.inputValue('#report-area'), /- 上周的事（P2，03-10 完成）/);
    await page.fill('#report-area', '我改过的上周周报');
    await page.click('[data-act="week-next"]');
    assert.match(await page.inputValue('#report-area'), /本周暂无已完成任务/);
    await page.click('[data-act="week-prev"]');
    assert.equal(await page.inputValue('#report-area'), '我改过的上周周报');
    await settled(page);
    assert.equal((await readDoc(page)).weeklyDrafts['2026-03-09'], '我改过的上周周报');

    const file = await download(page, () => page.click('[data-act="weekly-dl"]'));
    assert.deepEqual([file.name, file.text], ['周报-2026-03-09.md', '我改过的上周周报']);
    await page.click('[data-act="weekly-polish"]');
    await waitToast(page, '润色提示词已复制');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '请把以下周报润色得更专业克制：\n\n我改过的上周周报');

    await page.click('[data-act="weekly-gen"]');
    await waitToast(page, '已按最新任务重新生成');
    assert.match(await page.inputValue('#report-area'), /^# 周报（03\.09 — 03\.15）/);
    assert.match(await page.evaluate(() => cvTest.S.weeklyDrafts['2026-03-09']), /上周的事/);
    await page.click('[data-act="week-this"]');
    assert.match(await page.textContent('.wk-label'), /本周$/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('Gantt chart', () => {
  const gdoc = () => docWith([
    // Created three days ago, due tomorrow: five cells.
    task('bar', { createdAt: at('2026-03-15'), due: '2026-03-19', title: '压测网关', status: 'doing' }),
    task('ms', { createdAt: at('2026-03-16'), title: '无截止' }),
    task('fin', { createdAt: at('2026-03-12'), status: 'done', doneAt: at('2026-03-14'), title: '已完成的' }),
  ]);
  const box = (page, sel) => page.$eval(sel, (el) => ({ left: parseFloat(el.style.left), width: el.offsetWidth }));

  test('bar widths and places for known ranges; tasks without a listed project show under 其他; paging', async () => {
    const { page, ctx, errors } = await open(gdoc(), 'gantt');
    assert.equal(await page.textContent('.gt-range .mono'), '03-11 — 04-09');
    assert.deepEqual(await page.$$eval('.gt-grp b', (els) => els.map((e) => e.textContent)), ['其他']);
    // Month: cells of 30 px from 03-11; the bar starts at 03-15.
    assert.deepEqual(await box(page, '.gt-bar[data-id="bar"]'), { left: 120, width: 146 });
    assert.deepEqual(await box(page, '.gt-bar[data-id="fin"]'), { left: 30, width: 86 });
    assert.equal(await page.$eval('.gt-ms[data-id="ms"]', (el) => parseFloat(el.style.left)), 5 * 30 + 15 - 7.5);
    assert.match(await page.getAttribute('.gt-ms[data-id="ms"]', 'title'), /^无截止 · 未设截止，点击编辑排期$/);
    await page.click('[data-act="gt-zoom"][data-z="2w"]');
    assert.equal(await page.textContent('.gt-range .mono'), '03-15 — 03-28');
    assert.deepEqual(await box(page, '.gt-bar[data-id="bar"]'), { left: 0, width: 226 });
    await page.click('[data-act="gt-zoom"][data-z="month"]');
    await page.click('[data-act="gt-next"]');
    assert.equal(await page.textContent('.gt-range .mono'), '03-26 — 04-24');
    await page.click('[data-act="gt-today"]');
    await page.selectOption('[data-change="gt-group"]', 'status');
    assert.deepEqual(await page.$$eval('.gt-grp b', (els) => els.map((e) => e.textContent)), ['待办', '进行中', '已完成']);
    await page.click('[data-act="gt-done"]');
    assert.equal(await page.locator('.gt-bar[data-id="fin"]').count(), 0);
    // A listed project gets its own group, ahead of 其他.
    await page.evaluate(() => { cvTest.S.projects = [{ name: '网关', color: '#34d399' }]; cvTest.S.tasks[0].proj = '网关'; cvTest.R.gt.group = 'proj'; cvTest.renderView(); });
    assert.deepEqual(await page.$$eval('.gt-grp b', (els) => els.map((e) => e.textContent)), ['网关', '其他']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('dragging a bar 72 px moves start and due by two days, with undo; a short press opens the drawer; the grip never ends before the start', async () => {
    const { page, ctx, errors } = await open(gdoc(), 'gantt');
    const zoom = await page.evaluate(() => cvTest.rootZoom());
    const drag = async (sel, dx, from = 'middle') => {
      const b = await page.locator(sel).boundingBox();
      const x = from === 'grip' ? b.x + b.width - 2 : b.x + b.width / 2;
      const y = b.y + b.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= 6; i++) await page.mouse.move(x + dx * zoom * i / 6, y);
      await page.mouse.up();
    };
    const fields = () => page.evaluate(() => { const t = cvTest.S.tasks.find((x) => x.id === 'bar'); return [t.start, t.due]; });

    await drag('.gt-bar[data-id="bar"]', 72);
    await waitToast(page, '排期已调整：压测网关');
    assert.deepEqual(await fields(), ['2026-03-17', '2026-03-21']);
    assert.deepEqual(await box(page, '.gt-bar[data-id="bar"]'), { left: 180, width: 146 });
    await settled(page);
    assert.equal((await readDoc(page)).tasks[0].due, '2026-03-21');
    await clickToastAct(page, '排期已调整：压测网关');
    assert.deepEqual(await fields(), [null, '2026-03-19']);

    // Up to 4 px is a press: the drawer opens and nothing changes.
    await drag('.gt-bar[data-id="bar"]', 3);
    await page.waitForSelector('#drawer.show #dw-title');
    assert.equal(await page.inputValue('#dw-title'), '压测网关');
    assert.deepEqual(await fields(), [null, '2026-03-19']);
    await page.keyboard.press('Escape');

    // The grip dragged far left leaves the due day on the start.
    await drag('.gt-bar[data-id="bar"]', -200, 'grip');
    await waitToast(page, '排期已调整');
    assert.deepEqual(await fields(), [null, '2026-03-15']);
    // A done bar does not drag; a click opens it.
    await page.click('.gt-bar[data-id="fin"]');
    await page.waitForSelector('#drawer.show #dw-title');
    assert.equal(await page.inputValue('#dw-title'), '已完成的');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the SVG export parses as XML and keeps a title with markup as text', async () => {
    const doc = gdoc();
    doc.tasks[0].title = 'A&B <x>';
    const { page, ctx, errors } = await open(doc, 'gantt');
    const file = await download(page, () => page.click('[data-act="gt-export"]'));
    assert.equal(file.name, '甘特图-2026-03-18.svg');
    const parsed = await page.evaluate((text) => {
      const d = new DOMParser().parseFromString(text, 'image/svg+xml');
      if (d.querySelector('parsererror')) return { error: d.querySelector('parsererror').textContent };
      return { texts: [...d.querySelectorAll('text')].map((t) => t.textContent), root: d.documentElement.getAttribute('viewBox') };
    }, file.text);
    assert.equal(parsed.error, undefined);
    assert.ok(parsed.texts.includes('A&B <x>'), 'the label column');
    assert.ok(parsed.texts.includes('Corvalin 甘特图 · 2026-03-11 → 2026-04-09'));
    assert.ok(parsed.texts.includes('今天'));
    assert.match(parsed.root, /^0 0 1152 \d+$/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

test('a title with markup shows as text in the Gantt chart, the weekly report and the SVG', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const doc = docWith([task('e', { title: evil, status: 'doing', due: '2026-03-20' }), task('f', { title: evil, status: 'done', doneAt: NOW - 3600000 })]);
  const { page, ctx, errors } = await open(doc, 'gantt');
  assert.equal(await page.textContent('.gt-item .gt-t'), evil);
  assert.equal(await page.textContent('.gt-bar[data-id="e"] span'), evil);
  const file = await download(page, () => page.click('[data-act="gt-export"]'));
  // Labels are cut to 18 characters, escaped after cutting.
  assert.ok(file.text.includes('>&lt;img src=x onerror</text>'));
  assert.ok(!file.text.includes('<img'));
  await page.click('#side-nav [data-view="weekly"]');
  const text = await page.inputValue('#report-area');
  assert.ok(text.includes('- ' + evil + '（P2，03-18 完成）'));
  assert.ok(text.includes('- ' + evil + '，预计 03-20 交付'));
  assert.equal(await page.$$eval('img', (els) => els.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
  await ctx.close();
});

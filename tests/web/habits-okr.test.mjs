// Habits and objectives as their user meets them. The page's clock is fixed
// at Wednesday 2026-03-18 10:00 in Shanghai (this week: 03-16 to 03-22).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { makeDoc, openAt, pageEnv, readDoc, settled } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const open = (doc, { view = 'habit', time = NOW, viewport } = {}) => openAt(env, doc, { time, view, viewport });

const marks = (...keys) => Object.fromEntries(keys.map((k) => [k, true]));
const habit = (id, over = {}) => ({ id, name: '习惯 ' + id, color: '#34d399', target: 7, days: {}, createdAt: 1, ...over });
const waitToast = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('#toasts .t-msg')].some((e) => e.textContent === t), text, { timeout: 10000 });
const clickToastAct = (page, text) => page.click(`#toasts .toast:has(.t-msg:text-is("${text}")) .t-act`);
const card = (id) => `.hb-card[data-id="${id}"]`;
const statTexts = (page) => page.$$eval('.hb-stat b', (els) => els.map((e) => e.textContent));

describe('habits', () => {
  test('streaks count back from today or yesterday; marking and unmarking say so', async () => {
    const doc = makeDoc();
    doc.habits = [
      habit('a', { days: marks('2026-03-15', '2026-03-16', '2026-03-17') }),
      habit('b', { days: marks('2026-03-01', '2026-03-02', '2026-03-04', '2026-03-05', '2026-03-06') }),
    ];
    const { page, ctx, errors } = await open(doc);
    assert.equal(await page.textContent(`${card('a')} .hb-streak`), '3 天');
    assert.equal(await page.getAttribute(`${card('b')} .hb-streak`, 'class'), 'hb-streak zero');
    assert.deepEqual(await statTexts(page), ['0 / 2', '8', '3']);
    assert.deepEqual(await page.evaluate(() => cvTest.S.habits.map(cvTest.habitBest)), [3, 3]);

    await page.click(`${card('a')} .hb-strip [data-d="2026-03-18"]`);
    await waitToast(page, '已打卡 · 连续 4 天');
    assert.equal(await page.textContent(`${card('a')} .hb-streak`), '4 天');
    assert.deepEqual(await statTexts(page), ['1 / 2', '9', '4']);
    assert.equal(await page.getAttribute(`${card('a')} .hb-strip [data-d="2026-03-18"]`, 'title'), '2026-03-18 已打卡');
    assert.equal(await page.textContent('#side-nav [data-view="habit"] .nv-b'), '1');

    await page.click(`${card('a')} .hb-map [data-d="2026-03-17"]`);
    await waitToast(page, '已取消 03-17 的打卡');
    assert.equal(await page.textContent(`${card('a')} .hb-streak`), '1 天');
    await settled(page);
    assert.deepEqual((await readDoc(page)).habits[0].days, marks('2026-03-15', '2026-03-16', '2026-03-18'));
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('this week against the target, future days inert, the heat map columns and months', async () => {
    // Friday: four marks this week against a target of 3.
    const doc = makeDoc();
    doc.habits = [habit('a', { target: 3, days: marks('2026-03-15', '2026-03-16', '2026-03-17', '2026-03-18', '2026-03-20') })];
    const { page, ctx, errors } = await open(doc, { time: new Date('2026-03-20T09:00:00+08:00').getTime() });
    assert.equal(await page.textContent(`${card('a')} .hb-week span`), '4/3');
    assert.equal(await page.getAttribute(`${card('a')} .hb-bar > i`, 'style'), 'width:100%');
    // Saturday and Sunday in the strip and in the map are not buttons and do nothing.
    const future = `${card('a')} .future`;
    assert.equal(await page.locator(future).count(), 4);
    assert.equal(await page.locator(`${future}[data-act]`).count(), 0);
    await page.click(`${card('a')} .hb-strip .future >> nth=0`);
    await page.evaluate(() => cvTest.runAct('hb-toggle', { id: 'a', d: '2026-03-21' }));
    await waitToast(page, '未来日期不能打卡');
    assert.equal(await page.evaluate(() => Object.keys(cvTest.S.habits[0].days).length), 5);
    assert.equal(await page.textContent(`${card('a')} .hb-strip .today b`), '');
    assert.equal(await page.textContent(`${card('a')} .hb-strip .hb-day:nth-child(4) b`), '19');
    assert.equal(await page.textContent(`${card('a')} .hb-strip .future >> nth=0`), '六21');

    const months = () => page.$$eval(`${card('a')} .hb-months span`, (els) => els.map((e) => e.textContent));
    assert.deepEqual(await months(), ['12月', '1月', '', '', '', '2月', '', '', '', '3月', '', '']);
    assert.equal(await page.locator(`${card('a')} .hb-col`).count(), 12);
    assert.equal(await page.locator(`${card('a')} .hb-col >> nth=0`).locator('.hb-cell >> nth=0').getAttribute('data-d'), '2025-12-29');
    await page.click('[data-act="hb-weeks"][data-w="24"]');
    assert.equal(await page.locator(`${card('a')} .hb-col`).count(), 24);
    assert.equal((await months())[0], '10月');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the dialog creates and edits; a name is required; delete can be undone', async () => {
    const doc = makeDoc();
    doc.habits = [habit('a', { name: '<b>x</b>', color: 'red;background:url(//evil)' })];
    const { page, ctx, errors } = await open(doc);
    // Markup stays text and a colour that is not plain hex never reaches the style.
    assert.equal(await page.textContent(`${card('a')} .hb-name`), '<b>x</b>');
    assert.match(await page.getAttribute(card('a'), 'style'), /^--hc:#22d3ee;/);
    await page.evaluate(() => { cvTest.S.habits[0].color = 'red;background:url(//evil)'; cvTest.renderView(); });
    assert.match(await page.getAttribute(card('a'), 'style'), /^--hc:#22d3ee;/);

    await page.click('[data-act="hb-new"]');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'hb-name');
    await page.fill('#hb-name', '   ');
    await page.click('[data-act="hb-save"]');
    await waitToast(page, '请填写习惯名称');
    await page.fill('#hb-name', '阅读 30 分钟');
    await page.click('[data-act="hb-color"][data-c="#a78bfa"]');
    await page.click('[data-act="hb-target"][data-n="3"]');
    assert.equal(await page.inputValue('#hb-name'), '阅读 30 分钟');
    await page.click('[data-act="hb-save"]');
    await waitToast(page, '习惯「阅读 30 分钟」已创建');
    const made = await page.evaluate(() => cvTest.S.habits[1]);
    assert.deepEqual([made.name, made.color, made.target, made.days], ['阅读 30 分钟', '#a78bfa', 3, {}]);
    assert.ok(made.createdAt >= NOW && made.createdAt < NOW + 600000, 'created now');

    await page.click(`${card(made.id)} [data-act="hb-edit"]`);
    assert.equal(await page.textContent('#modal .md-h b'), '编辑习惯');
    await page.fill('#hb-name', '阅读');
    await page.press('#hb-name', 'Enter');
    await waitToast(page, '习惯已更新');
    assert.equal(await page.evaluate(() => cvTest.S.habits[1].name), '阅读');

    await page.selectOption('.hb-sort', 'name');
    assert.deepEqual(await page.$$eval('.hb-name', (els) => els.map((e) => e.textContent)), ['<b>x</b>', '阅读']);
    await page.click(`${card('a')} [data-act="hb-del"]`);
    await waitToast(page, '习惯「<b>x</b>」已删除');
    assert.equal(await page.locator('.hb-card').count(), 1);
    await clickToastAct(page, '习惯「<b>x</b>」已删除');
    assert.deepEqual(await page.evaluate(() => cvTest.S.habits.map((h) => h.id)), ['a', made.id]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('without habits the view says so', async () => {
    const { page, ctx } = await open(makeDoc());
    assert.equal(await page.textContent('#view .empty h3'), '还没有习惯');
    assert.deepEqual(await statTexts(page), ['0 / 0', '0', '0']);
    await page.click('#view .empty [data-act="hb-new"]');
    assert.equal(await page.textContent('#modal .md-h b'), '新建习惯');
    await ctx.close();
  });
});

const kr = (id, target, current, over = {}) => ({ id, title: 'KR ' + id, target, current, unit: '%', ...over });
const objective = (id, quarter, krs, over = {}) => ({ id, quarter, title: '目标 ' + id, desc: '', createdAt: 1, krs, ...over });
const ocard = (id) => `.okr-card[data-id="${id}"]`;

describe('objectives', () => {
  test('progress averages key results capped at 100; chips, steps and sliders', async () => {
    const doc = makeDoc();
    doc.okrs = [
      objective('a', '2026-Q1', [kr('k1', 100, 30), kr('k2', 100, 100), kr('k3', 100, 125)]),
      objective('b', '2026-Q1', []),
      objective('c', '2026-Q1', [kr('big', 1000, 0, { unit: '行' }), kr('small', 10, 10, { unit: '次' })]),
    ];
    const { page, ctx, errors } = await open(doc, { view: 'okr' });
    assert.equal(await page.textContent(`${ocard('a')} .okr-pct`), '77%');
    assert.equal(await page.textContent(`${ocard('b')} .okr-pct`), '0%');
    assert.equal(await page.textContent('.okr-sum'), '3 个目标 · 平均 42%');
    assert.equal(await page.textContent('#side-nav [data-view="okr"] .nv-b'), '3');
    await page.click('[data-act="okr-filter"][data-f="doing"]');
    assert.deepEqual(await page.$$eval('.okr-card', (els) => els.map((e) => e.dataset.id)), ['a', 'b', 'c']);

    // A target of 1000 steps by 50, one of 10 by 1; + at the target changes nothing.
    const big = `${ocard('c')} [data-kid="big"]`;
    assert.equal(await page.getAttribute(`${big}.okr-range`, 'step'), '50');
    assert.equal(await page.getAttribute(`${ocard('c')} .okr-range[data-kid="small"]`, 'step'), '1');
    await page.click(`${big}[data-act="okr-step"][data-d="1"]`);
    await page.click(`${ocard('c')} [data-kid="small"][data-act="okr-step"][data-d="1"]`);
    assert.deepEqual(await page.evaluate(() => cvTest.S.okrs[2].krs.map((k) => k.current)), [50, 10]);
    assert.equal(await page.textContent(`${ocard('c')} .okr-kr-v >> nth=0`), '50 / 1000 行');

    // Dragging repaints the card in place: the slider element survives.
    await page.evaluate(() => { window.__slider = document.querySelector('.okr-range[data-kid="big"]'); });
    await page.fill(`${big}.okr-range`, '1000');
    assert.equal(await page.evaluate(() => document.querySelector('.okr-range[data-kid="big"]') === window.__slider), true);
    assert.equal(await page.textContent(`${ocard('c')} .okr-pct`), '100%');
    assert.equal(await page.getAttribute(ocard('c'), 'class'), 'card okr-card done');
    await settled(page);
    assert.equal((await readDoc(page)).okrs[2].krs[0].current, 1000);
    await page.click('[data-act="okr-filter"][data-f="done"]');
    assert.deepEqual(await page.$$eval('.okr-card', (els) => els.map((e) => e.dataset.id)), ['c']);
    assert.equal(await page.textContent('#side-nav [data-view="okr"] .nv-b'), '2');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a new objective in the current quarter switches the view there; KRs are added and undone', async () => {
    const doc = makeDoc();
    doc.okrs = [objective('old', '2025-Q4', [kr('k', 100, 10, { title: '<img src=x onerror=alert(1)>' })])];
    const { page, ctx, errors } = await open(doc, { view: 'okr' });
    assert.deepEqual(await page.$$eval('.okr-quarter option', (els) => els.map((e) => e.textContent)), ['2026-Q1 · 当前', '2025-Q4']);
    assert.equal(await page.textContent('#view .empty h3'), '2026-Q1 还没有匹配的目标');
    await page.selectOption('.okr-quarter', '2025-Q4');
    assert.equal(await page.textContent(`${ocard('old')} .okr-kr-t`), '<img src=x onerror=alert(1)>');

    await page.click('.fx-bar [data-act="okr-new"]');
    await page.click('[data-act="okr-save"]');
    await waitToast(page, '请填写目标名称');
    await page.fill('#okr-title', '上线新网关');
    await page.click('[data-act="okr-save"]');
    await waitToast(page, '目标「上线新网关」已创建');
    assert.equal(await page.inputValue('.okr-quarter'), '2026-Q1');
    const id = await page.evaluate(() => cvTest.S.okrs[1].id);

    const add = `${ocard(id)} .okr-add`;
    await page.click(`${add} [data-act="okr-kr-add"]`);
    await waitToast(page, '请填写 KR 内容');
    await page.fill(`${add} .okr-new-t`, '网关延迟 P99 降到 50ms 以下并稳定一周');
    await page.fill(`${add} .okr-new-n`, '');
    await page.fill(`${add} .okr-new-u`, ' ');
    await page.click(`${add} [data-act="okr-kr-add"]`);
    await waitToast(page, 'KR 已添加');
    const made = await page.evaluate(() => cvTest.S.okrs[1].krs[0]);
    assert.deepEqual([made.target, made.current, made.unit], [100, 0, '%']);

    await page.click(`${ocard(id)} [data-act="okr-kr-del"]`);
    await waitToast(page, 'KR「网关延迟 P99 降到 」已删除');
    await clickToastAct(page, 'KR「网关延迟 P99 降到 」已删除');
    assert.equal(await page.locator(`${ocard(id)} .okr-kr`).count(), 1);
    await page.click(`${ocard(id)} [data-act="okr-del"]`);
    await waitToast(page, '目标「上线新网关」已删除');
    assert.equal(await page.evaluate(() => cvTest.S.okrs.length), 1);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

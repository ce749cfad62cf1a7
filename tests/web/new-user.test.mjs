// What a new user tripped over with a few hundred records: toasts over the
// drawer's buttons, a bulk bar that hid how much was selected off screen, a
// past week labelled 本周, a one-day Gantt bar showing one clipped character,
// a long home queue title squeezing its tag. Clock fixed at Wednesday
// 2026-03-18 10:00 in Shanghai.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { makeDoc, openAt, pageEnv, taskAt } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();
let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const task = (id, over) => taskAt(NOW, id, over);
const docWith = (tasks, extra = {}) => ({ ...makeDoc(), tasks, ...extra });
const hits = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe('toasts and open actions', () => {
  for (const viewport of [{ width: 1440, height: 900 }, { width: 780, height: 480 }]) {
    test(`two toasts then a task drawer at ${viewport.width}×${viewport.height}: the stack covers none of its actions`, async () => {
      const { page, ctx, errors } = await openAt(env, docWith([task('a', { title: '排查超时' })]), { time: NOW, view: 'tasks', viewport });
      await page.evaluate(() => { cvTest.toast('第一条提示，文字稍微长一点', 'success'); cvTest.toast('第二条提示', 'warn', '撤销', () => {}); });
      await page.click('.tk-card[data-id="a"]');
      await page.waitForSelector('#drawer.show');
      // The slide-in runs on the real clock.
      await page.waitForFunction(() => Math.abs(document.getElementById('drawer').getBoundingClientRect().right - innerWidth) < 0.5);
      const stack = await page.locator('#toasts').boundingBox();
      assert.ok(stack && stack.height > 0, 'toasts are up');
      for (const label of ['取消', '保存', '删除']) {
        const b = await page.locator(`#drawer .dw-f .btn:has-text("${label}")`).boundingBox();
        assert.ok(!hits(stack, b), `${label} covered: ${JSON.stringify([stack, b])}`);
        const on = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.btn')?.textContent.trim(), [b.x + b.width / 2, b.y + b.height / 2]);
        assert.equal(on, label);
      }
      // A dialog over it: its actions are clear too; closed, the stack returns to its corner.
      await page.click('#drawer [data-act="dw-del"]');
      await page.waitForSelector('#modal-wrap.show');
      const stack2 = await page.locator('#toasts').boundingBox();
      for (const sel of ['[data-act="confirm-no"]', '[data-act="confirm-ok"]']) assert.ok(!hits(stack2, await page.locator(sel).boundingBox()), sel);
      await page.click('[data-act="confirm-no"]');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#drawer:not(.show)', { state: 'attached' });
      assert.equal(await page.evaluate(() => document.getElementById('toasts').style.right), '18px');
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }
});

test('select-all in the list says how many of the selected are not shown', async () => {
  const tasks = Array.from({ length: 230 }, (_, i) => task('t' + i, { order: i }));
  const { page, ctx, errors } = await openAt(env, docWith(tasks), { time: NOW, view: 'tasks' });
  await page.click('[data-act="tk-mode"][data-m="list"]');
  await page.check('[data-change="bulk-all"]');
  assert.equal(await page.locator('.tk-row:not(.tk-head):not(.tk-foot)').count(), 50);
  assert.equal(await page.textContent('.tk-bulk b'), '已选 230 项，其中 180 项未显示');
  await page.click('.tk-foot [data-act="tk-more"]');
  assert.equal(await page.textContent('.tk-bulk b'), '已选 230 项，其中 130 项未显示');
  for (let i = 0; i < 3; i++) await page.click('.tk-foot [data-act="tk-more"]');
  assert.equal(await page.textContent('.tk-bulk b'), '已选 230 项');
  // Fewer selected than shown: nothing hidden to speak of.
  await page.click('[data-act="bulk-clear"]');
  await page.check('.tk-row[data-id="t3"] [data-change="bulk"]');
  assert.equal(await page.textContent('.tk-bulk b'), '已选 1 项');
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('the weekly overview is labelled by the week shown', async () => {
  const done = (id, day) => task(id, { status: 'done', doneAt: new Date(day + 'T10:00:00+08:00').getTime() });
  const { page, ctx, errors } = await openAt(env, docWith([done('a', '2026-03-17'), done('b', '2026-03-10'), done('c', '2026-03-11')]), { time: NOW, view: 'weekly' });
  const labels = async () => [await page.textContent('.wk-bar .tag'), await page.textContent('.wk-side .card-h b'), await page.textContent('.wk-stat.g span')];
  assert.deepEqual(await labels(), ['本周完成 1', '本周概览', '本周完成']);
  await page.click('[data-act="week-prev"]');
  assert.deepEqual(await labels(), ['上周完成 2', '上周概览', '上周完成']);
  await page.click('[data-act="week-prev"]');
  assert.deepEqual(await labels(), ['第 10 周完成 0', '第 10 周概览', '第 10 周完成']);
  await page.click('[data-act="week-this"]');
  await page.click('[data-act="week-next"]');
  assert.deepEqual(await labels(), ['下周完成 0', '下周概览', '下周完成']);
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('a one-day Gantt bar shows its title beside it; a long one inside', async () => {
  const tasks = [task('short', { title: '发布网关', start: '2026-03-18', due: '2026-03-18' }),
    task('long', { title: '压测网关', start: '2026-03-12', due: '2026-03-24' })];
  const { page, ctx, errors } = await openAt(env, docWith(tasks), { time: NOW, view: 'gantt' });
  const short = page.locator('.gt-bar[data-id="short"]');
  assert.equal(await short.locator('span').count(), 0);
  const side = page.locator('.gt-item:has(.gt-bar[data-id="short"]) .gt-side');
  assert.equal(await side.textContent(), '发布网关');
  const [b, s] = [await short.boundingBox(), await side.boundingBox()];
  assert.ok(s.x >= b.x + b.width, 'beside, not over the bar');
  assert.equal(await page.textContent('.gt-bar[data-id="long"] span'), '压测网关');
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('a long title in the home queue gives way to its tag', async () => {
  const tasks = [task('a', { title: '排查订单服务在高峰期偶发超时并整理复盘文档，附带压测与容量评估的全部细节'.repeat(2), tags: ['infra'], due: '2026-03-18' })];
  const { page, ctx, errors } = await openAt(env, docWith(tasks), { time: NOW, view: 'home', viewport: { width: 1440, height: 900 } });
  const tag = page.locator('.wb-row[data-id="a"] .wb-tag').first();
  assert.equal(await tag.textContent(), '#infra');
  assert.ok(await tag.evaluate((e) => e.scrollWidth <= e.clientWidth), 'the tag is cut');
  assert.ok(await page.locator('.wb-row[data-id="a"] .wb-title').evaluate((e) => e.scrollWidth > e.clientWidth), 'the title gives way');
  assert.deepEqual(errors, []);
  await ctx.close();
});

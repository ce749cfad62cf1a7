// A pomodoro bound to a task, with the page's clock held: it survives a
// reload (kept as its end time), and the minutes go to the task, shown on its
// card, in its drawer and in the weekly report.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeDoc, openAt, pageEnv, readDoc, settled, taskAt } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();
let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

async function open(doc, view) {
  const opened = await openAt(env, doc, { time: NOW, view });
  await opened.page.clock.pauseAt(await opened.page.evaluate(() => Date.now() + 1000));
  return opened;
}
const timer = (page) => page.evaluate(() => ({ ...cvTest.R.pomo, leftNow: Math.round((cvTest.R.pomo.endAt - Date.now()) / 1000) }));
const spentOf = (page, id) => page.evaluate((i) => cvTest.S.tasks.find((t) => t.id === i).spent, id);

test('started from the drawer, a focus segment survives a reload and gives its minutes to the task', async () => {
  const doc = { ...makeDoc(), tasks: [taskAt(NOW, 'a', { title: '压测网关', est: 60 }), taskAt(NOW, 'b', { title: '写周报' })] };
  const { page, ctx, errors } = await open(doc, 'tasks');
  await page.click('.tk-card[data-id="a"]');
  await page.click('#drawer [data-act="pomo-task"]');
  await page.keyboard.press('Escape');
  await page.clock.runFor(10 * 60 * 1000);
  assert.equal(await page.textContent('#tb-pomo-label'), '专注中');

  await page.reload();
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  const t = await timer(page);
  assert.deepEqual([t.mode, t.running, t.taskId], ['focus', true, 'a']);
  assert.ok(t.leftNow >= 899 && t.leftNow <= 901, 'the clock caught up: ' + t.leftNow);
  assert.equal(await page.textContent('#tb-pomo-label'), '专注中');
  assert.equal(await page.getAttribute('#tb-pomo', 'title'), '专注于：压测网关');

  await page.clock.runFor(15 * 60 * 1000 + 2000);
  assert.equal((await timer(page)).mode, 'short');
  assert.equal(await spentOf(page, 'a'), 25);
  assert.equal(await page.evaluate(() => cvTest.S.pomoStats.count), 1);
  assert.equal(await page.textContent('.tk-card[data-id="a"] .tk-time'), '25m / 1h');
  await page.click('.tk-card[data-id="a"]');
  assert.match(await page.textContent('#drawer .dw-meta'), /已专注 25 分钟/);
  await page.keyboard.press('Escape');
  await settled(page);
  assert.equal((await readDoc(page)).tasks.find((x) => x.id === 'a').spent, 25);
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('a segment stopped early gives the task the time it ran; moving to another task splits it', async () => {
  const doc = { ...makeDoc(), tasks: [taskAt(NOW, 'a', { due: '2026-03-18' }), taskAt(NOW, 'b', { due: '2026-03-18' })] };
  const { page, ctx, errors } = await open(doc, 'focus');
  await page.click('.wb-row[data-id="a"] [data-act="pomo-task"]');
  await page.clock.runFor(6 * 60 * 1000);
  await page.click('.wb-row[data-id="b"] [data-act="pomo-task"]');
  await page.clock.runFor(4 * 60 * 1000);
  assert.match(await page.textContent('#pf-task'), /^专注于：任务 b/);
  await page.click('[data-act="pomo-reset"]');
  assert.deepEqual([await spentOf(page, 'a'), await spentOf(page, 'b')], [6, 4]);
  // Nothing given twice.
  await page.click('[data-act="pomo-reset"]');
  assert.deepEqual([await spentOf(page, 'a'), await spentOf(page, 'b')], [6, 4]);
  assert.equal(await page.evaluate(() => cvTest.S.pomoStats.count), 0);
  assert.deepEqual(errors, []);
  await ctx.close();
});

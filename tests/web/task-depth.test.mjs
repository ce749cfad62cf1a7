// Projects managed in the tasks view and recurring tasks, with the page's
// clock fixed at Wednesday 2026-03-18 10:00 in Shanghai.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeDoc, openAt, pageEnv, readDoc, settled, taskAt } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();
let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const task = (id, over) => taskAt(NOW, id, over);
const toastSeen = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('#toasts .t-msg')].some((e) => e.textContent === t), text, { timeout: 10000 });

test('a project renamed keeps every task and saved view; archived, it leaves the drawer and the chart', async () => {
  const doc = {
    ...makeDoc(), projects: [{ name: '网关', color: '#34d399' }],
    tasks: [task('a', { proj: '网关', est: 90, spent: 30 }), task('b', { proj: '网关', est: 30, status: 'done', doneAt: NOW - 1000 }), task('c')],
    savedViews: [{ id: 'v1', name: '网关视图', f: { q: '', proj: '网关', pri: 'all', time: 'all', sort: 'pri', mode: 'board' } }],
  };
  const { page, ctx, errors } = await openAt(env, doc, { time: NOW, view: 'tasks' });
  await page.click('[data-act="pj-manage"]');
  assert.equal(await page.textContent('.pj-row[data-name="网关"] .pj-fig'), '2 个任务 · 待完成预估 1 小时 30 分钟 · 已专注 30 分钟');
  await page.fill('.pj-row[data-name="网关"] .pj-name', '接入层');
  await page.press('.pj-row[data-name="网关"] .pj-name', 'Enter');
  await page.click('#modal .md-h');
  await toastSeen(page, '项目已改名为「接入层」，2 个任务随之移动');
  await page.fill('#pj-new-name', '接入层');
  await page.click('[data-act="pj-add"]');
  await toastSeen(page, '项目「接入层」已存在');
  await page.fill('#pj-new-name', '平台');
  await page.click('[data-act="pj-add"]');
  await toastSeen(page, '项目「平台」已创建');
  await page.click('.pj-row[data-name="平台"] [data-act="pj-arch"]');
  await page.click('#modal .md-f [data-act="modal-close"]');
  await settled(page);
  const stored = await readDoc(page);
  assert.deepEqual(stored.tasks.map((t) => t.proj), ['接入层', '接入层', '']);
  assert.equal(stored.savedViews[0].f.proj, '接入层');
  assert.deepEqual(stored.projects.map((p) => [p.name, !!p.archived]), [['接入层', false], ['平台', true]]);
  assert.equal(await page.textContent('.tk-card[data-id="a"] .tk-proj'), '接入层');

  await page.click('.tk-card[data-id="c"]');
  assert.deepEqual(await page.$$eval('#dw-proj option', (o) => o.map((x) => x.textContent)), ['无项目', '接入层']);
  await page.keyboard.press('Escape');
  await page.click('#side-nav [data-view="gantt"]');
  await page.waitForSelector('.gt-grp');
  assert.deepEqual(await page.$$eval('.gt-grp b', (els) => els.map((e) => e.textContent)), ['接入层', '其他']);
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('a task repeating on the third Tuesday makes the next one when done; undo takes it back', async () => {
  const doc = { ...makeDoc(), tasks: [task('m', { title: '月度复盘', due: '2026-03-17', start: '2026-03-16', subs: [{ t: '收集数据', d: false }] })] };
  const { page, ctx, errors } = await openAt(env, doc, { time: NOW, view: 'tasks' });
  await page.click('.tk-card[data-id="m"]');
  await page.selectOption('#dw-recur', { label: '每月第 3 个周二' });
  await page.fill('#dw-est', '1h30m');
  await page.click('[data-act="dw-save"]');
  await toastSeen(page, '任务已保存');
  assert.equal(await page.getAttribute('.tk-card[data-id="m"] .tk-rep', 'title'), '每月第 3 个周二');

  await page.click('[data-act="tk-mode"][data-m="list"]');
  await page.click('.tk-row[data-id="m"] [data-act="tk-done"]');
  await toastSeen(page, '任务已完成 · 下一次 04-21');
  const next = await page.evaluate(() => cvTest.S.tasks.filter((t) => t.id !== 'm').map((t) => ({ ...t })));
  assert.equal(next.length, 1);
  assert.deepEqual([next[0].title, next[0].status, next[0].due, next[0].start, next[0].est, next[0].subs[0].d], ['月度复盘', 'todo', '2026-04-21', '2026-04-20', 90, false]);
  assert.deepEqual(next[0].recur, { kind: 'nth', n: 3, weekday: 2 });
  assert.equal(await page.evaluate(() => cvTest.S.tasks.find((t) => t.id === 'm').recur), undefined);

  await page.click('#toasts .toast:has(.t-msg:text-is("任务已完成 · 下一次 04-21")) .t-act');
  const back = await page.evaluate(() => cvTest.S.tasks.map((t) => [t.id, t.status, t.recur && t.recur.kind]));
  assert.deepEqual(back, [['m', 'todo', 'nth']]);
  assert.deepEqual(errors, []);
  await ctx.close();
});

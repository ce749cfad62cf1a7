// The task board as its user meets it: quick capture, the drawer, drag and
// drop with undo, list sorting and filters, bulk deletion, saved views, and
// markup in titles. The page's clock is fixed at Wednesday 2026-03-18 10:00
// in Shanghai (this week: 03-16 to 03-22).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { STORE_KEY, makeDoc, openAt, pageEnv, readDoc, settled, taskAt, toasts } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();
const DAY = 86400000;

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const task = (id, over) => taskAt(NOW, id, over);

const open = (doc, { view = 'tasks', viewport } = {}) => openAt(env, doc, { time: NOW, view, viewport });

const docWith = (tasks, extra = {}) => ({ ...makeDoc(), tasks, ...extra });
const titlesIn = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const listTitles = (page) => titlesIn(page, '#view .tk-row:not(.tk-head) .tk-open');
const colIds = (page, status) => page.$$eval(`.tk-col[data-status="${status}"] .tk-card`, (els) => els.map((e) => e.dataset.id));
const waitToast = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('#toasts .t-msg')].some((e) => e.textContent === t), text, { timeout: 10000 });
const clickToastAct = (page, text) => page.click(`#toasts .toast:has(.t-msg:text-is("${text}")) .t-act`);

describe('quick capture on the home view', () => {
  const cases = [
    // typed, title, priority
    ['排查订单服务超时 P1', '排查订单服务超时', 'P1'],
    ['修复 p0 问题', '修复 问题', 'P0'],
    ['P1 排查', 'P1 排查', 'P2'],
  ];
  test('a line becomes a task due today at the end of 待办', async () => {
    // Orders 0 and 5 after deletions: a count of tasks (2) would land mid-column.
    const doc = docWith([task('a', { order: 0 }), task('b', { order: 5 }), task('d', { status: 'done', order: 9, doneAt: NOW - DAY })]);
    const { page, ctx, errors } = await open(doc, { view: 'home' });
    let order = 6;
    for (const [typed, title, pri] of cases) {
      await page.fill('#qcap', typed);
      await page.press('#qcap', 'Enter');
      await waitToast(page, '已记录到今日待办');
      const t = await page.evaluate(() => cvTest.S.tasks.at(-1));
      assert.deepEqual([t.title, t.pri, t.status, t.due, t.order, t.doneAt, 'start' in t], [title, pri, 'todo', '2026-03-18', order++, null, false], typed);
      assert.equal(await page.inputValue('#qcap'), '');
    }
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'qcap');
    // Nothing typed: nothing made, the field keeps focus.
    await page.fill('#qcap', '   ');
    await page.click('[data-act="qcap-add"]');
    assert.equal(await page.evaluate(() => cvTest.S.tasks.length), 6);
    await settled(page);
    assert.equal((await readDoc(page)).tasks.length, 6);
    await page.click('#side-nav [data-view="tasks"]');
    assert.deepEqual(await colIds(page, 'todo'), ['a', 'b', ...(await page.evaluate(() => cvTest.S.tasks.slice(3).map((t) => t.id)))]);
    assert.equal(await page.textContent('.tk-card:has-text("排查订单服务超时") .tk-due'), '今天');
    assert.equal(await page.textContent('.tk-card:has-text("排查订单服务超时") .pb'), 'P1');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('the drawer', () => {
  test('an empty title is refused; tags split at blanks and both commas; a new task goes to the end of its column', async () => {
    const doc = docWith([task('a', { status: 'doing', order: 3 })]);
    const { page, ctx, errors } = await open(doc);
    await page.click('.tk-col[data-status="doing"] [data-act="tk-new"]');
    await page.waitForSelector('#drawer.show #dw-title');
    await page.fill('#dw-title', '   ');
    await page.click('[data-act="dw-save"]');
    await waitToast(page, '标题不能为空');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'dw-title');
    assert.equal(await page.evaluate(() => cvTest.S.tasks.length), 1);

    await page.fill('#dw-title', '  压测网关  ');
    await page.fill('#dw-tags', '架构,生产，线上  紧急');
    await page.fill('#dw-due', '2026-03-20');
    await page.click('[data-act="dw-pri"][data-p="P0"]');
    await page.fill('#dw-sub-new', '准备脚本');
    await page.press('#dw-sub-new', 'Enter');
    await page.fill('#dw-sub-new', '  ');
    await page.click('[data-act="dw-sub-add"]');
    assert.equal(await page.locator('#dw-subs .dw-sub').count(), 1);
    await page.click('[data-act="dw-save"]');
    await waitToast(page, '任务已创建');
    const t = await page.evaluate(() => cvTest.S.tasks.at(-1));
    assert.deepEqual([t.title, t.status, t.pri, t.due, t.start, t.order, t.doneAt], ['压测网关', 'doing', 'P0', '2026-03-20', null, 4, null]);
    assert.deepEqual(t.tags, ['架构', '生产', '线上', '紧急']);
    assert.deepEqual(t.subs, [{ t: '准备脚本', d: false }]);
    assert.equal(await page.isVisible('#drawer.show'), false);

    // Editing to done stamps doneAt; the working copy of sub-tasks is dropped by 取消.
    await page.click(`.tk-card[data-id="${t.id}"]`);
    await page.waitForSelector('#drawer.show #dw-title');
    assert.equal(await page.inputValue('#dw-tags'), '架构 生产 线上 紧急');
    await page.check('#dw-subs input[data-change="dw-sub"]');
    await page.click('#drawer .dw-f [data-act="drawer-close"]');
    assert.deepEqual(await page.evaluate((id) => cvTest.S.tasks.find((x) => x.id === id).subs, t.id), [{ t: '准备脚本', d: false }]);
    await page.click(`.tk-card[data-id="${t.id}"]`);
    await page.waitForSelector('#drawer.show #dw-status');
    await page.selectOption('#dw-status', 'done');
    await page.click('[data-act="dw-save"]');
    await waitToast(page, '任务已保存');
    const done = await page.evaluate((id) => cvTest.S.tasks.find((x) => x.id === id), t.id);
    assert.equal(done.status, 'done');
    assert.ok(Math.abs(done.doneAt - NOW) < 60000);
    assert.equal(done.order, 4, 'order never changes on edit');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('the board', () => {
  test('dragging to 已完成 sets doneAt and toasts with 撤销, which restores column and order', async () => {
    const doc = docWith([
      task('a', { status: 'doing', order: 0 }), task('b', { status: 'doing', order: 1 }), task('c', { status: 'doing', order: 2 }),
      task('x', { status: 'done', order: 4, doneAt: NOW - DAY }), task('y', { status: 'done', order: 7, doneAt: NOW - DAY }),
    ]);
    const { page, ctx, errors } = await open(doc);
    const before = await page.evaluate(() => cvTest.S.tasks.map((t) => [t.id, t.status, t.order, t.doneAt]));
    await page.dragAndDrop('.tk-card[data-id="b"]', '.tk-col[data-status="done"] .tk-col-h');
    await waitToast(page, '已移到「已完成」');
    const b = await page.evaluate(() => cvTest.S.tasks.find((t) => t.id === 'b'));
    assert.equal(b.status, 'done');
    assert.ok(Math.abs(b.doneAt - NOW) < 60000);
    // Dropped above every card: first in the column, which is numbered afresh.
    assert.deepEqual(await colIds(page, 'done'), ['b', 'x', 'y']);
    assert.deepEqual(await page.evaluate(() => cvTest.S.tasks.filter((t) => t.status === 'done').map((t) => t.order)), [0, 1, 2]);
    assert.deepEqual(await colIds(page, 'doing'), ['a', 'c']);
    await clickToastAct(page, '已移到「已完成」');
    assert.deepEqual(await page.evaluate(() => cvTest.S.tasks.map((t) => [t.id, t.status, t.order, t.doneAt])), before);
    assert.deepEqual(await colIds(page, 'doing'), ['a', 'b', 'c']);

    // A drop above a card lands before it; a done card dragged back clears doneAt.
    await page.dragAndDrop('.tk-card[data-id="y"]', '.tk-card[data-id="a"]', { targetPosition: { x: 20, y: 4 } });
    await waitToast(page, '已移到「进行中」');
    assert.deepEqual(await colIds(page, 'doing'), ['y', 'a', 'b', 'c']);
    assert.deepEqual(await page.evaluate(() => cvTest.S.tasks.filter((t) => t.status === 'doing').map((t) => [t.id, t.order, t.doneAt])),
      [['a', 1, null], ['b', 2, null], ['c', 3, null], ['y', 0, null]]);
    assert.equal(await page.locator('.tk-col.over, .tk-card.dragging').count(), 0);
    await settled(page);
    assert.equal((await readDoc(page)).tasks.find((t) => t.id === 'y').status, 'doing');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('a filtered board redrawn in place', () => {
  test('typing keeps the caret, a drop lands among the shown cards, and changed cards show their change', async () => {
    const doc = docWith([
      task('a', { title: '部署 网关', order: 0 }), task('b', { title: '部署 缓存', order: 1 }), task('c', { title: '评审', order: 2 }),
      task('d', { title: '部署 队列', status: 'doing', order: 0 }), task('e', { title: '周会', status: 'doing', order: 1 }),
    ]);
    const { page, ctx, errors } = await open(doc);
    await page.click('#tk-q');
    await page.keyboard.type('部署');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tk-q');
    assert.equal(await page.inputValue('#tk-q'), '部署');
    assert.deepEqual([await colIds(page, 'todo'), await colIds(page, 'doing')], [['a', 'b'], ['d']]);
    assert.equal(await page.textContent('.tk-n'), '3 项匹配');
    assert.equal(await page.textContent('.tk-col[data-status="todo"] .tk-cnt'), '2');

    // Before d, the first shown card; the hidden e stays after it.
    await page.dragAndDrop('.tk-card[data-id="b"]', '.tk-card[data-id="d"]', { targetPosition: { x: 20, y: 4 } });
    await waitToast(page, '已移到「进行中」');
    assert.deepEqual([await colIds(page, 'todo'), await colIds(page, 'doing')], [['a'], ['b', 'd']]);
    assert.deepEqual(await page.evaluate(() => cvTest.S.tasks.filter((t) => t.status === 'doing').map((t) => [t.id, t.order])), [['b', 0], ['d', 1], ['e', 2]]);
    assert.deepEqual(await page.$$eval('.tk-cnt', (els) => els.map((e) => e.textContent)), ['1', '2', '0', '0']);
    assert.equal(await page.inputValue('#tk-q'), '部署');
    assert.equal(await page.locator('.tk-col.over, .tk-card.dragging').count(), 0);

    // An edit in the drawer, and one made elsewhere (as the Gantt chart does), reach the card.
    await page.click('.tk-card[data-id="b"]');
    await page.waitForSelector('#drawer.show #dw-title');
    await page.fill('#dw-title', '部署 缓存 v2');
    await page.click('[data-act="dw-save"]');
    await waitToast(page, '任务已保存');
    assert.equal(await page.textContent('.tk-card[data-id="b"] .tk-card-t'), '部署 缓存 v2');
    await page.evaluate(() => { const t = cvTest.S.tasks.find((x) => x.id === 'a'); t.pri = 'P0'; t.subs = [{ t: 's', d: true }]; cvTest.tkRedraw(); });
    assert.equal(await page.textContent('.tk-card[data-id="a"] .pb'), 'P0');
    assert.equal(await page.getAttribute('.tk-card[data-id="a"] .tk-prog i', 'style'), 'width:100%');

    await page.fill('#tk-q', '');
    assert.deepEqual([await colIds(page, 'todo'), await colIds(page, 'doing')], [['a', 'c'], ['b', 'd', 'e']]);
    // The list goes to its empty state and back as the query narrows and widens.
    await page.click('[data-act="tk-mode"][data-m="list"]');
    await page.fill('#tk-q', 'zzz');
    await page.waitForSelector('#view .empty');
    assert.equal(await page.textContent('.tk-n'), '0 项匹配');
    await page.fill('#tk-q', '部署');
    assert.deepEqual((await listTitles(page)).sort(), ['部署 缓存 v2', '部署 网关', '部署 队列']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tk-q');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('the list', () => {
  const tasks = [
    task('p1late', { pri: 'P1', due: '2026-03-25', createdAt: NOW - 1 * DAY }),
    task('p0none', { pri: 'P0', due: null, createdAt: NOW - 2 * DAY }),
    task('p0soon', { pri: 'P0', due: '2026-03-19', createdAt: NOW - 3 * DAY }),
    task('p2over', { pri: 'P2', due: '2026-03-17', createdAt: NOW - 4 * DAY }),
    task('p3over', { pri: 'P3', due: '2026-03-17', status: 'done', doneAt: NOW - DAY, createdAt: NOW - 5 * DAY }),
  ];
  const idsOf = (page) => page.$$eval('#view .tk-row:not(.tk-head)', (els) => els.map((e) => e.dataset.id));

  test('sorting by priority and by due day; overdue rows and the 已逾期 filter', async () => {
    const { page, ctx, errors } = await open(docWith(tasks));
    await page.click('[data-act="tk-mode"][data-m="list"]');
    assert.deepEqual(await idsOf(page), ['p0soon', 'p0none', 'p1late', 'p2over', 'p3over'], 'priority, then due (none last)');
    await page.click('.tk-head [data-act="tk-sort"][data-sort="due"]');
    assert.deepEqual(await idsOf(page), ['p2over', 'p3over', 'p0soon', 'p1late', 'p0none'], 'due, then priority');
    await page.selectOption('[data-change="tf-sort"]', 'created');
    assert.deepEqual(await idsOf(page), ['p1late', 'p0none', 'p0soon', 'p2over', 'p3over']);
    // Overdue: red and marked while open; a done task shows its plain date.
    assert.equal(await page.textContent('.tk-row[data-id="p2over"] .tk-due'), '逾期 03-17');
    assert.ok((await page.getAttribute('.tk-row[data-id="p2over"]', 'class')).includes('over'));
    assert.equal(await page.textContent('.tk-row[data-id="p3over"] .tk-due'), '03-17');
    assert.ok(!(await page.getAttribute('.tk-row[data-id="p3over"]', 'class')).includes('over'));
    assert.equal(await page.textContent('.tk-row[data-id="p0soon"] .tk-due'), '明天');
    await page.selectOption('[data-change="tf-time"]', 'over');
    assert.deepEqual(await idsOf(page), ['p2over']);
    assert.match(await page.textContent('.tk-n'), /^1 项匹配$/);
    await page.selectOption('[data-change="tf-time"]', 'due-week');
    assert.deepEqual((await idsOf(page)).sort(), ['p0soon', 'p2over', 'p3over']);
    // In board mode the sort menu leaves the column order alone.
    await page.selectOption('[data-change="tf-time"]', 'all');
    await page.click('[data-act="tk-mode"][data-m="board"]');
    assert.deepEqual(await colIds(page, 'todo'), ['p1late', 'p0none', 'p0soon', 'p2over']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('bulk delete of rows 0, 2 and 4 asks first, and undo restores the exact order', async () => {
    const ids = ['t0', 't1', 't2', 't3', 't4', 't5'];
    const { page, ctx, errors } = await open(docWith(ids.map((id, i) => task(id, { order: i, pri: 'P' + Math.min(i, 3) }))));
    await page.click('[data-act="tk-mode"][data-m="list"]');
    for (const id of ['t0', 't2', 't4']) await page.check(`.tk-row[data-id="${id}"] input[data-change="bulk"]`);
    assert.equal(await page.textContent('.tk-bulk b'), '已选 3 项');
    await page.click('[data-act="bulk-del"]');
    assert.match(await page.textContent('#modal .confirm-msg'), /将删除选中的 3 个任务/);
    await page.click('[data-act="confirm-ok"]');
    await waitToast(page, '已删除 3 个任务');
    assert.deepEqual(await page.evaluate(() => cvTest.S.tasks.map((t) => t.id)), ['t1', 't3', 't5']);
    assert.equal(await page.locator('.tk-bulk').count(), 0, 'the selection went with the tasks');
    await clickToastAct(page, '已删除 3 个任务');
    await waitToast(page, '已恢复');
    assert.deepEqual(await page.evaluate(() => cvTest.S.tasks.map((t) => t.id)), ids);
    await settled(page);
    assert.deepEqual((await readDoc(page)).tasks.map((t) => t.id), ids);
    // Select-all takes every filtered task; unticking clears the selection.
    await page.check('input[data-change="bulk-all"]');
    assert.equal(await page.textContent('.tk-bulk b'), '已选 6 项');
    await page.uncheck('input[data-change="bulk-all"]');
    assert.equal(await page.locator('.tk-bulk').count(), 0);
    // Bulk 标记完成 with only done tasks selected counts none.
    await page.click('.tk-row[data-id="t5"] [data-act="tk-done"]');
    await waitToast(page, '任务已完成');
    await page.check('.tk-row[data-id="t5"] input[data-change="bulk"]');
    await page.click('[data-act="bulk-done"]');
    await waitToast(page, '已完成 0 个任务');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('saved views', () => {
  test('a saved view survives a reload and applies; a view without time means all', async () => {
    const doc = docWith([task('a', { pri: 'P0', title: '高危 A' }), task('b', { pri: 'P2', title: '普通 B' })]);
    doc.savedViews = [{ id: 'old', name: '旧视图', f: { q: '', proj: 'all', pri: 'all', sort: 'due', mode: 'board' } }];
    const { page, ctx, errors } = await open(doc);
    await page.selectOption('[data-change="tf-pri"]', 'P0');
    await page.click('[data-act="tk-mode"][data-m="list"]');
    await page.fill('#tk-q', '高危');
    await page.click('[data-act="tf-view-save"]');
    await page.click('[data-act="sv-ok"]');
    await waitToast(page, '请输入视图名称');
    await page.fill('#sv-name', '本周高危 P0');
    await page.press('#sv-name', 'Enter');
    await waitToast(page, '视图「本周高危 P0」已保存');
    await settled(page);

    await page.reload();
    await page.waitForSelector('.tk-board');
    assert.equal(await page.evaluate(() => cvTest.R.tf.mode), 'board', 'the filter itself is runtime state');
    const id = await page.evaluate(() => cvTest.S.savedViews.find((v) => v.name === '本周高危 P0').id);
    await page.selectOption('[data-change="tf-view"]', id);
    await waitToast(page, '已切换视图「本周高危 P0」');
    assert.deepEqual(await page.evaluate(() => cvTest.R.tf), { q: '高危', proj: 'all', pri: 'P0', time: 'all', sort: 'pri', mode: 'list' });
    assert.deepEqual(await listTitles(page), ['高危 A']);
    assert.equal(await page.inputValue('#tk-q'), '高危');
    assert.equal(await page.inputValue('[data-change="tf-view"]'), '', 'the menu shows its placeholder again');
    await page.selectOption('[data-change="tf-view"]', 'old');
    assert.deepEqual(await page.evaluate(() => cvTest.R.tf), { q: '', proj: 'all', pri: 'all', time: 'all', sort: 'due', mode: 'board' });
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('markup in task text', () => {
  test('a title with markup shows as text on the board, in the list and in the drawer', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const doc = docWith([task('e', { title: evil, tags: ['<b>t</b>'], proj: '"><img src=x>', desc: '</textarea><img src=x>' })]);
    doc.projects = [{ name: '"><img src=x>', color: 'red;background:url(x)' }];
    const { page, ctx, errors } = await open(doc);
    assert.equal(await page.textContent('.tk-card .tk-card-t'), evil);
    assert.equal(await page.getAttribute('.tk-card .tk-proj .dot', 'style'), 'background:#22d3ee', 'a colour that is not plain hex is replaced');
    await page.click('[data-act="tk-mode"][data-m="list"]');
    assert.equal(await page.textContent('.tk-row .tk-open'), evil);
    await page.click('.tk-row .tk-open');
    await page.waitForSelector('#drawer.show #dw-title');
    assert.equal(await page.inputValue('#dw-title'), evil);
    assert.equal(await page.inputValue('#dw-desc'), '</textarea><img src=x>');
    assert.equal(await page.$$eval('img', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('odd stored records do not break the board', async () => {
    const doc = docWith([{ id: 'q', title: 5, status: '<i>', tags: 'x', subs: null, order: 'z', due: '<b>' }, task('ok')]);
    const { page, ctx, errors } = await open(doc);
    assert.deepEqual(await colIds(page, 'todo'), ['q', 'ok']);
    await page.click('[data-act="tk-mode"][data-m="list"]');
    assert.equal(await page.locator('.tk-row:not(.tk-head)').count(), 2);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

// The quick bar's prefixes: clipboard history ("cb "), and capture of a task
// ("t "), an inbox line ("n ") and a snippet ("s"). The POSIX host has no
// clipboard listener, so the history a Windows host would list is played by
// a route in the browser; the capture rows use the real page and store.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { BAR, hosted, mode, post, waitMode } from '../lib/bridge.mjs';
import { download, pageEnv, settled, toasts } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });
beforeEach(async () => { await post('/api/mode', { mode: 'full' }); });

const HISTORY = [
  { id: 7, text: '登录密码重置流程：先发邮件 QX7731', pinned: true, time: 1 },
  { id: 5, text: 'git rebase -i HEAD~3 # QX7732', pinned: false, time: 2 },
  { id: 3, text: 'SELECT *\nFROM orders_qx7733', pinned: false, time: 3 },
];

// The bar as a Windows host with `items` in its history would show it; the
// put requests it received.
async function openBar({ items = HISTORY, clipboard } = {}) {
  const p = await hosted(env, { viewport: BAR });
  const puts = [];
  await p.page.route('**/api/clip/list', (r) => r.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ available: true, on: true, max: 500, items }) }));
  await p.page.route('**/api/clip/put', (r) => { puts.push(JSON.parse(r.request().postData())); r.fulfill({ contentType: 'application/json', body: '{"ok":true}' }); });
  if (clipboard !== undefined) {
    await p.ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await p.page.evaluate((t) => navigator.clipboard.writeText(t), clipboard);
  }
  await post('/api/mode', { mode: 'bar' });
  await waitMode(p.page, 'bar');
  await p.page.waitForFunction(() => document.activeElement?.id === 'lc-input', null, { timeout: 10000 });
  return { ...p, puts };
}
const rows = (page) => page.$$eval('#lc-list .lc-row b', (els) => els.map((e) => e.textContent));
const S = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.cvTest.S)));

describe('clipboard history in the bar', () => {
  test('the empty launcher names the prefixes; "cb " lists the history, searchable by pinyin', async () => {
    const { page, ctx, errors } = await openBar();
    const first = await rows(page);
    assert.deepEqual(first.slice(0, 4), ['cb 剪贴板历史', 't 新建今日任务', 'n 记到收件箱', 's 剪贴板存为片段']);
    await page.keyboard.press('Enter');  // a hint fills in its prefix
    assert.equal(await page.inputValue('#lc-input'), 'cb ');
    await page.waitForFunction(() => document.querySelectorAll('#lc-list .lc-row').length === 3);
    assert.deepEqual(await rows(page), ['登录密码重置流程：先发邮件 QX7731', 'git rebase -i HEAD~3 # QX7732', 'SELECT * FROM orders_qx7733']);
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => { window.cvTest.S.settings.theme = t; window.cvTest.applyTheme(); }, theme);
      await page.screenshot({ path: `${SHOTS}/clipbar-${theme}.png` });
    }
    await page.keyboard.type('dlmm');
    await page.waitForFunction(() => document.querySelectorAll('#lc-list .lc-row').length === 1);
    assert.deepEqual(await rows(page), ['登录密码重置流程：先发邮件 QX7731']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  for (const [keys, paste] of [['Enter', false], ['Shift+Enter', true]]) {
    test(`${keys} puts the item back${paste ? ' and pastes it' : ''}, then the bar goes`, async () => {
      const { page, ctx, puts } = await openBar();
      await page.keyboard.type('cb rebase');
      await page.waitForFunction(() => document.querySelector('#lc-list .lc-row b')?.textContent.startsWith('git rebase'));
      await page.keyboard.press(keys);
      await waitMode(page, 'ball');
      assert.deepEqual(puts, [{ id: 5, paste }]);
      await ctx.close();
    });
  }

  test('the history is in neither an export nor a pushed backup', async () => {
    const { page, ctx } = await openBar();
    await page.keyboard.type('cb ');
    await page.waitForFunction(() => document.querySelectorAll('#lc-list .lc-row').length === 3);
    const push = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/backup/push');
    await page.evaluate(() => window.cvTest.runAct('bk-now'));
    const pushed = (await push).postData();
    const exp = await download(page, () => page.evaluate(() => window.cvTest.paletteItems('导出数据备份')[0].run()));
    for (const text of [exp.text, pushed]) {
      assert.ok(text.includes('"tasks"'), 'a whole document');
      for (const n of [7731, 7732, 7733]) assert.ok(!text.toLowerCase().includes(`qx${n}`), `history item ${n} in a document`);
    }
    await ctx.close();
  });

  test('on this host the setting is disabled with its reason, and "cb" says why nothing is listed', async () => {
    const p = await hosted(env);
    await p.page.click('#side-nav [data-view="settings"]');
    const sw = p.page.locator('#set-clip');
    assert.equal(await sw.isDisabled(), true);
    assert.equal(await sw.isChecked(), false);
    const row = await p.page.locator('.set-row', { has: sw }).textContent();
    assert.match(row, /剪贴板历史.*只在 Windows 版中提供/);
    await post('/api/mode', { mode: 'bar' });
    await waitMode(p.page, 'bar');
    await p.page.fill('#lc-input', 'cb ');
    await p.page.waitForFunction(() => document.querySelector('#lc-list .lc-row b')?.textContent === '此系统上没有剪贴板历史');
    await p.ctx.close();
  });
});

describe('capture from the bar', () => {
  test('"t …" makes a task due today with the P0–P3 rule; "n …" adds dated lines to one inbox note; the bar stays', async () => {
    const { page, ctx, errors } = await openBar();
    await page.keyboard.type('t 写周报 P1');
    await page.keyboard.press('Enter');
    await page.keyboard.type('t 买咖啡');
    await page.keyboard.press('Enter');
    await page.keyboard.type('n 想到一个点子');
    await page.keyboard.press('Enter');
    await page.keyboard.type('n 第二条');
    await page.keyboard.press('Enter');
    assert.equal(await mode(page), 'bar');
    assert.equal(await page.inputValue('#lc-input'), '');
    await settled(page);
    const s = await S(page);
    const today = await page.evaluate(() => window.cvTest.todayKey());
    const made = s.tasks.filter((t) => ['写周报', '买咖啡'].includes(t.title)).map((t) => [t.title, t.pri, t.due, t.status]);
    assert.deepEqual(made, [['写周报', 'P1', today, 'todo'], ['买咖啡', 'P2', today, 'todo']]);
    const inbox = s.notes.filter((n) => n.title === '收件箱');
    assert.equal(inbox.length, 1);
    assert.match(inbox[0].body, /^- \d{4}-\d\d-\d\d \d\d:\d\d 想到一个点子\n- \d{4}-\d\d-\d\d \d\d:\d\d 第二条$/);
    assert.deepEqual(await toasts(page), ['已记录到今日待办（P1）', '已记录到今日待办（P2）', '已新建笔记「收件箱」并记下', '已记到笔记「收件箱」']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('"s" makes a snippet of the clipboard\'s text', async () => {
    const { page, ctx } = await openBar({ clipboard: 'docker compose up -d\n# then logs' });
    await page.keyboard.type('s');
    await page.waitForFunction(() => document.querySelector('#lc-list .lc-row b')?.textContent === '把剪贴板的文字存为片段');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.cvTest.S.snippets.some((x) => x.code === 'docker compose up -d\n# then logs'));
    const snip = (await S(page)).snippets.find((x) => x.code.startsWith('docker'));
    assert.equal(snip.title, 'docker compose up -d');
    assert.deepEqual(await toasts(page), ['已存为片段「docker compose up -d」']);
    assert.equal(await mode(page), 'bar');
    await ctx.close();
  });
});

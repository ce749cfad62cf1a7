// The settings view and the backup centre: personal settings, clearing data,
// the page opened from disk, and backups against the real host (and a real
// WebDAV peer for the cloud copy).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { hosted, until } from '../lib/bridge.mjs';
import { REPO, request } from '../lib/host.mjs';
import { STORE_KEY, download, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';
import { nginxMissing, startWebDAV } from '../lib/webdav.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp/shots-settings';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const stored = (doc) => ({ [STORE_KEY]: JSON.stringify(doc) });
const FILE = 'file://' + join(REPO, 'build', 'native', 'index.html');

async function hostApi(path, body) {
  const r = await request({
    method: body === undefined ? 'GET' : 'POST', path, timeout: 30000,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return JSON.parse(r.body);
}

async function openSettings(page) {
  await page.click('#side-nav [data-view="settings"]');
  await page.waitForSelector('#set-look');
}

async function shoot(page, name) {
  if (!process.env.CORVALIN_SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  const size = page.viewportSize();
  // Tall enough that the whole view shows without scrolling.
  await page.setViewportSize({ width: 1280, height: 2100 });
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => { cvTest.S.settings.theme = t; cvTest.applyTheme(); cvTest.renderView(); }, theme);
    await page.waitForTimeout(500);  // the theme's colour transitions
    await page.screenshot({ path: join(SHOTS, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => { cvTest.S.settings.theme = 'dark'; cvTest.applyTheme(); cvTest.renderView(); });
  await page.setViewportSize(size);
}

describe('from a file', () => {
  test('no desktop card; the backup centre only says it needs the desktop host', async () => {
    const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await ctx.newPage();
    await page.goto(FILE);
    await openSettings(page);
    assert.equal(await page.locator('#set-desk').count(), 0);
    assert.equal(await page.locator('#set-backup button, #set-backup input').count(), 0);
    assert.match(await page.textContent('#set-backup'), /备份中心需要桌面版宿主/);
    await page.keyboard.press('Control+k');
    const rows = await page.$$eval('#pl-list .pl-row b', (els) => els.map((e) => e.textContent));
    assert.ok(!rows.includes('立即备份') && !rows.includes('从云端恢复'));
    await page.keyboard.press('Escape');
    await shoot(page, 'settings-file');
    await ctx.close();
  });
});

describe('personal settings', () => {
  test('a blank name falls back to 架构师 and the home greeting follows', async () => {
    const { page, ctx, errors } = await openPage(env, { stored: stored(makeDoc()) });
    await openSettings(page);
    await page.fill('#set-name', '  小林 ');
    await page.press('#set-name', 'Tab');
    await settled(page);
    assert.equal((await readDoc(page)).settings.name, '小林');
    await page.fill('#set-name', '   ');
    await page.press('#set-name', 'Tab');
    await settled(page);
    assert.equal((await readDoc(page)).settings.name, '架构师');
    assert.equal(await page.inputValue('#set-name'), '架构师');
    await page.click('#side-nav [data-view="home"]');
    assert.match(await page.textContent('#view h1'), /，架构师$/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('steppers stay in range; a paused timer of that kind takes the new length, a running one does not', async () => {
    const { page, ctx } = await openPage(env, { stored: stored(makeDoc()) });
    await openSettings(page);
    const focus = '[data-act="pomo-step"][data-k="focusMin"]';
    const cases = [
      // start, step, want
      [90, 1, 90], [5, -1, 5], [25, 1, 30], [30, -1, 25],
    ];
    for (const [from, d, want] of cases) {
      await page.evaluate((v) => { cvTest.S.settings.focusMin = v; cvTest.renderView(); }, from);
      await page.evaluate((d) => cvTest.runAct('pomo-step', { k: 'focusMin', d }), d);
      assert.equal(await page.evaluate(() => cvTest.S.settings.focusMin), want, `${from} ${d > 0 ? '+' : '−'}`);
    }
    assert.ok(await page.locator(`${focus}[data-d="1"]`).isEnabled());
    await page.evaluate(() => { cvTest.R.pomo = { mode: 'focus', running: false, left: 600, endAt: 0 }; });
    await page.click(`${focus}[data-d="1"]`);
    assert.deepEqual(await page.evaluate(() => [cvTest.S.settings.focusMin, cvTest.R.pomo.left]), [30, 1800]);
    await page.evaluate(() => { cvTest.R.pomo = { mode: 'focus', running: true, left: 600, endAt: Date.now() + 600000 }; });
    await page.click(`${focus}[data-d="1"]`);
    assert.deepEqual(await page.evaluate(() => [cvTest.S.settings.focusMin, cvTest.R.pomo.left]), [35, 600]);
    // A break length leaves a focus segment alone.
    await page.evaluate(() => { cvTest.R.pomo = { mode: 'focus', running: false, left: 600, endAt: 0 }; });
    await page.click('[data-act="pomo-step"][data-k="shortMin"][data-d="1"]');
    assert.equal(await page.evaluate(() => cvTest.R.pomo.left), 600);
    await ctx.close();
  });
});

describe('data management', () => {
  test('counts and size; 导出备份 downloads the whole document; 导入备份 opens the file chooser', async () => {
    const { page, ctx } = await openPage(env, { stored: stored(makeDoc({ tasks: 4, notes: 2 })) });
    await openSettings(page);
    assert.match(await page.textContent('#set-data .set-counts'), /任务 4\s*笔记 2/);
    assert.match(await page.textContent('#set-data'), /本地占用 [\d.]+ KB \/ 约 5 MB 配额 · 仅存于本机浏览器/);
    const file = await download(page, () => page.click('[data-act="set-export"]'));
    assert.equal(JSON.parse(file.text).tasks.length, 4);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-act="set-import"]')]);
    assert.ok(chooser);
    await ctx.close();
  });
});

describe('clearing data', () => {
  const withData = () => {
    const doc = makeDoc({ tasks: 2, notes: 1, spaces: [
      { id: 'sp-a', name: 'A', color: '#22d3ee', createdAt: 1 }, { id: 'sp-b', name: 'B', color: '#a78bfa', createdAt: 2 }] });
    doc.settings = { ...doc.settings, theme: 'light', name: '老王', accent: 'violet' };
    doc.commands = [{ id: 'c1', cat: 'Git', cmd: 'git lg', desc: '我的', custom: true }, { id: 'c2', cat: 'Git', cmd: 'git status', desc: '', custom: false }];
    doc.habits = [{ id: 'h1', name: '读书', days: {} }];
    doc.okrs = [{ id: 'o1', title: '目标', krs: [] }];
    doc.links = [{ id: 'l1', name: '站', url: 'https://x.example/' }];
    doc.spaceData = { 'sp-b': { tasks: [{ id: 'tb' }] } };
    return doc;
  };

  test('清空全部数据 keeps theme, name, accent and the custom commands before the built-in ones', async () => {
    const { page, ctx, errors } = await openPage(env, { stored: stored(withData()) });
    await openSettings(page);
    await page.click('[data-act="set-reset"]');
    await page.click('[data-act="confirm-ok"]');
    await settled(page);
    const doc = await readDoc(page);
    assert.deepEqual(doc.spaces.map((s) => s.name), ['默认工作区']);
    assert.deepEqual([doc.settings.theme, doc.settings.name, doc.settings.accent], ['light', '老王', 'violet']);
    assert.equal(doc.commands[0].cmd, 'git lg');
    assert.equal(doc.commands.filter((c) => c.custom).length, 1);
    assert.ok(doc.commands.length > 50, 'the built-in library follows');
    assert.equal(doc.commands[1].custom, false);
    assert.deepEqual([doc.tasks.length, doc.notes.length, doc.habits.length, doc.okrs.length], [0, 0, 0, 0]);
    assert.equal(await page.getAttribute('#view', 'data-app'), 'home');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.deepEqual(await toasts(page), ['已清空全部数据']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('清空当前工作区 empties the work lists and keeps habits, objectives and the other workspace', async () => {
    const { page, ctx } = await openPage(env, { stored: stored(withData()) });
    await openSettings(page);
    await page.click('[data-act="set-clear"]');
    await page.click('[data-act="confirm-ok"]');
    await settled(page);
    const doc = await readDoc(page);
    assert.deepEqual([doc.tasks.length, doc.notes.length, doc.commands.length, doc.links.length], [0, 0, 0, 0]);
    assert.deepEqual([doc.habits.length, doc.okrs.length, doc.spaces.length], [1, 1, 2]);
    assert.equal(doc.settings.name, '老王');
    assert.deepEqual(await toasts(page), ['工作数据已清空']);
    await ctx.close();
  });
});

describe('with the host', () => {
  test('立即备份 adds a snapshot the list shows; 恢复 opens the import dialog; 覆盖导入 downloads the safety copy first', async () => {
    const { page, ctx, errors } = await hosted(env, { stored: stored(makeDoc({ tasks: 3 })) });
    await openSettings(page);
    await page.waitForSelector('#set-backup [data-act="bk-now"]');
    const before = (await hostApi('/api/backup/state')).snapshots.length;
    await page.click('[data-act="bk-now"]');
    await until(async () => (await page.locator('.bk-snap').count()) === before + 1, 'the new snapshot in the list');
    assert.ok((await toasts(page)).includes('已备份到本地历史'));
    assert.match(await page.textContent('#bk-status'), /本地最近 \d\d-\d\d \d\d:\d\d · [\d.]+ KB/);
    await shoot(page, 'settings-host');

    // Change the page, then bring the snapshot back over it.
    await page.evaluate(() => { cvTest.S.tasks = []; cvTest.save(); });
    await page.click('.bk-snap [data-act="bk-restore"] >> nth=0');
    await page.waitForSelector('#modal [data-act="imp-replace"]');
    assert.match(await page.textContent('#modal'), /本地快照/);
    const dl = await download(page, () => page.click('[data-act="imp-replace"]'));
    assert.match(dl.name, /^deskloom-before-import-/);
    assert.equal(JSON.parse(dl.text).tasks.length, 0, 'the safety copy is the document before the restore');
    await settled(page);
    assert.equal((await readDoc(page)).tasks.length, 3);

    // The palette's 立即备份 adds one more; 删除快照 removes one, asking first.
    await page.click('#side-nav [data-view="settings"]');
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '立即备份');
    await page.click('#pl-list .pl-row:has-text("立即备份")');
    await until(async () => (await hostApi('/api/backup/state')).snapshots.length === before + 2, 'the palette push');
    await until(async () => (await page.locator('.bk-snap').count()) === before + 2, 'the list follows');
    const victim = await page.getAttribute('.bk-snap [data-act="bk-del"] >> nth=0', 'data-name');
    await page.click('.bk-snap [data-act="bk-del"] >> nth=0');
    assert.ok((await page.textContent('#modal')).includes('快照 ' + victim + ' 将被删除'));
    await page.click('[data-act="confirm-ok"]');
    await until(async () => (await page.locator('.bk-snap').count()) === before + 1, 'the deletion');
    assert.ok(!(await hostApi('/api/backup/state')).snapshots.some((x) => x.name === victim));
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a snapshot that is not a version-1 document is refused and nothing changes', async () => {
    const { page, ctx } = await hosted(env, { stored: stored(makeDoc({ tasks: 1 })) });
    await page.route('**/api/backup/pull*', (route) => route.fulfill({ json: { v: 2, tasks: [], settings: {} } }));
    await openSettings(page);
    await page.evaluate(() => cvTest.bkRestore('local', 'x.json'));
    await until(async () => (await toasts(page)).includes('备份内容无效'), 'the refusal');
    assert.equal(await page.locator('#modal [data-act="imp-replace"]').count(), 0);
    await ctx.close();
  });

  test('status texts from the host are escaped', async () => {
    const { page, ctx, errors } = await hosted(env);
    await page.evaluate(() => {
      cvTest.R.bk = { ...cvTest.R.bk, cloud: true, lastCloud: { ts: Date.now(), ok: false, msg: '<img src=x onerror="window.__x=1">' } };
    });
    await openSettings(page);
    assert.match(await page.textContent('#bk-status'), /失败（<img src=x/);
    assert.equal(await page.locator('#bk-status img').count(), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('automatic backups push after the interval; a manual push postpones them; turning them off stops them', async () => {
    await hostApi('/api/backup/config', { auto: true });
    await hostApi('/api/backup/config', { every: 15 });
    const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 900 } });
    await ctx.clock.install();
    const pushes = [];
    await ctx.route('**/api/backup/push', (route) => {
      pushes.push(JSON.parse(route.request().postData()).auto);
      return route.continue();
    });
    const { page } = await openPage(env, { context: ctx });
    await until(() => page.evaluate(() => document.documentElement.dataset.host === '1'), 'recognition');
    await openSettings(page);
    await page.click('[data-act="bk-now"]');
    await until(() => pushes.length === 1, 'the manual push');
    await page.clock.fastForward(14 * 60000);
    assert.deepEqual(pushes, [false], 'nothing before the interval since the manual push');
    await page.clock.fastForward(90000);
    await until(() => pushes.length === 2, 'the automatic push');
    assert.deepEqual(pushes, [false, true]);
    await page.click('#bk-auto + .switch');
    await until(async () => (await toasts(page)).includes('自动本地备份已关闭'), 'the switch');
    assert.equal((await hostApi('/api/backup/state')).auto, false);
    await page.clock.fastForward(40 * 60000);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(pushes.length, 2, 'no pushes once turned off');
    await ctx.close();
    await hostApi('/api/backup/config', { auto: true });
    await hostApi('/api/backup/config', { every: 30 });
  });

  test('a switch the host refuses turns back, with the host\'s error or 保存失败', async () => {
    const { page, ctx } = await hosted(env);
    const cases = [
      // switch, route, answer (null: the request fails), toast
      ['#bk-cloud', '**/api/backup/config', { error: '配置写入失败' }, '配置写入失败'],
      ['#bk-auto', '**/api/backup/config', null, '保存失败'],
      ['#set-allowclose', '**/api/config', { error: '配置被占用' }, '配置被占用'],
      ['#set-clickout', '**/api/config', null, '保存失败'],
      ['#set-hotkey', '**/api/config', { error: '热键写入失败' }, '热键写入失败'],
    ];
    await openSettings(page);
    await page.waitForSelector('#bk-cloud');
    for (const [sel, route, answer, said] of cases) {
      await page.route(route, (r) => (answer ? r.fulfill({ json: answer }) : r.abort()));
      const was = await page.isChecked(sel);
      await page.click(`${sel} + .switch`);
      await until(async () => (await toasts(page)).includes(said), `${sel}: ${said}`);
      assert.equal(await page.isChecked(sel), was, sel);
      await page.unroute(route);
      await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((t) => t.remove()));
    }
    await ctx.close();
  });

  test('a password is sent once and the field emptied, also when the host refuses it', async () => {
    const { page, ctx } = await hosted(env);
    const sent = [];
    await page.route('**/api/backup/config', (r) => {
      sent.push(JSON.parse(r.request().postData()));
      return r.fulfill({ json: { error: '密码保存失败' } });
    });
    await openSettings(page);
    await page.fill('#bk-pass', 'hunter2 secret');
    await page.press('#bk-pass', 'Tab');
    await until(async () => (await toasts(page)).includes('密码保存失败'), 'the refusal');
    assert.equal(await page.inputValue('#bk-pass'), '');
    assert.deepEqual(sent, [{ pass: 'hunter2 secret' }]);
    await page.focus('#bk-pass');
    await page.press('#bk-pass', 'Tab');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(sent.length, 1, 'an empty field sends nothing');
    assert.ok(!(await page.evaluate(() => JSON.stringify(localStorage))).includes('hunter2'));
    await ctx.close();
  });

  test('启动模式 is saved and reported by /api/host; the hidden form waits for 允许关闭悬浮球', async () => {
    const { page, ctx } = await hosted(env);
    await openSettings(page);
    await page.selectOption('#set-startup', 'full');
    await until(async () => (await toasts(page)).includes('启动模式已保存'), 'the toast');
    assert.equal((await hostApi('/api/host')).startupMode, 'full');
    if (!(await page.evaluate(() => cvTest.HOST.allowClose))) {
      const gated = page.locator('#set-desk [data-act="mode"][data-mode="hidden"]');
      assert.ok(await gated.isDisabled());
      assert.equal(await gated.getAttribute('title'), '悬浮球常驻：需开启允许关闭悬浮球');
      assert.ok(await page.locator('#set-startup option[value="hidden"]').isDisabled());
    }
    await page.selectOption('#set-startup', 'ball');
    await until(async () => (await hostApi('/api/host')).startupMode === 'ball', 'back to ball');
    await ctx.close();
  });

  test('cloud against a real WebDAV server: password sent once and never stored, test, push, restore', { skip: nginxMissing() ?? false }, async () => {
    const dav = await startWebDAV();
    try {
      const { page, ctx, errors } = await hosted(env, { stored: stored(makeDoc({ tasks: 2 })) });
      const configs = [];
      await page.route('**/api/backup/config', (route) => {
        configs.push(JSON.parse(route.request().postData()));
        return route.continue();
      });
      await openSettings(page);
      await page.fill('#bk-url', dav.url('/dav/corvalin'));
      await page.press('#bk-url', 'Tab');
      await until(async () => (await toasts(page)).includes('云端地址已保存'), 'the address');
      await page.fill('#bk-user', dav.user);
      await page.press('#bk-user', 'Tab');
      await until(async () => (await toasts(page)).includes('云端账号已保存'), 'the account');
      await page.fill('#bk-pass', dav.pass);
      await page.press('#bk-pass', 'Tab');
      await until(async () => (await toasts(page)).includes('云端密码已保存到本机宿主配置'), 'the password');
      await until(async () => (await page.getAttribute('#bk-pass', 'placeholder')) === '已保存 · 留空保持不变', 'hasPass');
      assert.equal(await page.inputValue('#bk-pass'), '');
      // Leaving the empty field sends nothing.
      await page.focus('#bk-pass');
      await page.press('#bk-pass', 'Tab');
      assert.equal(configs.filter((c) => 'pass' in c).length, 1);
      const local = await page.evaluate(() => JSON.stringify(localStorage) + JSON.stringify(cvTest.S));
      assert.ok(!local.includes(dav.pass), 'the password never reaches local storage');

      await page.click('#bk-cloud + .switch');
      await until(async () => (await toasts(page)).includes('云备份已开启'), 'cloud on');
      await until(async () => /云端最近 .* 成功/.test(await page.textContent('#bk-status')), 'the cloud copy', 30000);
      await page.click('[data-act="bk-test"]');
      await until(async () => (await toasts(page)).some((t) => /连接正常/.test(t)), 'the connection test', 30000);
      await shoot(page, 'backup-cloud');

      await page.evaluate(() => { cvTest.S.tasks = []; cvTest.save(); });
      await page.keyboard.press('Control+k');
      await page.fill('#pl-input', '从云端恢复');
      await page.click('#pl-list .pl-row:has-text("从云端恢复")');
      await page.waitForSelector('#modal [data-act="imp-merge"]', { timeout: 30000 });
      assert.match(await page.textContent('#modal'), /云端备份/);
      await page.click('[data-act="imp-merge"]');
      await settled(page);
      assert.equal((await readDoc(page)).tasks.length, 2);
      assert.deepEqual(errors, []);
      await ctx.close();
    } finally {
      await hostApi('/api/backup/config', { cloud: false });
      await hostApi('/api/backup/config', { pass: '' });
      await dav.stop();
    }
  });
});

// The settings view's install and uninstall actions against the native host,
// with the two routes answered by the test: the real ones would install or
// uninstall the host under test.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { hosted as hostedIn, until } from '../lib/bridge.mjs';
import { join } from 'node:path';
import { pageEnv, settled, toasts } from '../lib/page.mjs';

// Pictures for a person to look at; never committed.
const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

// The host's own answer to /api/host with some members replaced.
async function hostAs(page, change) {
  await page.route('**/api/host', async (route) => {
    const r = await route.fetch();
    const j = await r.json();
    await route.fulfill({ response: r, json: { ...j, ...change(j) } });
  });
}

async function openSettings(page) {
  await page.click('#side-nav [data-view="settings"]');
  await page.waitForSelector('.card-h b:text("桌面应用")');
}

test('a refused uninstall shows the host\'s reason, never "Corvalin 已卸载"', async () => {
  const { page, errors } = await hosted(env, { init: () => {} });
  await hostAs(page, () => ({ installed: true }));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.host === '1');
  let asked = 0;
  await page.route('**/api/uninstall', (route) => {
    asked++;
    return route.fulfill({ status: 500, json: { error: '工作数据暂存失败（busy），已中止卸载以保护数据' } });
  });
  await openSettings(page);
  assert.equal(await page.locator('[data-act="desk-install"]').count(), 0, 'no install button once installed');
  await page.click('[data-act="desk-uninstall"]');
  await page.click('[data-act="confirm-ok"]');
  await until(async () => (await toasts(page)).length, 'a toast');
  assert.equal(asked, 1);
  assert.deepEqual(await toasts(page), ['工作数据暂存失败（busy），已中止卸载以保护数据']);
  // The browser reports the 500 itself; nothing else may fail.
  assert.deepEqual(errors.filter((e) => !/Failed to load resource: .* 500/.test(e)), []);
});

test('install: the page waits for an installed copy and reloads into it; else says the window is open, or, when nothing answers, that the install is done', async () => {
  const { page, errors } = await hosted(env);
  let installAsked = 0;
  await page.route('**/api/install', (route) => { installAsked++; return route.fulfill({ json: { ok: true } }); });
  // The page asks for /api/host once the install's answer is in: only then may
  // the held clock run, or the install request's own timeout fires first.
  const hostAsks = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/host') hostAsks.push(installAsked); });
  const answered = (n) => until(() => hostAsks.includes(n), 'the page waiting for an installed copy');
  await openSettings(page);
  assert.equal(await page.locator('[data-act="desk-uninstall"]').count(), 0, 'no uninstall button while portable');

  // Nobody answers as an installed copy: after the 30 s wait the page says
  // where things stand, not that the install is done.
  await page.clock.install();
  await page.click('[data-act="desk-install"]');
  await page.click('[data-act="confirm-ok"]');
  await until(() => installAsked === 1, 'the install request');
  await answered(1);
  for (let i = 0; i < 40 && !(await toasts(page)).length; i++) await page.clock.runFor(1000);
  assert.deepEqual(await toasts(page), ['安装窗口已打开，完成后请从桌面快捷方式打开 Corvalin']);

  // Nothing answers any more: the window installed and asked this host to quit.
  await page.route('**/api/host', (route) => route.abort());
  await page.click('[data-act="desk-install"]');
  await page.click('[data-act="confirm-ok"]');
  await until(() => installAsked === 2, 'the second install request');
  await answered(2);
  const done = '安装已完成，请从桌面快捷方式重新打开';
  for (let i = 0; i < 40 && !(await toasts(page)).includes(done); i++) await page.clock.runFor(1000);
  assert.ok((await toasts(page)).includes(done), (await toasts(page)).join(' | '));
  await page.unroute('**/api/host');

  // An installed copy answering from elsewhere: the page reloads into it.
  await hostAs(page, (j) => ({ installed: true, exePath: j.exePath + '-installed' }));
  const reloaded = page.waitForEvent('load');
  await page.click('[data-act="desk-install"]');
  await page.click('[data-act="confirm-ok"]');
  for (let i = 0; i < 10; i++) await page.clock.runFor(1000);
  await reloaded;
  assert.equal(installAsked, 3);
  // The browser reports the refused /api/host requests itself; nothing else may fail.
  assert.deepEqual(errors.filter((e) => !/Failed to load resource: net::ERR_FAILED/.test(e)), []);
});

// Reloaded, and the home drawn again once the host is known.
async function homeAgain(page) {
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.host === '1');
  await page.click('#side-nav [data-view="settings"]');
  await page.click('#side-nav [data-view="home"]');
  await page.waitForSelector('#home-clock');
}

test('the home view offers a portable copy the install; 不再提示 keeps it away for good; an installed copy never sees it', async () => {
  const offer = '.install-offer';
  let { page, ctx, errors } = await hosted(env);
  await page.waitForSelector(offer);
  assert.match(await page.locator(offer).innerText(), /安装到本机[\s\S]*当前数据会一并带上/);
  for (const theme of ['dark', 'light']) {
    if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== theme) await page.click('#tb-theme');
    await page.locator('.home-main').screenshot({ path: join(SHOTS, `home-install-offer-${theme}.png`) });
  }
  // Its button is the settings' install: asked first, then the installer window.
  let asked = 0;
  await page.route('**/api/install', (route) => { asked++; return route.fulfill({ json: { ok: true } }); });
  await page.click(`${offer} [data-act="desk-install"]`);
  await page.click('[data-act="confirm-ok"]');
  await until(() => asked === 1, 'the install request');
  assert.deepEqual(errors, []);
  await ctx.close();

  ({ page, ctx, errors } = await hosted(env));
  await page.waitForSelector(offer);
  await page.click(`${offer} [data-act="install-offer-off"]`);
  assert.equal(await page.locator(offer).count(), 0);
  await settled(page);
  await homeAgain(page);
  assert.equal(await page.locator(offer).count(), 0, 'the offer came back');
  assert.deepEqual(errors, []);
  await ctx.close();

  ({ page, ctx, errors } = await hosted(env, { init: () => {} }));
  await hostAs(page, () => ({ installed: true }));
  await homeAgain(page);
  assert.equal(await page.locator(offer).count(), 0, 'offered to an installed copy');
  assert.deepEqual(errors, []);
  await ctx.close();
});

function hosted(e, opts) { return hostedIn(e, opts); }

test('hosted, the palette offers 退出桌面应用, which asks the host to quit', async () => {
  const { page, errors } = await hosted(env);
  let quits = 0;
  await page.route('**/api/quit', (route) => { quits++; return route.fulfill({ json: { ok: true } }); });
  await page.keyboard.press('Control+k');
  await page.fill('#pl-input', '退出桌面应用');
  await until(async () => (await page.locator('#pl-list >> text=退出桌面应用').count()) > 0, 'the palette row');
  await page.keyboard.press('Enter');
  await until(() => quits === 1, 'the quit request');
  assert.deepEqual(errors, []);
});

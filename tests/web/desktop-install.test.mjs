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

test('install: the page waits for an installed copy and reloads into it; else says the window is open', async () => {
  const { page, errors } = await hosted(env);
  let installAsked = 0;
  await page.route('**/api/install', (route) => { installAsked++; return route.fulfill({ json: { ok: true } }); });
  await openSettings(page);
  assert.equal(await page.locator('[data-act="desk-uninstall"]').count(), 0, 'no uninstall button while portable');

  // Nobody answers as an installed copy: after the 30 s wait the page says
  // where things stand, not that the install is done.
  await page.clock.install();
  await page.click('[data-act="desk-install"]');
  await page.click('[data-act="confirm-ok"]');
  await until(() => installAsked === 1, 'the install request');
  for (let i = 0; i < 40 && !(await toasts(page)).length; i++) await page.clock.runFor(1000);
  assert.deepEqual(await toasts(page), ['安装窗口已打开，完成后请从桌面快捷方式打开 Corvalin']);

  // An installed copy answering from elsewhere: the page reloads into it.
  await hostAs(page, (j) => ({ installed: true, exePath: j.exePath + '-installed' }));
  const reloaded = page.waitForEvent('load');
  await page.click('[data-act="desk-install"]');
  await page.click('[data-act="confirm-ok"]');
  for (let i = 0; i < 10; i++) await page.clock.runFor(1000);
  await reloaded;
  assert.equal(installAsked, 2);
  assert.deepEqual(errors, []);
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

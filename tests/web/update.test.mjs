// The page's update check and apply flow against the native host, with the
// two update routes answered by the test (the real apply would replace the
// host under test): the offer shows its notes as text, a failed apply never
// claims success, a successful one waits for the new version and reloads.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { hosted, until } from '../lib/bridge.mjs';
import { pageEnv, toasts } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp/shots-update';
const NOTES = '修复：<b>加粗</b> <img src=x onerror="window.__pwned=1">\n第二行 & 更多';
const OFFER = { current: '1.9.0', latest: '1.9.1', newer: true, notes: NOTES, url: '\\\\srv\\share\\Corvalin.exe', sha256: 'ab'.repeat(32) };

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

async function offer(page, answer = OFFER) {
  await page.route('**/api/update/check', (route) => route.fulfill({ json: answer }));
}

async function shoot(page, name) {
  if (!process.env.CORVALIN_SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  const size = page.viewportSize();
  for (const [w, h] of [[1440, 900], [420, 800]]) {
    await page.setViewportSize({ width: w, height: h });
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => { cvTest.S.settings.theme = t; cvTest.applyTheme(); }, theme);
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(SHOTS, `${name}-${w}-${theme}.png`) });
    }
  }
  await page.evaluate(() => { cvTest.S.settings.theme = 'dark'; cvTest.applyTheme(); });
  await page.setViewportSize(size);
}

test('the offer shows the notes as text; failed applies say why and never that it was applied', async () => {
  const { page, errors } = await hosted(env);
  await offer(page);
  const applies = [];
  const answers = [
    { status: 500, json: { error: '升级包 SHA-256 校验失败，已拒绝安装' } },
    { status: 200, json: {} },  // no ok: not a success
    { status: 500, body: 'not json' },
  ];
  await page.route('**/api/update/apply', (route) => {
    applies.push(route.request().postDataJSON());
    return route.fulfill(answers[applies.length - 1]);
  });
  // The palette offers the check.
  await page.keyboard.press('Control+k');
  await page.fill('#pl-input', '检查应用更新');
  await until(async () => (await page.locator('#pl-list >> text=检查应用更新').count()) > 0, 'the palette row');
  assert.ok(await page.locator('#pl-list >> text=当前 v1.9.0').count() > 0);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.upd-notes');
  assert.equal(await page.textContent('.upd-notes'), NOTES);
  assert.equal(await page.locator('.upd-notes b, .upd-notes img').count(), 0, 'markup in the notes was rendered');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.match(await page.textContent('#modal'), /发现新版本 v1\.9\.1[\s\S]*当前 v1\.9\.0[\s\S]*最新 v1\.9\.1/);
  await shoot(page, 'offer');

  const expected = ['升级失败：升级包 SHA-256 校验失败，已拒绝安装', '升级失败：200', '升级失败：500'];
  for (let i = 0; i < answers.length; i++) {
    if (i > 0) {
      await page.evaluate(() => cvTest.runAct('desk-check'));
      await page.waitForSelector('[data-act="desk-apply"]');
    }
    await page.click('[data-act="desk-apply"]');
    await until(async () => (await toasts(page)).includes(expected[i]), expected[i]);
    assert.equal(await page.evaluate(() => document.getElementById('modal-wrap').classList.contains('show')), false);
  }
  assert.deepEqual(applies, Array(3).fill({ url: OFFER.url, sha256: OFFER.sha256 }));
  assert.ok(!(await toasts(page)).some((t) => t.includes('升级包已应用')));
  assert.deepEqual(errors.filter((e) => !/Failed to load resource: .* 500/.test(e)), []);
});

test('not newer: says so; a refused check shows the host\'s reason', async () => {
  const { page } = await hosted(env);
  await offer(page, { ...OFFER, newer: false, latest: '1.9.0' });
  await page.evaluate(() => cvTest.runAct('desk-check'));
  await until(async () => (await toasts(page)).includes('已是最新版本 v1.9.0'), 'the up-to-date toast');
  await page.unroute('**/api/update/check');
  await page.route('**/api/update/check', (route) => route.fulfill({ status: 500, json: { error: '升级包签名无效' } }));
  await page.evaluate(() => cvTest.runAct('desk-check'));
  await until(async () => (await toasts(page)).includes('升级包签名无效'), 'the refusal');
});

test('a successful apply waits for the new version and reloads; none coming back says apply worked but restart', async () => {
  const { page } = await hosted(env);
  await offer(page);
  await page.route('**/api/update/apply', (route) => route.fulfill({ json: { ok: true, version: '1.9.1' } }));
  await page.clock.install();
  await page.evaluate(() => cvTest.runAct('desk-check'));
  await page.click('[data-act="desk-apply"]');
  await page.waitForSelector('.busy-row');
  assert.match(await page.textContent('#modal'), /正在升级到 v1\.9\.1/);
  await shoot(page, 'busy');
  const late = '升级包已应用，请手动重新打开 Corvalin';
  // Each host poll is a real request between fake seconds: on a loaded
  // machine it may need several turns, so the turns are not counted tight.
  for (let i = 0; i < 200 && !(await toasts(page)).includes(late); i++) {
    await page.clock.runFor(1000);
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok((await toasts(page)).includes(late), (await toasts(page)).join(' | '));

  await page.route('**/api/host', async (route) => {
    const r = await route.fetch();
    await route.fulfill({ response: r, json: { ...(await r.json()), version: '1.9.1' } });
  });
  const reloaded = page.waitForEvent('load');
  await page.evaluate(() => cvTest.runAct('desk-apply'));
  let done = false;
  reloaded.then(() => { done = true; });
  for (let i = 0; i < 200 && !done; i++) {
    await page.clock.runFor(1000).catch(() => {});
    await new Promise((r) => setTimeout(r, 50));
  }
  await reloaded;
});

// Links between notes: [[标题]] in the preview, the 反向链接 panel, a rename
// that carries the links along, completion after [[, a missing target offered
// for creation, and the #tag filter.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeDoc, openAt, pageEnv, readDoc, settled } from '../lib/page.mjs';

const NOW = new Date('2026-03-18T10:00:00+08:00').getTime();
let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const note = (id, title, body, i) => ({ id, title, cat: '杂记', pinned: false, updatedAt: NOW - i * 60000, tags: [], body });
const doc = () => ({
  ...makeDoc(),
  notes: [
    note('a', '部署手册', '# 部署\n步骤见下。', 0),
    note('b', '值班', '先看 [[部署手册]]，再看 [[没写的笔记|待写]] #运维', 1),
    note('c', '周报', '`[[部署手册]]` 只是代码 #周报', 2),
  ],
});
const bodyOf = (page, id) => page.evaluate((i) => cvTest.S.notes.find((n) => n.id === i).body, id);
const toastSeen = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('#toasts .t-msg')].some((e) => e.textContent === t), text, { timeout: 10000 });

test('links follow, backlinks list who links here, a rename rewrites them, a missing target can be created', async () => {
  const { page, ctx, errors } = await openAt(env, doc(), { time: NOW, view: 'notes' });
  await page.click('.nt-item[data-id="b"]');
  assert.deepEqual(await page.$$eval('#note-prev a.wl', (as) => as.map((a) => [a.textContent, a.classList.contains('missing')])), [['部署手册', false], ['待写', true]]);
  await page.click('#note-prev a.wl:text("部署手册")');
  assert.equal(await page.inputValue('#note-title'), '部署手册');
  assert.deepEqual(await page.$$eval('#note-back .nt-bl', (b) => b.map((x) => x.textContent)), ['值班']);

  await page.fill('#note-title', '上线手册');
  await page.press('#note-title', 'Tab');
  await toastSeen(page, '已更新 1 篇笔记中的链接');
  assert.equal(await bodyOf(page, 'b'), '先看 [[上线手册]]，再看 [[没写的笔记|待写]] #运维');
  assert.equal(await bodyOf(page, 'c'), '`[[部署手册]]` 只是代码 #周报');
  assert.deepEqual(await page.$$eval('#note-back .nt-bl', (b) => b.map((x) => x.textContent)), ['值班']);

  await page.click('#note-back .nt-bl');
  await page.click('#note-prev a.wl.missing');
  await page.click('[data-act="confirm-ok"]');
  assert.equal(await page.inputValue('#note-title'), '没写的笔记');
  assert.deepEqual(await page.$$eval('#note-back .nt-bl', (b) => b.map((x) => x.textContent)), ['值班']);
  await settled(page);
  assert.deepEqual((await readDoc(page)).notes.map((n) => n.title).sort(), ['上线手册', '周报', '值班', '没写的笔记'].sort());
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('completion after [[ and the tag filter', async () => {
  const { page, ctx, errors } = await openAt(env, doc(), { time: NOW, view: 'notes' });
  await page.click('.nt-item[data-id="c"]');
  await page.click('#note-body');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' 见 [[部署');
  await page.waitForSelector('#note-ac:not([hidden])');
  assert.deepEqual(await page.$$eval('#note-ac .nt-ac-i', (b) => b.map((x) => x.textContent)), ['部署手册']);
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#note-body'), '`[[部署手册]]` 只是代码 #周报 见 [[部署手册]]');
  assert.equal(await page.locator('#note-ac').isHidden(), true);

  assert.deepEqual(await page.$$eval('.nt-tags .fx-chip', (c) => c.map((x) => x.textContent)), ['#周报1', '#运维1']);
  await page.click('.nt-tags .fx-chip:has-text("#运维")');
  assert.deepEqual(await page.$$eval('.nt-item b', (b) => b.map((x) => x.textContent)), ['值班']);
  await page.click('.nt-tags .fx-chip:has-text("#运维")');
  assert.equal(await page.locator('.nt-item').count(), 3);
  assert.deepEqual(errors, []);
  await ctx.close();
});

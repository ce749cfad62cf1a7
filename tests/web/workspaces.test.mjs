// Workspaces through their dialogs and the settings card: the active one's data
// at the top level, every other one's in spaceData.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { STORE_KEY, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const twoTasks = () => ({ stored: { [STORE_KEY]: JSON.stringify(makeDoc({ tasks: 2, notes: 1 })) } });
const spaceNames = async (page) => (await readDoc(page)).spaces.map((s) => s.name);
const lastToast = async (page) => (await toasts(page)).at(-1);

async function newSpaceDialog(page, name, { copy = false } = {}) {
  await page.click('#tb-space');
  await page.click('[data-act="space-new"]');
  await page.waitForFunction(() => document.activeElement?.id === 'sp-new-name');
  await page.fill('#sp-new-name', name);
  if (copy) {
    await page.click('.switch-row');
    await page.click('[data-act="space-create-ok"]');
  } else {
    await page.keyboard.press('Enter');
  }
}

async function openCard(page) {
  await page.click('#side-nav [data-view="settings"]');
  await page.waitForSelector('#space-card');
}
const rowButton = (page, name, act) =>
  page.locator('#space-card .sp-line', { hasText: name }).first().locator(`[data-act="${act}"]`);

describe('create and switch', () => {
  test('a new empty workspace takes the top level; switching back restores the data', async () => {
    const { page, ctx, errors } = await openPage(env, twoTasks());
    await newSpaceDialog(page, '  研发  ');
    await settled(page);
    assert.equal(await page.isVisible('#modal'), false);
    assert.equal(await lastToast(page), '工作区「研发」已创建');
    let doc = await readDoc(page);
    const dev = doc.spaces.find((s) => s.name === '研发');
    assert.equal(dev.color, '#a78bfa', 'colour at index 1 of the six');
    assert.equal(doc.activeSpace, dev.id);
    assert.equal(doc.tasks.length, 0);
    assert.equal(doc.commands.length, 0, 'an empty workspace has no commands');
    assert.equal(doc.pomoStats.count, 0);
    assert.equal(doc.spaceData['sp-main'].tasks.length, 2);
    assert.equal(doc.spaceData[dev.id], undefined, 'the active workspace never has an entry');
    assert.equal(doc.settings.name, '测试', 'settings are shared');
    assert.equal(await page.textContent('#tb-space .tb-space-n'), '研发');

    await page.click('#tb-space');
    await page.click('#modal .sp-row:has-text("默认工作区")');
    await settled(page);
    doc = await readDoc(page);
    assert.equal(doc.activeSpace, 'sp-main');
    assert.equal(doc.tasks.length, 2);
    assert.equal(doc.notes.length, 1);
    assert.equal(doc.spaceData['sp-main'], undefined);
    assert.deepEqual(doc.spaceData[dev.id].tasks, []);
    assert.equal(await lastToast(page), '已切换到「默认工作区」');
    assert.equal(await page.textContent('#side-nav [data-view="tasks"] .nv-b'), '2');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('creating with a copy gives the new workspace its own deep copy', async () => {
    const { page, ctx } = await openPage(env, twoTasks());
    await newSpaceDialog(page, '副本区', { copy: true });
    await settled(page);
    assert.equal(await lastToast(page), '工作区「副本区」已创建，含当前数据副本');
    const doc = await readDoc(page);
    assert.equal(doc.tasks.length, 2);
    assert.equal(doc.spaceData['sp-main'].tasks.length, 2);
    // Changing the copy leaves the original alone.
    await page.evaluate(() => { cvTest.S.tasks[0].title = '改过'; cvTest.save(); });
    await settled(page);
    assert.equal((await readDoc(page)).spaceData['sp-main'].tasks[0].title, '任务 0');
    await ctx.close();
  });

  const refusals = [['', '请输入工作区名称'], ['   ', '请输入工作区名称'], ['默认工作区', '已存在同名工作区'], [' 默认工作区 ', '已存在同名工作区']];
  test('blank and taken names are refused and the dialog stays open', async () => {
    const { page, ctx } = await openPage(env, twoTasks());
    for (const [name, msg] of refusals) {
      await newSpaceDialog(page, name);
      assert.equal(await lastToast(page), msg, JSON.stringify(name));
      assert.ok(await page.isVisible('#sp-new-name'));
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(await spaceNames(page), ['默认工作区']);
    await ctx.close();
  });
});

describe('duplicate, edit, delete', () => {
  test('duplicating twice names the copies "副本" and "副本 2"; the toast action switches', async () => {
    const { page, ctx } = await openPage(env, twoTasks());
    await openCard(page);
    await rowButton(page, '默认工作区', 'space-edit').click();
    await page.fill('#sp-edit-name', '研发');
    await page.keyboard.press('Enter');
    assert.equal(await lastToast(page), '工作区已更新');
    await rowButton(page, '研发', 'space-dup').click();
    await rowButton(page, '研发', 'space-dup').click();
    await settled(page);
    assert.deepEqual(await spaceNames(page), ['研发', '研发 副本', '研发 副本 2']);
    const doc = await readDoc(page);
    assert.equal(doc.activeSpace, 'sp-main', 'duplicating does not switch');
    const copy = doc.spaces[2];
    assert.equal(copy.color, doc.spaces[0].color);
    assert.equal(doc.spaceData[copy.id].tasks.length, 2);
    await page.click('#toasts .toast:last-child .t-act');
    await settled(page);
    assert.equal((await readDoc(page)).activeSpace, copy.id);
    await ctx.close();
  });

  test('renaming to another workspace\'s name is refused', async () => {
    const { page, ctx } = await openPage(env, twoTasks());
    await openCard(page);
    await rowButton(page, '默认工作区', 'space-dup').click();
    await rowButton(page, '默认工作区 副本', 'space-edit').click();
    await page.fill('#sp-edit-name', '默认工作区');
    await page.click('[data-act="space-edit-ok"]');
    assert.equal(await lastToast(page), '已存在同名工作区');
    assert.ok(await page.isVisible('#sp-edit-name'));
    await ctx.close();
  });

  test('deleting the active workspace moves to the first other; undo restores position and activity', async () => {
    const { page, ctx, errors } = await openPage(env, twoTasks());
    await openCard(page);
    assert.ok(await rowButton(page, '默认工作区', 'space-del').isDisabled(), 'the only workspace cannot be deleted');
    await page.fill('#sp-name', 'B');
    await page.keyboard.press('Enter'); // creates and switches to B
    await page.fill('#sp-name', 'C');
    await page.click('[data-act="space-create"]');
    await page.click('#tb-space');
    await page.click('#modal .sp-row:has-text("默认工作区")');
    await settled(page);
    assert.deepEqual(await spaceNames(page), ['默认工作区', 'B', 'C']);

    await rowButton(page, '默认工作区', 'space-del').click();
    assert.equal(await page.textContent('.confirm-msg'), '「默认工作区」及其全部数据（任务 2 · 笔记 1 等）将被删除。');
    await page.click('[data-act="confirm-ok"]');
    await settled(page);
    let doc = await readDoc(page);
    assert.deepEqual(doc.spaces.map((s) => s.name), ['B', 'C']);
    assert.equal(doc.spaces.find((s) => s.id === doc.activeSpace).name, 'B');
    assert.equal(doc.spaceData['sp-main'], undefined);
    assert.equal(await lastToast(page), '工作区「默认工作区」已删除');

    await page.click('#toasts .toast:last-child .t-act');
    await settled(page);
    doc = await readDoc(page);
    assert.deepEqual(doc.spaces.map((s) => s.name), ['默认工作区', 'B', 'C']);
    assert.equal(doc.activeSpace, 'sp-main');
    assert.equal(doc.tasks.length, 2);
    assert.equal(await lastToast(page), '已恢复「默认工作区」');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('Esc on the delete confirmation answers no: nothing is deleted', async () => {
    const { page, ctx } = await openPage(env, twoTasks());
    await openCard(page);
    await rowButton(page, '默认工作区', 'space-dup').click();
    await rowButton(page, '默认工作区 副本', 'space-del').click();
    await page.waitForSelector('[data-act="confirm-ok"]');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#modal'), false);
    assert.equal(await page.getAttribute('#view', 'data-app'), 'settings', 'one Esc closes only the dialog');
    await settled(page);
    assert.deepEqual(await spaceNames(page), ['默认工作区', '默认工作区 副本']);
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'home', 'the next Esc goes home');
    await ctx.close();
  });
});

// The data document in local storage: seed, kept-aside text, repairs, failed
// writes and a second copy of the page in the same profile.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { STORE_KEY, download, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const keysOf = (page) => page.evaluate(() => Object.keys(localStorage).sort());

describe('load', () => {
  test('empty storage: the seed is written at once', async () => {
    const { page, ctx, errors } = await openPage(env);
    const doc = await readDoc(page);
    assert.ok(doc, 'seed written without any change');
    assert.equal(doc.v, 1);
    assert.equal(doc.commands.length, 76);
    assert.ok(doc.commands.every((c) => c.custom === false && c.id && c.cat && c.cmd && c.desc));
    assert.deepEqual([...new Set(doc.commands.map((c) => c.cat))], ['Linux', '网络', 'Docker', 'K8s', 'Git', 'Nginx', 'MySQL', 'JVM', '文本']);
    assert.equal(doc.commands[15].cmd, 'ss -lntp');
    assert.deepEqual(doc.spaces.map((s) => [s.name, s.color]), [['默认工作区', '#22d3ee']]);
    assert.equal(doc.activeSpace, doc.spaces[0].id);
    assert.deepEqual(doc.spaceData, {});
    for (const k of ['projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups', 'savedViews', 'habits', 'okrs']) {
      assert.deepEqual(doc[k], [], k);
    }
    assert.deepEqual(Object.keys(doc), ['v', 'projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups', 'commands',
      'savedViews', 'weeklyDrafts', 'settings', 'pomoStats', 'habits', 'okrs', 'spaces', 'activeSpace', 'spaceData']);
    assert.equal(doc.settings.theme, 'dark');
    assert.equal(doc.settings.focusMin, 25);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  // Text that is not a usable version-1 document is kept, never overwritten.
  const unreadable = {
    'version 2': '{"v":2,"tasks":[{"id":"x","title":"旧版任务"}]}',
    'not JSON': '{"v":1, tasks: oops',
    'a list': '[1,2,3]',
  };
  for (const [name, text] of Object.entries(unreadable)) {
    test(`stored ${name}: kept under another key, seed used, one toast`, async () => {
      const { page, ctx, errors } = await openPage(env, { stored: { [STORE_KEY]: text } });
      const doc = await readDoc(page);
      assert.equal(doc.v, 1);
      assert.equal(doc.commands.length, 76);
      const kept = (await keysOf(page)).filter((k) => k.startsWith('deskloom.v1.kept-'));
      assert.equal(kept.length, 1);
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), kept[0]), text);
      const msgs = await toasts(page);
      assert.equal(msgs.length, 1);
      assert.match(msgs[0], new RegExp(kept[0].replace(/[.]/g, '\\.')));
      // The toast's action hands the original text back as a file.
      const file = await download(page, () => page.click('#toasts .t-act'));
      assert.equal(file.text, text);
      // A reload finds a good document: no second toast.
      await page.reload();
      await page.waitForSelector('#side-nav .nv');
      assert.deepEqual(await toasts(page), []);
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }

  test('a stored text too large to copy aside is left in place until the user exports it', async () => {
    // Two copies of 3 M characters do not fit in one site's storage.
    const text = '{"v":2,"blob":"' + 'x'.repeat(3_000_000) + '"}';
    const { page, ctx, errors } = await openPage(env, { stored: { [STORE_KEY]: text } });
    await page.waitForSelector('#side-nav .nv');
    const msgs = await toasts(page);
    assert.equal(msgs.length, 1, msgs.join('\n'));
    assert.match(msgs[0], /存储空间不足/);
    // A change is not written over the original, however often it is tried.
    await page.evaluate(() => { cvTest.S.settings.name = 'after'; cvTest.save(); cvTest.flush(); cvTest.flush(); });
    assert.equal(await page.evaluate((k) => localStorage.getItem(k).length, STORE_KEY), text.length);
    assert.equal(await page.$eval('#sync-dot', (el) => el.classList.contains('busy')), true);
    assert.equal((await toasts(page)).length, 1, 'told once');
    // Taking the original as a file lets saving go on.
    const file = await download(page, () => page.click('#toasts .t-act'));
    assert.equal(file.text, text);
    await page.waitForFunction((k) => localStorage.getItem(k).length < 1_000_000, STORE_KEY);
    assert.equal((await readDoc(page)).settings.name, 'after');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('empty members of the other shape are repaired without keeping anything aside', async () => {
    const doc = makeDoc({ tasks: 1 });
    doc.weeklyDrafts = [];
    doc.notes = {};
    doc.snippets = '';
    const { page, ctx } = await openPage(env, { stored: { [STORE_KEY]: JSON.stringify(doc) } });
    await settled(page);
    const got = await page.evaluate(() => cvTest.S);
    assert.deepEqual([got.weeklyDrafts, got.notes, got.snippets], [{}, [], []]);
    assert.equal(got.tasks.length, 1);
    assert.deepEqual((await keysOf(page)).filter((k) => k.startsWith('deskloom.v1.kept-')), []);
    assert.deepEqual(await toasts(page), []);
    await ctx.close();
  });

  test('kept text can be exported and cleared from the palette', async () => {
    const { page, ctx } = await openPage(env, { stored: { [STORE_KEY]: '{"v":2}' } });
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '保留的原始数据');
    const rows = await page.$$eval('#pl-list .pl-row b', (els) => els.map((e) => e.textContent));
    assert.deepEqual(rows, ['导出保留的原始数据', '清除保留的原始数据']);
    const file = await download(page, () => page.click('#pl-list .pl-row >> nth=0'));
    assert.equal(file.text, '{"v":2}');
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '清除保留');
    await page.keyboard.press('Enter');
    await page.click('[data-act="confirm-ok"]');
    await page.waitForFunction(() => !Object.keys(localStorage).some((k) => k.startsWith('deskloom.v1.kept-')));
    await ctx.close();
  });

  test('missing and mistyped members are repaired without losing the document', async () => {
    const doc = makeDoc({ tasks: 2 });
    doc.notes = 'not a list';
    doc.habits = null;
    doc.links = [{ id: 'l1', title: 'a', url: 'http://a', group: '  运维 ' }, { id: 'l2', title: 'b', url: 'http://b', group: ' ' }];
    doc.linkGroups = [3, '', '监控'];
    delete doc.settings.theme;
    doc.activeSpace = 'nowhere';
    doc.spaceData = { other: 'junk' };
    const { page, ctx, errors } = await openPage(env, { stored: { [STORE_KEY]: JSON.stringify(doc) } });
    await settled(page);
    const got = await readDoc(page);
    assert.equal(got.tasks.length, 2);
    assert.deepEqual(got.notes, []);
    assert.deepEqual(got.habits, []);
    assert.deepEqual(got.links.map((l) => l.group), ['运维', '未分组']);
    assert.deepEqual(got.linkGroups, ['监控', '运维', '未分组']);
    assert.equal(got.settings.theme, 'dark');
    assert.equal(got.activeSpace, 'sp-main');
    assert.equal(await page.textContent('#side-nav [data-view="tasks"] .nv-b'), '2');
    // Dropping the note text and the junk entry kept the original aside.
    const kept = (await keysOf(page)).filter((k) => k.startsWith('deskloom.v1.kept-'));
    assert.equal(kept.length, 1);
    assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), kept[0])), doc);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('an empty spaces list gets a fresh default workspace', async () => {
    const doc = makeDoc({ tasks: 1 });
    doc.spaces = [];
    const { page, ctx } = await openPage(env, { stored: { [STORE_KEY]: JSON.stringify(doc) } });
    assert.equal(await page.textContent('#tb-space .tb-space-n'), '默认工作区');
    await page.click('#tb-theme');
    await settled(page);
    const got = await readDoc(page);
    assert.equal(got.spaces.length, 1);
    assert.equal(got.spaces[0].name, '默认工作区');
    assert.equal(got.activeSpace, got.spaces[0].id);
    assert.equal(got.tasks.length, 1);
    await ctx.close();
  });
});

describe('save', () => {
  test('changes within the debounce make one write; unload flushes a pending one', async () => {
    const { page, ctx } = await openPage(env);
    await page.evaluate(() => {
      window.__writes = 0;
      const orig = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) { if (k === 'deskloom.v1') window.__writes++; return orig.call(this, k, v); };
    });
    await page.evaluate(() => { for (let i = 0; i < 3; i++) document.getElementById('tb-theme').click(); });
    assert.equal(await page.evaluate(() => document.querySelector('#sync-dot .sync-label').textContent), '保存中');
    await settled(page);
    assert.equal(await page.evaluate(() => window.__writes), 1);
    assert.equal((await readDoc(page)).settings.theme, 'light');
    await page.click('#tb-theme');
    await page.reload();
    await page.waitForSelector('#side-nav .nv');
    assert.equal((await readDoc(page)).settings.theme, 'dark');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    await ctx.close();
  });

  test('a failed write keeps the busy indicator, tells why, and the next change retries', async () => {
    const { page, ctx, errors } = await openPage(env);
    await page.evaluate(() => {
      const orig = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (window.__full) throw new DOMException('quota exceeded', 'QuotaExceededError');
        return orig.call(this, k, v);
      };
      window.__full = true;
    });
    await page.click('#tb-theme');
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .t-msg')].some((t) =>
      /^保存失败，更改暂存于本页。存储空间不足：数据约 \d+\.\d KB，本机存储（上限约 5\.0 MB）剩余空间不足（quota exceeded）$/.test(t.textContent)));
    await page.waitForTimeout(300);
    assert.ok(await page.evaluate(() => document.getElementById('sync-dot').classList.contains('busy')));
    assert.equal((await readDoc(page)).settings.theme, 'dark');
    await page.evaluate(() => { window.__full = false; });
    await page.click('[data-act="side-mini"]');
    await settled(page);
    const doc = await readDoc(page);
    assert.equal(doc.settings.theme, 'light');
    assert.equal(doc.settings.sideMini, true);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('storage that cannot be read: nothing is written over it', async () => {
    const stored = JSON.stringify(makeDoc({ tasks: 3 }));
    const init = () => {
      const orig = Storage.prototype.getItem;
      Storage.prototype.getItem = function (k) {
        if (k === 'deskloom.v1' && !window.__readable) throw new DOMException('access denied', 'SecurityError');
        return orig.call(this, k);
      };
    };
    const { page, ctx, errors } = await openPage(env, { stored: { [STORE_KEY]: stored }, init });
    assert.match((await toasts(page))[0], /^无法读取本机存储：access denied/);
    await page.click('#tb-theme');
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .t-msg')].some((t) => t.textContent === '保存失败，更改暂存于本页。浏览器拒绝访问本机存储（access denied）'));
    await page.evaluate(() => { window.__readable = true; });
    assert.equal(JSON.stringify(await readDoc(page)), stored);
    // Once readable, the next write finds the stored document and asks first.
    await page.click('#tb-theme');
    await page.waitForSelector('#modal [data-act="sync-take"]');
    await page.click('[data-act="sync-take"]');
    assert.equal(await page.textContent('#side-nav [data-view="tasks"] .nv-b'), '3');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('two copies of the page in one profile', () => {
  test('a copy without pending changes takes over the other copy\'s writes', async () => {
    const { page: a, ctx } = await openPage(env);
    const { page: b } = await openPage(env, { context: ctx });
    await a.click('#tb-theme');
    await settled(a);
    await b.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    assert.ok((await toasts(b)).includes('已载入另一窗口保存的更改'));
    // b's next change builds on a's write instead of reverting it.
    await b.click('[data-act="side-mini"]');
    await settled(b);
    // Read where it was written: another page sees the write a moment later.
    const doc = await readDoc(b);
    assert.equal(doc.settings.theme, 'light');
    assert.equal(doc.settings.sideMini, true);
    await ctx.close();
  });

  test('pending changes meeting another copy\'s write: the user chooses, nothing is overwritten silently', async () => {
    const { page: a, ctx } = await openPage(env);
    const { page: b } = await openPage(env, { context: ctx });
    // b's change waits unwritten (its debounce stopped, so a slow machine
    // cannot let it through first); a writes at once.
    await b.evaluate(() => { cvTest.ACT['side-mini'](); clearTimeout(cvTest.saveTimer); });
    await a.evaluate(() => { cvTest.ACT.theme(); cvTest.flush(); });
    await b.waitForSelector('#modal [data-act="sync-keep"]');
    assert.equal((await readDoc(a)).settings.sideMini, false, 'b has not written');
    await b.click('[data-act="sync-keep"]');
    await b.waitForFunction(() => !document.getElementById('sync-dot').classList.contains('busy'));
    const doc = await readDoc(b);
    assert.equal(doc.settings.sideMini, true);
    await a.waitForFunction(() => document.documentElement.dataset.side === 'mini');
    await ctx.close();
  });

  test('a write missed by the event is still detected before writing', async () => {
    const { page: a, ctx } = await openPage(env);
    // Another copy wrote while this one was frozen: storage changed, no event.
    await a.evaluate(() => {
      window.removeEventListener('storage', cvTest.onStorageEvent);
      const d = JSON.parse(localStorage.getItem('deskloom.v1'));
      d.settings.name = '另一窗口';
      localStorage.setItem('deskloom.v1', JSON.stringify(d));
      localStorage.setItem('deskloom.v1.rev', 'other:1');
    });
    await a.click('#tb-theme');
    await a.waitForSelector('#modal [data-act="sync-take"]');
    await a.click('[data-act="sync-take"]');
    assert.equal((await readDoc(a)).settings.name, '另一窗口');
    assert.equal(await a.getAttribute('html', 'data-theme'), 'dark');
    await ctx.close();
  });
});

// The page served by the host keeps its data in the host's store: an existing
// local-storage document moves in once, saves send only what changed, and a
// second copy of the page learns of the other's writes. One host for the
// file: the tests run in order on its store.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { STORE_KEY, makeDoc, openPage, pageEnv, settled, toasts } from '../lib/page.mjs';
import { PORT } from '../lib/host.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const API = `http://127.0.0.1:${PORT}`;
async function hostDoc() {
  const r = await fetch(API + '/api/store');
  assert.equal(r.status, 200);
  return (await r.json()).doc;
}

async function openHosted(stored) {
  const context = await env.browser.newContext({ hostStore: true, viewport: { width: 1280, height: 800 } });
  if (stored) {
    await context.addInitScript(([st]) => {
      if (sessionStorage.getItem('__test_seeded')) return;
      sessionStorage.setItem('__test_seeded', '1');
      for (const [k, v] of Object.entries(st)) localStorage.setItem(k, v);
    }, [stored]);
  }
  return openPage(env, { context });
}

// About `chars` characters of notes, Chinese text in each body.
function bigDoc(chars, tag) {
  const doc = makeDoc({ tasks: 200 });
  const body = ('中文笔记内容 ' + tag + ' ').repeat(200);
  for (let i = 0; JSON.stringify(doc).length < chars; i++) {
    for (let j = 0; j < 100; j++, i++) doc.notes.push({ id: 'n' + i, title: '笔记 ' + i, cat: '杂记', pinned: false, updatedAt: 1, tags: [], body });
  }
  return doc;
}

const storePosts = (page) => {
  const sizes = [];
  page.on('request', (req) => {
    if (req.method() === 'POST' && new URL(req.url()).pathname === '/api/store') sizes.push((req.postData() ?? '').length);
  });
  return sizes;
};

let a;

test('first hosted start: a stored 4 M-character document moves into the host, the local copy kept until a later start finds it whole', async () => {
  const doc = bigDoc(4_000_000, 'm');
  const text = JSON.stringify(doc);
  assert.ok(text.length >= 4_000_000);
  assert.equal(await hostDoc(), null);
  a = await openHosted({ [STORE_KEY]: text });
  const { page, errors } = a;
  await settled(page);
  const held = await hostDoc();
  assert.deepEqual(held.notes, doc.notes);
  assert.deepEqual(held.tasks, doc.tasks);
  assert.deepEqual(Object.keys(held), Object.keys(doc));
  assert.equal(await page.evaluate(() => cvTest.S.notes.length), doc.notes.length);
  const local = await page.evaluate(() => [localStorage.getItem('deskloom.v1')?.length, localStorage.getItem('deskloom.v1.migrated')]);
  assert.equal(local[0], text.length, 'local copy kept');
  assert.ok(local[1], 'marked migrated');
  assert.ok((await toasts(page)).includes('本机数据已迁入桌面应用的数据库'));

  // The next start finds the host's copy whole and lets the local one go.
  await page.reload();
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  await page.waitForFunction(() => localStorage.getItem('deskloom.v1') === null && localStorage.getItem('deskloom.v1.migrated') === null);
  assert.equal(await page.evaluate(() => cvTest.S.notes.length), doc.notes.length);
  assert.deepEqual(errors, []);
});

test('a change to one record is a small request; a reload shows it', async () => {
  const { page, errors } = a;
  const sizes = storePosts(page);
  await page.evaluate(() => { cvTest.S.tasks[7].title = '改过的任务'; cvTest.save(); });
  await settled(page);
  await page.evaluate(() => { cvTest.S.notes.splice(3, 1); cvTest.save(); });
  await settled(page);
  assert.equal(sizes.length, 2);
  // One record; then a removal, which sends the list's ids in their order.
  assert.ok(sizes[0] < 1000, 'sizes ' + sizes);
  assert.ok(sizes[1] < 20 * (await page.evaluate(() => cvTest.S.notes.length)), 'sizes ' + sizes);
  const held = await hostDoc();
  assert.equal(held.tasks[7].title, '改过的任务');
  assert.equal(held.notes[3].id, 'n4');
  assert.equal(await page.evaluate(() => localStorage.getItem('deskloom.v1')), null, 'nothing written to local storage');

  await page.reload();
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  assert.deepEqual(await page.evaluate(() => [cvTest.S.tasks[7].title, cvTest.S.notes[3].id]), ['改过的任务', 'n4']);
  assert.deepEqual(errors, []);
});

test('two copies: a clean one takes the other\'s save, one with changes gets the conflict dialog', async () => {
  const b = await openHosted();
  // A clean copy follows.
  await a.page.evaluate(() => { cvTest.S.tasks[0].title = '甲窗口'; cvTest.save(); });
  await settled(a.page);
  await b.page.waitForFunction(() => cvTest.S.tasks[0].title === '甲窗口');
  assert.ok((await toasts(b.page)).includes('已载入另一窗口保存的更改'));

  // B's save is held back until A has written: the host refuses it.
  let release;
  const held = new Promise((r) => { release = r; });
  await b.page.route('**/api/store', async (route) => {
    if (route.request().method() === 'POST') await held;
    await route.continue();
  });
  await b.page.evaluate(() => { cvTest.S.tasks[1].title = '乙窗口'; cvTest.save(); });
  await a.page.evaluate(() => { cvTest.S.tasks[2].title = '甲又改'; cvTest.save(); });
  await settled(a.page);
  release();
  await b.page.waitForSelector('#modal [data-act="sync-keep"]');
  assert.equal((await hostDoc()).tasks[1].title, '任务 1', 'refused save not applied');
  await b.page.unroute('**/api/store');

  // B keeps its own: the host holds B's copy whole, and A takes it.
  await b.page.click('#modal [data-act="sync-keep"]');
  await b.page.waitForFunction(() => [...document.querySelectorAll('#toasts .t-msg')].some((e) => e.textContent === '已保存本页的更改'));
  const now = await hostDoc();
  assert.equal(now.tasks[1].title, '乙窗口');
  assert.equal(now.tasks[2].title, '任务 2', 'the other copy\'s change was given up by choice');
  await a.page.waitForFunction(() => cvTest.S.tasks[1].title === '乙窗口');
  // The browser reports the refused save itself.
  assert.deepEqual(b.errors.filter((e) => !e.includes('status of 409')), []);
  await b.ctx.close();
});

test('workspaces, undo and the data card: the host rebuilds exactly what the page holds', async () => {
  const { page, errors } = a;
  const same = async (what) => {
    await settled(page);
    assert.equal(JSON.stringify(await hostDoc()), await page.evaluate(() => JSON.stringify(cvTest.S)), what);
  };
  await page.evaluate(() => cvTest.createSpace('研发', '#22d3ee'));
  await same('new workspace');
  await page.evaluate(() => { cvTest.S.tasks.push({ ...cvTest.S.tasks[0], id: 'rd1', title: '研发任务' }); cvTest.save(); });
  await same('task in it');
  await page.evaluate(() => cvTest.switchSpace(cvTest.S.spaces[0].id));
  await same('switched back');
  assert.equal((await hostDoc()).notes.length, await page.evaluate(() => cvTest.S.notes.length));

  await page.evaluate(() => { cvTest.S.commands = ['a', 'b', 'c'].map((x) => ({ id: x, cat: 'Git', cmd: 'git ' + x, desc: '', custom: false })); cvTest.save(); });
  await same('commands');
  await page.click('#side-nav [data-view="commands"]');
  await page.locator('.cm-row').nth(1).locator('[data-act="cmd-del"]').click();
  await same('deleted');
  await page.click('#toasts [data-act="toast-act"]');
  await same('undone');
  assert.deepEqual((await hostDoc()).commands.map((c) => c.id), ['a', 'b', 'c']);

  await page.click('#side-nav [data-view="settings"]');
  assert.match(await page.textContent('#set-data .note'), /存于桌面应用的数据库 data\.db/);
  assert.deepEqual(errors, []);
});

test('a 6 M-character store, past local storage\'s ceiling, is saved and reloaded', async () => {
  const { page, errors } = a;
  const big = bigDoc(6_200_000, 'big');
  await page.evaluate((notes) => { cvTest.S.notes = notes; cvTest.save(); }, big.notes);
  await settled(page);
  const r = await fetch(API + '/api/store');
  const text = await r.text();
  assert.ok(text.length > 6_000_000, 'chars ' + text.length);
  assert.equal(JSON.parse(text).doc.notes.length, big.notes.length);
  assert.ok(!(await toasts(page)).some((t) => t.startsWith('保存失败')));

  await page.reload();
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  assert.equal(await page.evaluate(() => cvTest.S.notes.length), big.notes.length);
  assert.equal(await page.evaluate(() => cvTest.S.notes.at(-1).body.length), big.notes.at(-1).body.length);
  assert.deepEqual(errors, []);
  await a.ctx.close();
});

// The notes view: a new note ready to type, the 500 ms autosave with its
// preview and save state, edits that survive switching notes and closing the
// page, pin and delete with undo, and the update-time chips on a fixed clock.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { until } from '../lib/bridge.mjs';
import { STORE_KEY, URL, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const TZ = 'Asia/Shanghai';
// Wednesday 18 March 2026, 14:05 in Shanghai.
const WED = Date.parse('2026-03-18T14:05:00+08:00');

// The page on a fake clock, paused once the notes view shows: no timer runs
// until the test moves the clock on.
async function pausedNotes(doc) {
  const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: TZ });
  await ctx.clock.install({ time: WED });
  // Once per context: a second page (reading what the first left) must not seed again.
  await ctx.addInitScript(([k, v]) => {
    if (localStorage.getItem('__seeded')) return;
    localStorage.setItem('__seeded', '1');
    localStorage.setItem(k, v);
  }, [STORE_KEY, JSON.stringify(doc)]);
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(URL);
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  await page.click('#side-nav [data-view="notes"]');
  await page.waitForSelector('#note-ed');
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  return { page, ctx, errors };
}

const stored = async (page) => (await readDoc(page)).notes;
const noteIn = async (page, id) => (await stored(page)).find((n) => n.id === id);

describe('editing', () => {
  test('a new note is selected with its title ready to type, and typing replaces it', async () => {
    const { page, ctx, errors } = await openPage(env, { stored: { [STORE_KEY]: JSON.stringify(makeDoc({ notes: 1 })) } });
    await page.click('#side-nav [data-view="notes"]');
    await page.click('.nt-top [data-act="note-new"]');
    await until(() => page.evaluate(() => {
      const t = document.activeElement;
      return t && t.id === 'note-title' && t.selectionStart === 0 && t.selectionEnd === t.value.length && t.value === '未命名笔记';
    }), 'the new title selected');
    assert.equal(await page.textContent('#note-items .nt-item.on b'), '未命名笔记');
    assert.ok((await toasts(page)).includes('新笔记已创建'));
    await page.keyboard.type('周会纪要');
    await until(async () => (await readDoc(page)).notes[0].title === '周会纪要', 'the typed title stored');
    const notes = await stored(page);
    assert.deepEqual(notes.map((n) => [n.title, n.cat, n.pinned, n.body]), [['周会纪要', '杂记', false, ''], ['笔记 0', '杂记', false, '']]);
    assert.equal(await page.textContent('#note-items .nt-item.on b'), '周会纪要');
    // Clearing the title leaves the list reading 未命名笔记.
    await page.fill('#note-title', '');
    await until(async () => (await readDoc(page)).notes[0].title === '', 'the cleared title stored');
    assert.equal(await page.textContent('#note-items .nt-item.on b'), '未命名笔记');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('split view: the preview and 已自动保存 HH:MM come 500 ms after the last key, never before', async () => {
    const { page, ctx, errors } = await pausedNotes(makeDoc({ notes: 1 }));
    await page.click('#note-body');
    await page.keyboard.type('# 标题');
    assert.equal(await page.textContent('#note-state'), '保存中…');
    await page.clock.runFor(499);
    assert.equal(await page.locator('#note-prev h1').count(), 0, 'no preview before 500 ms');
    await page.clock.runFor(1);
    assert.equal(await page.textContent('#note-prev h1'), '标题');
    assert.equal(await page.textContent('#note-state'), '已自动保存 14:05');
    assert.equal(await page.textContent('#note-len'), '4 字');
    await page.clock.runFor(300);
    const n = await noteIn(page, 'n0');
    assert.equal(n.body, '# 标题');
    assert.ok(n.updatedAt >= WED, 'updatedAt follows the edit');
    // The caret stayed where the user typed.
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]), ['note-body', 4]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('typing and switching notes within 500 ms keeps the text in the first note, the second untouched', async () => {
    const { page, ctx } = await pausedNotes(makeDoc({ notes: 2 }));
    assert.equal(await page.inputValue('#note-title'), '笔记 0');
    await page.click('#note-body');
    await page.keyboard.type('只属于第一篇');
    await page.click('#note-items [data-id="n1"]');
    assert.equal(await page.inputValue('#note-title'), '笔记 1');
    assert.equal(await page.inputValue('#note-body'), '');
    await page.clock.runFor(2000);
    const [n0, n1] = [await noteIn(page, 'n0'), await noteIn(page, 'n1')];
    assert.equal(n0.body, '只属于第一篇');
    assert.deepEqual([n1.body, n1.updatedAt], ['', 1]);
    await ctx.close();
  });

  // Within 500 ms of the last key, however the page goes away.
  const ways = [
    // With its unload handlers run, as when the window closes; close() does not wait for them.
    ['the page is closed', async (page) => Promise.all([page.waitForEvent('close'), page.close({ runBeforeUnload: true })])],
    ['the page is reloaded', async (page) => page.reload()],
    ['the page is hidden', async (page) => page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    })],
  ];
  for (const [what, leave] of ways) {
    test(`typing is kept when ${what} before the autosave`, async () => {
      const { page, ctx } = await pausedNotes(makeDoc({ notes: 1 }));
      await page.click('#note-body');
      await page.keyboard.type('关窗前的最后一句');
      await page.fill('#note-title', '新标题');
      await leave(page);
      const reader = page.isClosed() ? await ctx.newPage() : page;
      if (reader !== page) await reader.goto(URL);
      const n = (JSON.parse(await reader.evaluate((k) => localStorage.getItem(k), STORE_KEY))).notes[0];
      assert.deepEqual([n.title, n.body], ['新标题', '关窗前的最后一句']);
      await ctx.close();
    });
  }

  test('another workspace, or another view, first takes the pending edit', async () => {
    const doc = makeDoc({ notes: 1, spaces: [{ id: 'a', name: 'A', color: '#22d3ee', createdAt: 1 }, { id: 'b', name: 'B', color: '#a78bfa', createdAt: 2 }] });
    const { page, ctx } = await pausedNotes(doc);
    await page.click('#note-body');
    await page.keyboard.type('切换前');
    await page.evaluate(() => cvTest.switchSpace('b', true));
    await page.clock.runFor(1000);
    let d = await readDoc(page);
    assert.equal(d.spaceData.a.notes[0].body, '切换前');
    await page.evaluate(() => cvTest.switchSpace('a', true));
    await page.click('#note-body');
    await page.keyboard.type('，离开前');
    await page.keyboard.press('Escape');
    await page.clock.runFor(1000);
    d = await readDoc(page);
    assert.equal(d.notes[0].body, '切换前，离开前');
    await ctx.close();
  });
});

describe('list', () => {
  test('pin keeps updatedAt; delete, then undo, puts the note back at its place', async () => {
    const doc = makeDoc({ notes: 3 });
    doc.notes.forEach((n, i) => { n.updatedAt = 3000 - i; });
    doc.notes[1].title = '<img src=x id=evil>';
    const { page, ctx, errors } = await openPage(env, { stored: { [STORE_KEY]: JSON.stringify(doc) } });
    await page.click('#side-nav [data-view="notes"]');
    await page.click('#note-items [data-id="n1"]');
    assert.equal(await page.locator('#evil').count(), 0, 'a title is text');
    await page.click('[data-act="note-pin"]');
    await settled(page);
    let notes = await stored(page);
    assert.deepEqual([notes[1].pinned, notes[1].updatedAt], [true, 2999]);
    assert.deepEqual(await page.$$eval('#note-items .nt-item', (els) => els.map((e) => e.dataset.id)), ['n1', 'n0', 'n2']);
    assert.equal(await page.getAttribute('[data-act="note-pin"]', 'title'), '取消置顶');

    await page.click('[data-act="note-del"]');
    assert.match(await page.textContent('#modal .confirm-msg'), /「<img src=x id=evil>」将被删除，可在提示中撤销。/);
    await page.click('[data-act="confirm-ok"]');
    await settled(page);
    assert.deepEqual((await stored(page)).map((n) => n.id), ['n0', 'n2']);
    assert.ok((await toasts(page)).includes('笔记已删除'));
    await page.click('#toasts [data-act="toast-act"]');
    await settled(page);
    notes = await stored(page);
    assert.deepEqual(notes.map((n) => n.id), ['n0', 'n1', 'n2']);
    assert.equal(await page.inputValue('#note-title'), '<img src=x id=evil>', 'the restored note is selected');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('update-time chips on a fixed clock: 本周 counts from Monday 00:00', async () => {
    const doc = makeDoc();
    const at = (s) => Date.parse(s + '+08:00');
    doc.notes = [
      ['today', '2026-03-18T09:00:00'], ['monday', '2026-03-16T00:00:00'], ['sunday', '2026-03-15T23:59:59'],
      ['first', '2026-03-01T00:00:00'], ['february', '2026-02-28T12:00:00'],
    ].map(([id, t]) => ({ id, title: id, cat: '杂记', pinned: false, updatedAt: at(t), tags: [], body: '' }));
    const { page, ctx } = await pausedNotes(doc);
    const chips = () => page.$$eval('.fx-time .fx-chip', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await chips(), ['全部5', '今天1', '本周2', '本月4']);
    await page.click('.fx-time [data-t="week"]');
    assert.deepEqual(await page.$$eval('#note-items .nt-item', (els) => els.map((e) => e.dataset.id)), ['today', 'monday']);
    // The category and the search narrow the counts; the time chip does not.
    await page.fill('#note-q', 'DAY');
    assert.deepEqual(await chips(), ['全部3', '今天1', '本周2', '本月3']);
    await ctx.close();
  });
});

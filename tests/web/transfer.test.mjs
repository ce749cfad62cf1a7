// Export files, import refusals, merge and replace, read back from downloads and storage.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { STORE_KEY, download, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const DATA_KEYS = ['projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups', 'commands', 'savedViews',
  'weeklyDrafts', 'pomoStats', 'habits', 'okrs'];
const stored = (doc) => ({ stored: { [STORE_KEY]: JSON.stringify(doc) } });
const today = (page) => page.evaluate(() => cvTest.todayKey());

async function runPalette(page, query) {
  await page.keyboard.press('Control+k');
  await page.fill('#pl-input', query);
  await page.keyboard.press('Enter');
}

// Through a real file: large buffers are slow to pass over the protocol. The
// page reads the file after the change event, so files live until the end.
const fileDir = mkdtempSync(join(tmpdir(), 'corvalin-import-'));
after(() => rmSync(fileDir, { recursive: true, force: true }));
let fileSeq = 0;
async function importFile(page, text) {
  const path = join(fileDir, `backup-${++fileSeq}.json`);
  writeFileSync(path, text);
  await page.setInputFiles('#import-file', path);
  return path;
}

describe('export', () => {
  test('full backup: file name, the document then exportedAt and scope, indented', async () => {
    const { page, ctx } = await openPage(env, stored(makeDoc({ tasks: 2 })));
    const file = await download(page, () => runPalette(page, '导出数据备份'));
    assert.equal(file.name, `deskloom-backup-${await today(page)}.json`);
    const doc = JSON.parse(file.text);
    const keys = Object.keys(doc);
    assert.deepEqual(keys.slice(-2), ['exportedAt', 'scope']);
    assert.equal(doc.scope, 'all');
    assert.match(doc.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(file.text, JSON.stringify(doc, null, 2));
    assert.equal(doc.tasks.length, 2);
    assert.equal((await toasts(page)).at(-1), '完整备份已导出，请妥善保存');
    await ctx.close();
  });

  test('a workspace named "A/B test": file name, key order, one workspace, empty spaceData', async () => {
    const base = makeDoc({ tasks: 1 });
    base.spaces.push({ id: 'sp-ab', name: 'A/B test', color: '#fbbf24', createdAt: 2 });
    base.spaceData['sp-ab'] = { ...makeDoc({ tasks: 3 }), spaces: undefined };
    const { page, ctx } = await openPage(env, stored(base));
    await page.click('#side-nav [data-view="settings"]');
    const file = await download(page, () => page.locator('#space-card .sp-line', { hasText: 'A/B test' }).locator('[data-act="space-export"]').click());
    assert.equal(file.name, `deskloom-space-A_B_test-${await today(page)}.json`);
    const doc = JSON.parse(file.text);
    assert.deepEqual(Object.keys(doc), ['v', ...DATA_KEYS, 'settings', 'spaces', 'activeSpace', 'spaceData', 'exportedAt', 'scope']);
    assert.deepEqual(doc.spaces, [{ id: 'sp-ab', name: 'A/B test', color: '#fbbf24', createdAt: 2 }]);
    assert.equal(doc.activeSpace, 'sp-ab');
    assert.deepEqual(doc.spaceData, {});
    assert.equal(doc.tasks.length, 3, 'the data of that workspace, not the active one');
    assert.equal(doc.scope, 'space');
    assert.equal((await toasts(page)).at(-1), '工作区「A/B test」已导出');
    await ctx.close();
  });

  test('safe names in file names', async () => {
    const { page, ctx } = await openPage(env);
    const got = await page.evaluate(() => ['a  b\\c:d*e?f"g<h>i|j', ' / ', 'x'.repeat(40), '研发 / 运维'].map(cvTest.safeName));
    assert.deepEqual(got, ['a_b_c_d_e_f_g_h_i_j', '_', 'x'.repeat(24), '研发_运维']);
    await ctx.close();
  });
});

describe('import refusals', () => {
  const bad = 'imports fail: 不是有效的 Corvalin 备份文件';
  const cases = [
    ['not JSON', 'hello', /^导入失败：(?!不是有效)/],
    ['an array', '[{"v":1}]', /^导入失败：不是有效的 Corvalin 备份文件$/],
    ['a string', '"v1"', /^导入失败：不是有效的 Corvalin 备份文件$/],
    ['version 2', JSON.stringify({ ...makeDoc(), v: 2 }), /^导入失败：不是有效的 Corvalin 备份文件$/],
    ['no settings', JSON.stringify({ ...makeDoc(), settings: undefined }), /^导入失败：不是有效的 Corvalin 备份文件$/],
    ['tasks not a list', JSON.stringify({ ...makeDoc(), tasks: {} }), /^导入失败：不是有效的 Corvalin 备份文件$/],
    ['huge', ' '.repeat(21 * 1024 * 1024), /^导入失败：文件过大（21\.0 MB），可导入的备份最大 20 MB$/],
  ];
  test(bad, async () => {
    const { page, ctx, errors } = await openPage(env, stored(makeDoc({ tasks: 2 })));
    const before = await readDoc(page);
    for (const [name, text, want] of cases) {
      await importFile(page, text);
      await page.waitForFunction((n) => document.querySelectorAll('#toasts .toast').length >= 1 && document.querySelector('#toasts .toast:last-child .t-msg').textContent.startsWith('导入失败'), name);
      const msg = (await toasts(page)).at(-1);
      assert.match(msg, want, name);
      assert.equal(await page.isVisible('#modal'), false, name);
      await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
    }
    await page.waitForTimeout(300);
    assert.deepEqual(await readDoc(page), before);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the same file can be chosen twice in a row', async () => {
    const { page, ctx } = await openPage(env);
    const text = JSON.stringify(makeDoc());
    const path = await importFile(page, text);
    await page.click('#modal [data-act="modal-close"]');
    await page.setInputFiles('#import-file', path);
    await page.waitForSelector('#modal [data-act="imp-merge"]');
    await ctx.close();
  });
});

describe('merge', () => {
  function fixture() {
    const local = makeDoc({ tasks: 2 });
    local.linkGroups = ['运维', '监控'];
    const file = makeDoc({ tasks: 0 });
    file.tasks = [{ ...local.tasks[1], title: '文件里的新标题' }, { ...local.tasks[0], id: 't9', title: '新任务' }];
    file.linkGroups = ['监控', '新组'];
    file.links = [{ id: 'l1', title: '站点', url: 'http://a', group: '新组', desc: '', icon: 'link' }];
    file.weeklyDrafts = { '2026-03-02': '文件周报' };
    file.settings.theme = 'light';
    file.spaces.push({ id: 'sp-x', name: '默认工作区', color: '#34d399', createdAt: 3 });
    file.spaceData['sp-x'] = { tasks: makeDoc({ tasks: 3 }).tasks };
    file.exportedAt = '2026-03-01T08:09:10.000Z';
    return { local, file };
  }

  test('a full backup: dialog summary, counts, suffix, settings untouched', async () => {
    const { local, file } = fixture();
    const { page, ctx, errors } = await openPage(env, stored(local));
    await importFile(page, JSON.stringify(file));
    const body = await page.textContent('#modal .md-b');
    assert.match(body, /完整备份 · 导出时间 2026-03-01 08:09/);
    assert.match(body, /工作区 2 个（默认工作区、默认工作区）/);
    assert.match(body, /任务 5 · 笔记 0 · 片段 0 · 提示词 0/);
    await page.click('[data-act="imp-merge"]');
    await settled(page);
    assert.equal((await toasts(page)).at(-1), '合并导入完成：新增 1 个工作区 / 6 条数据，更新 1 条');
    const doc = await readDoc(page);
    assert.deepEqual(doc.tasks.map((t) => [t.id, t.title]), [['t0', '任务 0'], ['t1', '文件里的新标题'], ['t9', '新任务']]);
    assert.deepEqual(doc.linkGroups, ['运维', '监控', '新组']);
    assert.deepEqual(doc.weeklyDrafts, { '2026-03-02': '文件周报' });
    assert.deepEqual(doc.spaces.map((s) => s.name), ['默认工作区', '默认工作区 (导入2)']);
    assert.equal(doc.spaceData['sp-x'].tasks.length, 3);
    assert.equal(doc.settings.theme, 'dark');
    assert.equal(doc.activeSpace, 'sp-main');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a workspace export merged back into its own document only updates', async () => {
    const { page, ctx } = await openPage(env, stored(makeDoc({ tasks: 2, notes: 1 })));
    const file = await download(page, () => runPalette(page, '导出当前工作区'));
    await importFile(page, file.text);
    assert.match(await page.textContent('#modal .md-b'), /单工作区备份/);
    await page.click('[data-act="imp-merge"]');
    assert.equal((await toasts(page)).at(-1), '合并导入完成：新增 0 个工作区 / 0 条数据，更新 3 条');
    await ctx.close();
  });
});

describe('mergeBlob', () => {
  // [what, target set, source set, target afterwards (only the keys named), {add, upd}]
  const cases = [
    ['same id: the file\'s fields win, fields only the target has stay',
      { tasks: [{ id: 't1', title: 'old', note: 'mine' }] }, { tasks: [{ id: 't1', title: 'new' }] },
      { tasks: [{ id: 't1', title: 'new', note: 'mine' }] }, { add: 0, upd: 1 }],
    ['records without an id match by name, then by title; others are appended',
      { projects: [{ name: 'Core', color: '#111' }], links: [{ title: 'Docs', url: 'http://a' }] },
      { projects: [{ name: 'Core', color: '#222' }, { name: 'Ops' }], links: [{ title: 'Docs', url: 'http://b' }] },
      { projects: [{ name: 'Core', color: '#222' }, { name: 'Ops' }], links: [{ title: 'Docs', url: 'http://b', group: '未分组' }] },
      { add: 1, upd: 2 }],
    ['entries that are not records are skipped',
      { notes: [] }, { notes: [null, 3, 'x', { id: 'n1' }] }, { notes: [{ id: 'n1' }] }, { add: 1, upd: 0 }],
    ['link tags: missing names appended, shared ones left alone',
      { linkGroups: ['运维', '监控'] }, { linkGroups: ['监控', '文档'] }, { linkGroups: ['运维', '监控', '文档'] }, { add: 1, upd: 0 }],
    ['weekly texts: union, the file wins a shared week',
      { weeklyDrafts: { '2026-W01': 'mine', '2026-W02': 'keep' } }, { weeklyDrafts: { '2026-W01': 'file', '2026-W03': 'new' } },
      { weeklyDrafts: { '2026-W01': 'file', '2026-W02': 'keep', '2026-W03': 'new' } }, { add: 0, upd: 0 }],
    ['pomodoro statistics: replaced by a later day only',
      { pomoStats: { date: '2026-03-02', count: 4 } }, { pomoStats: { date: '2026-03-01', count: 9 } },
      { pomoStats: { date: '2026-03-02', count: 4 } }, { add: 0, upd: 0 }],
    ['pomodoro statistics: a later day wins',
      { pomoStats: { date: '2026-03-02', count: 4 } }, { pomoStats: { date: '2026-03-10', count: 1 } },
      { pomoStats: { date: '2026-03-10', count: 1 } }, { add: 0, upd: 0 }],
  ];
  test('the merge rules, table of cases', async () => {
    const { page, ctx } = await openPage(env);
    for (const [what, target, source, want, counts] of cases) {
      const got = await page.evaluate(([t, src]) => {
        const full = (o) => Object.assign(cvTest.emptySpaceData(), o);
        const tgt = full(t);
        const r = cvTest.mergeBlob(tgt, full(src));
        return { tgt, r };
      }, [target, source]);
      for (const k of Object.keys(want)) assert.deepEqual(got.tgt[k], want[k], `${what}: ${k}`);
      assert.deepEqual(got.r, counts, what);
    }
    await ctx.close();
  });
});

describe('replace', () => {
  test('the safety copy is downloaded before anything changes; the file\'s settings take effect', async () => {
    const before = makeDoc({ tasks: 2 });
    const d = new Date();
    before.pomoStats.date = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const { page, ctx, errors } = await openPage(env, stored(before));
    await page.click('#side-nav [data-view="notes"]');
    const file = makeDoc({ tasks: 0, notes: 4 });
    file.settings.theme = 'light';
    file.settings.accent = 'violet';
    file.settings.sideMini = true;
    file.exportedAt = '2026-01-01T00:00:00.000Z';
    await importFile(page, JSON.stringify(file));
    const safety = await download(page, () => page.click('[data-act="imp-replace"]'));
    assert.equal(safety.name, `deskloom-before-import-${await today(page)}.json`);
    assert.deepEqual(JSON.parse(safety.text), before);
    assert.equal(safety.text, JSON.stringify(before, null, 2));
    await settled(page);
    const doc = await readDoc(page);
    assert.equal(doc.notes.length, 4);
    assert.equal(doc.tasks.length, 0);
    assert.equal(doc.exportedAt, '2026-01-01T00:00:00.000Z', 'unknown keys are carried along');
    const root = await page.evaluate(() => ({ ...document.documentElement.dataset }));
    assert.equal(root.theme, 'light');
    assert.equal(root.accent, 'violet');
    assert.equal(root.side, 'mini');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'home');
    assert.equal((await toasts(page)).at(-1), '覆盖导入完成，原数据已另存备份');
    // The next safety copy is the data document alone, without the carried envelope.
    file.scope = 'all';
    await importFile(page, JSON.stringify(file));
    const second = JSON.parse((await download(page, () => page.click('[data-act="imp-replace"]'))).text);
    assert.equal(second.notes.length, 4);
    assert.equal('exportedAt' in second || 'scope' in second, false);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

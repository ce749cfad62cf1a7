// Finding things by pinyin as a user types it on a Latin keyboard: in the
// palette, in the quick bar's launcher, and in the list searches of the views.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { BAR, hosted, post, waitMode } from '../lib/bridge.mjs';
import { STORE_KEY, makeDoc, openPage, pageEnv } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });
// The launcher's tests leave the host in the quick bar form.
beforeEach(async () => { await post('/api/mode', { mode: 'full' }); });

const stored = (doc) => ({ [STORE_KEY]: JSON.stringify(doc) });

// Decoys hold the same characters out of order, or apart.
function fixture() {
  const doc = makeDoc({ tasks: 2 });
  doc.tasks[0].title = '上海出差报销';
  doc.tasks[1].title = 'Deploy 备份 job';
  const note = (id, title, body = '') => ({ id, title, cat: '杂记', pinned: false, updatedAt: 1, tags: [], body });
  doc.notes = [note('n1', '重庆出差'), note('n2', '看板任务复盘'), note('n3', '任务清单与看板'), note('n4', 'hello world'),
    note('n5', '日常任务'), note('n6', 'rw 日志'), note('n7', '周会纪要', 'renwu 在正文里')];
  doc.commands = [
    { id: 'c1', cat: 'Git', cmd: 'git reset --soft HEAD~1', desc: '撤销提交', custom: true },
    { id: 'c2', cat: 'Linux', cmd: 'ls -la', desc: '列出文件', custom: true },
  ];
  return doc;
}

// The two places the palette's rows show: typed into, read back as the user sees them.
const SURFACES = {
  palette: {
    async open() {
      const p = await openPage(env, { stored: stored(fixture()) });
      await p.page.keyboard.press('Control+k');
      await p.page.waitForFunction(() => document.activeElement?.id === 'pl-input');
      return p;
    },
    input: '#pl-input',
    row: '#pl-list .pl-row',
  },
  launcher: {
    async open() {
      const p = await hosted(env, { viewport: BAR, stored: stored(fixture()) });
      await post('/api/mode', { mode: 'bar' });
      await waitMode(p.page, 'bar');
      await p.page.waitForFunction(() => document.activeElement?.id === 'lc-input', null, { timeout: 10000 });
      return p;
    },
    input: '#lc-input',
    row: '#lc-list .lc-row',
  },
};

async function search(page, surface, q) {
  await page.fill(surface.input, q);
  return page.$$eval(surface.row, (els) => els.map((e) => ({
    title: e.querySelector('b').textContent,
    mark: [...e.querySelectorAll('mark')].map((m) => m.textContent).join('|'),
    on: e.classList.contains('on'),
  })));
}

// [query, the row it must find, what of that row is marked, rows it must not find]
const TABLE = [
  ['rwkb', '任务看板', '任务看板', ['看板任务复盘', '任务清单与看板']],
  ['renwukanban', '任务看板', '任务看板', []],
  ['ren wu', '任务看板', '任务', []],
  ['RenWu', '任务看板', '任务', []],
  ['任wu', '任务看板', '任务', []],
  ['rwk', '任务看板', '任务看', ['任务清单与看板']],
  ['gjx', '工程师工具箱', '工具箱', []],
  ['mlsc', '命令速查', '命令速查', []],
  ['chongqing', '重庆出差', '重庆', []],
  ['cq', '重庆出差', '重庆', []],
  ['zhongqing', '重庆出差', '重庆', []],
  ['chóngqìng', '重庆出差', '重庆', []],
  ['kbrw', '看板任务复盘', '看板任务', ['任务看板', '任务清单与看板']],
];

for (const [name, surface] of Object.entries(SURFACES)) {
  describe(`pinyin in the ${name}`, () => {
    test('full spelling, initials and mixes find the row and mark what matched', async () => {
      const { page, ctx, errors } = await surface.open();
      for (const [q, want, marked, never] of TABLE) {
        const rows = await search(page, surface, q);
        const hit = rows.find((r) => r.title === want);
        assert.ok(hit, `${q} finds ${want}: ${rows.map((r) => r.title).join(', ')}`);
        assert.equal(hit.mark, marked, q);
        for (const t of never) assert.ok(!rows.some((r) => r.title === t), `${q} must not find ${t}`);
      }
      assert.deepEqual(errors, []);
      await ctx.close();
    });

    test('Latin words by their letters and their starts; a word start beats a match inside', async () => {
      const { page, ctx } = await surface.open();
      const titles = async (q) => (await search(page, surface, q)).map((r) => r.title);
      // Word starts, as Visual Studio Code is found by "vsc" and "vscode".
      assert.ok((await titles('hw')).includes('hello world'));
      assert.ok((await titles('helloworld')).includes('hello world'));
      assert.ok((await titles('hello w')).includes('hello world'));
      assert.ok(!(await titles('ow')).includes('hello world'), 'no initials from inside a word');
      assert.ok((await titles('DEPLOY')).includes('Deploy 备份 job'));
      // 备份 starts a word in the task and sits inside the actions' titles.
      const backup = await titles('备份');
      assert.ok(backup.indexOf('Deploy 备份 job') < backup.indexOf('导出数据备份 (JSON)'), backup.join(', '));
      await ctx.close();
    });
  });
}

describe('pinyin ranking and keys', () => {
  test('the characters first, then full pinyin at a word start, then initials, then inside a word', async () => {
    const { page, ctx } = await SURFACES.palette.open();
    const rows = await search(page, SURFACES.palette, 'rw');
    // Stored as 看板任务复盘, 任务清单与看板, 日常任务, rw 日志.
    const notes = rows.map((r) => r.title).filter((t) => ['rw 日志', '任务清单与看板', '看板任务复盘', '日常任务'].includes(t));
    assert.deepEqual(notes, ['rw 日志', '任务清单与看板', '看板任务复盘', '日常任务'], 'characters, then initials at a start, then inside a word in stored order');
    assert.ok(rows[0].on, 'typing selects the first row, as before');
    // The view matched by its own name comes before a row that names it only in its sub line.
    const kb = (await search(page, SURFACES.palette, 'rwkb')).map((r) => r.title);
    assert.equal(kb[0], '任务看板', kb.join(', '));
    assert.ok(kb.indexOf('新建任务') > 0, kb.join(', '));
    const tiers = await page.evaluate(() => ['renwu', 'rw', 'rwkb', 'kanban', 'kb', '任务'].map((q) => cvTest.pyMatch(q, '任务看板').tier));
    assert.deepEqual(tiers, [3, 4, 4, 5, 5, 1]);
    await ctx.close();
  });

  test('keys are made once per text: typing reuses them, an edited title gets new ones', async () => {
    const { page, ctx } = await SURFACES.palette.open();
    // The idle warm-up after load makes the keys of every row, the programs' as they arrive.
    await page.waitForFunction(() => cvTest.paletteWarmed && cvTest.APPS.rev > 0, null, { timeout: 20000 });
    const built = () => page.evaluate(() => cvTest.rankStats().built);
    const before = await built();
    for (const q of ['c', 'cq', 'chong', 'chongq', 'chongqing', 'rwkb']) await search(page, SURFACES.palette, q);
    assert.equal(await built(), before, 'no keys are made while typing');
    await page.evaluate(() => { cvTest.S.notes.find((n) => n.id === 'n1').title = '成都出差'; cvTest.save(); });
    const found = (await search(page, SURFACES.palette, 'cdcc')).map((r) => r.title);
    assert.ok(found.includes('成都出差'), found.join(', '));
    assert.ok(!(await search(page, SURFACES.palette, 'cqcc')).some((r) => r.title === '重庆出差'));
    assert.equal(await built(), before + 1, 'only the changed title is worked out again');
    // More texts than one generation used to hold: a second pass over them makes none again.
    const made = await page.evaluate(() => {
      const texts = Array.from({ length: 40000 }, (_, i) => `任务 ${i}`);
      const start = cvTest.PY_STATS.built;
      for (const t of texts) cvTest.pyMatch('rw', t);
      const first = cvTest.PY_STATS.built - start;
      for (const t of texts) cvTest.pyMatch('rwu', t);
      return [first, cvTest.PY_STATS.built - start];
    });
    assert.deepEqual(made, [40000, 40000]);
    await ctx.close();
  });
});

describe('pinyin in the views', () => {
  test('tasks, notes, commands, snippets, prompts and the toolbox find by pinyin; bodies by their characters only', async () => {
    const doc = fixture();
    doc.snippets = [{ id: 's1', title: '数据库备份脚本', lang: 'bash', code: 'pg_dump', tags: [], updatedAt: 1 }];
    doc.prompts = [{ id: 'p1', title: '周报润色', cat: '写作', body: '', uses: 0 }];
    const { page, ctx, errors } = await openPage(env, { stored: stored(doc) });
    const texts = (sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.trim()));
    const typeIn = async (view, input, q) => {
      await page.evaluate((v) => cvTest.nav(v), view);
      await page.fill(input, q);
    };

    assert.deepEqual(await page.evaluate(() => cvTest.filteredTasks({ ...cvTest.R.tf, q: 'shcc' }).map((t) => t.title)), ['上海出差报销']);
    assert.deepEqual(await page.evaluate(() => cvTest.filteredTasks({ ...cvTest.R.tf, q: 'deploy' }).map((t) => t.title)), ['Deploy 备份 job']);

    await typeIn('notes', '#note-q', 'cq');
    assert.deepEqual(await texts('.nt-item b'), ['重庆出差']);
    await page.fill('#note-q', 'renwu');
    // Titles by pinyin (at a start or inside), the body by its letters only.
    assert.deepEqual((await texts('.nt-item b')).sort(), ['任务清单与看板', '周会纪要', '日常任务', '看板任务复盘'].sort());

    await typeIn('commands', '#cmd-q', 'cxtj');
    assert.deepEqual(await texts('.cm-row .cm-desc'), ['撤销提交']);

    assert.deepEqual(await page.evaluate(() => { cvTest.R.snipQ = 'sjkbf'; return cvTest.snipFilter().shown.map((s) => s.title); }), ['数据库备份脚本']);
    assert.deepEqual(await page.evaluate(() => { cvTest.R.pmQ = 'zbrs'; return cvTest.pmShown().map((p) => p.title); }), ['周报润色']);

    await typeIn('tools', '#tool-q', 'hxjs');
    assert.deepEqual(await texts('.tl-tile b'), ['哈希计算']);
    assert.deepEqual(await texts('.tl-tile b mark'), ['哈希计算']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

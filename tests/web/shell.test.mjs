// The frame as a user meets it: routing, palette, keyboard, toasts, sidebar,
// themes, escaping, and the page opened from disk.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { REPO } from '../lib/host.mjs';
import { STORE_KEY, URL, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const stored = (doc) => ({ [STORE_KEY]: JSON.stringify(doc) });
const view = (page) => page.getAttribute('#view', 'data-app');
const rows = (page) => page.$$eval('#pl-list .pl-row b', (els) => els.map((e) => e.textContent));

describe('routing', () => {
  const starts = [['gantt', 'gantt'], ['no-such-view', 'home'], ['dash', 'home'], ['settings', 'settings']];
  for (const [key, want] of starts) {
    test(`stored view "${key}" opens ${want}`, async () => {
      const { page, ctx, errors } = await openPage(env, { session: { 'deskloom.view': key } });
      assert.equal(await view(page), want);
      assert.equal(await page.getAttribute('#app', 'data-app'), want);
      if (want === 'home') assert.equal(await page.textContent('#tb-crumb'), '');
      else assert.match(await page.textContent('#tb-crumb'), /工作台\/.+/);
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }

  test('a view still being built shows its header and what is really stored', async () => {
    const doc = makeDoc({ tasks: 3 });
    const { page, ctx } = await openPage(env, { stored: stored(doc) });
    // Every view has its body by now: take one away to see what stands in for it.
    await page.evaluate(() => { cvTest.FEATURES.focus.view = undefined; });
    await page.click('#side-nav [data-view="focus"]');
    assert.equal(await page.textContent('#view .app-h h1'), '番茄专注');
    assert.match(await page.textContent('#view .empty'), /当前工作区已有 3 条任务记录/);
    assert.equal(await page.getAttribute('#side-nav [data-view="focus"]', 'class'), 'nv on');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('deskloom.view')), 'focus');
    // The current view survives a reload of the tab.
    await page.reload();
    await page.waitForSelector('#side-nav .nv');
    assert.equal(await view(page), 'focus');
    await page.click('#tb-crumb .crumb-back');
    assert.equal(await view(page), 'home');
    await ctx.close();
  });

  test('the entry animation plays only when the view changes', async () => {
    const { page, ctx } = await openPage(env);
    await page.click('#side-nav [data-view="notes"]');
    assert.equal(await page.getAttribute('#view .vw', 'class'), 'vw enter');
    await page.evaluate(() => cvTest.renderView());
    assert.equal(await page.getAttribute('#view .vw', 'class'), 'vw');
    await ctx.close();
  });
});

describe('palette', () => {
  // Every feature adds rows, so these hold the rules, not today's totals: groups
  // come in their fixed order, each once, and the list stops at 18 rows.
  const GROUP_ORDER = ['操作', '应用', '工作区', '工具', '任务', '笔记', '片段', '提示词', '命令', '习惯', '目标', '导航'];
  const groupsInOrder = async (page) => {
    const groups = await page.$$eval('#pl-list .pl-g', (els) => els.map((e) => e.textContent));
    const at = groups.map((g) => GROUP_ORDER.indexOf(g));
    assert.ok(at.every((i, k) => i >= 0 && (k === 0 || i > at[k - 1])), 'groups out of order: ' + groups.join(' '));
    return groups;
  };
  const PAGE_ACTIONS = ['回到工作台', '切换深浅主题', '收起 / 展开侧边菜单', '切换工作区', '新建工作区', '导出数据备份 (JSON)', '导出当前工作区', '导入备份 / 工作区'];
  const FORMS = ['快捷输入框模式', '悬浮球模式', '隐藏到托盘'];

  test('without a query inside the host: 18 rows, the page actions, then the window forms', async () => {
    const { page, ctx } = await openPage(env);
    await page.waitForFunction(() => document.documentElement.dataset.host === '1');
    await page.click('.search-pill');
    await page.waitForFunction(() => document.activeElement?.id === 'pl-input');
    const got = await rows(page);
    assert.equal(got.length, 18);
    const actions = got.filter((t) => PAGE_ACTIONS.includes(t));
    assert.deepEqual(actions, PAGE_ACTIONS, 'the page actions, in their order');
    const forms = got.filter((t) => FORMS.includes(t));
    assert.deepEqual(forms, FORMS.slice(0, forms.length));
    if (forms.length) assert.ok(got.indexOf(forms[0]) > got.indexOf(PAGE_ACTIONS.at(-1)), 'forms come after the page actions');
    assert.equal((await groupsInOrder(page))[0], '操作');
    await ctx.close();
  });

  test('without a query outside the host: no window forms; views follow the actions in sidebar order', async () => {
    const ctx = await env.browser.newContext();
    const page = await ctx.newPage();
    await page.goto('file://' + join(REPO, 'build', 'native', 'index.html'));
    await page.keyboard.press('Control+k');
    const got = await rows(page);
    assert.equal(got.length, 18);
    assert.deepEqual(got.filter((t) => FORMS.includes(t)), []);
    assert.deepEqual(got.filter((t) => PAGE_ACTIONS.includes(t)), PAGE_ACTIONS);
    const views = ['任务看板', '项目甘特图', '知识库笔记', '代码片段', '番茄专注'];
    const shown = got.filter((t) => views.includes(t));
    assert.deepEqual(shown, views.slice(0, shown.length));
    if (shown.length) assert.ok(got.indexOf(shown[0]) > got.indexOf(PAGE_ACTIONS.at(-1)));
    await groupsInOrder(page);
    await ctx.close();
  });

  test('filtering by title and subtitle, the 40-row cap, and no match', async () => {
    const doc = makeDoc({ tasks: 60 });
    doc.tasks[5].title = 'Deploy 备份 job';
    doc.commands = [{ id: 'c1', cat: 'Git', cmd: 'git reset --soft HEAD~1', desc: '撤销提交', custom: false }];
    const { page, ctx } = await openPage(env, { stored: stored(doc) });
    await page.waitForFunction(() => document.documentElement.dataset.host === '1');
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '备份');
    // The task has 备份 at a word start, the actions inside a word; the backup
    // rows (inside the host) follow the page actions.
    assert.deepEqual(await rows(page), ['Deploy 备份 job', '导出数据备份 (JSON)', '导入备份 / 工作区', '立即备份', '从云端恢复']);
    // "导入备份 / 工作区" matches by its subtitle.
    await page.fill('#pl-input', '覆盖');
    assert.deepEqual(await rows(page), ['导入备份 / 工作区']);
    await page.fill('#pl-input', '  任务 ');
    const many = await page.$$eval('#pl-list .pl-row', (els) => els.map((e) => e.querySelector('b').textContent + ' ' + e.querySelector('.pl-sub').textContent));
    assert.equal(many.length, 40);
    assert.ok(many.every((r) => r.includes('任务')), 'the query is trimmed and every row matches it');
    await groupsInOrder(page);
    const taskRows = await page.$$eval('#pl-list .pl-row b', (els) => els.map((e) => e.textContent).filter((t) => /^任务 \d+$/.test(t)));
    assert.ok(taskRows.length > 0, 'task records are reached');
    await page.fill('#pl-input', 'head~1');
    assert.deepEqual(await rows(page), ['git reset --soft HEAD~1'], 'case-insensitive match in commands');
    await page.fill('#pl-input', 'zzz-nothing');
    assert.equal(await page.textContent('#pl-list'), '没有匹配结果');
    await ctx.close();
  });

  test('arrows move cyclically, Enter runs the row; a command is copied and the palette closes', async () => {
    const { page, ctx } = await openPage(env);
    await ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', 'ss -');
    const got = await rows(page);
    assert.deepEqual(got.slice(0, 2), ['ss -s', 'ss -lntp']);
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.textContent('#pl-list .pl-row.on b'), got.at(-1));
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.textContent('#pl-list .pl-row.on b'), 'ss -lntp');
    await page.keyboard.press('Enter');
    assert.equal(await page.isVisible('#palette-wrap'), false);
    await page.waitForFunction(() => document.querySelector('#toasts .toast:last-child .t-msg')?.textContent === '命令已复制');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ss -lntp');
    await ctx.close();
  });

  test('workspace rows switch; Ctrl+K closes an open palette', async () => {
    const doc = makeDoc();
    doc.spaces.push({ id: 'sp-2', name: '第二', color: '#fbbf24', createdAt: 2 });
    const { page, ctx } = await openPage(env, { stored: stored(doc) });
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '第二');
    assert.equal(await page.textContent('#pl-list .pl-row .pl-sub'), '切换到此工作区');
    await page.keyboard.press('Enter');
    await settled(page);
    assert.equal((await readDoc(page)).activeSpace, 'sp-2');
    await page.keyboard.press('Control+k');
    assert.ok(await page.isVisible('#palette-wrap'));
    await page.keyboard.press('Control+k');
    assert.equal(await page.isVisible('#palette-wrap'), false);
    await ctx.close();
  });
});

describe('palette entries that lead somewhere', () => {
  const CREATE = ['新建任务', '新建笔记', '新建代码片段', '新建提示词', '开始 / 暂停专注'];
  test('creation rows and the focus chip wait for their views; a view registering brings its row', async () => {
    const { page, ctx } = await openPage(env);
    await page.waitForFunction(() => document.documentElement.dataset.host === '1');
    const offered = await page.evaluate(() => cvTest.paletteItems('新建').concat(cvTest.paletteItems('专注')).map((r) => r.title));
    for (const t of CREATE) {
      const hasView = await page.evaluate((title) => {
        const owner = { 新建任务: 'tasks', 新建笔记: 'notes', 新建代码片段: 'snippets', 新建提示词: 'prompts', '开始 / 暂停专注': 'focus' }[title];
        return !!cvTest.viewHook(owner, 'view');
      }, t);
      assert.equal(offered.includes(t), hasView, t);
    }
    const focusView = await page.evaluate(() => !!cvTest.viewHook('focus', 'view'));
    assert.equal(await page.isVisible('#tb-pomo'), focusView, 'the focus chip shows with its view only');
    // The rule, whatever has landed: once a view is registered its creation row is offered.
    const after = await page.evaluate(() => {
      const f = cvTest.FEATURES.notes;
      const had = f.view;
      f.view = had || (() => '');
      const out = cvTest.paletteItems('新建笔记').map((r) => r.title);
      f.view = had;
      return out;
    });
    assert.deepEqual(after, ['新建笔记']);
    await ctx.close();
  });

  test('typing straight after Ctrl K lands in the palette field', async () => {
    const { page, ctx } = await openPage(env);
    const sync = await page.evaluate(() => { cvTest.ACT.palette(); return document.activeElement && document.activeElement.id; });
    assert.equal(sync, 'pl-input', 'focused in the task that opened it');
    await page.keyboard.press('Escape');
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Control+k');
      await page.keyboard.type('backup' + i);
      assert.equal(await page.inputValue('#pl-input'), 'backup' + i, 'try ' + i);
      await page.keyboard.press('Escape');
    }
    await ctx.close();
  });
});

describe('keyboard and overlays', () => {
  test('Esc closes palette, then modal, then leaves the view, then does nothing on home', async () => {
    const { page, ctx } = await openPage(env);
    await page.click('#side-nav [data-view="links"]');
    await page.keyboard.press('?');
    assert.equal(await page.textContent('#modal .md-h b'), '快捷键');
    await page.keyboard.press('Control+k');
    const steps = [
      [true, true, 'links'],
      [false, true, 'links'],
      [false, false, 'links'],
      [false, false, 'home'],
      [false, false, 'home'],
    ];
    for (const [i, [pal, modal, v]] of steps.entries()) {
      if (i) await page.keyboard.press('Escape');
      assert.deepEqual([await page.isVisible('#palette-wrap'), await page.isVisible('#modal'), await view(page)], [pal, modal, v], `after ${i} Esc`);
    }
    await ctx.close();
  });

  test('"?" typed into a field is text and opens nothing', async () => {
    const { page, ctx } = await openPage(env, { session: { 'deskloom.view': 'settings' } });
    await page.click('#sp-name');
    await page.keyboard.type('a?b');
    assert.equal(await page.inputValue('#sp-name'), 'a?b');
    assert.equal(await page.isVisible('#modal'), false);
    await ctx.close();
  });

  test('a fifth toast pushes the oldest out at once; actions run and remove their toast', async () => {
    const { page, ctx } = await openPage(env);
    // Long lives, so a slow machine cannot let them expire mid-test.
    await page.evaluate(() => { for (let i = 1; i <= 5; i++) cvTest.toast('消息 ' + i, ['info', 'success', 'warn', 'danger', 'info'][i - 1], null, null, 60000); });
    assert.deepEqual(await toasts(page), ['消息 2', '消息 3', '消息 4', '消息 5']);
    await page.evaluate(() => cvTest.toast('带操作', 'warn', '撤销', () => { window.__undone = true; }));
    assert.deepEqual(await toasts(page), ['消息 3', '消息 4', '消息 5', '带操作']);
    assert.equal(await page.getAttribute('#toasts .toast:last-child .t-bar', 'style'), 'animation-duration:6000ms', 'with an action 6 s');
    await page.evaluate(() => cvTest.toast('无操作'));
    assert.equal(await page.getAttribute('#toasts .toast:last-child .t-bar', 'style'), 'animation-duration:4200ms', 'without 4.2 s');
    assert.deepEqual(await toasts(page), ['消息 4', '消息 5', '带操作', '无操作']);
    await page.click('#toasts .t-act');
    assert.equal(await page.evaluate(() => window.__undone), true);
    assert.deepEqual(await toasts(page), ['消息 4', '消息 5', '无操作']);
    await ctx.close();
  });

  test('markup in stored values is shown as text everywhere', async () => {
    const doc = makeDoc();
    const evil = '<img src=x onerror="window.__pwned=1">"\'&';
    doc.spaces[0].name = evil;
    doc.spaces[0].color = '"><img src=x onerror="window.__pwned=2">';
    doc.settings.name = evil;
    doc.tasks.push({ id: '"><b>', title: evil, status: '<i>', proj: evil });
    const { page, ctx, errors } = await openPage(env, { stored: stored(doc) });
    assert.equal(await page.textContent('#tb-space .tb-space-n'), evil);
    assert.match(await page.textContent('.hero h1'), /<img src=x/);
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', 'onerror');
    assert.ok((await rows(page)).includes(evil));
    await page.click('#tb-space').catch(() => {});
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$$eval('img', (els) => els.length), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('sidebar, themes, screenshots', () => {
  test('Ctrl+B narrows the sidebar; its tooltip shows only on wide screens', async () => {
    for (const [width, tip] of [[1280, true], [900, false]]) {
      const { page, ctx } = await openPage(env, { viewport: { width, height: 760 } });
      await page.keyboard.press('Control+b');
      assert.equal(await page.getAttribute('html', 'data-side'), 'mini');
      await settled(page);
      assert.equal((await readDoc(page)).settings.sideMini, true);
      assert.equal(await page.textContent('#side-foot .nv-t'), '展开菜单');
      await page.hover('#side-nav [data-view="commands"]');
      assert.equal(await page.isVisible('#side-tip'), tip, `width ${width}`);
      if (tip) {
        assert.equal(await page.textContent('#side-tip'), '命令速查// CHEATSHEET');
        await page.mouse.move(700, 400);
        assert.equal(await page.isVisible('#side-tip'), false);
      }
      assert.equal(await page.getAttribute('#side-nav [data-view="commands"]', 'title'), null, 'no description tooltip when narrow');
      await ctx.close();
    }
  });

  test('narrow screens: the menu button opens the sidebar over a scrim', async () => {
    const { page, ctx } = await openPage(env, { viewport: { width: 600, height: 800 } });
    assert.ok(await page.isVisible('#tb-menu'));
    await page.click('#tb-menu');
    assert.ok(await page.isVisible('#menu-scrim'));
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#menu-scrim'), false);
    await page.click('#tb-menu');
    await page.click('#side-nav [data-view="okr"]');
    assert.equal(await view(page), 'okr');
    assert.equal(await page.isVisible('#menu-scrim'), false);
    await ctx.close();
  });

  test('theme, accent and sound buttons; screenshots of the home shell in both themes', async () => {
    // This machine has no sound device: opening one can stall the page's thread
    // for seconds, so the tone plays into a stand-in that only counts it.
    const init = () => {
      window.__tones = 0;
      window.AudioContext = class {
        constructor() { this.currentTime = 0; this.destination = {}; }
        createOscillator() { window.__tones++; return { frequency: {}, connect: (g) => g, start() {}, stop() {} }; }
        createGain() { return { gain: { setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (d) => d }; }
      };
    };
    const { page, ctx, errors } = await openPage(env, { viewport: { width: 1440, height: 900 }, init });
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(SHOTS, 'corvalin-home-dark.png') });
    assert.equal(await page.getAttribute('#tb-theme', 'title'), '切换到浅色主题');
    await page.click('#tb-theme');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    await page.mouse.move(700, 500);
    await page.waitForTimeout(600);
    await page.screenshot({ path: join(SHOTS, 'corvalin-home-light.png') });
    await page.click('#tb-sound');
    assert.equal((await toasts(page)).at(-1), '提示音已开启');
    assert.equal(await page.evaluate(() => window.__tones), 2, 'the two notes of the tone');
    assert.equal(await page.getAttribute('#tb-sound', 'title'), '提示音：开（点击静音）');
    await page.click('#side-nav [data-view="settings"]');
    await page.click('[data-act="set-accent"][data-v="amber"]');
    assert.equal(await page.getAttribute('html', 'data-accent'), 'amber');
    const acc = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--acc').trim());
    assert.equal(acc, '#d97706', 'the light amber accent');
    await settled(page);
    const st = (await readDoc(page)).settings;
    assert.deepEqual([st.theme, st.accent, st.sound], ['light', 'amber', true]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

test('the built page works opened from disk, without host features', async () => {
  const ctx = await env.browser.newContext();
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const requests = [];
  page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) requests.push(r.url()); });
  await page.goto('file://' + join(REPO, 'build', 'native', 'index.html'));
  await page.waitForSelector('#side-nav .nv');
  assert.equal(await page.title(), 'Corvalin · 个人工作台');
  assert.equal(await page.isVisible('.mode-sw'), false);
  assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('deskloom.v1')))).commands.length, 76);
  assert.deepEqual(requests, [], 'no request leaves the page');
  assert.deepEqual(errors, []);
  await ctx.close();
});

test('the page adds no name of its own to the global scope; the test hook is there only when asked for', async () => {
  for (const asked of [false, true]) {
    const ctx = await env.browser.newContext({ testHook: asked });
    const page = await ctx.newPage();
    // An empty page of the same origin has the same browser globals.
    await page.route(URL + 'blank', (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>-</title>' }));
    await page.goto(URL + 'blank');
    const blank = await page.evaluate(() => Object.getOwnPropertyNames(window));
    await page.goto(URL);
    await page.waitForSelector('#side-nav .nv');
    const added = await page.evaluate((names) => Object.getOwnPropertyNames(window).filter((n) => !names.includes(n)), blank);
    assert.deepEqual(added, [], asked ? 'with the hook' : 'without it');
    assert.equal(await page.evaluate(() => typeof window.cvTest === 'object' && Array.isArray(window.cvTest.S.tasks)), asked);
    await ctx.close();
  }
});

// The quick bar as a launcher: programs of the host's index, the calculator,
// web searches, typed addresses and paths, one ranking with use counts and
// pins that the document keeps.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { BAR, hostMode, hosted, post, until, waitMode } from '../lib/bridge.mjs';
import { request } from '../lib/host.mjs';
import { STORE_KEY, makeDoc, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';

let env;
let iconPNG = null;
before(async () => {
  env = await pageEnv();
  // A real icon of the host (its generic one at least) for the routed rows.
  const list = await until(async () => {
    const j = JSON.parse((await request({ path: '/api/apps' })).body);
    return j.ready && j;
  }, 'the first index');
  if (list.apps.length) {
    const r = await request({ path: list.apps[0].icon });
    if (r.status === 200) iconPNG = r.raw;
  }
});
after(async () => { await env?.close(); });
beforeEach(async () => { await post('/api/mode', { mode: 'full' }); });

const hex = (n) => n.toString(16).padStart(20, '0');
const APPS = [
  ['微信', 'C:\\Program Files\\Tencent\\WeChat\\WeChat.exe', ['WeChat']],
  ['Visual Studio Code', 'C:\\Users\\me\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe', []],
  ['Wireshark', 'C:\\Program Files\\Wireshark\\Wireshark.exe', []],
  ['WinSCP', 'C:\\Program Files (x86)\\WinSCP\\WinSCP.exe', []],
  ['记事本', 'C:\\Windows\\System32\\notepad.exe', ['Notepad']],
  ['计算器', 'Microsoft.WindowsCalculator_8wekyb3d8bbwe!App', ['Calculator']],
].map(([name, path, keywords], i) => ({ id: hex(i + 1), name, kind: path.includes('!') ? 'packaged' : 'program', path, keywords, icon: `/api/apps/icon?id=${hex(i + 1)}` }));

// The page inside the host with /api/apps and the host actions routed: what
// the page asks for is recorded, nothing is started or opened.
async function openBar({ stored, apps = APPS, bar = true } = {}) {
  const sent = [];
  const ctx = await env.browser.newContext({ viewport: BAR });
  await ctx.route('**/api/apps', (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify({ ready: true, apps }) }));
  await ctx.route('**/api/apps/icon?**', (r) => (iconPNG ? r.fulfill({ contentType: 'image/png', body: iconPNG }) : r.continue()));
  for (const path of ['/api/apps/launch', '/api/apps/open', '/api/open']) {
    await ctx.route('**' + path, (r) => {
      sent.push([path, JSON.parse(r.request().postData())]);
      return r.fulfill({ contentType: 'application/json', body: '{"ok":true}' });
    });
  }
  if (stored) {
    await ctx.addInitScript(([k, v]) => {
      if (sessionStorage.getItem('__test_seeded')) return;
      sessionStorage.setItem('__test_seeded', '1');
      localStorage.setItem(k, v);
    }, [STORE_KEY, JSON.stringify(stored)]);
  }
  await ctx.addInitScript(() => {
    window.__copied = [];
    navigator.clipboard.writeText = async (t) => { window.__copied.push(t); };
  });
  const p = await hosted(env, { context: ctx });
  const page = p.page;
  if (bar) {
    await post('/api/mode', { mode: 'bar' });
    await waitMode(page, 'bar');
    await page.waitForFunction(() => document.activeElement?.id === 'lc-input', null, { timeout: 10000 });
    await page.waitForFunction(() => cvTest.APPS.rows.length > 0, null, { timeout: 10000 });
  }
  return { ...p, ctx, sent };
}

const rowsOf = (page) => page.$$eval('#lc-list .lc-row', (els) => els.map((e) => ({
  title: e.querySelector('b').textContent, sub: e.querySelector('.pl-sub').textContent,
  img: e.querySelector('.pl-ic img')?.getAttribute('src') ?? '',
})));
async function typeBar(page, q) {
  await page.fill('#lc-input', q);
  return rowsOf(page);
}
// The page asked for the ball, and the host has it (so a later request is not overtaken).
async function leftToBall(page) {
  await waitMode(page, 'ball');
  await until(async () => (await hostMode()) === 'ball', 'the host in the ball form');
}
const launcher = (page, q) => page.evaluate((q) => cvTest.paletteItems(q, { launcher: true }).map((r) => r.title), q);

describe('launcher rows', () => {
  test('the first row is the one meant: programs by name, pinyin, English words and initials; views; calculations', async () => {
    const { page, ctx, errors } = await openBar();
    // [typed, first row]
    const TABLE = [
      ['wx', '微信'], ['weixin', '微信'], ['weix', '微信'], ['微信', '微信'], ['wechat', '微信'],
      ['vsc', 'Visual Studio Code'], ['vscode', 'Visual Studio Code'], ['studio', 'Visual Studio Code'],
      ['jsb', '记事本'], ['notepad', '记事本'], ['calculator', '计算器'], ['jsq', '计算器'],
      ['wire', 'Wireshark'], ['winscp', 'WinSCP'],
      ['rwkb', '任务看板'], ['12*(3+4)', '= 84'],
    ];
    const got = [];
    for (const [q] of TABLE) got.push([q, (await launcher(page, q))[0]]);
    assert.deepEqual(got, TABLE);
    // In the list as shown: group 应用, the path as sub line, the icon at the screen's scale.
    const rows = await typeBar(page, 'wx');
    assert.equal(rows[0].title, '微信');
    assert.equal(rows[0].sub, APPS[0].path);
    assert.equal(rows[0].img, `${APPS[0].icon}&size=16`);
    assert.equal(await page.textContent('#lc-list .pl-g'), '应用');
    // The palette ranks the same rows, without the bar's calculator and searches.
    const pal = await page.evaluate(() => cvTest.paletteItems('wx').map((r) => r.title));
    assert.equal(pal[0], '微信');
    assert.ok(!(await page.evaluate(() => cvTest.paletteItems('12*(3+4)').length)), 'no calculator in the palette');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('calculator: exact values, no row for what it cannot read; Enter copies and the bar stays', async () => {
    const { page, ctx } = await openBar();
    const CALC = [
      ['12*(3+4)', '= 84'], ['2^100', '= 1267650600228229401496703205376'], ['0.1+0.2', '= 0.3'], ['1/3+1/6', '= 0.5'],
      ['3.5 GB to MB', '= 3584'], ['100 f to c', '= 37.7777777778'], ['0xff + 1', '= 256'], ['255 to hex', '= 0xff'],
      ['１２×３', '= 36'], ['sqrt(144)', '= 12'], ['round(2.5)', '= 3'], ['max(3, 9, 4)', '= 9'], ['sin(90)', '= 1'],
      ['10/0', null], ['2024-01-05', null], ['12:30', null], ['42', null], ['2+', null], ['foo(3)', null],
    ];
    const got = [];
    for (const [q] of CALC) {
      const first = (await page.evaluate((q) => cvTest.paletteItems(q, { launcher: true })[0], q)) ?? {};
      got.push([q, first.group === '计算' ? first.title : null]);
    }
    assert.deepEqual(got, CALC);
    await typeBar(page, '12*(3+4)');
    await page.keyboard.press('Enter');
    await until(() => page.evaluate(() => window.__copied.length), 'the copy');
    assert.deepEqual(await page.evaluate(() => window.__copied), ['84']);
    assert.ok((await toasts(page)).includes('已复制 84'));
    assert.equal(await page.inputValue('#lc-input'), '', 'the bar stays, ready for the next');
    assert.equal(await page.getAttribute('html', 'data-mode'), 'bar');
    await ctx.close();
  });

  test('web searches, a typed address and a typed path go through the host; the bar steps aside', async () => {
    const { page, ctx, sent } = await openBar();
    const rows = await typeBar(page, '如何 退出 vim');
    const titles = rows.map((r) => r.title);
    assert.ok(titles.includes('用 必应 搜索 “如何 退出 vim”') && titles.includes('用 百度 搜索 “如何 退出 vim”'), titles.join(', '));
    await page.keyboard.press('Enter');
    await until(() => sent.length, 'the search');
    assert.deepEqual(sent.shift(), ['/api/open', { url: 'https://www.bing.com/search?q=' + encodeURIComponent('如何 退出 vim') }]);
    await leftToBall(page);

    for (const [typed, title, body] of [
      ['example.com/docs', '打开网址', ['/api/open', { url: 'https://example.com/docs' }]],
      ['C:\\Users\\me\\报告 2024.docx', '打开文件或文件夹', ['/api/apps/open', { path: 'C:\\Users\\me\\报告 2024.docx' }]],
      ['"\\\\fileserver\\共享\\设计"', '打开文件或文件夹', ['/api/apps/open', { path: '\\\\fileserver\\共享\\设计' }]],
    ]) {
      await post('/api/mode', { mode: 'bar' });
      await waitMode(page, 'bar');
      const got = await typeBar(page, typed);
      assert.equal(got[0].title, title, typed);
      await page.keyboard.press('Enter');
      await until(() => sent.length, typed);
      assert.deepEqual(sent.shift(), body);
    }
    await ctx.close();
  });

  test('launching a program posts its id, and the bar leaves', async () => {
    const { page, ctx, sent } = await openBar();
    await typeBar(page, 'wx');
    await page.keyboard.press('Enter');
    await until(() => sent.length, 'the launch');
    assert.deepEqual(sent, [['/api/apps/launch', { id: APPS[0].id }]]);
    await leftToBall(page);
    await ctx.close();
  });
});

describe('use counts, pins and engines', () => {
  test('a row used more comes first, a pinned one wins among equals; both survive a reload', async () => {
    const { page, ctx } = await openBar();
    // Wireshark and WinSCP both start with "wi"; unused, the index order holds.
    assert.deepEqual((await typeBar(page, 'wi')).slice(0, 2).map((r) => r.title), ['Wireshark', 'WinSCP']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Control+p');
    assert.ok((await toasts(page)).some((t) => t.startsWith('已固定到「wi」')));
    assert.deepEqual((await typeBar(page, 'wi')).slice(0, 2).map((r) => r.title), ['WinSCP', 'Wireshark']);
    // 计算器 twice: from "j" it passes 记事本, which was before it.
    const j = async () => (await typeBar(page, 'j')).map((r) => r.title).filter((t) => ['计算器', '记事本'].includes(t));
    assert.deepEqual(await j(), ['记事本', '计算器']);
    for (let k = 0; k < 2; k++) {
      await post('/api/mode', { mode: 'bar' });
      await waitMode(page, 'bar');
      await typeBar(page, 'calculator');
      await page.keyboard.press('Enter');
      await leftToBall(page);
    }
    await settled(page);
    const doc = await readDoc(page);
    assert.equal(doc.launch.pins.wi, 'app:' + APPS[3].id);
    assert.equal(doc.launch.uses['app:' + APPS[5].id].n, 2);

    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.host === '1');
    await post('/api/mode', { mode: 'bar' });
    await waitMode(page, 'bar');
    await page.waitForFunction(() => cvTest.APPS.rows.length > 0, null, { timeout: 10000 });
    assert.deepEqual((await typeBar(page, 'wi')).slice(0, 2).map((r) => r.title), ['WinSCP', 'Wireshark'], 'the pin after a reload');
    assert.deepEqual(await j(), ['计算器', '记事本'], 'the uses after a reload');
    // Pinned again: the pin is lifted.
    await typeBar(page, 'wi');
    await page.keyboard.press('Control+p');
    assert.deepEqual((await typeBar(page, 'wi')).slice(0, 2).map((r) => r.title), ['Wireshark', 'WinSCP']);
    await ctx.close();
  });

  test('engines are a setting: an https template with %s is added, others refused, the last one stays', async () => {
    const { page, ctx } = await openBar({ bar: false, stored: makeDoc() });
    await page.evaluate(() => cvTest.nav('settings'));
    await page.waitForSelector('#set-search');
    const add = async (name, url) => {
      await page.fill('#set-eng-name', name);
      await page.fill('#set-eng-url', url);
      await page.click('[data-act="set-eng-add"]');
    };
    for (const [name, url, said] of [
      ['Plain', 'http://example.com/?q=%s', '搜索地址须以 https:// 开头'],
      ['NoSlot', 'https://example.com/?q=', '搜索地址须含一个 %s'],
      ['', 'https://example.com/?q=%s', '请填写搜索引擎名称（最多 30 字）'],
    ]) {
      await add(name, url);
      assert.ok((await toasts(page)).includes(said), said);
    }
    await add('DuckDuckGo', 'https://duckduckgo.com/?q=%s');
    await until(async () => (await page.$$eval('#set-search .eng-row b', (els) => els.length)) === 3, 'the added engine');
    const titles = await launcher(page, 'rust 闭包');
    assert.ok(titles.includes('用 DuckDuckGo 搜索 “rust 闭包”'), titles.join(', '));
    // Removed down to one: that one cannot go.
    for (let k = 0; k < 2; k++) await page.click('#set-search [data-act="set-eng-del"]');
    assert.deepEqual(await page.$$eval('#set-search .eng-row b', (els) => els.map((e) => e.textContent)), ['DuckDuckGo']);
    assert.equal(await page.$('#set-search [data-act="set-eng-del"]'), null);
    await settled(page);
    assert.deepEqual((await readDoc(page)).settings.searchEngines, [{ name: 'DuckDuckGo', url: 'https://duckduckgo.com/?q=%s' }]);
    await ctx.close();
  });
});

describe('how the bar looks', () => {
  test('programs, the calculator and searches in both themes (screenshots)', async () => {
    for (const theme of ['dark', 'light']) {
      const doc = makeDoc({ tasks: 5 });
      doc.settings.theme = theme;
      const { page, ctx } = await openBar({ stored: doc });
      for (const [q, name] of [['w', 'programs'], ['12*(3+4)', 'calc'], ['如何 退出 vim', 'search']]) {
        await typeBar(page, q);
        await page.waitForFunction(() => [...document.querySelectorAll('#lc-list img')].every((i) => i.complete));
        await page.screenshot({ path: join(SHOTS, `launcher-${name}-${theme}.png`) });
      }
      await ctx.close();
    }
  });
});

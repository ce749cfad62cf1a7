// What keeps the page to itself and its data whole: colours checked before
// they reach a style, the page's content policy, imports that cannot be stored,
// and the messages a user reads when something fails.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PORT } from '../lib/host.mjs';
import { STORE_KEY, URL as PAGE_URL, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const stored = (doc) => ({ stored: { [STORE_KEY]: JSON.stringify(doc) } });
const FOREIGN = 'http://127.0.0.2:8099';
const PAYLOAD = `#22d3ee;position:fixed;inset:0;background:url(${FOREIGN}/b.png)`;

const fileDir = mkdtempSync(join(tmpdir(), 'corvalin-safety-'));
after(() => rmSync(fileDir, { recursive: true, force: true }));
let fileSeq = 0;
async function importFile(page, text) {
  const path = join(fileDir, `backup-${++fileSeq}.json`);
  writeFileSync(path, text);
  await page.setInputFiles('#import-file', path);
}

// Every request the context lets out to another address; none of them is made.
async function recordForeign(ctx) {
  const out = [];
  await ctx.route('**/*', (route) => {
    const u = new URL(route.request().url());
    if (/^https?:$/.test(u.protocol) && u.host !== `127.0.0.1:${PORT}`) {
      out.push(u.href);
      return route.abort();
    }
    return route.continue();
  });
  return out;
}

async function watchedPage(opts = {}) {
  const ctx = await env.browser.newContext({ viewport: { width: 1440, height: 900 }, timezoneId: opts.timezoneId });
  const foreign = await recordForeign(ctx);
  await ctx.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));
  });
  const p = await openPage(env, { ...opts, context: ctx });
  if (opts.stored) {
    await p.page.evaluate(([k, v]) => localStorage.setItem(k, v), [STORE_KEY, opts.stored]);
    await p.page.reload();
    await p.page.waitForSelector('#side-nav .nv');
  }
  return { ...p, foreign };
}

// The dots of every workspace on screen: their colour, and whether anything
// covers the middle of the view.
const dots = (page) => page.evaluate(() => ({
  colours: [...document.querySelectorAll('#tb-space .dot, #space-card .dot')].map((d) => getComputedStyle(d).backgroundColor),
  covered: document.elementFromPoint(innerWidth / 2, innerHeight / 2).classList.contains('dot'),
  styles: [...document.querySelectorAll('#tb-space .dot, #space-card .dot')].map((d) => d.getAttribute('style')),
}));

describe('colours reach a style only as #rgb or #rrggbb', () => {
  test('the one check', async () => {
    const { page, ctx } = await openPage(env);
    const cases = [
      ['#abc', '#abc'], ['#A1B2C3', '#A1B2C3'], [' #a1b2c3 ', '#a1b2c3'],
      [PAYLOAD, '#22d3ee'], ['#a1b2c3;x:y', '#22d3ee'], ['red', '#22d3ee'], ['#abcd', '#22d3ee'],
      ['url(x)', '#22d3ee'], [null, '#22d3ee'], [42, '#22d3ee'], [{}, '#22d3ee'],
    ];
    const got = await page.evaluate((cs) => cs.map(([v]) => cvTest.cssColor(v)), cases);
    assert.deepEqual(got, cases.map(([, want]) => want));
    assert.equal(await page.evaluate(() => cvTest.cssColor('bad', '#fff')), '#fff', 'the caller\'s fallback');
    await ctx.close();
  });

  test('a stored document: the colour is replaced at load and nothing leaves the page', async () => {
    const doc = makeDoc();
    doc.spaces[0].color = PAYLOAD;
    doc.spaces.push({ id: 'sp-2', name: '第二', color: 'javascript:alert(1)', createdAt: 2 });
    doc.habits = [{ id: 'h1', name: '跑步', color: PAYLOAD, target: 3, days: {}, createdAt: 1 }];
    doc.projects = [{ name: 'P', color: '#123456' }];
    const { page, ctx, foreign, errors } = await watchedPage({ stored: JSON.stringify(doc) });
    await page.click('#side-nav [data-view="settings"]');
    await page.waitForSelector('#space-card');
    await page.waitForTimeout(300);
    const d = await dots(page);
    assert.deepEqual(d.colours, Array(3).fill('rgb(34, 211, 238)'));
    assert.equal(d.covered, false);
    assert.ok(d.styles.every((s) => /^background:#[0-9a-f]{6};?$/i.test(s)), d.styles.join(' | '));
    const mem = await page.evaluate(() => [cvTest.S.spaces.map((s) => s.color), cvTest.S.habits[0].color, cvTest.S.projects[0].color]);
    assert.deepEqual(mem, [['#22d3ee', '#22d3ee'], '#22d3ee', '#123456']);
    assert.deepEqual(foreign, []);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  for (const how of ['imp-merge', 'imp-replace']) {
    test(`an imported workspace (${how === 'imp-merge' ? '合并导入' : '覆盖导入'}), then a reload: nothing leaves the page`, async () => {
      const { page, ctx, foreign, errors } = await watchedPage({ stored: JSON.stringify(makeDoc({ tasks: 1 })) });
      const file = makeDoc();
      file.spaces = [{ id: 'sp-evil', name: '外来', color: PAYLOAD, createdAt: 5 }];
      file.activeSpace = 'sp-evil';
      await importFile(page, JSON.stringify(file));
      await page.click(`#modal [data-act="${how}"]`);
      await settled(page);
      await page.click('#side-nav [data-view="settings"]');
      await page.waitForSelector('#space-card');
      await page.reload();
      await page.waitForSelector('#space-card');
      await page.waitForTimeout(300);
      const d = await dots(page);
      assert.ok(d.colours.length >= 2);
      assert.ok(d.colours.every((c) => c === 'rgb(34, 211, 238)'), d.colours.join(' '));
      assert.equal(d.covered, false);
      const evil = (await readDoc(page)).spaces.find((s) => s.id === 'sp-evil');
      assert.equal(evil.color, '#22d3ee', 'stored checked');
      assert.deepEqual(foreign, []);
      assert.deepEqual(errors.filter((e) => !e.includes('download')), []);
      await ctx.close();
    });
  }

  test('creating and editing a workspace keep to the check', async () => {
    const { page, ctx } = await openPage(env);
    const got = await page.evaluate((bad) => {
      cvTest.createSpace('甲', bad, false);
      const sp = cvTest.S.spaces.find((s) => s.name === '甲');
      const first = sp.color;
      cvTest.editSpace(sp.id, '甲', 'red;x:y');
      return [first, sp.color];
    }, PAYLOAD);
    assert.deepEqual(got, ['#a78bfa', '#a78bfa']);
    await ctx.close();
  });
});

describe('the content policy', () => {
  test('a request to another address is refused and reported, never made; the page still talks to its host', async () => {
    const { page, ctx, foreign, errors } = await watchedPage();
    await page.waitForFunction(() => document.documentElement.dataset.host === '1');
    const outcome = await page.evaluate(async (base) => {
      const view = document.getElementById('view');
      view.insertAdjacentHTML('beforeend', `<img src="${base}/i.png"><div style="width:9px;height:9px;background:url(${base}/bg.png)"></div>` +
        `<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" onerror="window.__ran = 1" onload="window.__ran = 1">` +
        `<iframe src="${base}/f.html"></iframe><form action="${base}/post" method="post"><button id="csp-submit">x</button></form>`);
      let fetched = 'made';
      try { await fetch(base + '/api'); } catch { fetched = 'refused'; }
      document.getElementById('csp-submit').click();
      const own = await fetch('/api/host').then((r) => r.ok);
      await new Promise((r) => setTimeout(r, 400));
      return { fetched, own, ran: window.__ran === 1, violations: window.__violations };
    }, FOREIGN);
    assert.equal(outcome.fetched, 'refused');
    assert.equal(outcome.own, true, 'its own origin is still reachable');
    assert.equal(outcome.ran, false, 'an inline handler does not run');
    // Reports come as events, late on a loaded machine.
    const dirs = ['img-src', 'connect-src', 'frame-src', 'form-action', 'script-src-attr'];
    await page.waitForFunction((ds) => ds.every((d) => window.__violations.some((v) => v.startsWith(d + ' '))), dirs, { timeout: 10000 }).catch(() => {});
    const seen = (await page.evaluate(() => window.__violations)).join('\n');
    for (const dir of dirs) {
      assert.match(seen, new RegExp('^' + dir + ' ', 'm'), dir + ' in:\n' + seen);
    }
    assert.match(seen, /img-src http:\/\/127\.0\.0\.2:8099\/(i|bg)\.png/);
    assert.ok(errors.some((e) => /Content Security Policy/.test(e)), 'the browser reports it');
    assert.deepEqual(foreign, [], 'no request left the page');
    await ctx.close();
  });
});

describe('an import storage cannot hold', () => {
  // About 6 M characters, 18 MB as UTF-8: under the import limit, over what local storage takes.
  const bigBackup = () => {
    const file = makeDoc();
    file.notes = [{ id: 'n-big', title: '大笔记', cat: '杂记', pinned: false, updatedAt: 1, tags: [], body: '中'.repeat(6000000) }];
    return JSON.stringify(file);
  };

  for (const how of ['imp-merge', 'imp-replace']) {
    test(`${how === 'imp-merge' ? '合并导入' : '覆盖导入'}: nothing changes, one Chinese message with size and limit; later edits save and survive a reload`, async () => {
      const { page, ctx, errors } = await openPage(env, stored(makeDoc({ tasks: 2, notes: 1 })));
      const before = await readDoc(page);
      await importFile(page, bigBackup());
      await page.waitForSelector(`#modal [data-act="${how}"]`, { timeout: 30000 });
      await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
      await page.click(`#modal [data-act="${how}"]`);
      await page.waitForSelector('#toasts .toast', { timeout: 30000 });
      await page.waitForTimeout(500);
      const msgs = await toasts(page);
      assert.equal(msgs.length, 1, msgs.join('\n'));
      assert.match(msgs[0], /^导入未完成，当前数据保持不变。存储空间不足：数据约 (\d+\.\d) MB，超出本机存储上限（约 5\.0 MB）（.+）$/);
      assert.ok(Number(/约 (\d+\.\d) MB/.exec(msgs[0])[1]) > 5.5);
      assert.ok(await page.isVisible('#toasts .toast.t-danger'));
      assert.deepEqual(await readDoc(page), before);
      assert.deepEqual(await page.evaluate(() => [cvTest.S.notes.length, cvTest.S.tasks.length, cvTest.store.dirty]), [1, 2, false]);

      await page.click('#tb-theme');
      await settled(page);
      await page.evaluate(() => cvTest.createSpace('之后', '#34d399', false));
      await settled(page);
      await page.reload();
      await page.waitForSelector('#side-nav .nv');
      const doc = await readDoc(page);
      assert.equal(doc.settings.theme, 'light');
      assert.ok(doc.spaces.some((s) => s.name === '之后'));
      assert.equal(await page.evaluate(() => cvTest.S.settings.theme), 'light');
      assert.deepEqual(errors.filter((e) => !e.includes('download')), []);
      await ctx.close();
    });
  }

  test('a change that does not fit stays in the page; the next one that fits is stored', async () => {
    const { page, ctx } = await openPage(env, stored(makeDoc({ tasks: 1 })));
    await page.evaluate(() => { cvTest.S.notes.push({ id: 'n-big', title: '大', body: 'x'.repeat(6000000) }); cvTest.save(); });
    await page.waitForSelector('#toasts .toast.t-danger');
    assert.match((await toasts(page)).at(-1), /^保存失败，更改暂存于本页。存储空间不足：数据约 5\.\d MB，超出本机存储上限（约 5\.0 MB）（.+）$/);
    assert.equal((await readDoc(page)).notes.length, 0);
    await page.evaluate(() => { cvTest.S.notes[0].body = '短'; cvTest.save(); });
    await settled(page);
    assert.deepEqual((await readDoc(page)).notes.map((n) => n.body), ['短']);
    await ctx.close();
  });
});

describe('what the user reads', () => {
  test('import refusals are Chinese with the detail after; a file over 20 MB is called too large', async () => {
    const { page, ctx, errors } = await openPage(env);
    const cases = [
      ['not JSON', 'hello', /^导入失败：文件内容不是有效的 JSON（.+）$/],
      ['cut short', '{"v":1,', /^导入失败：文件内容不是有效的 JSON（.+）$/],
      ['over the limit', ' '.repeat(25 * 1024 * 1024), /^导入失败：文件过大（25\.0 MB），可导入的备份最大 20 MB$/],
    ];
    for (const [name, text, want] of cases) {
      await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
      await importFile(page, text);
      await page.waitForSelector('#toasts .toast', { timeout: 20000 });
      assert.match((await toasts(page)).at(-1), want, name);
    }
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the import dialog shows the export time in local time', async () => {
    const ctx = await env.browser.newContext({ timezoneId: 'Asia/Shanghai' });
    const { page } = await openPage(env, { context: ctx });
    const file = makeDoc();
    file.exportedAt = '2026-03-01T20:09:10.000Z';
    await importFile(page, JSON.stringify(file));
    assert.match(await page.textContent('#modal .imp-kind'), /导出时间 2026-03-02 04:09$/);
    await ctx.close();
  });
});

test('the built page carries its policy, with its own scripts pinned', async () => {
  const { page, ctx } = await openPage(env);
  const csp = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  const dirs = Object.fromEntries(csp.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
  assert.deepEqual(dirs['default-src'], ["'none'"]);
  assert.deepEqual(dirs['connect-src'], ["'self'"]);
  assert.deepEqual(dirs['frame-src'], ["'none'"]);
  assert.deepEqual(dirs['base-uri'], ["'none'"]);
  assert.deepEqual(dirs['form-action'], ["'none'"]);
  assert.ok(dirs['script-src'].every((v) => /^'sha256-[A-Za-z0-9+/=]+'$/.test(v)), dirs['script-src'].join(' '));
  assert.equal(dirs['script-src'].length, await page.evaluate(() => document.scripts.length));
  assert.ok(!csp.includes('unsafe-eval'));
  assert.equal(new URL(page.url()).origin, new URL(PAGE_URL).origin);
  await ctx.close();
});

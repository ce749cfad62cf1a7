// The page and the native host speaking the window-form protocol: recognition,
// forms set by either side, metrics reports and their colours, the close gate,
// links handed to the host.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { BAR, hostMode, hosted as hostedIn, mode, post, until, waitMode } from '../lib/bridge.mjs';
import { REPO } from '../lib/host.mjs';
import { STORE_KEY, URL as PAGE_URL, makeDoc, pageEnv, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

// Each case starts from the full form with the ball pinned.
beforeEach(async () => {
  await post('/api/config', { allowClose: false });
  await post('/api/mode', { mode: 'full' });
});

const hosted = (opts) => hostedIn(env, opts);

// Bodies the page posts to a route, in order.
function sent(page, route) {
  const out = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === route) out.push(r.postData() ? JSON.parse(r.postData()) : null);
  });
  return out;
}

const readConfig = () => JSON.parse(readFileSync(join(env.host.dir, 'config.json'), 'utf8'));

const stored = (theme, accent) => {
  const doc = makeDoc();
  Object.assign(doc.settings, { theme, accent });
  return { [STORE_KEY]: JSON.stringify(doc) };
};

// The page served by something other than the host: `host` answers /api/host,
// everything else but the page is 404; `seen` hears every request.
async function foreignServer(seen, host) {
  const page = readFileSync(join(REPO, 'build', 'native', 'index.html'));
  const srv = http.createServer((req, res) => {
    seen(req);
    if (req.url === '/') { res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }); res.end(page); return; }
    if (req.url === '/api/host') return host(res);
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  return srv;
}

describe('recognition', () => {
  // The same page served by something that is not the host.
  const answers = [
    ['answers 404', (res) => { res.writeHead(404); res.end('no'); }],
    ['names another app', (res) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('{"app":"other","version":"1.9.0"}'); }],
    ['answers text', (res) => { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end('deskloom'); }],
  ];
  for (const [name, answer] of answers) {
    test(`a foreign server whose /api/host ${name} shows no bridge`, async () => {
      const seen = [];
      const srv = await foreignServer((req) => seen.push(req.url), answer);
      const ctx = await env.browser.newContext();
      try {
        const page = await ctx.newPage();
        await page.goto(`http://127.0.0.1:${srv.address().port}/`);
        await page.waitForSelector('#side-nav .nv');
        await page.waitForTimeout(700);
        assert.deepEqual(seen.filter((u) => u.startsWith('/api/')), ['/api/host'], 'no poll, no metrics');
        assert.equal(await page.getAttribute('html', 'data-host'), null);
        assert.equal(await page.isVisible('.mode-sw'), false);
        await page.keyboard.press('Control+k');
        await page.fill('#pl-input', '模式');
        assert.equal(await page.textContent('#pl-list'), '没有匹配结果', 'hosted palette items absent');
        await page.evaluate(() => cvTest.setMode('bar'));
        assert.equal((await toasts(page)).at(-1), '窗口模式仅在桌面应用内可用');
        assert.equal(await mode(page), 'full');
      } finally {
        await ctx.close();
        srv.close();
      }
    });
  }

  test('a host silent at first is asked again and recognised; an answer is never asked again', async () => {
    const asked = [];
    const srv = await foreignServer(() => {}, (res) => {
      asked.push(Date.now());
      // The first question gets no answer until the page has given up on it.
      if (asked.length === 1) return void setTimeout(() => res.destroy(), 4000);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"app":"deskloom","version":"1.9.0"}');
    });
    const ctx = await env.browser.newContext();
    try {
      const page = await ctx.newPage();
      await page.goto(`http://127.0.0.1:${srv.address().port}/`);
      await page.waitForFunction(() => document.documentElement.dataset.host === '1', null, { timeout: 10_000 });
      await page.waitForTimeout(500);
      assert.equal(asked.length, 2);
    } finally {
      await ctx.close();
      srv.closeAllConnections();
      srv.close();
    }
  });

  test('the host is recognised: record, form switch, hotkey texts, hosted palette items', async () => {
    const { page, ctx, errors } = await hosted();
    const rec = await page.evaluate(() => ({ ...cvTest.HOST }));
    assert.equal(rec.ok, true);
    assert.equal(rec.version, '1.9.0');
    assert.equal(rec.app, 'deskloom');
    assert.ok(rec.exePath.length > 0);
    assert.equal(await page.isVisible('.mode-sw'), true);
    assert.equal(await page.getAttribute('.mode-sw [data-mode="bar"]', 'title'), '快捷输入框 (Alt+Space)');
    assert.equal(await page.textContent('#lc-hk'), 'Alt+Space 呼出');
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '模式');
    assert.deepEqual(await page.$$eval('#pl-list .pl-row b', (els) => els.map((e) => e.textContent)), ['快捷输入框模式', '悬浮球模式']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a page loaded while the host shows the quick bar opens on the launcher, input empty and focused', async () => {
    await post('/api/mode', { mode: 'bar' });
    const ctx = await env.browser.newContext({ viewport: BAR });
    const page = await ctx.newPage();
    await page.goto(PAGE_URL);
    await waitMode(page, 'bar');
    assert.equal(await page.isVisible('#launcher'), true);
    assert.equal(await page.isVisible('#app'), false);
    await page.waitForFunction(() => document.activeElement?.id === 'lc-input');
    assert.equal(await page.inputValue('#lc-input'), '');
    await ctx.close();
  });
});

describe('forms', () => {
  test('form changes by another client reach the page; "hidden" is turned into the ball while it is pinned', async () => {
    const { page, ctx } = await hosted();
    for (const [ask, want] of [['ball', 'ball'], ['bar', 'bar'], ['full', 'full'], ['hidden', 'ball']]) {
      assert.equal((await post('/api/mode', { mode: ask })).mode, want);
      await waitMode(page, want);
    }
    await ctx.close();
  });

  test('the topbar switch asks the host and draws at once', async () => {
    const { page, ctx } = await hosted();
    const asked = sent(page, '/api/mode');
    await page.click('.mode-sw [data-mode="ball"]');
    assert.equal(await mode(page), 'ball');
    await until(async () => (await hostMode()) === 'ball', 'the host to take the ball');
    assert.deepEqual(asked, [{ mode: 'ball' }]);
    await ctx.close();
  });

  // A poll answered before the host took the request still names the old
  // form; applying it would flip the page back and forth.
  test('polls answered while a form request is out do not undo it', async () => {
    const { page, ctx } = await hosted();
    await page.route('**/api/mode', async (route) => {
      if (route.request().method() === 'POST') await new Promise((r) => setTimeout(r, 1200));
      await route.continue();
    });
    await page.evaluate(() => {
      window.__modes = [];
      new MutationObserver(() => window.__modes.push(document.documentElement.dataset.mode))
        .observe(document.documentElement, { attributes: true, attributeFilter: ['data-mode'] });
    });
    await page.click('.mode-sw [data-mode="ball"]');
    await page.waitForTimeout(1800);
    assert.deepEqual(await page.evaluate(() => window.__modes), ['ball']);
    assert.equal(await hostMode(), 'ball');
    await ctx.close();
  });

  test('a new hotkey label from the poll repaints every hotkey text', async () => {
    const { page, ctx } = await hosted({ viewport: BAR });
    await page.route('**/api/mode', async (route) => {
      if (route.request().method() !== 'GET') return route.continue();
      try {
        const r = await route.fetch();
        await route.fulfill({ response: r, json: { ...(await r.json()), hotkeyLabel: 'Ctrl+Alt+Space' } });
      } catch { /* the page closed meanwhile */ }
    });
    await page.waitForFunction(() => document.getElementById('lc-hk').textContent === 'Ctrl+Alt+Space 呼出', null, { timeout: 10000 });
    assert.equal(await page.getAttribute('.mode-sw [data-mode="bar"]', 'title'), '快捷输入框 (Ctrl+Alt+Space)');
    await page.keyboard.press('Control+k');
    await page.fill('#pl-input', '快捷输入框');
    assert.equal(await page.textContent('#pl-list .pl-row .pl-sub'), 'Ctrl+Alt+Space');
    await ctx.close();
  });

  test('close gate: pinned ball disables hiding; allowed, hiding sticks', async () => {
    let p = await hosted();
    const btn = '.mode-sw [data-mode="hidden"]';
    assert.equal(await p.page.isDisabled(btn), true);
    assert.equal(await p.page.getAttribute(btn, 'title'), '悬浮球常驻：需开启允许关闭悬浮球');
    // The palette offers it under the button's condition; asked anyway, the page says why.
    await p.page.keyboard.press('Control+k');
    await p.page.fill('#pl-input', '隐藏到托盘');
    assert.equal(await p.page.textContent('#pl-list'), '没有匹配结果');
    await p.page.keyboard.press('Escape');
    await p.page.evaluate(() => cvTest.setMode('hidden'));
    assert.equal((await toasts(p.page)).at(-1), '无法隐藏到托盘（悬浮球常驻：需开启允许关闭悬浮球）');
    await p.page.waitForTimeout(400);
    assert.equal(await mode(p.page), 'full');
    assert.equal(await hostMode(), 'full');
    await p.ctx.close();

    await post('/api/mode', { mode: 'full' });
    await post('/api/config', { allowClose: true });
    p = await hosted();
    assert.equal(await p.page.isDisabled(btn), false);
    assert.equal(await p.page.getAttribute(btn, 'title'), '隐藏到托盘 (Alt+Space 呼出)');
    await p.page.keyboard.press('Control+k');
    await p.page.fill('#pl-input', '隐藏到托盘');
    assert.match(await p.page.textContent('#pl-list .pl-row'), /隐藏到托盘/);
    await p.page.keyboard.press('Escape');
    await p.page.click(btn);
    await until(async () => (await hostMode()) === 'hidden', 'the host to hide');
    await p.page.waitForTimeout(600);
    assert.equal(await mode(p.page), 'hidden');
    assert.equal(await hostMode(), 'hidden');
    await p.ctx.close();
  });
});

describe('metrics', () => {
  const themes = [
    ['dark', 'cyan', { top: '#193c56', edge: '#364567', bg: '#0a1120', sur: '#17233d' }],
    ['light', 'cyan', { top: '#dcf0f4', edge: '#a6b1c9', bg: '#dbe2f0', sur: '#ffffff' }],
    ['dark', 'amber', { top: '#37393a', edge: '#364567', bg: '#0a1120', sur: '#17233d' }],
  ];
  for (const [theme, accent, colours] of themes) {
    test(`${theme} ${accent}: every form reports the frame colours, and the host keeps them`, async () => {
      const { page, ctx } = await hosted({ viewport: BAR, stored: stored(theme, accent) });
      const reports = sent(page, '/api/win/metrics');
      for (const form of ['bar', 'ball', 'full']) {
        await post('/api/mode', { mode: form });
        const mine = await until(() => { const m = reports.filter((r) => r.mode === form); return m.length && m; }, `a ${form} report`);
        for (const r of mine) {
          assert.deepEqual({ top: r.top, edge: r.edge, bg: r.bg, sur: r.sur }, colours);
          assert.deepEqual([r.w, r.h], [780, 480]);
          assert.ok(Number.isInteger(r.paint));
        }
      }
      const want = [colours.top, colours.edge, colours.bg, colours.sur];
      const frame = () => { const c = readConfig(); return [c.frameTop, c.frameEdge, c.frameSide, c.frameSur]; };
      await until(() => JSON.stringify(frame()) === JSON.stringify(want), 'config.json to hold the colours').catch(() => {});
      assert.deepEqual(frame(), want);
      await ctx.close();
    });
  }

  test('a theme change sends a new report with the new colours', async () => {
    const { page, ctx } = await hosted({ stored: stored('dark', 'cyan') });
    const reports = sent(page, '/api/win/metrics');
    await page.click('#tb-theme');
    await until(() => reports.some((r) => r.top === '#dcf0f4' && r.sur === '#ffffff'), 'a light report');
    await ctx.close();
  });

  test('paint sequence: the quick bar reports twice per drawing, each drawing counts', async () => {
    const { page, ctx } = await hosted({ viewport: BAR });
    const reports = sent(page, '/api/win/metrics');
    await post('/api/mode', { mode: 'bar' });
    const bar = await until(() => { const m = reports.filter((r) => r.mode === 'bar'); return m.length >= 2 && m; }, 'two bar reports');
    assert.equal(bar[0].paint, bar[1].paint);
    await post('/api/mode', { mode: 'ball' });
    const ball = await until(() => { const m = reports.filter((r) => r.mode === 'ball'); return m.length && m; }, 'a ball report');
    await page.waitForTimeout(600);
    assert.equal(reports.filter((r) => r.mode === 'bar').length, 2, 'after two frames and after 80 ms, no more');
    assert.equal(reports.filter((r) => r.mode === 'ball').length, 1);
    assert.equal(ball[0].paint, bar[0].paint + 1);
    await ctx.close();
  });

  test('a form left before its reports went out sends none for the form that follows', async () => {
    const { page, ctx } = await hosted({ viewport: BAR });
    await post('/api/mode', { mode: 'bar' });
    await waitMode(page, 'bar');
    await page.waitForTimeout(600);
    const reports = sent(page, '/api/win/metrics');
    // Full, then the bar again in the same task: full's frame and timer
    // reports are still pending when the bar takes over, and must not report it.
    await page.evaluate(() => { cvTest.applyModeUI('full'); cvTest.applyModeUI('bar'); });
    await until(() => reports.filter((r) => r.mode === 'bar').length >= 2, 'two bar reports');
    await page.waitForTimeout(600);
    const bar = reports.filter((r) => r.mode === 'bar');
    assert.equal(bar.length, 2, 'one pair for the one drawing');
    assert.equal(bar[0].paint, bar[1].paint);
    assert.equal(reports.filter((r) => r.mode === 'full').length, 0);
    await ctx.close();
  });

  test('heartbeat: full form reports every second, also while covered; other forms stay silent', async () => {
    const { page, ctx } = await hosted();
    const reports = sent(page, '/api/win/metrics');
    const visible = await until(() => reports.length >= 3 && reports.slice(), 'three full reports');
    assert.ok(visible.every((r) => r.mode === 'full'));
    assert.ok(visible.at(-1).paint > visible[0].paint, 'the clock paints while visible');

    await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' }));
    await page.waitForTimeout(300);
    const from = reports.length;
    const covered = await until(() => reports.length >= from + 2 && reports.slice(from), 'reports while covered');
    assert.equal(new Set(covered.map((r) => r.paint)).size, 1, 'no painting while covered');

    await post('/api/mode', { mode: 'ball' });
    await until(() => reports.some((r) => r.mode === 'ball'), 'the ball report');
    await page.waitForTimeout(300);
    const quiet = reports.length;
    await page.waitForTimeout(2200);
    assert.equal(reports.length, quiet, 'nothing in the ball form after its report');
    await ctx.close();
  });
});

describe('links', () => {
  const cases = [
    // address, what the host answers, asked the host, opened a window itself
    ['ftp://files.example/x', 200, false, false],
    ['javascript:alert(1)', 200, false, false],
    ['HTTP://Example.COM/a b', 200, true, false],
    ['https://example.com/ok', 200, true, false],
    ['https://example.com/refused', 500, true, true],
  ];
  for (const [url, status, asks, pops] of cases) {
    test(`openExternal ${url} with the host answering ${status}`, async () => {
      const { page, ctx } = await hosted();
      const asked = [];
      await page.route('**/api/open', (route) => {
        asked.push(JSON.parse(route.request().postData()).url);
        return route.fulfill({ status, json: status === 200 ? { ok: true } : { error: 'x' } });
      });
      await page.evaluate(() => { window.__opened = []; window.open = (...a) => { window.__opened.push(a); return null; }; });
      await page.evaluate((u) => cvTest.openExternal(u), url);
      assert.deepEqual(asked, asks ? [url] : []);
      assert.deepEqual(await page.evaluate(() => window.__opened), pops ? [[url, '_blank', 'noopener']] : []);
      await ctx.close();
    });
  }
});

test('hostWait returns the first answer the test accepts, nothing after the limit', async () => {
  const { page, ctx } = await hosted();
  assert.equal(await page.evaluate(() => cvTest.hostWait((j) => j.version === '1.9.0', 3000).then((j) => j && j.app)), 'deskloom');
  const t0 = Date.now();
  assert.equal(await page.evaluate(() => cvTest.hostWait((j) => j.version === '9.9.9', 1300).then((j) => j === undefined)), true);
  assert.ok(Date.now() - t0 >= 1300);
  await ctx.close();
});

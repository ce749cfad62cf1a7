// The quick bar's launcher panel and the ball as a user meets them inside the
// host: keys, rows that stay or leave, dragging the window, clicks on the ball.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { BAR, hostMode, hosted, mode, post, until, waitMode } from '../lib/bridge.mjs';
import { STORE_KEY, makeDoc, pageEnv, toasts } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

beforeEach(async () => { await post('/api/mode', { mode: 'full' }); });

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const selected = (page) => page.$$eval('#lc-list .lc-row', (els) => els.findIndex((e) => e.classList.contains('on')));


// The page inside the host, shown as the quick bar with the input focused.
async function openBar(opts = {}) {
  const p = await hosted(env, { viewport: BAR, ...opts });
  await post('/api/mode', { mode: 'bar' });
  await waitMode(p.page, 'bar');
  await p.page.waitForFunction(() => document.activeElement?.id === 'lc-input', null, { timeout: 10000 });
  return p;
}

// Moves the page asked the host for, and the form changes it drew.
function watch(page) {
  const moves = [];
  const menus = [];
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (path === '/api/win/move') moves.push(JSON.parse(r.postData()));
    if (path === '/api/menu') menus.push(r.method());
  });
  return { moves, menus };
}
async function recordModes(page) {
  await page.evaluate(() => {
    const again = Array.isArray(window.__modes);
    window.__modes = [];
    if (again) return;
    new MutationObserver(() => window.__modes.push(document.documentElement.dataset.mode))
      .observe(document.documentElement, { attributes: true, attributeFilter: ['data-mode'] });
  });
  return () => page.evaluate(() => window.__modes);
}
const sum = (moves) => moves.reduce((a, m) => [a[0] + m.dx, a[1] + m.dy], [0, 0]);

async function center(page, sel) {
  const b = await page.locator(sel).first().boundingBox();
  return [b.x + b.width / 2, b.y + b.height / 2];
}
async function pressMove(page, [x, y], dx, dy) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: Math.max(1, Math.abs(dx) + Math.abs(dy)) });
  await page.mouse.up();
}

describe('launcher keys', () => {
  test('arrows wrap, Ctrl+K and a stray letter go to the input, Esc asks for the ball', async () => {
    const { page, ctx, errors } = await openBar();
    const n = await page.$$eval('#lc-list .lc-row', (els) => els.length);
    assert.equal(n, 18);
    assert.equal(await selected(page), 0);
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(page), n - 1);
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(page), 0, '↓ on the last row selects the first');

    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+k');
    assert.equal(await focused(page), 'lc-input');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.type('gi');
    assert.equal(await page.inputValue('#lc-input'), 'gi', 'the letter lands in the input');
    assert.equal(await selected(page), 0);

    await page.keyboard.press('Escape');
    assert.equal(await mode(page), 'ball');
    await until(async () => (await hostMode()) === 'ball', 'the host to take the ball');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('Enter runs the selected row: a view opens in the full form', async () => {
    const { page, ctx } = await openBar();
    await page.keyboard.type('知识库');
    await page.keyboard.press('Enter');
    await waitMode(page, 'full');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'notes');
    await until(async () => (await hostMode()) === 'full', 'the host to show the full form');
    await ctx.close();
  });

  test('a command row copies and stays; a task row leaves for the full form', async () => {
    const doc = makeDoc({ tasks: 1 });
    doc.tasks[0].title = '发布 v2';
    doc.commands = [{ id: 'c1', cat: 'Git', cmd: 'git stash pop', desc: '取回暂存', custom: false }];
    const { page, ctx } = await openBar({ stored: { [STORE_KEY]: JSON.stringify(doc) } });
    await ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.keyboard.type('stash pop');
    await page.click('#lc-list .lc-row');
    await until(async () => (await toasts(page)).includes('命令已复制'), 'the copy toast');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'git stash pop');
    assert.equal(await mode(page), 'bar');
    assert.equal(await page.inputValue('#lc-input'), '');
    assert.equal(await focused(page), 'lc-input');
    assert.equal(await page.isVisible('#toasts .toast'), true, 'toasts show over the quick bar');
    assert.equal(await hostMode(), 'bar');

    await page.keyboard.type('发布 v2');
    await page.keyboard.press('Enter');
    await waitMode(page, 'full');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'tasks');
    await ctx.close();
  });
});

describe('dragging the quick bar', () => {
  // press-move on the input: [dx, dy, becomes a drag]
  const input = [[5, 0, false], [0, -5, false], [6, 0, true], [0, 6, true], [-4, 7, true]];
  for (const [dx, dy, drags] of input) {
    test(`a press on the input moved ${dx},${dy} px is ${drags ? 'a drag' : 'a click'}`, async () => {
      const { page, ctx } = await openBar();
      const { moves } = watch(page);
      await pressMove(page, await center(page, '#lc-input'), dx, dy);
      if (drags) {
        await until(() => { const s = sum(moves); return s[0] === dx && s[1] === dy; }, `moves adding up to ${dx},${dy}: ${JSON.stringify(moves)}`);
        assert.notEqual(await focused(page), 'lc-input', 'the drag takes the focus from the input');
      } else {
        await page.waitForTimeout(300);
        assert.deepEqual(moves, []);
        assert.equal(await focused(page), 'lc-input');
      }
      await ctx.close();
    });
  }

  test('the panel drags at once from anywhere else; rows, buttons and selected text do not', async () => {
    const { page, ctx } = await openBar();
    const { moves } = watch(page);
    await pressMove(page, await center(page, '.lc-foot'), 3, -2);
    await until(() => { const s = sum(moves); return s[0] === 3 && s[1] === -2; }, 'the footer drag');
    assert.ok(moves.every((m) => Number.isInteger(m.dx) && Number.isInteger(m.dy)));

    moves.length = 0;
    // A command row copies and stays, so the panel is still there afterwards.
    await page.fill('#lc-input', 'ss -s');
    await pressMove(page, await center(page, '#lc-list .lc-row'), 12, 0);
    await page.fill('#lc-input', 'some text');
    await page.evaluate(() => document.getElementById('lc-input').select());
    await pressMove(page, await center(page, '#lc-input'), 30, 0);
    await pressMove(page, await center(page, '.lc-top [data-mode="full"]'), 0, 12);
    await page.waitForTimeout(300);
    assert.deepEqual(moves, []);
    await ctx.close();
  });

  test('movement made while a move request is out goes with the next one', async () => {
    const { page, ctx } = await openBar();
    const { moves } = watch(page);
    await page.route('**/api/win/move', async (route) => {
      await new Promise((r) => setTimeout(r, 150));
      await route.continue();
    });
    await pressMove(page, await center(page, '.lc-foot'), 40, 25);
    await until(() => { const s = sum(moves); return s[0] === 40 && s[1] === 25; }, 'all of the movement');
    assert.ok(moves.length < 40, `${moves.length} requests for 65 pointer moves`);
    await ctx.close();
  });
});

describe('the ball', () => {
  async function openBall() {
    const p = await hosted(env, { viewport: { width: 120, height: 120 } });
    await post('/api/mode', { mode: 'ball' });
    await waitMode(p.page, 'ball');
    return p;
  }

  // The threshold is horizontal plus vertical distance, more than 4 px.
  for (const [dx, dy, drags] of [[3, 2, true], [2, 2, false], [0, 4, false], [-5, 0, true]]) {
    test(`a ball press moved ${dx},${dy} is ${drags ? 'a drag' : 'a click'}`, async () => {
      const { page, ctx } = await openBall();
      const { moves } = watch(page);
      const modes = await recordModes(page);
      await page.mouse.move(60, 60);
      await page.mouse.down();
      await page.mouse.move(60 + dx, 60 + dy);
      await page.mouse.up();
      if (drags) {
        await until(() => moves.length, 'a move');
        assert.deepEqual(moves, [{ dx, dy }]);
        await page.waitForTimeout(500);
        assert.deepEqual(await modes(), []);
      } else {
        await waitMode(page, 'bar');
        assert.deepEqual(moves, []);
      }
      await ctx.close();
    });
  }

  // The page's clock stands still around each gesture, so a slow machine
  // cannot let the pause run out between the click and the look.
  test('a click opens the quick bar after the system double-click time; a double click, also a slow one, opens the full form only', async () => {
    const context = await env.browser.newContext({ viewport: { width: 120, height: 120 } });
    await context.clock.install();
    const page = (await hosted(env, { context })).page;
    await post('/api/mode', { mode: 'ball' });
    await waitMode(page, 'ball');
    const hold = async () => page.clock.pauseAt(await page.evaluate(() => Date.now() + 50));
    const wait = (await page.evaluate(() => fetch('/api/host').then((r) => r.json()))).dblClickMs;
    assert.ok(wait > 350, `the host's double-click time ${wait} ms`);

    let modes = await recordModes(page);
    await hold();
    await page.mouse.click(60, 60);
    await page.clock.runFor(wait - 60);
    assert.equal(await mode(page), 'ball', 'not before the double-click time');
    await page.clock.runFor(100);
    await waitMode(page, 'bar');
    assert.deepEqual(await modes(), ['bar']);
    await page.clock.resume();

    // The second click 350 ms after the first: slower than a fixed 240 ms pause.
    await post('/api/mode', { mode: 'ball' });
    await waitMode(page, 'ball');
    modes = await recordModes(page);
    await hold();
    await page.mouse.click(60, 60);
    await page.clock.runFor(350);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await page.clock.runFor(wait + 100);
    await waitMode(page, 'full');
    assert.deepEqual(await modes(), ['full']);
    await page.clock.resume();

    await post('/api/mode', { mode: 'ball' });
    await waitMode(page, 'ball');
    modes = await recordModes(page);
    await hold();
    await page.mouse.dblclick(60, 60);
    await page.clock.runFor(500);
    await waitMode(page, 'full');
    assert.deepEqual(await modes(), ['full']);
    await page.clock.resume();
    await until(async () => (await hostMode()) === 'full', 'the host in the full form');
    await context.close();
  });

  test('the right button asks for the host menu', async () => {
    const { page, ctx } = await openBall();
    const { menus } = watch(page);
    const modes = await recordModes(page);
    await page.mouse.click(60, 60, { button: 'right' });
    await until(() => menus.length, 'a menu request');
    assert.deepEqual(menus, ['POST']);
    await page.waitForTimeout(400);
    assert.deepEqual(await modes(), []);
    await ctx.close();
  });
});

test('screenshots of the quick bar and the ball', async () => {
  const { page, ctx } = await openBar();
  await page.keyboard.type('git');
  await page.waitForTimeout(200);
  await page.screenshot({ path: join(SHOTS, 'corvalin-bar.png') });
  await ctx.close();

  const bctx = await env.browser.newContext({ viewport: { width: 72, height: 72 }, deviceScaleFactor: 3 });
  const ball = await bctx.newPage();
  await post('/api/mode', { mode: 'ball' });
  await ball.goto(`http://127.0.0.1:27140/`);
  await waitMode(ball, 'ball');
  await ball.waitForTimeout(200);
  await ball.screenshot({ path: join(SHOTS, 'corvalin-ball.png'), omitBackground: true });
  assert.equal(await ball.isVisible('#toasts'), false);
  await bctx.close();
});

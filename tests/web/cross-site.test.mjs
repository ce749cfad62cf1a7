// A real browser against the native host: pages from other origins must not be
// able to stop it, and the host's own page must reach its API.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, beforeEach, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { PORT, killAll, ping, startHost, stopHost } from '../lib/host.mjs';

const SCREENSHOT = process.env.CORVALIN_SCREENSHOT ?? '/tmp/corvalin-page.png';
const TARGET = `http://127.0.0.1:${PORT}`;

const attackerPage = `<!doctype html>
<meta charset="utf-8"><title>attacker</title>
<form id="form" method="post" action="${TARGET}/api/quit"><input name="a" value="b"></form>
<script>
  async function viaFetch() {
    try {
      const r = await fetch('${TARGET}/api/quit', { method: 'POST', mode: 'no-cors', body: 'x' });
      return r.type;
    } catch (e) {
      return 'network error: ' + e.message;
    }
  }
  function viaImage() {
    return new Promise((res) => {
      const img = new Image();
      img.onload = () => res('load');
      img.onerror = () => res('error');
      img.src = '${TARGET}/api/quit?img';
    });
  }
</script>`;

let browser;
let host;
let attacker;
let attackerPort;

before(async () => {
  host = await startHost();
  attacker = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(attackerPage);
  });
  await new Promise((res) => attacker.listen(0, '127.0.0.1', res));
  attackerPort = attacker.address().port;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

// One successful attack must not fail the cases after it.
beforeEach(async () => {
  if (host && !host.running()) host = await startHost();
});

after(async () => {
  await browser?.close();
  attacker?.close();
  if (host?.running()) await stopHost(host).catch(() => {});
  await killAll();
});

async function assertStillRunning() {
  // Time for a quit that got through to take effect.
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(host.running(), `host ended after the attack\n${host.describe()}`);
  assert.equal(await ping(), 'ok');
}

describe('pages from other origins cannot stop the host', () => {
  const vectors = {
    'fetch POST no-cors': async (page) => {
      // 'opaque' means the request went out and an answer came back.
      assert.equal(await page.evaluate('viaFetch()'), 'opaque');
    },
    'form POST': async (page) => {
      await Promise.all([
        page.waitForURL(`${TARGET}/api/quit`),
        page.evaluate(() => document.getElementById('form').submit()),
      ]);
      assert.equal((await page.textContent('body')).trim(), 'forbidden');
    },
    'image GET': async (page) => {
      assert.equal(await page.evaluate('viaImage()'), 'error');
    },
    'top-level GET navigation': async (page) => {
      await Promise.all([
        page.waitForURL(`${TARGET}/api/quit`),
        page.evaluate((t) => { location.href = `${t}/api/quit`; }, TARGET),
      ]);
      assert.equal((await page.textContent('body')).trim(), 'forbidden');
    },
  };
  for (const site of ['127.0.0.1', 'localhost']) {
    for (const [name, attack] of Object.entries(vectors)) {
      test(`${name} from http://${site}:<other port>`, async () => {
        const page = await browser.newPage();
        try {
          await page.goto(`http://${site}:${attackerPort}/`);
          await attack(page);
        } finally {
          await page.close();
        }
        await assertStillRunning();
      });
    }
  }
});

describe("the host's own page", () => {
  for (const site of ['127.0.0.1', 'localhost']) {
    test(`loaded from http://${site}:${PORT}/ reaches the API`, async () => {
      const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      try {
        const resp = await page.goto(`http://${site}:${PORT}/`);
        assert.equal(resp.status(), 200);
        assert.equal(await page.title(), 'Corvalin · 个人工作台');
        const pong = await page.evaluate(async () => {
          const r = await fetch('/api/ping');
          return { status: r.status, body: await r.json() };
        });
        assert.deepEqual(pong, { status: 200, body: { app: 'deskloom', version: '1.9.0' } });
        // A same-origin POST carries Origin and must still pass.
        const focus = await page.evaluate(async () => {
          const r = await fetch('/api/focus', { method: 'POST', body: '{}' });
          return { status: r.status, body: await r.text() };
        });
        assert.deepEqual(focus, { status: 200, body: '{"ok":true}\n' });
        if (site === '127.0.0.1') {
          await page.waitForTimeout(300);
          await page.screenshot({ path: SCREENSHOT, fullPage: true });
        }
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
      assert.ok(host.running(), host.describe());
    });
  }
});

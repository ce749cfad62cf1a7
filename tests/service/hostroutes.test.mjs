// The routes through which the page learns about its host and asks for
// desktop actions, against the real binary.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, stopHost, killAll, request } from '../lib/host.mjs';

const post = (path, body) => request({ method: 'POST', path, body: typeof body === 'string' ? body : JSON.stringify(body),
  headers: { 'Content-Type': 'application/json' } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('host routes', () => {
  let host;
  let bin;
  let opened;

  before(async () => {
    // A stand-in xdg-open records what it was asked to open, argument by argument.
    bin = mkdtempSync(join(tmpdir(), 'corvalin-bin-'));
    opened = join(bin, 'opened');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> "${opened}"; done\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    host = await startHost(['--no-window'], { env: { PATH: `${bin}:${process.env.PATH}` } });
  });
  after(async () => {
    if (host) await stopHost(host).catch(() => {});
    await killAll();
    rmSync(bin, { recursive: true, force: true });
  });

  // The stand-in's file exists from the moment its shell opens it for
  // appending, before the line is in: wait for a whole line.
  async function openedText() {
    for (let i = 0; i < 100; i++) {
      const text = existsSync(opened) ? readFileSync(opened, 'utf8') : '';
      if (text.endsWith('\n')) return text;
      await sleep(20);
    }
    return existsSync(opened) ? readFileSync(opened, 'utf8') : '';
  }

  it('/api/host describes this copy', async () => {
    const r = await request({ path: '/api/host' });
    assert.equal(r.status, 200);
    const j = JSON.parse(r.body);
    assert.deepEqual(Object.keys(j), ['allowClose', 'app', 'clickOut', 'clipHistory', 'clipMax', 'clipOK', 'dataDir', 'dblClickMs',
      'exePath', 'hotkey', 'hotkeyLabel', 'hotkeyOK', 'installDir', 'installed', 'startupMode', 'tray', 'updateUrl', 'version']);
    // No clipboard listener here, and history is off until asked for.
    assert.equal(j.clipOK, false);
    assert.equal(j.clipHistory, false);
    assert.equal(j.clipMax, 500);
    assert.equal(j.dataDir, host.dir);
    assert.equal(j.exePath, join(host.dir, 'corvalin'));
    assert.equal(j.installed, false);
    assert.equal(j.startupMode, 'ball');
    assert.equal(j.tray, false);
    assert.equal(j.hotkeyOK, false);
    assert.equal(j.dblClickMs, 500);
  });

  it('clipboard history: the setting is kept, its size checked, and this build says it has none', async () => {
    for (const [body, status] of [[{ clipMax: 0 }, 400], [{ clipMax: 5001 }, 400],
      [{ clipHistory: true, clipMax: 200 }, 200]]) {
      assert.equal((await post('/api/config', body)).status, status, JSON.stringify(body));
    }
    const cfg = JSON.parse(readFileSync(join(host.dir, 'config.json'), 'utf8'));
    assert.equal(cfg.clipHistory, true);
    assert.equal(cfg.clipMax, 200);
    const l = JSON.parse((await request({ path: '/api/clip/list' })).body);
    assert.deepEqual(l, { available: false, on: true, max: 200, items: [] });
    for (const [path, body, status] of [['/api/clip/put', { id: 1 }, 404], ['/api/clip/put', { id: 'x' }, 400],
      ['/api/clip/delete', { id: 1 }, 404], ['/api/clip/pin', { id: 1, pinned: 1 }, 400], ['/api/clip/clear', {}, 200]]) {
      assert.equal((await post(path, body)).status, status, `${path} ${JSON.stringify(body)}`);
    }
    assert.equal((await request({ path: '/api/clip/clear' })).status, 405);
    assert.equal(existsSync(join(host.dir, 'clipboard.dat')), false);
    assert.equal((await post('/api/config', { clipHistory: false })).status, 200);
  });

  it('a form change posted by one client is what every poll sees next', async () => {
    const a = await post('/api/mode', { mode: 'bar' });
    assert.equal(a.body, '{"mode":"bar","ok":true}\n');
    const seen = JSON.parse((await request({ path: '/api/mode' })).body);
    assert.equal(seen.mode, 'bar');
    // This copy started without a config.json: its very first start opens the full window.
    assert.equal(seen.startup, 'full');
    const hidden = await post('/api/mode', { mode: 'hidden' });
    assert.equal(hidden.body, '{"mode":"ball","ok":true}\n');
    const bad = await post('/api/mode', { mode: 'Bar' });
    assert.equal(bad.status, 500);
    assert.equal(bad.body, '{"error":"未知窗口模式"}\n');
    assert.equal(JSON.parse((await request({ path: '/api/mode' })).body).mode, 'ball');
    assert.match(host.log(), / mode bar -> ball\n/);
  });

  it('GET /api/mode?after=<change> is held until the form changes, and answers at once when it already did', async () => {
    const start = JSON.parse((await request({ path: '/api/mode?after=' })).body);
    assert.equal(typeof start.change, 'number');
    assert.equal('change' in JSON.parse((await request({ path: '/api/mode' })).body), false, 'a plain poll as before');
    const other = start.mode === 'bar' ? 'full' : 'bar';
    let answered = false;
    const held = request({ path: `/api/mode?after=${start.change}` }).then((r) => { answered = true; return r; });
    // Still waiting while nothing changes (a same-form request is no change).
    await post('/api/mode', { mode: start.mode });
    await sleep(300);
    assert.equal(answered, false, 'answered without a change');
    await post('/api/mode', { mode: other });
    const got = JSON.parse((await held).body);
    assert.equal(got.mode, other);
    assert.equal(got.change, start.change + 1);
    // Behind already: at once.
    const late = JSON.parse((await request({ path: `/api/mode?after=${start.change}` })).body);
    assert.deepEqual([late.mode, late.change], [other, start.change + 1]);
  });

  it('/api/config changes the five members and saves them', async () => {
    const r = await post('/api/config', { updateUrl: '  ', startupMode: 'full', allowClose: true, ballX: 999 });
    assert.equal(r.body, '{"ok":true}\n');
    const saved = JSON.parse(readFileSync(join(host.dir, 'config.json'), 'utf8'));
    assert.equal(saved.startupMode, 'full');
    assert.equal(saved.allowClose, true);
    assert.equal(saved.updateUrl, '');
    assert.notEqual(saved.ballX, 999);
    assert.equal((await post('/api/mode', { mode: 'hidden' })).body, '{"mode":"hidden","ok":true}\n');
    assert.equal((await post('/api/config', '{"hotkey": "off"}')).status, 500);
  });

  it('/api/open passes an accepted address on as one argument and refuses the rest', async () => {
    const refused = ['ftp://example.com/', 'https://a b', 'https://' + 'a'.repeat(2041), 'javascript:alert(1)'];
    for (const url of refused) {
      const r = await post('/api/open', { url });
      assert.equal(r.status, 400, url);
      assert.equal(r.body, '{"error":"仅支持 http(s) 地址"}\n');
    }
    const tricky = "HTTPS://example.com/?q=$(id)&r=';ls;'&s=`id`|x";
    assert.equal((await post('/api/open', { url: `  ${tricky}\n` })).body, '{"ok":true}\n');
    assert.equal(await openedText(), `${tricky}\n`);
    // Spaces a Chinese input method or a web page adds around a pasted address.
    rmSync(opened, { force: true });
    assert.equal((await post('/api/open', { url: '\u3000https://example.com/文档\u00a0' })).body, '{"ok":true}\n');
    assert.equal(await openedText(), 'https://example.com/文档\n');
    assert.equal((await post('/api/open', '{"url": 5}')).status, 500);
  });

  it('/api/reveal opens the folder that holds the executable', async () => {
    rmSync(opened, { force: true });
    assert.equal((await post('/api/reveal', {})).body, '{"ok":true}\n');
    assert.equal(await openedText(), `${host.dir}\n`);
  });

  it('/api/menu without a tray window answers the form error', async () => {
    const r = await post('/api/menu', {});
    assert.equal(r.status, 500);
    assert.equal(r.body, '{"error":"未知窗口模式"}\n');
  });
});

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import {
  IDENTITY, PORT, killAll, parseReplies, ping, raw, request, startHost, stopHost,
} from '../lib/host.mjs';

let host;
before(async () => { host = await startHost(); });
after(async () => {
  if (host?.running()) await stopHost(host).catch(() => {});
  await killAll();
});

const TITLE = '<title>Corvalin · 个人工作台</title>';
const JSON_TYPE = 'application/json; charset=utf-8';
const HTML_TYPE = 'text/html; charset=utf-8';
const NOT_FOUND = '404 page not found\n';
const FORBIDDEN = '403 forbidden';

function assertForbidden(r, what) {
  assert.equal(r.status, 403, what);
  assert.equal(r.body, 'forbidden\n', what);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', what);
  assert.equal(r.headers['x-content-type-options'], 'nosniff', what);
}

describe('routing', () => {
  let page;
  before(async () => { page = (await request({ path: '/' })).raw; });

  const cases = [
    { path: '/', status: 200, type: HTML_TYPE, page: true },
    { path: '/index.html', status: 200, type: HTML_TYPE, page: true },
    { path: '/?tab=notes', status: 200, type: HTML_TYPE, page: true },
    { path: '/index.html?x=1#y', status: 200, type: HTML_TYPE, page: true },
    { path: '/api/ping', status: 200, type: JSON_TYPE, body: IDENTITY },
    { path: '/api/ping?x=1', status: 200, type: JSON_TYPE, body: IDENTITY },
    { path: '/api/ping', method: 'POST', status: 200, type: JSON_TYPE, body: IDENTITY },
    { path: '/api/ping', method: 'PUT', status: 200, type: JSON_TYPE, body: IDENTITY },
    { path: '/api/ping', method: 'DELETE', status: 200, type: JSON_TYPE, body: IDENTITY },
    { path: '/api/ping', method: 'OPTIONS', status: 200, type: JSON_TYPE, body: IDENTITY },
    { path: '/api/focus', status: 405, type: JSON_TYPE, body: '{"error":"method GET not allowed; use POST"}\n' },
    { path: '/api/focus', method: 'POST', status: 200, type: JSON_TYPE, body: '{"ok":true}\n' },
    { path: '/favicon.ico', status: 404, body: NOT_FOUND },
    { path: '/api/unknown', status: 404, body: NOT_FOUND },
    { path: '/api/ping/x', status: 404, body: NOT_FOUND },
    { path: '/api/ping/', status: 404, body: NOT_FOUND },
    { path: '/api/', status: 404, body: NOT_FOUND },
    { path: '/api', status: 404, body: NOT_FOUND },
    { path: '/index.htm', status: 404, body: NOT_FOUND },
    { path: '/API/PING', status: 404, body: NOT_FOUND },
    { path: '/web/index.html', status: 404, body: NOT_FOUND },
    { path: '/host.log', status: 404, body: NOT_FOUND },
    { path: '/corvalin', status: 404, body: NOT_FOUND },
  ];
  for (const c of cases) {
    test(`${c.method ?? 'GET'} ${c.path} -> ${c.status}`, async () => {
      const r = await request({ method: c.method, path: c.path, body: c.method === 'POST' ? 'x' : undefined });
      assert.equal(r.status, c.status);
      if (c.type) assert.equal(r.headers['content-type'], c.type);
      if (c.status === 200) assert.equal(r.headers['cache-control'], 'no-store');
      if (c.body !== undefined) assert.equal(r.body, c.body);
      if (c.page) assert.ok(r.raw.equals(page), 'same page bytes as /');
      if (r.headers['content-length'] !== undefined) {
        assert.equal(Number(r.headers['content-length']), r.raw.length);
      }
    });
  }

  test('the page is one self-contained document', () => {
    const html = page.toString('utf8');
    assert.ok(html.includes(TITLE), 'title');
    assert.match(html, /^<!doctype html>/i);
    // Nothing outside the page is needed to show it.
    assert.doesNotMatch(html, /<(script|link)\s[^>]*(src|href)="(?!data:)/i);
  });

  test('the page is the one built from web/src', (t) => {
    let built;
    try { built = readFileSync(new URL('../../build/native/index.html', import.meta.url)); } catch { return t.skip('build/native/index.html not built'); }
    assert.ok(page.equals(built), 'served page differs from build/native/index.html');
  });

  test('the page goes gzip-compressed to a browser that accepts it, with Vary and its own length', async () => {
    const cases = [
      ['gzip, deflate, br, zstd', true],
      ['br;q=1.0, gzip;q=0.8', true],
      ['*', true],
      ['gzip;q=0', false],
      ['*, gzip;q=0.000', false],
      ['identity', false],
      [undefined, false],
    ];
    for (const [ae, zipped] of cases) {
      const r = await request({ path: '/', headers: ae === undefined ? {} : { 'Accept-Encoding': ae } });
      assert.equal(r.status, 200, ae);
      assert.equal(r.headers.vary, 'Accept-Encoding', ae);
      assert.equal(Number(r.headers['content-length']), r.raw.length, ae);
      assert.equal(r.headers['content-encoding'], zipped ? 'gzip' : undefined, ae);
      assert.ok((zipped ? gunzipSync(r.raw) : r.raw).equals(page), ae);
      if (zipped) assert.ok(r.raw.length < page.length / 2, `${r.raw.length} of ${page.length} bytes`);
    }
    const head = await raw(`HEAD / HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n`, { ms: 3000 });
    const zippedLength = (await request({ path: '/', headers: { 'Accept-Encoding': 'gzip' } })).raw.length;
    assert.match(head.text, new RegExp(`\r\nContent-Length: ${zippedLength}\r\n`));
    assert.ok(head.text.endsWith('\r\n\r\n'), 'HEAD has no body');
  });

  test('HEAD answers without a body and keeps the connection usable', async () => {
    const head = `HEAD /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\n\r\n`;
    const get = `GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nConnection: close\r\n\r\n`;
    const r = await raw(head + get, { ms: 3000 });
    const text = r.text;
    assert.match(text, /^HTTP\/1\.1 200 /);
    const second = text.indexOf('HTTP/1.1', 8);
    assert.ok(second > 0, `one reply only: ${JSON.stringify(text)}`);
    // Whatever sits between the two heads would be a body on a HEAD reply.
    assert.ok(text.slice(0, second).endsWith('\r\n\r\n'), JSON.stringify(text));
    assert.equal(parseReplies(Buffer.from(text.slice(second), 'latin1'))[0]?.body, IDENTITY, JSON.stringify(text));
  });
});

describe('Host header check', () => {
  const cases = [
    { host: `127.0.0.1:${PORT}`, ok: true },
    { host: `localhost:${PORT}`, ok: true },
    { host: '127.0.0.1:1', ok: true },
    { host: '127.0.0.1', ok: false },
    { host: 'localhost', ok: false },
    { host: '127.0.0.1:', ok: false },
    { host: 'localhost:', ok: false },
    { host: '', ok: false },
    { host: `evil.example:${PORT}`, ok: false },
    { host: `127.0.0.1.evil.example:${PORT}`, ok: false },
    { host: `localhost.evil.example:${PORT}`, ok: false },
    { host: `evil.example/127.0.0.1:${PORT}`, ok: false },
    { host: `x127.0.0.1:${PORT}`, ok: false },
    { host: ` evil:${PORT}`, ok: false },
    { host: `[::1]:${PORT}`, ok: false },
    { host: `0.0.0.0:${PORT}`, ok: false },
    { host: `127.0.0.2:${PORT}`, ok: false },
  ];
  for (const path of ['/api/ping', '/', '/favicon.ico']) {
    for (const { host: h, ok } of cases) {
      test(`${path} Host ${JSON.stringify(h)} -> ${ok ? 'passes' : FORBIDDEN}`, async () => {
        const r = await request({ path, headers: { Host: h } });
        if (ok) assert.notEqual(r.status, 403);
        else assertForbidden(r, h);
      });
    }
  }

  test('a request without Host is refused', async () => {
    assertForbidden(await request({ path: '/api/ping', noHost: true }), 'no Host');
    const r = await raw('GET /api/ping HTTP/1.0\r\n\r\n', { ms: 3000 });
    assert.equal(r.status, 403, JSON.stringify(r.text));
    assert.ok(r.text.endsWith('\r\n\r\nforbidden\n'), JSON.stringify(r.text));
  });

  test('/api/quit with a bad Host does not stop the host', async () => {
    for (const h of ['127.0.0.1', `evil.example:${PORT}`]) {
      assertForbidden(await request({ method: 'POST', path: '/api/quit', headers: { Host: h } }), h);
    }
    assertForbidden(await request({ method: 'POST', path: '/api/quit', noHost: true }), 'no Host');
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(host.running(), host.describe());
    assert.equal(await ping(), 'ok');
  });
});

describe('cross-site check on /api/', () => {
  const own = `http://127.0.0.1:${PORT}`;
  const cases = [
    { headers: {}, ok: true },
    { headers: { Origin: own }, ok: true },
    { headers: { Origin: `http://localhost:${PORT}` }, ok: true },
    { headers: { 'Sec-Fetch-Site': 'same-origin' }, ok: true },
    { headers: { 'Sec-Fetch-Site': 'none' }, ok: true },
    { headers: { Origin: own, 'Sec-Fetch-Site': 'same-origin' }, ok: true },
    { headers: { Origin: 'http://127.0.0.1:8080' }, ok: false },
    { headers: { Origin: 'http://localhost:8080' }, ok: false },
    { headers: { Origin: 'null' }, ok: false },
    { headers: { Origin: '' }, ok: false },
    { headers: { Origin: `https://127.0.0.1:${PORT}` }, ok: false },
    { headers: { Origin: 'http://127.0.0.1' }, ok: false },
    { headers: { Origin: `http://127.0.0.1:${PORT}0` }, ok: false },
    { headers: { Origin: `http://127.0.0.1:${PORT}.evil.example` }, ok: false },
    { headers: { Origin: `http://127.0.0.1:${PORT}/` }, ok: false },
    { headers: { Origin: `http://evil.example` }, ok: false },
    { headers: { Origin: `http://evil.example:${PORT}` }, ok: false },
    { headers: { 'Sec-Fetch-Site': 'cross-site' }, ok: false },
    { headers: { 'Sec-Fetch-Site': 'same-site' }, ok: false },
    { headers: { 'Sec-Fetch-Site': '' }, ok: false },
    { headers: { Origin: own, 'Sec-Fetch-Site': 'cross-site' }, ok: false },
    { headers: { Origin: 'http://evil.example', 'Sec-Fetch-Site': 'same-origin' }, ok: false },
  ];
  for (const path of ['/api/ping', '/api/focus']) {
    for (const { headers, ok } of cases) {
      test(`${path} ${JSON.stringify(headers)} -> ${ok ? 200 : FORBIDDEN}`, async () => {
        const r = await request({ method: 'POST', path, headers, body: 'x' });
        if (ok) assert.equal(r.status, 200);
        else assertForbidden(r, JSON.stringify(headers));
      });
    }
  }

  test('the page itself is not an /api/ route and stays reachable', async () => {
    const r = await request({ path: '/', headers: { Origin: 'http://evil.example', 'Sec-Fetch-Site': 'cross-site' } });
    assert.equal(r.status, 200);
  });

  test('/api/quit from another site does not stop the host', async () => {
    const attempts = [
      { Origin: 'http://127.0.0.1:8080' },
      { 'Sec-Fetch-Site': 'same-site' },
      { 'Sec-Fetch-Site': 'cross-site' },
    ];
    for (const headers of attempts) {
      for (const method of ['GET', 'POST']) {
        assertForbidden(await request({ method, path: '/api/quit', headers }), `${method} ${JSON.stringify(headers)}`);
      }
    }
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(host.running(), host.describe());
    assert.equal(await ping(), 'ok');
  });
});

test('listens on loopback only', () => {
  // Read from /proc rather than probing other addresses, which must never be sent traffic.
  const hex = PORT.toString(16).toUpperCase().padStart(4, '0');
  const listeners = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text;
    try { text = readFileSync(file, 'utf8'); } catch { continue; }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 3 && f[3] === '0A' && f[1].endsWith(`:${hex}`)) listeners.push(f[1].split(':')[0]);
    }
  }
  assert.deepEqual(listeners, ['0100007F']);
});

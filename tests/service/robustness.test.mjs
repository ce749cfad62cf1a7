import assert from 'node:assert/strict';
import net from 'node:net';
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

const H = `Host: 127.0.0.1:${PORT}\r\n`;
const MiB = 1024 * 1024;

describe('malformed requests get a 4xx or a closed connection', () => {
  const cases = [
    { name: 'binary garbage', bytes: Buffer.from([0x00, 0xff, 0x13, 0x37, 0x80, 0xc0, 0x0d, 0x0a, 0x0d, 0x0a]) },
    { name: 'TLS hello on the plain port', bytes: Buffer.from('160301002e0100002a0303' + '00'.repeat(40) + '0d0a0d0a', 'hex') },
    { name: 'request line without a version', bytes: `GET /api/ping\r\n${H}\r\n` },
    { name: 'unknown protocol', bytes: `GET /api/ping FOO/1.1\r\n${H}\r\n` },
    { name: 'bad method characters', bytes: `G@T /api/ping HTTP/1.1\r\n${H}\r\n` },
    { name: 'blank request line', bytes: `   \r\n${H}\r\n` },
    { name: 'target not starting with /', bytes: `GET api/ping HTTP/1.1\r\n${H}\r\n` },
    { name: 'header without colon', bytes: `GET /api/ping HTTP/1.1\r\n${H}X-Broken header\r\n\r\n` },
    { name: 'NUL in a header', bytes: `GET /api/ping HTTP/1.1\r\n${H}X-A: a\0b\r\n\r\n` },
    { name: 'bare LF line endings', bytes: `GET /api/ping HTTP/1.1\nHost: 127.0.0.1:${PORT}\n\n` },
    { name: 'mixed line endings', bytes: `GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\n\r\n` },
    { name: 'invalid UTF-8 in path', bytes: Buffer.concat([Buffer.from('GET /api/\xff\xfe\xc0 HTTP/1.1\r\n', 'latin1'), Buffer.from(`${H}\r\n`)]) },
    { name: 'percent-encoded invalid UTF-8', bytes: `GET /api/%ff%fe%c0%af HTTP/1.1\r\n${H}\r\n` },
    { name: 'negative Content-Length', bytes: `POST /api/ping HTTP/1.1\r\n${H}Content-Length: -1\r\n\r\n` },
    { name: 'non-numeric Content-Length', bytes: `POST /api/ping HTTP/1.1\r\n${H}Content-Length: abc\r\n\r\n` },
    { name: 'overflowing Content-Length', bytes: `POST /api/ping HTTP/1.1\r\n${H}Content-Length: 99999999999999999999999\r\n\r\n` },
    { name: 'conflicting Content-Length', bytes: `POST /api/ping HTTP/1.1\r\n${H}Content-Length: 1\r\nContent-Length: 2\r\n\r\nxy` },
    { name: 'head over 16 KiB', bytes: `GET /api/ping HTTP/1.1\r\n${H}X-Big: ${'a'.repeat(17 * 1024)}\r\n\r\n`, status: 431 },
    { name: 'many headers over 16 KiB', bytes: `GET /api/ping HTTP/1.1\r\n${H}${'X-N: 0123456789\r\n'.repeat(1200)}\r\n`, status: 431 },
    { name: 'request line over 16 KiB', bytes: `GET /${'a'.repeat(17 * 1024)} HTTP/1.1\r\n${H}\r\n` },
    { name: 'endless head without a line break', bytes: 'G'.repeat(64 * 1024) },
    { name: 'body over 32 MiB', bytes: `POST /api/ping HTTP/1.1\r\n${H}Content-Length: ${33 * MiB}\r\n\r\n${'x'.repeat(1024)}`, status: 413 },
    { name: 'truncated head, then EOF', bytes: `GET /api/pi`, end: true },
    { name: 'truncated body, then EOF', bytes: `POST /api/ping HTTP/1.1\r\n${H}Content-Length: 100\r\n\r\nshort`, end: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const r = await raw(c.bytes, { ms: 3000, untilHead: true, end: c.end });
      const seen = JSON.stringify(r.text.slice(0, 200));
      assert.ok(!r.timedOut || r.data.length > 0, `no reply and no close within 3 s`);
      if (c.status) assert.equal(r.status, c.status, seen);
      else if (r.data.length > 0) assert.ok(r.status >= 400 && r.status < 500, seen);
      assert.ok(host.running(), host.describe());
      assert.equal(await ping(), 'ok');
    });
  }

  test('a body of exactly the most a route takes is read, one byte more is refused unread', async () => {
    // The push takes 8 MiB + 4 KiB: that much is read and decoded (and is not JSON).
    const most = 8392704;
    const post = (n) => request({ method: 'POST', path: '/api/backup/push', body: Buffer.alloc(n, 'x'), headers: { 'Content-Type': 'text/plain' }, timeout: 10000 });
    const r = await post(most);
    assert.equal(r.status, 500);
    assert.match(JSON.parse(r.body).error, /parse error/);
    const over = await post(most + 1);
    assert.equal(over.status, 413);
    assert.match(JSON.parse(over.body).error, /too large \(at most 8392704 bytes\)/);
    assert.equal(await ping(), 'ok');
  });
});

describe('keep-alive', () => {
  test('requests in sequence share one connection', async () => {
    const sock = net.connect({ host: '127.0.0.1', port: PORT });
    await new Promise((res, rej) => sock.once('connect', res).once('error', rej));
    let buf = Buffer.alloc(0);
    sock.on('data', (c) => { buf = Buffer.concat([buf, c]); });
    const waitReplies = async (n) => {
      for (let i = 0; i < 100 && parseReplies(buf).length < n; i++) await new Promise((r) => setTimeout(r, 30));
      return parseReplies(buf);
    };
    try {
      for (let i = 1; i <= 3; i++) {
        sock.write(`GET /api/ping HTTP/1.1\r\n${H}\r\n`);
        const replies = await waitReplies(i);
        assert.equal(replies.length, i, JSON.stringify(buf.toString()));
        assert.equal(replies[i - 1].body, IDENTITY);
      }
      assert.ok(!sock.destroyed && !sock.readableEnded, 'connection closed after replies');
    } finally {
      sock.destroy();
    }
  });

  test('pipelined requests are all answered in order', async () => {
    const reqs = [['GET', '/api/ping'], ['POST', '/api/focus'], ['GET', '/nope']]
      .map(([m, p]) => `${m} ${p} HTTP/1.1\r\n${H}Content-Length: 0\r\n\r\n`).join('')
      + `GET /api/ping HTTP/1.1\r\n${H}Connection: close\r\n\r\n`;
    const r = await raw(reqs, { ms: 3000 });
    const replies = parseReplies(r.data);
    assert.deepEqual(replies.map((x) => x.status), [200, 200, 404, 200], JSON.stringify(r.text));
    assert.deepEqual(replies.map((x) => x.body), [IDENTITY, '{"ok":true}\n', '404 page not found\n', IDENTITY]);
    assert.ok(r.closed, 'Connection: close is honoured');
  });

  test('a POST body is consumed before the next request', async () => {
    // A body that looks like a request: read as one, it would get its own reply.
    const body = 'GET /nope HTTP/1.1\r\n\r\n';
    const reqs = `POST /api/ping HTTP/1.1\r\n${H}Content-Length: ${body.length}\r\n\r\n${body}`
      + `GET /api/ping HTTP/1.1\r\n${H}Connection: close\r\n\r\n`;
    const r = await raw(reqs, { ms: 3000 });
    assert.deepEqual(parseReplies(r.data).map((x) => x.status), [200, 200], JSON.stringify(r.text));
  });

  test('HTTP/1.0 without keep-alive is closed after the reply', async () => {
    const r = await raw(`GET /api/ping HTTP/1.0\r\n${H}\r\n`, { ms: 3000 });
    assert.equal(r.status, 200, JSON.stringify(r.text));
    assert.ok(r.closed, 'still open after an HTTP/1.0 reply');
    assert.ok(r.text.endsWith(IDENTITY), JSON.stringify(r.text));
  });
});

describe('idle connections do not starve other clients', () => {
  const kinds = {
    'sent nothing': null,
    'sent half a head': `GET /api/ping HTTP/1.1\r\n${H}`,
    'sent half a body': `POST /api/ping HTTP/1.1\r\n${H}Content-Length: 10\r\n\r\nab`,
    'finished one request and idle': `GET /api/ping HTTP/1.1\r\n${H}\r\n`,
  };
  for (const [kind, bytes] of Object.entries(kinds)) {
    test(`200 connections that ${kind}`, async () => {
      const socks = await Promise.all(Array.from({ length: 200 }, () => new Promise((res, rej) => {
        const s = net.connect({ host: '127.0.0.1', port: PORT });
        s.on('error', () => {});
        s.once('connect', () => { if (bytes) s.write(bytes); res(s); }).once('error', rej);
      })));
      try {
        await new Promise((r) => setTimeout(r, 200));
        // The time-out only tells starvation from a reply; it measures nothing.
        for (let i = 0; i < 3; i++) assert.equal(await ping(), 'ok');
      } finally {
        for (const s of socks) s.destroy();
      }
      assert.ok(host.running(), host.describe());
      assert.equal(await ping(), 'ok');
    });
  }
});

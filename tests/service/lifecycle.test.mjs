import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { afterEach, describe, test } from 'node:test';
import {
  LOG_LINE, PORT, killAll, launch, ping, request, startHost, waitExit, waitPortFree,
} from '../lib/host.mjs';

afterEach(async () => {
  await killAll();
  await waitPortFree();
});

const stopLines = (log) => log.split('\n').filter((l) => l.endsWith('requestStop'));

function assertLogShape(log) {
  for (const line of log.split('\n').filter(Boolean)) assert.match(line, LOG_LINE);
}

describe('/api/quit', () => {
  // Other methods get 405 (the abuse tests): only POST stops the host.
  for (const method of ['POST']) {
    test(`${method} answers, then the process exits 0 and frees the port`, async () => {
      const host = await startHost();
      const r = await request({ method, path: '/api/quit' });
      assert.equal(r.status, 200);
      assert.equal(r.body, '{"ok":true}\n');
      assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
      assert.deepEqual(await waitExit(host, 5000), { code: 0, signal: null }, host.describe());
      assert.equal(stopLines(host.log()).length, 1, host.log());
      assertLogShape(host.log());
      await waitPortFree(1000);
    });
  }

  test('sent twice at once, stops once', async () => {
    const host = await startHost();
    const sends = await Promise.allSettled([0, 1, 2].map(() => request({ method: 'POST', path: '/api/quit' })));
    const answered = sends.filter((s) => s.status === 'fulfilled').map((s) => s.value);
    assert.ok(answered.length >= 1, JSON.stringify(sends));
    for (const r of answered) assert.equal(r.body, '{"ok":true}\n');
    assert.deepEqual(await waitExit(host, 5000), { code: 0, signal: null }, host.describe());
    assert.equal(stopLines(host.log()).length, 1, host.log());
  });

  test('a keep-alive client left open does not hold the process up', async () => {
    const host = await startHost();
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    try {
      await new Promise((res, rej) => {
        http.get({ host: '127.0.0.1', port: PORT, path: '/api/ping', agent }, (r) => { r.resume(); r.on('end', res); }).on('error', rej);
      });
      const r = await request({ method: 'POST', path: '/api/quit' });
      assert.equal(r.status, 200);
      assert.deepEqual(await waitExit(host, 5000), { code: 0, signal: null }, host.describe());
    } finally {
      agent.destroy();
    }
  });
});

describe('signals', () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    test(`${signal} ends the host with exit 0`, async () => {
      const host = await startHost();
      host.proc.kill(signal);
      assert.deepEqual(await waitExit(host, 5000), { code: 0, signal: null }, host.describe());
      assertLogShape(host.log());
      await waitPortFree(1000);
    });
  }
});

test('a second start hands over to the running host and exits 0', async () => {
  const first = await startHost();
  const second = launch(['--no-window']);
  assert.deepEqual(await waitExit(second, 20000), { code: 0, signal: null }, second.describe());
  assert.ok(first.running(), first.describe());
  assert.equal(await ping(), 'ok');
  const r = await request({ method: 'POST', path: '/api/quit' });
  assert.equal(r.status, 200);
  assert.deepEqual(await waitExit(first, 5000), { code: 0, signal: null }, first.describe());
});

test('the hand-over asks the running instance to come forward', async () => {
  // A stand-in for the running instance records what the second start asks of it.
  const seen = [];
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      seen.push(`${req.method} ${req.url}`);
      const body = req.url === '/api/ping' ? '{"app":"deskloom","version":"1.9.0"}\n' : '{"ok":true}\n';
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length });
      res.end(body);
    });
  });
  await new Promise((res, rej) => server.once('error', rej).listen(PORT, '127.0.0.1', res));
  try {
    const second = launch(['--no-window']);
    assert.deepEqual(await waitExit(second, 20000), { code: 0, signal: null }, second.describe());
    assert.deepEqual(seen, ['GET /api/ping', 'POST /api/focus']);
  } finally {
    server.closeAllConnections();
    server.close();
  }
});

describe('port held by another program', () => {
  // Each holder answers differently; none is our app, so the host must give up.
  const holders = {
    'garbage bytes': (sock) => sock.end('\x00\xffnot http at all\r\n\r\n'),
    'another app over HTTP': (sock) => {
      const body = '{"app":"something","version":"1.9.0"}\n';
      sock.end(`HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
    },
    // The host's own ping must time out rather than wait forever.
    'silence': () => {},
  };
  for (const [name, answer] of Object.entries(holders)) {
    test(name, async () => {
      const socks = new Set();
      const server = net.createServer((sock) => {
        socks.add(sock);
        sock.on('error', () => {});
        sock.once('data', () => answer(sock));
      });
      await new Promise((res, rej) => server.once('error', rej).listen(PORT, '127.0.0.1', res));
      try {
        const host = launch(['--no-window']);
        const end = await waitExit(host, 20000);
        assert.deepEqual(end, { code: 1, signal: null }, host.describe());
        const lines = host.stderr.split('\n').filter(Boolean);
        assert.ok(lines.some((l) => l.startsWith('无法启动本地服务:')), host.describe());
      } finally {
        server.close();
        for (const s of socks) s.destroy();
      }
    });
  }
});

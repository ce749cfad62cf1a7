// A real WebDAV peer for the cloud copy: Debian's nginx with its DAV module,
// started on a free loopback port from a config in a temp folder, as the
// current user (no system service). Also a few misbehaving peers made with node.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { getuid } from 'node:process';
import { join } from 'node:path';

const NGINX = ['/usr/sbin/nginx', '/usr/bin/nginx'].find((p) => existsSync(p));
export const nginxMissing = () => (NGINX ? null : 'nginx (scripts/setup installs it)');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((res, rej) => {
    const s = net.createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

// Paths under the server root:
//   /dav/        PUT and GET with Basic authentication (user / password below)
//   /open/       PUT and GET without authentication
//   /ro/         GET only with authentication; a PUT is answered 403
//   /forbidden/  every request 403
//   /err/        every request 500
//   /loop/       redirects to itself for ever
//   /moved/x     307 to /dav/x
export async function startWebDAV({ user = 'alice', pass = 's3cret pass' } = {}) {
  if (!NGINX) throw new Error('nginx is missing: run scripts/setup');
  const dir = mkdtempSync(join(tmpdir(), 'corvalin-dav-'));
  const root = join(dir, 'root');
  for (const d of ['root/dav', 'root/open', 'root/ro', 'tmp']) mkdirSync(join(dir, d), { recursive: true });
  // nginx reads "{PLAIN}" entries as clear text: enough for a test peer.
  writeFileSync(join(dir, 'htpasswd'), `${user}:{PLAIN}${pass}\n`);
  const port = await freePort();
  const auth = `auth_basic "dav"; auth_basic_user_file ${dir}/htpasswd;`;
  const conf = `
daemon off;
master_process off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log info;
events { worker_connections 128; }
http {
  log_format peer '$request $status $request_length';
  access_log ${dir}/access.log peer;
  client_body_temp_path ${dir}/tmp/body;
  proxy_temp_path ${dir}/tmp/proxy;
  fastcgi_temp_path ${dir}/tmp/fastcgi;
  uwsgi_temp_path ${dir}/tmp/uwsgi;
  scgi_temp_path ${dir}/tmp/scgi;
  client_max_body_size 64m;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:${port};
    root ${root};
    location /dav/ { ${auth} dav_methods PUT DELETE; create_full_put_path on; }
    location /open/ { dav_methods PUT DELETE; create_full_put_path on; }
    location /ro/ { ${auth} limit_except GET { deny all; } }
    location /forbidden/ { return 403; }
    location /err/ { return 500; }
    location /loop/ { return 302 /loop/; }
    location ~ ^/moved/(.*)$ { return 307 /dav/$1; }
  }
}
`;
  writeFileSync(join(dir, 'nginx.conf'), conf);
  const { stop } = await startDaemon('nginx', NGINX, ['-p', dir, '-c', join(dir, 'nginx.conf'), '-e', join(dir, 'error.log')], dir, port);
  const base = `http://127.0.0.1:${port}`;
  return {
    port,
    dir,
    root,
    user,
    pass,
    url: (path) => `${base}${path}`,
    // What the server holds at a path, as bytes, or null.
    stored: (path) => {
      const f = join(root, path);
      return existsSync(f) ? readFileSync(f) : null;
    },
    put: (path, bytes) => {
      const f = join(root, path);
      mkdirSync(join(f, '..'), { recursive: true });
      writeFileSync(f, bytes);
    },
    remove: (path) => rmSync(join(root, path), { force: true }),
    log: () => readText(join(dir, 'access.log')),
    stop,
  };
}

const APACHE = ['/usr/sbin/apache2'].find((p) => existsSync(p));
const MODULES = '/usr/lib/apache2/modules';
export const apacheMissing = () => (APACHE ? null : 'apache2 (scripts/setup installs it)');

// Apache 2.4 with mod_dav, as most self-hosted folders run: it makes no
// folders for a PUT (409) and answers redirects with the status configured.
// Started from a config in a temp folder on two free loopback ports (the
// second only for a redirect to "another server"); never as a system service.
//   /dav/        DAV with Basic authentication
//   /digest/     DAV with Digest authentication only
//   /r301 /r302 /r303 /r307 /r308   redirect to /dav/moved with that status
//   /away        307 to the same folder on the second port
export async function startApache({ user = 'alice', pass = 's3cret pass' } = {}) {
  if (!APACHE) throw new Error('apache2 is missing: run scripts/setup');
  const dir = mkdtempSync(join(tmpdir(), 'corvalin-apache-'));
  const root = join(dir, 'root');
  for (const d of ['root/dav', 'root/digest', 'lock']) mkdirSync(join(dir, d), { recursive: true });
  // Apache drops root for "nobody"; the folders it writes must let it.
  for (const d of [dir, root, join(root, 'dav'), join(root, 'digest'), join(dir, 'lock')]) chmodSync(d, 0o777);
  const sha = createHash('sha1').update(pass).digest('base64');
  writeFileSync(join(dir, 'htpasswd'), `${user}:{SHA}${sha}\n`);
  const ha1 = createHash('md5').update(`${user}:dav:${pass}`).digest('hex');
  writeFileSync(join(dir, 'htdigest'), `${user}:dav:${ha1}\n`);
  const port = await freePort();
  const port2 = await freePort();
  const mods = ['mpm_event', 'authz_core', 'authn_core', 'authn_file', 'authz_user', 'auth_basic', 'auth_digest',
    'dav', 'dav_fs', 'alias', 'dir', 'mime'];
  const root0 = getuid() === 0;
  const conf = `
ServerRoot "${dir}"
PidFile "${dir}/apache.pid"
Listen 127.0.0.1:${port}
Listen 127.0.0.1:${port2}
ServerName 127.0.0.1
ErrorLog "${dir}/error.log"
LogLevel warn
${mods.map((m) => `LoadModule ${m}_module ${MODULES}/mod_${m}.so`).join('\n')}
${root0 ? 'User nobody\nGroup nogroup' : ''}
TypesConfig /dev/null
LogFormat "%m %U %>s" peer
CustomLog "${dir}/access.log" peer
DavLockDB "${dir}/lock/DavLock"
DocumentRoot "${root}"
<Directory "${root}">
  Require all granted
</Directory>
<Location /dav>
  Dav On
  AuthType Basic
  AuthName dav
  AuthBasicProvider file
  AuthUserFile "${dir}/htpasswd"
  Require valid-user
</Location>
<Location /digest>
  Dav On
  AuthType Digest
  AuthName dav
  AuthDigestProvider file
  AuthUserFile "${dir}/htdigest"
  Require valid-user
</Location>
Redirect 301 /r301 /dav/moved
Redirect 302 /r302 /dav/moved
Redirect 303 /r303 /dav/moved
Redirect 307 /r307 /dav/moved
Redirect 308 /r308 /dav/moved
Redirect 307 /away http://127.0.0.1:${port2}/dav
`;
  writeFileSync(join(dir, 'apache.conf'), conf);
  const { stop } = await startDaemon('apache2', APACHE, ['-X', '-d', dir, '-f', join(dir, 'apache.conf')], dir, port);
  return {
    port,
    port2,
    dir,
    root,
    user,
    pass,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    stored: (path) => {
      const f = join(root, path);
      return existsSync(f) ? readFileSync(f) : null;
    },
    put: (path, bytes) => {
      const f = join(root, path);
      mkdirSync(join(f, '..'), { recursive: true });
      chmodSync(join(f, '..'), 0o777);
      writeFileSync(f, bytes);
      chmodSync(f, 0o666);
    },
    log: () => readText(join(dir, 'access.log')),
    stop,
  };
}

// Starts a server that logs to error.log in `dir` and waits until it listens
// on `port`; stop() ends it (forced after 3 s) and removes `dir`.
async function startDaemon(name, cmd, args, dir, port) {
  const proc = spawn(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.setEncoding('utf8').on('data', (t) => { stderr += t; });
  let exited = false;
  const gone = new Promise((r) => proc.once('exit', () => { exited = true; r(); }));
  const deadline = Date.now() + 10000;
  for (;;) {
    if (exited) throw new Error(`${name} ended at start: ${stderr}${readText(join(dir, 'error.log'))}`);
    if (await canConnect(port)) break;
    if (Date.now() > deadline) {
      proc.kill('SIGKILL');
      throw new Error(`${name} did not listen within 10 s: ${stderr}`);
    }
    await sleep(30);
  }
  return {
    async stop() {
      if (!exited) proc.kill('SIGTERM');
      await Promise.race([gone, sleep(3000)]);
      if (!exited) proc.kill('SIGKILL');
      await gone;
      if (!process.env.CORVALIN_KEEP_TMP) rmSync(dir, { recursive: true, force: true });
    },
  };
}

function readText(f) {
  return existsSync(f) ? readFileSync(f, 'utf8') : '';
}

function canConnect(port) {
  return new Promise((res) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => { s.destroy(); res(true); });
    s.once('error', () => res(false));
  });
}

// A peer that misbehaves on purpose:
//   hang     accepts, reads, never answers
//   garbage  answers bytes that are not HTTP
//   cut      promises 1000 bytes of body, sends 10, closes
//   huge     200 with a body of `size` bytes (default 100 MB), streamed
//   status   answers `status` (and `location`, when given) with an empty body
// Records every request head it sees.
export async function startPeer(mode, { size = 100 * 1024 * 1024, status = 404, location } = {}) {
  const heads = [];
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
    s.on('error', () => {});
    let buf = '';
    let answered = false;
    s.on('data', (c) => {
      buf += c.toString('latin1');
      const end = buf.indexOf('\r\n\r\n');
      if (end < 0 || answered) return;
      answered = true;
      heads.push(buf.slice(0, end));
      if (mode === 'hang') return;
      if (mode === 'status') {
        const loc = location ? `Location: ${location}\r\n` : '';
        s.end(`HTTP/1.1 ${status} X\r\n${loc}Content-Length: 0\r\nConnection: close\r\n\r\n`);
      } else if (mode === 'garbage') {
        s.end('this is not HTTP at all\r\n\r\n');
      } else if (mode === 'cut') {
        s.write('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"v":1,"x"');
        setTimeout(() => s.destroy(), 50);
      } else if (mode === 'huge') {
        s.write(`HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${size}\r\n\r\n`);
        const chunk = Buffer.alloc(1 << 20, 0x61);
        let left = size;
        const pump = () => {
          while (left > 0) {
            const n = Math.min(left, chunk.length);
            left -= n;
            if (!s.write(n === chunk.length ? chunk : chunk.subarray(0, n))) {
              s.once('drain', pump);
              return;
            }
          }
          s.end();
        };
        pump();
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return {
    port,
    heads,
    url: (path = '') => `http://127.0.0.1:${port}${path}`,
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}

// A plain HTTP folder without validators: it keeps each file put, and every
// body put to a latest.json in arrival order; it answers the first request
// only after `firstDelayMs`, so uploads that overtake one another show up.
export async function startStore({ firstDelayMs = 0 } = {}) {
  const bodies = [];
  const files = new Map();
  let latest = null;
  let count = 0;
  const server = http.createServer((req, res) => {
    const chunks = [];
    const n = count++;
    const path = decodeURI(req.url.split('?')[0]);
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const answer = () => {
        if (req.method === 'PUT') {
          const body = Buffer.concat(chunks);
          const had = files.has(path);
          files.set(path, body);
          if (path.endsWith('/latest.json')) {
            bodies.push(body);
            latest = body;
          }
          res.writeHead(had ? 204 : 201).end();
        } else if (files.has(path)) {
          res.writeHead(200, { 'Content-Type': 'application/json' }).end(req.method === 'HEAD' ? undefined : files.get(path));
        } else {
          res.writeHead(404).end();
        }
      };
      if (n === 0 && firstDelayMs) setTimeout(answer, firstDelayMs);
      else answer();
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return {
    port,
    bodies,
    files,
    latest: () => latest,
    url: (path = '') => `http://127.0.0.1:${port}${path}`,
    stop: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
}

// For a quick check by hand: node tests/lib/webdav.mjs
if (process.argv[1] && process.argv[1].endsWith('webdav.mjs')) {
  const dav = await startWebDAV();
  console.log(`nginx WebDAV on ${dav.url('/dav/')} (user ${dav.user}); Ctrl+C ends it`);
  spawnSync('sleep', ['infinity'], { stdio: 'inherit' });
  await dav.stop();
}

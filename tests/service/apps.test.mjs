// The index of launchable programs on POSIX: XDG desktop entries, listed,
// started and refused, against the real binary.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, stopHost, killAll, request, readLog } from '../lib/host.mjs';

const post = (path, body, headers = {}) => request({ method: 'POST', path, body: typeof body === 'string' ? body : JSON.stringify(body),
  headers: { 'Content-Type': 'application/json', ...headers } });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PNG = Buffer.from('89504e470d0a1a0a', 'hex');

async function until(what, fn, ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

describe('program index (XDG desktop entries)', () => {
  let host;
  let root;
  let apps;
  let record;

  const entry = (fields) => '[Desktop Entry]\n' + Object.entries(fields).map(([k, v]) => `${k}=${v}`).join('\n') + '\n';
  const list = async () => JSON.parse((await request({ path: '/api/apps' })).body);
  const byName = async (name) => (await list()).apps.find((a) => a.name === name);

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'corvalin-apps-'));
    apps = join(root, 'home', 'applications');
    mkdirSync(join(apps, 'tools'), { recursive: true });
    mkdirSync(join(root, 'system', 'applications'), { recursive: true });
    // The stand-in program writes each argument it got on a line of its own.
    record = join(root, 'started');
    const prog = join(root, 'prog dir', 'standin');
    mkdirSync(join(root, 'prog dir'));
    writeFileSync(prog, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> "${record}"; done\nprintf 'end\\n' >> "${record}"\n`);
    chmodSync(prog, 0o755);
    const icon = join(root, 'wx.png');
    writeFileSync(join(root, 'not-a-png.png'), 'plain text');
    writeFileSync(icon, Buffer.concat([PNG, Buffer.from('rest of an icon')]));
    writeFileSync(join(apps, 'wechat.desktop'), entry({
      Type: 'Application', Name: 'WeChat', 'Name[zh_CN]': '微信', Keywords: 'chat;im;',
      Exec: `"${prog}" --from-desktop %U "quoted arg" 100%%`, Icon: icon,
    }));
    writeFileSync(join(apps, 'tools', 'editor.desktop'), entry({ Type: 'Application', Name: 'Visual Studio Code', Exec: `"${prog}" %F`, Icon: join(root, 'not-a-png.png') }));
    writeFileSync(join(apps, 'hidden.desktop'), entry({ Type: 'Application', Name: 'Hidden', Exec: `"${prog}"`, NoDisplay: 'true' }));
    writeFileSync(join(apps, 'broken.desktop'), entry({ Type: 'Application', Name: 'Broken', Exec: '"unclosed' }));
    // Left behind by a program that is gone.
    writeFileSync(join(apps, 'removed.desktop'), entry({ Type: 'Application', Name: 'Removed', Exec: join(root, 'gone', 'prog') + ' %u' }));
    writeFileSync(join(apps, 'link.desktop'), entry({ Type: 'Link', Name: 'A link', URL: 'https://example.com' }));
    writeFileSync(join(apps, 'nothing.txt'), 'not an entry');
    // The user's entry hides the system's of the same id.
    writeFileSync(join(root, 'system', 'applications', 'wechat.desktop'), entry({ Type: 'Application', Name: 'System WeChat', Exec: `"${prog}"` }));
    writeFileSync(join(root, 'system', 'applications', 'terminal.desktop'), entry({ Type: 'Application', Name: 'Terminal', Exec: `"${prog}" --terminal` }));
    // A stand-in xdg-open records what it was asked to open.
    mkdirSync(join(root, 'bin'));
    writeFileSync(join(root, 'bin', 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> "${join(root, 'opened')}"; done\n`);
    chmodSync(join(root, 'bin', 'xdg-open'), 0o755);
    host = await startHost(['--no-window'], {
      env: { XDG_DATA_HOME: join(root, 'home'), XDG_DATA_DIRS: join(root, 'system'), PATH: `${join(root, 'bin')}:${process.env.PATH}` },
    });
    await until('the first build', async () => (await list()).ready);
  });
  after(async () => {
    if (host) await stopHost(host).catch(() => {});
    await killAll();
    rmSync(root, { recursive: true, force: true });
  });

  it('lists the entries a menu would show, by their Chinese name, and nothing else', async () => {
    const got = await list();
    assert.deepEqual(got.apps.map((a) => a.name).sort(), ['Terminal', 'Visual Studio Code', '微信']);
    const wx = got.apps.find((a) => a.name === '微信');
    assert.equal(wx.kind, 'desktop');
    assert.deepEqual(wx.keywords, ['WeChat', 'chat', 'im']);
    assert.match(wx.id, /^[0-9a-f]{20}$/);
    assert.equal(wx.icon, `/api/apps/icon?id=${wx.id}`);
    assert.match(readLog(host.dir), /apps: 3 entries in \d+ ms \(4 skipped\)/);
  });

  it('starts an entry of the index with its arguments, field codes left out', async () => {
    const wx = await byName('微信');
    const res = await post('/api/apps/launch', { id: wx.id });
    assert.equal(res.status, 200, res.body);
    const text = await until('the stand-in to record its start', () => (existsSync(record) && readFileSync(record, 'utf8').endsWith('end\n') ? readFileSync(record, 'utf8') : ''));
    assert.equal(text, '--from-desktop\nquoted arg\n100%\nend\n');
    unlinkSync(record);
  });

  it('refuses what is not an id of the index, and nothing starts', async () => {
    const cases = [
      [{ id: 'ffffffffffffffffffff' }, 404],
      [{ id: '../../bin/sh' }, 404],
      [{ id: '' }, 404],
      [{ id: 5 }, 400],
      [{ path: '/bin/sh' }, 404],
      ['not json', 400],
    ];
    for (const [body, status] of cases) {
      const res = await post('/api/apps/launch', body);
      assert.equal(res.status, status, JSON.stringify(body) + ' ' + res.body);
    }
    // A page elsewhere in the browser cannot start anything either, nor by GET.
    const wx = await byName('微信');
    assert.equal((await post('/api/apps/launch', { id: wx.id }, { Origin: 'https://evil.example' })).status, 403);
    assert.equal((await request({ path: '/api/apps/launch' })).status, 405);
    await sleep(300);
    assert.equal(existsSync(record), false);
  });

  it('serves an entry\'s PNG icon, the generic one otherwise, and refuses unknown ids and sizes', async () => {
    const wx = await byName('微信');
    const code = await byName('Visual Studio Code');
    const own = await request({ path: wx.icon });
    assert.equal(own.status, 200);
    assert.equal(own.headers['content-type'], 'image/png');
    assert.equal(own.raw.toString('latin1'), readFileSync(join(root, 'wx.png'), 'latin1'));
    const generic = await request({ path: code.icon + '&size=48' });
    assert.equal(generic.status, 200);
    assert.deepEqual(generic.raw.subarray(0, 8), PNG);
    assert.notDeepEqual(generic.raw, own.raw);
    // Kept in the data directory for the next start.
    assert.ok(readdirSync(join(host.dir, 'icons')).some((f) => f.startsWith(`${wx.id}-32-`) && f.endsWith('.png')));
    assert.equal((await request({ path: '/api/apps/icon?id=ffffffffffffffffffff' })).status, 404);
    // Given another icon, the entry keeps its id and serves the new picture, not the kept one.
    const other = join(root, 'wx2.png');
    writeFileSync(other, Buffer.concat([PNG, Buffer.from('another icon')]));
    const text = readFileSync(join(apps, 'wechat.desktop'), 'utf8');
    writeFileSync(join(apps, 'wechat.desktop'), text.replace(`Icon=${join(root, 'wx.png')}`, `Icon=${other}`));
    await until('the new icon', async () => (await request({ path: wx.icon })).raw.equals(readFileSync(other)));
    assert.equal((await byName('微信')).id, wx.id);
    assert.equal((await request({ path: `${wx.icon}&size=9999` })).status, 400);
    assert.equal((await request({ path: `${wx.icon}&size=8` })).status, 400);
  });

  it('follows an entry added and one removed', async () => {
    writeFileSync(join(apps, 'tools', 'notes.desktop'), entry({ Type: 'Application', Name: '记事本', Exec: '/bin/true' }));
    await until('the added entry', () => byName('记事本'));
    unlinkSync(join(apps, 'tools', 'editor.desktop'));
    await until('the removed entry to leave', async () => !(await byName('Visual Studio Code')));
  });

  it('opens exactly a typed absolute path that exists, and nothing else', async () => {
    const folder = join(root, '团队 资料');
    mkdirSync(folder);
    const cases = [
      [{ path: 'relative/path' }, 400, '仅支持绝对路径'],
      [{ path: `${folder}\n/etc` }, 400, '仅支持绝对路径'],
      [{ path: join(root, 'missing') }, 404, '文件或文件夹不存在'],
      [{ path: 7 }, 400, null],
    ];
    for (const [body, status, error] of cases) {
      const res = await post('/api/apps/open', body);
      assert.equal(res.status, status, JSON.stringify(body));
      if (error) assert.equal(JSON.parse(res.body).error, error);
    }
    assert.equal((await post('/api/apps/open', { path: folder })).status, 200);
    const opened = join(root, 'opened');
    const text = await until('the file manager to be asked', () => (existsSync(opened) && readFileSync(opened, 'utf8').endsWith('\n') ? readFileSync(opened, 'utf8') : ''));
    assert.equal(text, folder + '\n');
  });
});

describe('program index bounds', () => {
  let host;
  let root;
  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'corvalin-apps-many-'));
    const dir = join(root, 'home', 'applications');
    mkdirSync(dir, { recursive: true });
    for (let i = 0; i < 5100; i++) writeFileSync(join(dir, `app${i}.desktop`), `[Desktop Entry]\nType=Application\nName=程序 ${i}\nExec=/bin/true\n`);
    host = await startHost(['--no-window'], { env: { XDG_DATA_HOME: join(root, 'home'), XDG_DATA_DIRS: join(root, 'none') } });
  });
  after(async () => {
    if (host) await stopHost(host).catch(() => {});
    await killAll();
    rmSync(root, { recursive: true, force: true });
  });

  it('keeps at most 5000 entries and says it stopped there', async () => {
    const got = await until('the first build', async () => {
      const j = JSON.parse((await request({ path: '/api/apps' })).body);
      return j.ready && j;
    });
    assert.equal(got.apps.length, 5000);
    assert.match(readLog(host.dir), /apps: 5000 entries in \d+ ms \(0 skipped, cut at a bound\)/);
  });
});

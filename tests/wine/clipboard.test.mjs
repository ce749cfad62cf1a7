// Clipboard history under Wine: what is recorded, what never is, where it is
// kept, and putting an item back (and pasting it into the window that was
// in front before).
import { describe, it, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { WineSession, EXE, PORT, request, portListening, toolMissing } from '../lib/wine.mjs';
import { waitFor } from '../lib/standin.mjs';

const PROBE = join(dirname(EXE), 'clipprobe.exe');

describe('clipboard history under Wine', { timeout: 240_000 }, () => {
  let wine;

  before(async () => {
    const tool = toolMissing();
    assert.equal(tool, null, `${tool} not found`);
    assert.ok(existsSync(EXE) && existsSync(PROBE), 'build the windows target first');
    assert.equal(await portListening(), false, `port ${PORT} is already in use on 127.0.0.1`);
    wine = await WineSession.open();
  }, { timeout: 300_000 });

  after(async () => { await wine?.close(); }, { timeout: 60_000 });
  afterEach(async () => { await wine.stopHosts(); });

  const probe = async (...args) => {
    const r = await wine.run(PROBE, args);
    assert.equal(r.code, 0, `clipprobe ${args.join(' ')}: ${r.stderr}`);
    return r.stdout.replace(/\r?\n$/, '');
  };
  const list = async () => JSON.parse((await request('GET', '/api/clip/list')).body);
  const post = (path, body) => request('POST', path, { body: JSON.stringify(body), headers: { 'content-type': 'application/json' } });

  async function start(config, dir) {
    const { dir: d, exe } = dir ? { dir, exe: join(dir, 'Corvalin.exe') } : wine.copyExe();
    if (config) writeFileSync(join(d, 'config.json'), JSON.stringify(config));
    const host = wine.spawnHost(exe);
    await wine.waitForPing(host);
    await waitFor('the clipboard listener', () => host.log().includes('clipboard: listening'), 20_000, () => host.describe());
    return { host, dir: d, exe };
  }

  it('records copied text newest first, never text marked private, and keeps it protected across a restart', async () => {
    const { host, dir } = await start({ clipHistory: true });
    await probe('set', 'first copy');
    await probe('set', 'second copy');
    for (const how of ['exclude', 'nohistory', 'ignore']) await probe('private', `secret ${how}`, how);
    await probe('set', 'first copy');  // a repeat goes back to the top
    await waitFor('three private skips', () => (host.log().match(/private content not recorded/g) ?? []).length === 3,
      20_000, () => host.log());
    await waitFor('the repeat on top', async () => (await list()).items[0]?.text === 'first copy' &&
      (await list()).items.length === 2, 20_000, async () => JSON.stringify(await list()));
    const l = await list();
    assert.deepEqual(l.items.map((i) => i.text), ['first copy', 'second copy']);
    assert.equal(l.available, true);
    assert.equal(l.on, true);

    const file = readFileSync(join(dir, 'clipboard.dat'), 'utf8');
    assert.match(file, /^dpapi:/);
    assert.ok(!file.includes('second copy') && !file.includes('secret'), 'the history file holds clear text');

    await host.kill();
    await wine.waitPortFree();
    await start(null, dir);
    assert.deepEqual((await list()).items.map((i) => i.text), ['first copy', 'second copy']);

    // Pinned, then the rest deleted and cleared: clear takes the file too.
    const [a, b] = (await list()).items;
    assert.equal((await post('/api/clip/pin', { id: b.id, pinned: true })).status, 200);
    assert.equal((await list()).items.find((i) => i.id === b.id).pinned, true);
    assert.equal((await post('/api/clip/delete', { id: a.id })).status, 200);
    assert.equal((await post('/api/clip/delete', { id: a.id })).status, 404);
    assert.deepEqual((await list()).items.map((i) => i.text), ['second copy']);
    assert.equal((await post('/api/clip/clear', {})).status, 200);
    assert.deepEqual((await list()).items, []);
    assert.equal(existsSync(join(dir, 'clipboard.dat')), false);
  });

  it('records nothing while the setting is off (the default)', async () => {
    const { host, dir } = await start(null);
    await probe('set', 'not kept');
    // The listener saw it: a marker copied after it, with the setting on, is the only item.
    assert.equal((await post('/api/config', { clipHistory: true })).status, 200);
    await probe('set', 'marker');
    await waitFor('the marker', async () => (await list()).items.length > 0, 20_000, () => host.log());
    assert.deepEqual((await list()).items.map((i) => i.text), ['marker']);
    assert.equal((await post('/api/config', { clipHistory: false })).status, 200);
    await probe('set', 'after off');
    await probe('set', 'marker');  // moved to the top only if recorded: nothing changes
    assert.deepEqual((await list()).items.map((i) => i.text), ['marker']);
    assert.ok(JSON.parse(readFileSync(join(dir, 'config.json'), 'utf8')).clipHistory === false);
  });

  it('puts an item back on the clipboard, and pastes it into the window in front before', async () => {
    const { host } = await start({ clipHistory: true });
    await probe('set', 'paste me');
    await probe('set', 'something newer');
    await waitFor('two items', async () => (await list()).items.length === 2, 20_000, () => host.log());
    const item = (await list()).items.find((i) => i.text === 'paste me');

    assert.equal((await post('/api/clip/put', { id: item.id })).status, 200);
    assert.equal(await probe('get'), 'paste me');
    assert.equal((await post('/api/clip/put', { id: 999999 })).status, 404);

    // The edit window in front, then another program's window over it (the bar's place).
    const win = (kind) => {
      const child = spawn('wine', [PROBE, kind], { env: wine.env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
      const w = { child, out: '' };
      child.stdout.on('data', (b) => { w.out += b; });
      return w;
    };
    const edit = win('edit');
    let front;
    try {
      await waitFor('the edit window in front', () => edit.out.includes('ready'), 20_000, () => edit.out);
      front = win('front');
      await waitFor('the other window in front', () => front.out.includes('ready'), 20_000, () => front.out);
      const r = await post('/api/clip/put', { id: item.id, paste: true });
      assert.equal(r.status, 200, r.body);
      // Keys reach the edit box only once its window is in front again; the
      // host sends them only after reading that window back as the front one.
      await waitFor('the paste in the edit box', () => edit.out.includes('paste me'), 20_000, () => `${edit.out}\n${front.out}\n${host.log()}`);
      assert.match(host.log(), /clipboard: window \S+ in front after \d+ ms, pasting/);
    } finally {
      for (const w of [edit, front]) if (w) try { process.kill(-w.child.pid, 'SIGKILL'); } catch {}
    }
  });
});

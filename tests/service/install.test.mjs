// /api/uninstall on the native host: the data goes to the legacy home, the
// reply comes before the host stops, a portable copy keeps its folder.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { killAll, makeDir, request, startHost, waitExit } from '../lib/host.mjs';

after(killAll);

test('/api/uninstall stashes the data, answers, then the host stops; the portable folder stays', async () => {
  const { dir } = makeDir();
  const env = { HOME: join(dir, 'home'), XDG_CONFIG_HOME: join(dir, 'home', '.config'),
    XDG_DATA_HOME: join(dir, 'home', '.local', 'share') };
  mkdirSync(env.HOME, { recursive: true });
  mkdirSync(join(dir, 'backups'));
  writeFileSync(join(dir, 'backups', 'backup-1.json'), '{"v":1}');
  writeFileSync(join(dir, 'mine.txt'), 'the user\'s');
  const host = await startHost(['--no-window'], { dir, env });

  const foreign = await request({ method: 'POST', path: '/api/uninstall', body: '{}', headers: { Origin: 'http://example.com' } });
  assert.equal(foreign.status, 403);
  assert.ok(existsSync(join(dir, 'backups')), 'a foreign page moved the data');

  const r = await request({ method: 'POST', path: '/api/uninstall', body: '{}' });
  assert.equal(r.status, 200, r.body);
  assert.equal(r.body, '{"ok":true}\n');
  assert.deepEqual(await waitExit(host), { code: 0, signal: null }, host.describe());
  const legacy = join(env.XDG_CONFIG_HOME, 'Deskloom');
  assert.equal(readFileSync(join(legacy, 'backups', 'backup-1.json'), 'utf8'), '{"v":1}');
  assert.ok(existsSync(join(legacy, 'config.json')));
  assert.deepEqual(readdirSync(dir).sort(), ['corvalin', 'home', 'mine.txt']);
});

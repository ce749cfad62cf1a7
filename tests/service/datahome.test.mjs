// Where the host keeps its data: beside itself when that folder is writable,
// else in the legacy home under the user's configuration folder.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeDir } from '../lib/host.mjs';

const NOBODY = 65534;
const canDropPrivileges = process.getuid?.() === 0 && spawnSync('setpriv', ['--version']).status === 0;

describe('data home', () => {
  it('a read-only executable folder falls back to the legacy home', { skip: !canDropPrivileges && 'needs root and setpriv' }, () => {
    const { dir, bin } = makeDir();
    chmodSync(dir, 0o755); // root's folder: readable, not writable, for the user below
    const home = mkdtempSync(join(tmpdir(), 'corvalin-home-'));
    try {
      chownSync(home, NOBODY, NOBODY);
      const r = spawnSync('setpriv', [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', bin, '--version'], {
        env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: join(home, 'cfg') },
        encoding: 'utf8',
        timeout: 10_000,
      });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, '1.9.0\n');
      const log = join(home, 'cfg', 'Deskloom', 'host.log');
      assert.ok(existsSync(log), 'host.log in the legacy home');
      assert.match(readFileSync(log, 'utf8'), /dpi: scale=1\.00 bar=780x480\n$/);
      assert.equal(existsSync(join(dir, 'host.log')), false);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });

  it('a writable executable folder keeps the data beside the executable', () => {
    const { dir, bin } = makeDir();
    const home = mkdtempSync(join(tmpdir(), 'corvalin-home-'));
    try {
      const r = spawnSync(bin, ['--probe'], { env: { ...process.env, XDG_CONFIG_HOME: home }, encoding: 'utf8' });
      assert.equal(r.status, 0);
      assert.ok(existsSync(join(dir, 'host.log')));
      assert.equal(existsSync(join(home, 'Deskloom')), false);
      // The probe file is gone again.
      assert.equal(spawnSync('sh', ['-c', `ls -A "${dir}" | grep -c wprobe`], { encoding: 'utf8' }).stdout.trim(), '0');
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});

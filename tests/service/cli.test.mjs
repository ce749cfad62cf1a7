import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { IDENTITY, killAll, makeDir, runOnce, startHost, stopHost } from '../lib/host.mjs';

after(killAll);

describe('identity flags', () => {
  const cases = [
    { args: ['--probe'], out: IDENTITY },
    { args: ['--version'], out: '1.9.0\n' },
    // --probe wins wherever it stands.
    { args: ['--probe', '--install'], out: IDENTITY },
    { args: ['--install', '--probe'], out: IDENTITY },
    { args: ['--uninstall', '--probe'], out: IDENTITY },
    { args: ['--update', 'x', '--probe'], out: IDENTITY },
    { args: ['--probe', '--update', 'x'], out: IDENTITY },
    { args: ['--version', '--probe'], out: IDENTITY },
    { args: ['--probe', '--version'], out: IDENTITY },
    { args: ['--no-window', '--probe'], out: IDENTITY },
    // Unknown flags are ignored.
    { args: ['--frobnicate', '--probe'], out: IDENTITY },
    { args: ['--version', '-x', 'stray'], out: '1.9.0\n' },
  ];
  for (const { args, out } of cases) {
    test(args.join(' '), async () => {
      const r = await runOnce(args);
      assert.equal(r.stdout, out, r.describe());
      assert.equal(r.code, 0, r.describe());
    });
  }
});

describe('--help', () => {
  // Every flag of the command line, each explained in both languages.
  const FLAGS = ['--no-window', '--probe', '--version', '--install', '--silent', '--dir', '--desktop', '--startmenu',
    '--uninstall', '--update', '--help'];
  for (const args of [['--help'], ['--install', '--silent', '--help'], ['--help', '--probe'], ['--frobnicate', '--help']]) {
    test(args.join(' '), async () => {
      const r = await runOnce(args);
      assert.equal(r.code, 0, r.describe());
      assert.equal(r.stderr, '', r.describe());
      assert.ok(r.stdout.startsWith('用法 / Usage:'), r.describe());
      assert.ok(r.stdout.endsWith('\n'), r.describe());
      for (const flag of FLAGS) {
        const line = r.stdout.split('\n').find((l) => l.trimStart().startsWith(flag + ' '));
        assert.ok(line, `${flag} missing\n${r.stdout}`);
        assert.match(line, /[\u4e00-\u9fff].* \/ [a-z]/, `${flag} not in both languages: ${line}`);
      }
    });
  }
});

// Every install-related run gets a home of its own: nothing may land in the real one.
function ownHome() {
  const { dir } = makeDir();
  const env = { HOME: join(dir, 'home'), XDG_CONFIG_HOME: join(dir, 'home', '.config'),
    XDG_DATA_HOME: join(dir, 'home', '.local', 'share') };
  mkdirSync(env.HOME, { recursive: true });
  return { dir, env };
}

describe('install commands fail cleanly', () => {
  const cases = [
    { args: ['--install', '--silent', '--dir', 'relative/corvalin'], prefix: '安装失败:' },
    { args: ['--install', '--silent', '--dir', '/'], prefix: '安装失败:' },
    { args: ['--update', 'x'], prefix: '升级失败:' },
    { args: ['--no-window', '--install', '--silent', '--dir', 'rel'], prefix: '安装失败:' },
  ];
  for (const { args, prefix } of cases) {
    test(args.join(' '), async () => {
      const { dir, env } = ownHome();
      const r = await runOnce(args, { dir, env });
      assert.equal(r.code, 1, r.describe());
      const lines = r.stderr.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, r.describe());
      assert.ok(lines[0].startsWith(prefix), r.describe());
      assert.equal(r.stdout, '', r.describe());
    });
  }
});

test('--install --silent and --uninstall: launcher entry, uninstall entry, data stashed, the user\'s files kept', async () => {
  const { dir, env } = ownHome();
  const target = join(env.HOME, 'apps', 'cor valin');
  const r = await runOnce(['--install', '--silent', '--dir', `${target}/`], { dir, env });
  assert.equal(r.code, 0, r.describe());
  assert.equal(r.stdout, `已安装到: ${join(target, 'corvalin')}\n`);
  assert.ok(statSync(join(target, 'corvalin')).mode & 0o100, 'the copy is executable');
  const entry = JSON.parse(readFileSync(join(env.XDG_DATA_HOME, 'corvalin-uninstall', 'Deskloom.json'), 'utf8'));
  assert.deepEqual(Object.keys(entry), ['DisplayName', 'DisplayVersion', 'Publisher', 'InstallLocation', 'DisplayIcon',
    'UninstallString', 'QuietUninstallString', 'NoModify', 'NoRepair', 'EstimatedSize']);
  assert.equal(entry.InstallLocation, target);
  const launcher = readFileSync(join(env.XDG_DATA_HOME, 'applications', 'corvalin.desktop'), 'utf8');
  assert.match(launcher, new RegExp(`^Exec="${join(target, 'corvalin').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"$`, 'm'));

  writeFileSync(join(target, 'mine.txt'), 'the user\'s');
  mkdirSync(join(target, 'profile', 'Default'), { recursive: true });
  writeFileSync(join(target, 'profile', 'Default', 'Tasks'), 'tasks');
  const u = await runOnce(['--uninstall'], { dir: target, env });
  assert.equal(u.code, 0, u.describe());
  const legacy = join(env.XDG_CONFIG_HOME, 'Deskloom');
  assert.equal(u.stdout, `已卸载（工作数据暂存在 ${legacy} ，重装后自动迁回）\n`);
  assert.deepEqual(readdirSync(target), ['mine.txt']);
  assert.equal(readFileSync(join(legacy, 'profile', 'Default', 'Tasks'), 'utf8'), 'tasks');
  assert.ok(existsSync(join(legacy, 'config.json')));
  assert.equal(existsSync(join(env.XDG_DATA_HOME, 'corvalin-uninstall', 'Deskloom.json')), false);
  assert.equal(existsSync(join(env.XDG_DATA_HOME, 'applications', 'corvalin.desktop')), false);
});

test('--probe writes the dpi line to host.log in the executable folder', async () => {
  const r = await runOnce(['--probe']);
  const lines = r.log().split('\n').filter(Boolean);
  assert.equal(lines.length, 1, JSON.stringify(lines));
  assert.match(lines[0], /^\d{2}:\d{2}:\d{2}\.\d{3} dpi: scale=1\.00 bar=780x480$/);
});

test('an unknown flag does not stop a plain run', async () => {
  const host = await startHost(['--no-window', '--frobnicate']);
  const end = await stopHost(host);
  assert.deepEqual(end, { code: 0, signal: null }, host.describe());
});

test('absurd command lines: thousands of arguments, huge and non-UTF-8 ones', async () => {
  const many = Array.from({ length: 5000 }, (_, i) => `--junk${i}=${'x'.repeat(i % 50)}`);
  const cases = [
    [...many, '--version'],
    ['--dir', 'd'.repeat(100_000), '--version'],
    [Buffer.from([0xff, 0xfe, 0x2d, 0x2d]).toString('latin1'), '', '=', '--', '--version'],
    ['--update=', '--update', '--version'],
  ];
  for (const args of cases) {
    const r = await runOnce(args);
    assert.equal(r.code, 0, r.describe());
    assert.equal(r.stdout, '1.9.0\n');
  }
});

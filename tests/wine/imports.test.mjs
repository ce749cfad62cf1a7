// The exe must start on a bare Windows: nothing beside it but its own data.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { EXE, importedDlls, isSystemDll } from '../lib/wine.mjs';

const OBJDUMP = 'x86_64-w64-mingw32-objdump';

describe('Corvalin.exe imports', () => {
  it('the checker tells MinGW runtime DLLs from system ones', () => {
    const fixture = [
      '\tDLL Name: KERNEL32.dll', '\tDLL Name: api-ms-win-crt-runtime-l1-1-0.dll',
      '\tDLL Name: libstdc++-6.dll', '\tDLL Name: libgcc_s_seh-1.dll',
      '\tDLL Name: libwinpthread-1.dll', '\tDLL Name: WebView2Loader.dll', '\tDLL Name: zlib1.dll',
    ].join('\n');
    assert.deepEqual(importedDlls(fixture).filter((d) => !isSystemDll(d)),
      ['libstdc++-6.dll', 'libgcc_s_seh-1.dll', 'libwinpthread-1.dll', 'WebView2Loader.dll', 'zlib1.dll']);
  });

  it('imports only Windows system DLLs and is a 64-bit GUI program', () => {
    assert.ok(existsSync(EXE), `${EXE} not built: cmake --preset windows && cmake --build --preset windows`);
    const r = spawnSync(OBJDUMP, ['-p', EXE], { encoding: 'utf8', maxBuffer: 64 << 20 });
    assert.equal(r.error, undefined, `${OBJDUMP} not runnable: apt-get install binutils-mingw-w64-x86-64`);
    assert.equal(r.status, 0, r.stderr);

    assert.match(r.stdout, /file format pei-x86-64/);
    // Subsystem 2 is GUI: no console window flashes up when started from Explorer.
    assert.match(r.stdout, /^Subsystem\s+00000002\b/m);
    const dlls = importedDlls(r.stdout);
    assert.ok(dlls.some((d) => /^kernel32\.dll$/i.test(d)), `no imports parsed:\n${r.stdout.slice(0, 2000)}`);
    assert.deepEqual(dlls.filter((d) => !isSystemDll(d)), [], `imports: ${dlls.join(', ')}`);
  });
});

// Imports a module of web/src that needs the build's generated modules
// (pinyin-dict.js), bundled on the fly.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { bundleModule } from '../../web/assemble.mjs';

export async function importBundled(file) {
  const dir = mkdtempSync(join(tmpdir(), 'corvalin-mod-'));
  try {
    const path = join(dir, 'module.mjs');
    writeFileSync(path, await bundleModule(new URL(file, import.meta.url).pathname));
    return await import(pathToFileURL(path).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

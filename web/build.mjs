// Builds the page (index.html) from web/src (see assemble.mjs for the rules).
import { writeFileSync, renameSync } from 'node:fs';
import { assemble } from './assemble.mjs';

const [srcDir, out] = process.argv.slice(2);
if (!srcDir || !out) {
  console.error('usage: node build.mjs <src-dir> <out.html>');
  process.exit(2);
}

let html;
try {
  html = await assemble(srcDir);
} catch (err) {
  console.error('build.mjs: ' + err.message);
  process.exit(1);
}
const tmp = out + '.tmp';
writeFileSync(tmp, html);
renameSync(tmp, out);

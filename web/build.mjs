// Assembles web/src into one self-contained page: every <link rel="stylesheet"
// href="x.css"> and <script src="x.js"></script> of src/index.html is replaced by
// the file's text inline, so the result works from disk, from the host, or from
// any server.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const [srcDir, out] = process.argv.slice(2);
if (!srcDir || !out) {
  console.error('usage: node build.mjs <src-dir> <out.html>');
  process.exit(2);
}

const read = (name) => readFileSync(join(srcDir, name), 'utf8');
// A closing tag inside inlined text would end the element early.
const guard = (text, tag) => text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');

let html = read('index.html');
html = html.replace(/<link\s+rel="stylesheet"\s+href="([^"]+)"\s*\/?>/g,
  (_, name) => `<style>\n${guard(read(name), 'style')}</style>`);
html = html.replace(/<script\s+src="([^"]+)"\s*><\/script>/g,
  (_, name) => `<script>\n${guard(read(name), 'script')}</script>`);

if (/<(link|script)\s[^>]*(href|src)="(?!data:)/.test(html)) {
  console.error('build.mjs: an external reference is left in the page');
  process.exit(1);
}
const tmp = out + '.tmp';
writeFileSync(tmp, html);
renameSync(tmp, out);

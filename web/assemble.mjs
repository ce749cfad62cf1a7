// Assembles web/src into one self-contained page. The script is main.js and
// everything it imports, bundled by esbuild into one inline script (an IIFE, so
// nothing of ours lands in the page's global scope); pinyin-dict.js is written
// by the build (see GENERATED). Every <link rel="stylesheet" href="x.css"> of
// src/index.html is replaced by the file's text, and every features/*.css (in
// name order) goes in at <!-- feature styles -->. A name declared twice, an
// import that nothing exports, or a syntax error stops the build.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { build } from 'esbuild';
import { pinyinDictSource } from './pinyin-dict.mjs';

const FEATURE_DIR = 'features';
const STYLE_MARK = '<!-- feature styles -->';
const ENTRY = 'main.js';
// The oldest browser the host may find: Edge and Chrome 109 are the last ones
// for Windows 7 and 8.1.
export const TARGET = 'chrome109';

// A closing tag inside inlined text would end the element early.
const guard = (text, tag) => text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');

export function featureFiles(srcDir, ext) {
  let names;
  try { names = readdirSync(join(srcDir, FEATURE_DIR)); } catch { return []; }
  return names.filter((f) => f.endsWith('.' + ext)).sort().map((f) => FEATURE_DIR + '/' + f);
}

// The page's policy allows exactly its own inline scripts, by hash, so a script
// that got into the page some other way (an inline handler, say) does not run.
const SCRIPT_SELF = "script-src 'self'";
export function pinScripts(html) {
  const policy = /<meta http-equiv="Content-Security-Policy" content="[^"]*"/.exec(html);
  if (!policy || !policy[0].includes(SCRIPT_SELF + ';')) throw new Error(`index.html must hold a Content-Security-Policy with ${SCRIPT_SELF};`);
  const hashes = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)]
    .map((m) => `'sha256-${createHash('sha256').update(m[1], 'utf8').digest('base64')}'`);
  const pinned = policy[0].replace(SCRIPT_SELF, 'script-src ' + [...new Set(hashes)].join(' '));
  return html.replace(policy[0], () => pinned);
}

// Modules the build writes itself, from packages, in place of a file of web/src.
const GENERATED = { 'pinyin-dict.js': pinyinDictSource };
const generated = new Map();
function generatedSource(name) {
  if (!generated.has(name)) generated.set(name, GENERATED[name]());
  return generated.get(name);
}

const generatedModules = {
  name: 'generated',
  setup(b) {
    const filter = new RegExp(`(^|/)(${Object.keys(GENERATED).map((n) => n.replace('.', '\\.')).join('|')})$`);
    b.onResolve({ filter }, (args) => ({ path: args.path.split('/').pop(), namespace: 'generated' }));
    b.onLoad({ filter: /.*/, namespace: 'generated' }, (args) => ({ contents: generatedSource(args.path), loader: 'js' }));
  },
};

// The page's script: main.js and what it imports, as one IIFE.
export async function bundle(srcDir) {
  const out = await build({
    entryPoints: [join(srcDir, ENTRY)],
    absWorkingDir: resolve(srcDir),  // the bundle's comments name files as web/src does
    bundle: true,
    format: 'iife',
    target: TARGET,
    charset: 'utf8',
    write: false,
    logLevel: 'silent',
    legalComments: 'none',
    plugins: [generatedModules],
  }).catch((err) => {
    const lines = (err.errors || []).map((e) => (e.location ? `${e.location.file}:${e.location.line}: ` : '') + e.text);
    throw new Error(lines.length ? lines.join('\n') : err.message);
  });
  // The browser hashes the text as parsed, where line ends are always LF.
  return out.outputFiles[0].text.replace(/\r\n?/g, '\n');
}

export async function assemble(srcDir) {
  const read = (name) => readFileSync(join(srcDir, name), 'utf8');
  let html = read('index.html');
  if (html.split(STYLE_MARK).length !== 2) throw new Error(`index.html must hold ${STYLE_MARK} exactly once`);
  const scriptTag = `<script src="${ENTRY}"></script>`;
  if (html.split(scriptTag).length !== 2) throw new Error(`index.html must hold ${scriptTag} exactly once`);
  const styles = featureFiles(srcDir, 'css').map((f) => `<link rel="stylesheet" href="${f}">`).join('\n');
  html = html.replace(STYLE_MARK, () => styles);
  html = html.replace(/<link\s+rel="stylesheet"\s+href="([^"]+)"\s*\/?>/g,
    (_, name) => `<style>\n${guard(read(name), 'style')}</style>`);
  const js = await bundle(srcDir);
  html = html.replace(scriptTag, () => `<script>\n${guard(js, 'script')}</script>`);
  if (/<(link|script)\s[^>]*(href|src)="(?!data:)/.test(html)) throw new Error('an external reference is left in the page');
  return pinScripts(html);
}

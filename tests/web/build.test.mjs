// The page build: feature files are picked up without a list, and two files
// declaring one top-level name stop it, since the later one would silently win.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { REPO } from '../lib/host.mjs';
import { assemble, checkTopLevel, topLevelNames } from '../../web/assemble.mjs';

describe('top-level names', () => {
  const cases = [
    ['functions, generators, async and classes', 'function a() {}\nasync function b() {}\nfunction* c() {}\nclass D {}', ['a', 'b', 'c', 'D']],
    ['several declarators and patterns', 'const e = 1, f = { x: 1, y: [2, 3] };\nlet { g, h: i, j = k } = o;\nvar [l, , m] = p;', ['e', 'f', 'g', 'i', 'j', 'l', 'm']],
    ['nothing inside functions, blocks and loops', 'function n() { const inner = 1; function deep() {} }\nfor (const q of r) { let s; }\nif (x) { var t2; }', ['n']],
    ['strings, templates, comments and regexes hide their text',
      "const u = 'function fake() {}';\nconst v = `${w ? `const x = 1` : '}'} {`;\n// const y = 1\n/* function z() {} */\nconst re = /[}{]\\/function/g;",
      ['u', 'v', 're']],
    ['function expressions and arrows are not declarations', 'const f1 = function named() {};\nconst f2 = async () => { function hidden() {} };\nx = function alsoHidden() {};', ['f1', 'f2']],
  ];
  for (const [name, code, want] of cases) {
    test(name, () => assert.deepEqual(topLevelNames(code), want));
  }

  test('a clash names both files, whatever kind of declaration each is', () => {
    assert.throws(() => checkTopLevel([
      { name: 'shell.js', text: 'function draw() {}' },
      { name: 'features/tasks.js', text: 'const draw = () => 1;' },
    ]), /"draw" is declared at the top level of both shell\.js and features\/tasks\.js/);
    assert.doesNotThrow(() => checkTopLevel([
      { name: 'a.js', text: 'function one() { const draw = 1; }' },
      { name: 'b.js', text: 'function two() { let draw; }' },
    ]));
  });
});

describe('assembling the page', () => {
  const dirs = [];
  after(() => { for (const d of dirs) rmSync(d, { recursive: true, force: true }); });
  const copySrc = () => {
    const d = mkdtempSync(join(tmpdir(), 'corvalin-src-'));
    dirs.push(d);
    cpSync(join(REPO, 'web', 'src'), d, { recursive: true });
    return d;
  };

  test('a new feature file and its styles land between the core and main.js without being listed', () => {
    const src = copySrc();
    writeFileSync(join(src, 'features', 'zz-probe.js'), "'use strict';\nfeature({ key: 'zz-probe' });\n");
    writeFileSync(join(src, 'features', 'zz-probe.css'), '.zz-probe { color: red; }\n');
    const html = assemble(src);
    const at = (s) => { const i = html.indexOf(s); assert.ok(i > 0, s); return i; };
    assert.ok(at("feature({ key: 'zz-probe' })") > at('function paletteItems('));
    assert.ok(at("feature({ key: 'zz-probe' })") < at('function init()'));
    assert.ok(at('.zz-probe { color: red; }') < at('</head>'), 'feature styles sit in the head, after the core ones');
  });

  test('a feature redeclaring a core name stops the build with both files named', () => {
    const src = copySrc();
    writeFileSync(join(src, 'features', 'clash.js'), "'use strict';\nfunction renderView() {}\n");
    assert.throws(() => assemble(src), /"renderView" is declared at the top level of both shell\.js and features\/clash\.js/);
  });

  test('the policy pins exactly the inlined scripts, line ends as the browser reads them', () => {
    const src = copySrc();
    writeFileSync(join(src, 'features', 'zz-crlf.js'), "'use strict';\r\nfeature({ key: 'zz-crlf' });\r\n");
    const html = assemble(src);
    const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)[1];
    const pinned = /script-src ([^;]*);/.exec(policy)[1].split(' ');
    const bodies = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    assert.ok(bodies.some((b) => b.includes("feature({ key: 'zz-crlf' });\n")) && !html.includes('\r'));
    const want = [...new Set(bodies.map((b) => `'sha256-${createHash('sha256').update(b).digest('base64')}'`))];
    assert.deepEqual(pinned, want);
    assert.ok(!policy.includes("'self';") || !policy.includes("script-src 'self'"), 'no longer the source form');
  });

  test('a page without its policy is not built', () => {
    const src = copySrc();
    const page = readFileSync(join(src, 'index.html'), 'utf8');
    writeFileSync(join(src, 'index.html'), page.replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, ''));
    assert.throws(() => assemble(src), /Content-Security-Policy/);
  });
});

// The page build: main.js and what it imports become one inline script, feature
// styles are picked up by name, a name declared twice or an import nothing
// exports stops the build, and the policy pins the script it inlined.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { REPO } from '../lib/host.mjs';
import { assemble } from '../../web/assemble.mjs';

describe('assembling the page', () => {
  const dirs = [];
  after(() => { for (const d of dirs) rmSync(d, { recursive: true, force: true }); });
  const copySrc = () => {
    const d = mkdtempSync(join(tmpdir(), 'corvalin-src-'));
    dirs.push(d);
    cpSync(join(REPO, 'web', 'src'), d, { recursive: true });
    return d;
  };
  // Adds a feature module that main.js imports, as a new feature would.
  const addFeature = (src, name, text) => {
    writeFileSync(join(src, 'features', name), text);
    const main = readFileSync(join(src, 'main.js'), 'utf8');
    const at = main.indexOf("import './features/");
    assert.ok(at > 0, 'main.js imports the features');
    writeFileSync(join(src, 'main.js'), main.slice(0, at) + `import './features/${name}';\n` + main.slice(at));
  };
  const scripts = (html) => [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

  test('one inline script, one function expression: nothing of ours is left global', async () => {
    const html = await assemble(copySrc());
    const bodies = scripts(html);
    assert.equal(bodies.length, 1);
    assert.match(bodies[0], /^\n\(\(\) => \{\n[\s\S]*\n\}\)\(\);\n$/);
    assert.ok(!/<script\s+src=/.test(html) && !html.includes('<!-- feature styles -->'));
  });

  test('a feature module imported by main.js and its styles land in the page', async () => {
    const src = copySrc();
    addFeature(src, 'zz-probe.js', "import { feature } from '../registry.js';\nfeature({ key: 'zz-probe' });\n");
    writeFileSync(join(src, 'features', 'zz-probe.css'), '.zz-probe { color: red; }\n');
    const html = await assemble(src);
    const at = (s) => { const i = html.indexOf(s); assert.ok(i > 0, s); return i; };
    assert.ok(at('key: "zz-probe"') < at('function init()'), 'features load before the start-up runs');
    assert.ok(at('.zz-probe { color: red; }') < at('</head>'), 'feature styles sit in the head, after the core ones');
  });

  const refused = [
    ['a name declared twice in one module', 'dup.js', "import { feature } from '../registry.js';\nfunction draw() {}\nconst draw = 1;\nfeature({ key: 'dup', view: draw });\n",
      /dup\.js:3: The symbol "draw" has already been declared/],
    ['an import that nothing exports', 'missing.js', "import { renderViewTypo } from '../shell.js';\nrenderViewTypo();\n",
      /missing\.js:1: No matching export in "[^"]*shell\.js" for import "renderViewTypo"/],
    ['a module that is not there', 'lost.js', "import { x } from './nowhere.js';\nx();\n", /lost\.js:1: Could not resolve "\.\/nowhere\.js"/],
  ];
  for (const [name, file, text, want] of refused) {
    test(`${name} stops the build, naming the file and line`, async () => {
      const src = copySrc();
      addFeature(src, file, text);
      await assert.rejects(assemble(src), want);
    });
  }

  test('the policy pins exactly the inlined script, line ends as the browser reads them', async () => {
    const src = copySrc();
    addFeature(src, 'zz-crlf.js', "import { feature } from '../registry.js';\r\nfeature({ key: 'zz-crlf' });\r\n");
    const html = await assemble(src);
    const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)[1];
    const pinned = /script-src ([^;]*);/.exec(policy)[1].split(' ');
    const bodies = scripts(html);
    assert.ok(bodies.some((b) => b.includes('key: "zz-crlf"')) && !html.includes('\r'));
    const want = [...new Set(bodies.map((b) => `'sha256-${createHash('sha256').update(b).digest('base64')}'`))];
    assert.deepEqual(pinned, want);
    assert.ok(!policy.includes("script-src 'self'"), 'no longer the source form');
  });

  test('a page without its policy is not built', async () => {
    const src = copySrc();
    const page = readFileSync(join(src, 'index.html'), 'utf8');
    writeFileSync(join(src, 'index.html'), page.replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, ''));
    await assert.rejects(assemble(src), /Content-Security-Policy/);
  });
});

// Assembles web/src into one self-contained page. Every <link rel="stylesheet"
// href="x.css"> and <script src="x.js"></script> of src/index.html is replaced by
// the file's text inline (pinyin-dict.js is generated, see GENERATED); every features/*.js (in name order) goes in at
// <!-- feature scripts -->, and every features/*.css at <!-- feature styles -->.
// Classic scripts share one global scope, where a second top-level function of
// the same name silently replaces the first: two top-level declarations of one
// name across files stop the build.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pinyinDictSource } from './pinyin-dict.mjs';

const FEATURE_DIR = 'features';
const STYLE_MARK = '<!-- feature styles -->';
const SCRIPT_MARK = '<!-- feature scripts -->';

// A closing tag inside inlined text would end the element early.
const guard = (text, tag) => text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');

// ---- top-level declarations

const KEYWORDS_BEFORE_REGEX = new Set(['return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void',
  'throw', 'case', 'do', 'else', 'yield', 'await']);

// Tokens of a script: identifiers, punctuation, and placeholders for strings,
// templates, regular expressions and numbers. Only what the declaration scan
// needs is exact: nesting, and where names stand.
function tokens(code) {
  const out = [];
  let i = 0;
  const n = code.length;
  const prevSignificant = () => out[out.length - 1];
  const regexAllowed = () => {
    const p = prevSignificant();
    if (!p) return true;
    if (p.type === 'name') return KEYWORDS_BEFORE_REGEX.has(p.value);
    if (p.type === 'str' || p.type === 'num' || p.type === 're' || p.type === 'tpl') return false;
    return !(p.value === ')' || p.value === ']' || p.value === '}');
  };
  // Skips a template literal from its opening backtick; ${…} may nest anything.
  const skipTemplate = () => {
    i++;
    while (i < n) {
      const c = code[i];
      if (c === '\\') { i += 2; continue; }
      if (c === '`') { i++; return; }
      if (c === '$' && code[i + 1] === '{') {
        i += 2;
        let depth = 1;
        while (i < n && depth) {
          const d = code[i];
          if (d === '{') { depth++; i++; } else if (d === '}') { depth--; i++; } else if (d === '`') skipTemplate();
          else if (d === '"' || d === "'") skipString(d);
          else if (d === '/' && code[i + 1] === '/') skipLine();
          else if (d === '/' && code[i + 1] === '*') skipBlock();
          else i++;
        }
        continue;
      }
      i++;
    }
  };
  const skipString = (q) => {
    i++;
    while (i < n && code[i] !== q) i += code[i] === '\\' ? 2 : 1;
    i++;
  };
  const skipLine = () => { while (i < n && code[i] !== '\n') i++; };
  const skipBlock = () => { const e = code.indexOf('*/', i + 2); i = e < 0 ? n : e + 2; };
  const skipRegex = () => {
    i++;
    let cls = false;
    while (i < n) {
      const c = code[i];
      if (c === '\\') { i += 2; continue; }
      if (c === '\n') break;
      if (cls) { if (c === ']') cls = false; } else if (c === '[') cls = true; else if (c === '/') { i++; break; }
      i++;
    }
    while (i < n && /[a-z]/i.test(code[i])) i++;
  };
  while (i < n) {
    const c = code[i];
    if (/\s/.test(c)) { i++; continue; }
    if (c === '/' && code[i + 1] === '/') { skipLine(); continue; }
    if (c === '/' && code[i + 1] === '*') { skipBlock(); continue; }
    if (c === '"' || c === "'") { skipString(c); out.push({ type: 'str' }); continue; }
    if (c === '`') { skipTemplate(); out.push({ type: 'tpl' }); continue; }
    if (c === '/' && regexAllowed()) { skipRegex(); out.push({ type: 're' }); continue; }
    const id = /^[A-Za-z_$\u00c0-\uffff][\w$\u00c0-\uffff]*/.exec(code.slice(i, i + 200));
    if (id) { out.push({ type: 'name', value: id[0] }); i += id[0].length; continue; }
    const num = /^\.?\d[\w.]*/.exec(code.slice(i, i + 100));
    if (num) { out.push({ type: 'num' }); i += num[0].length; continue; }
    out.push({ type: 'punct', value: c });
    i++;
  }
  return out;
}

// Names bound in a destructuring pattern starting at t[k] ('{' or '['); returns [names, index after it].
function patternNames(t, k) {
  const names = [];
  let depth = 0;
  let j = k;
  for (; j < t.length; j++) {
    const v = t[j].value;
    if (v === '{' || v === '[' || v === '(') depth++;
    else if (v === '}' || v === ']' || v === ')') { depth--; if (!depth) return [names, j + 1]; }
    else if (t[j].type === 'name') {
      const next = t[j + 1] && t[j + 1].value;
      const prev = t[j - 1] && t[j - 1].value;
      // In { a: b } the bound name is b; a default value's names bind nothing.
      if (next === ':' || prev === '=') continue;
      names.push(t[j].value);
    }
  }
  return [names, j];
}

// The names a script declares at its top level: functions, classes, const, let, var.
export function topLevelNames(code) {
  const t = tokens(code);
  const names = [];
  let depth = 0;
  const startsStatement = (k) => {
    const p = t[k - 1];
    return !p || p.value === ';' || p.value === '}' || p.value === '{';
  };
  for (let k = 0; k < t.length; k++) {
    const tok = t[k];
    const v = tok.value;
    if (v === '{' || v === '(' || v === '[') { depth++; continue; }
    if (v === '}' || v === ')' || v === ']') { depth--; continue; }
    if (depth !== 0 || tok.type !== 'name') continue;
    if ((v === 'function' || v === 'class') && (startsStatement(k) || (t[k - 1].value === 'async' && startsStatement(k - 1)))) {
      let m = k + 1;
      if (t[m] && t[m].value === '*') m++;
      if (t[m] && t[m].type === 'name') names.push(t[m].value);
      continue;
    }
    if ((v === 'const' || v === 'let' || v === 'var') && startsStatement(k)) {
      // Declarators up to the end of the statement: a comma at this depth starts the next.
      let m = k + 1;
      let expectName = true;
      let d = 0;
      for (; m < t.length; m++) {
        const w = t[m].value;
        if (expectName) {
          if (t[m].type === 'name') names.push(w);
          else if (w === '{' || w === '[') { const [ns, after] = patternNames(t, m); names.push(...ns); m = after - 1; }
          expectName = false;
          continue;
        }
        if (w === '{' || w === '(' || w === '[') d++;
        else if (w === '}' || w === ')' || w === ']') d--;
        else if (d === 0 && w === ',') expectName = true;
        else if (d === 0 && w === ';') break;
        else if (d === 0 && t[m].type === 'name' && ['const', 'let', 'var', 'function', 'class'].includes(w) && t[m - 1].value !== '=') break;
      }
      k = m - 1;
    }
  }
  return names;
}

// Throws naming both files when two files declare one top-level name.
export function checkTopLevel(files) {
  const seen = new Map();
  const clashes = [];
  for (const { name, text } of files) {
    for (const id of new Set(topLevelNames(text))) {
      if (seen.has(id)) clashes.push(`"${id}" is declared at the top level of both ${seen.get(id)} and ${name}`);
      else seen.set(id, name);
    }
  }
  if (clashes.length) throw new Error(clashes.join('\n'));
}

// ---- the page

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

// Scripts the build writes itself, from packages, in place of a file of web/src.
const GENERATED = { 'pinyin-dict.js': pinyinDictSource };
const generated = new Map();
function generatedSource(name) {
  if (!generated.has(name)) generated.set(name, GENERATED[name]());
  return generated.get(name);
}

export function assemble(srcDir) {
  const read = (name) => (Object.hasOwn(GENERATED, name) ? generatedSource(name) : readFileSync(join(srcDir, name), 'utf8'));
  let html = read('index.html');
  for (const mark of [STYLE_MARK, SCRIPT_MARK]) {
    if (html.split(mark).length !== 2) throw new Error(`index.html must hold ${mark} exactly once`);
  }
  const styles = featureFiles(srcDir, 'css').map((f) => `<link rel="stylesheet" href="${f}">`).join('\n');
  const scripts = featureFiles(srcDir, 'js').map((f) => `<script src="${f}"></script>`).join('\n');
  html = html.replace(STYLE_MARK, () => styles).replace(SCRIPT_MARK, () => scripts);
  const js = [];
  html = html.replace(/<link\s+rel="stylesheet"\s+href="([^"]+)"\s*\/?>/g,
    (_, name) => `<style>\n${guard(read(name), 'style')}</style>`);
  html = html.replace(/<script\s+src="([^"]+)"\s*><\/script>/g, (_, name) => {
    // The browser hashes the text as parsed, where line ends are always LF.
    const text = read(name).replace(/\r\n?/g, '\n');
    js.push({ name, text });
    return `<script>\n${guard(text, 'script')}</script>`;
  });
  checkTopLevel(js);
  if (/<(link|script)\s[^>]*(href|src)="(?!data:)/.test(html)) throw new Error('an external reference is left in the page');
  return pinScripts(html);
}

// md and hl take untrusted text: every input character is escaped exactly once
// and nothing from the input becomes markup.

import { esc, raw } from './lib/html.js';


const HL_KEYWORDS = {
  go: 'func package import return if else for range var const type struct interface map chan go defer select case switch break continue nil true false error string int int64 bool byte make new len cap append',
  java: 'public private protected class interface extends implements return if else for while new void static final int long boolean String try catch throw throws synchronized volatile import package this super null true false',
  js: 'function return if else for while const let var new class extends import export from async await try catch throw typeof of in null true false undefined this =>',
  sql: 'SELECT FROM WHERE ORDER BY GROUP LIMIT INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE INDEX ALTER DROP JOIN LEFT RIGHT INNER ON AS AND OR NOT NULL DISTINCT COUNT SUM AVG DESC ASC EXPLAIN ANALYZE SHOW ENGINE STATUS USE',
  bash: 'if then else fi for do done while case esac function echo set exit return local export source sudo find grep awk sed xargs sort uniq head tail cat du df ps kill top curl wget tar chmod chown systemctl docker kubectl git nginx',
  yaml: 'apiVersion kind metadata spec name namespace replicas selector template containers image ports resources limits requests env value true false',
  nginx: 'server location upstream listen proxy_pass server_name limit_req_zone limit_req map default return root index error_page worker_processes events http include',
  text: '',
};
const HL_ALIAS = { javascript: 'js', sh: 'bash', shell: 'bash', yml: 'yaml', golang: 'go', mysql: 'sql' };
const HL_KW = {};
for (const [lang, words] of Object.entries(HL_KEYWORDS)) HL_KW[lang] = new Set(words.split(' ').filter(Boolean));

// One comment rule for every language, as simple highlighters do: "//", "#"
// or "--" to the end of the line, or "/*" to the next "*/".
const HL_COMMENT = String.raw`\/\/[^\n]*|#[^\n]*|--[^\n]*|\/\*[\s\S]*?\*\/`;
const hlRegexCache = {};
function hlRegex(lang) {
  const key = lang === 'js' ? 'js' : 'other';
  if (!hlRegexCache[key]) {
    hlRegexCache[key] = new RegExp(
      `(${HL_COMMENT})` +
      String.raw`|("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')` +
      String.raw`|((?<!\w)\d+(?:\.\d+)?(?!\w))` +
      String.raw`|([A-Za-z_]\w*)` +
      (key === 'js' ? '|(=>)' : ''), 'g');
  }
  return hlRegexCache[key];
}

export function hl(code, language) {
  const src = code === null || code === undefined ? '' : String(code);
  const l0 = String(language || 'text').toLowerCase();
  const lang = HL_ALIAS[l0] || l0;
  const kw = HL_KW[lang] || HL_KW.text;
  const re = hlRegex(lang);
  re.lastIndex = 0;
  let out = '';
  let at = 0;
  let m;
  while ((m = re.exec(src))) {
    out += esc(src.slice(at, m.index));
    const tok = m[0];
    let cls = '';
    if (m[1] !== undefined) cls = 'tk-c';
    else if (m[2] !== undefined) cls = /^[ \t]*:/.test(src.slice(re.lastIndex, re.lastIndex + 64)) ? 'tk-f' : 'tk-s';
    else if (m[3] !== undefined) cls = 'tk-n';
    else if (m[4] !== undefined) cls = kw.has(tok) ? 'tk-k' : src[re.lastIndex] === '(' ? 'tk-f' : '';
    else if (m[5] !== undefined) cls = kw.has(tok) ? 'tk-k' : '';
    out += cls ? `<span class="${cls}">${esc(tok)}</span>` : esc(tok);
    at = re.lastIndex;
  }
  // Built as a string: every piece of the source went through esc() above.
  return raw(out + esc(src.slice(at)));
}

// ---- Markdown

// Formats one already escaped line: code spans, then links (their address kept
// out of the bold and emphasis passes), then bold and emphasis.
function mdInline(s) {
  const parts = s.split(/`([^`]+)`/);
  let out = '';
  for (let i = 0; i < parts.length; i++) {
    if (i % 2) { out += `<code>${parts[i]}</code>`; continue; }
    out += mdLinks(parts[i]);
  }
  return out;
}
const MD_LINK = /\[([^\]]+)\]\((https?:[^\s)]+)\)/g;
// Bold and emphasis come before links, so either may wrap a link; the link's
// address is set aside meanwhile so no markup lands inside it.
function mdLinks(s) {
  const link = (label, href) => `<a href="${href}" target="_blank" rel="noopener noreferrer">${mdEmph(label)}</a>`;
  if (s.includes('\u0000')) {
    const bits = s.split(/\[([^\]]+)\]\((https?:[^\s)]+)\)/);
    let out = '';
    for (let j = 0; j < bits.length; j += 3) out += mdEmph(bits[j]) + (j + 2 < bits.length ? link(bits[j + 1], bits[j + 2]) : '');
    return out;
  }
  const links = [];
  const held = s.replace(MD_LINK, (_, label, href) => `\u0000${links.push([label, href]) - 1}\u0000`);
  return mdEmph(held).replace(/\u0000(\d+)\u0000/g, (_, n) => link(...links[n]));
}
function mdEmph(s) {
  return s.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/\*([^*]+)\*/g, '<em>$1</em>');
}

const MD_HEAD = /^(#{1,4})\s+(.*)$/;
const MD_HR = /^-{3,}$/;
const MD_BULLET = /^[-*]\s+/;
const MD_NUM = /^\d+\.\s+/;
const mdStartsBlock = (l) => MD_HEAD.test(l) || MD_HR.test(l) || l.startsWith('&gt;') || l.startsWith('|') || MD_BULLET.test(l) || MD_NUM.test(l);

function mdBlocks(chunk, out) {
  const lines = esc(chunk).split('\n').map((l) => l.trim());
  let i = 0;
  const run = (test) => { const got = []; while (i < lines.length && test(lines[i])) got.push(lines[i++]); return got; };
  while (i < lines.length) {
    const l = lines[i];
    let m;
    if (!l) { i++; continue; }
    if ((m = MD_HEAD.exec(l))) {
      const lv = Math.min(m[1].length, 3);
      out.push(`<h${lv}>${mdInline(m[2])}</h${lv}>`);
      i++;
    } else if (MD_HR.test(l)) {
      out.push('<hr>');
      i++;
    } else if (l.startsWith('&gt;')) {
      const q = run((x) => x.startsWith('&gt;')).map((x) => mdInline(x.slice(4).replace(/^ /, '')));
      out.push(`<blockquote>${q.join('<br>')}</blockquote>`);
    } else if (l.startsWith('|')) {
      const rows = run((x) => x.startsWith('|'));
      if (rows.length > 1 && /^\|[|\-: ]*\|$/.test(rows[1])) rows.splice(1, 1);
      const cells = (r) => r.replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => mdInline(c.trim()));
      const head = `<tr>${cells(rows[0]).map((c) => `<th>${c}</th>`).join('')}</tr>`;
      const body = rows.slice(1).map((r) => `<tr>${cells(r).map((c) => `<td>${c}</td>`).join('')}</tr>`).join('');
      out.push(`<table><thead>${head}</thead><tbody>${body}</tbody></table>`);
    } else if (MD_BULLET.test(l) && !MD_HR.test(l)) {
      const items = run((x) => MD_BULLET.test(x) && !MD_HR.test(x)).map((x) => {
        const t = x.replace(MD_BULLET, '').replace(/^\[ \]\s*/, '☐ ').replace(/^\[[xX]\]\s*/, '☑ ');
        return `<li>${mdInline(t)}</li>`;
      });
      out.push(`<ul>${items.join('')}</ul>`);
    } else if (MD_NUM.test(l)) {
      const items = run((x) => MD_NUM.test(x)).map((x) => `<li>${mdInline(x.replace(MD_NUM, ''))}</li>`);
      out.push(`<ol>${items.join('')}</ol>`);
    } else {
      const para = [mdInline(l)];
      i++;
      while (i < lines.length && lines[i] && !mdStartsBlock(lines[i])) para.push(mdInline(lines[i++]));
      out.push(`<p>${para.join('<br>')}</p>`);
    }
  }
}

export function md(text) {
  if (text === null || text === undefined || text === '') return '';
  const src = String(text).replace(/\r\n?/g, '\n');
  const out = [];
  const fence = /^[ \t]*```([^\n`]*)\n([\s\S]*?)```/gm;
  let at = 0;
  let m;
  while ((m = fence.exec(src))) {
    mdBlocks(src.slice(at, m.index), out);
    const lang = (m[1].trim().split(/\s+/)[0] || 'text').toLowerCase();
    const code = m[2].replace(/\n$/, '');
    out.push(`<pre class="md-pre"><code class="lang-${esc(lang)}">${hl(code, lang)}</code></pre>`);
    at = fence.lastIndex;
  }
  mdBlocks(src.slice(at), out);
  // Built as a string: mdBlocks escapes each chunk before it adds any markup.
  return raw(out.join('\n'));
}

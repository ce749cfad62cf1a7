// SQL formatter: keywords start lines, select lists go one column per line.
// It works on tokens, so string literals (MySQL backslash escapes, '' doubling,
// E'…', $tag$…$tag$), quoted names (`…`, "…", […]) and comments come out byte
// for byte; reading too much as a literal only leaves text unformatted, never
// changes what it means.

const KEYWORDS = ['SELECT', 'FROM', 'WHERE', 'GROUP BY', 'ORDER BY', 'HAVING', 'LIMIT', 'OFFSET', 'UNION ALL', 'UNION',
  'INSERT INTO', 'VALUES', 'UPDATE', 'SET', 'DELETE FROM',
  'LEFT OUTER JOIN', 'RIGHT OUTER JOIN', 'FULL OUTER JOIN', 'LEFT JOIN', 'RIGHT JOIN', 'INNER JOIN', 'FULL JOIN', 'CROSS JOIN', 'JOIN',
  'ON', 'AND', 'OR'].map((k) => k.split(' '));

const WORD = /[\p{L}\p{N}_$@]/u;

// Where a quoted run that opens at `at` ends (exclusive); unterminated runs end the text.
function quotedEnd(s, at, close, backslash) {
  for (let i = at + 1; i < s.length; i++) {
    const c = s[i];
    if (backslash && c === '\\') { i++; continue; }
    if (c === close) {
      if (s[i + 1] === close) { i++; continue; }
      return i + 1;
    }
  }
  return s.length;
}

export function sqlTokens(s) {
  const out = [];
  let i = 0;
  while (i < s.length) {
    const c = s[i];
    let end;
    let type;
    if (/\s/.test(c)) {
      end = i + 1;
      while (end < s.length && /\s/.test(s[end])) end++;
      type = 'ws';
    } else if ((c === '-' && s[i + 1] === '-') || c === '#') {
      end = s.indexOf('\n', i);
      if (end < 0) end = s.length;
      type = 'line';
    } else if (c === '/' && s[i + 1] === '*') {
      end = s.indexOf('*/', i + 2);
      end = end < 0 ? s.length : end + 2;
      type = 'block';
    } else if (c === "'" || c === '"') {
      end = quotedEnd(s, i, c, true);
      type = 'lit';
    } else if (c === '`') {
      end = quotedEnd(s, i, '`', false);
      type = 'lit';
    } else if (c === '[') {
      end = quotedEnd(s, i, ']', false);
      type = 'lit';
    } else if (c === '$' && /^\$([A-Za-z_][A-Za-z0-9_]*)?\$/.test(s.slice(i, i + 66))) {
      const tag = /^\$([A-Za-z_][A-Za-z0-9_]*)?\$/.exec(s.slice(i, i + 66))[0];
      end = s.indexOf(tag, i + tag.length);
      end = end < 0 ? s.length : end + tag.length;
      type = 'lit';
    } else if (WORD.test(c)) {
      end = i + 1;
      while (end < s.length && WORD.test(s[end])) end++;
      type = 'word';
    } else {
      end = i + 1;
      type = c === '(' || c === ')' || c === ',' ? c : 'op';
    }
    out.push({ type, v: s.slice(i, end) });
    i = end;
  }
  return out;
}

// The keyword starting at token k (words separated by white space only), or null.
function keywordAt(toks, k) {
  for (const kw of KEYWORDS) {
    let j = k;
    let ok = true;
    for (let w = 0; w < kw.length; w++) {
      if (w > 0) { if (!toks[j] || toks[j].type !== 'ws') { ok = false; break; } j++; }
      if (!toks[j] || toks[j].type !== 'word' || toks[j].v.toUpperCase() !== kw[w]) { ok = false; break; }
      j++;
    }
    if (ok) return { text: kw.join(' '), next: j };
  }
  return null;
}

function nextSignificant(toks, k) {
  while (k < toks.length && toks[k].type === 'ws') k++;
  return toks[k];
}

export function formatSql(src) {
  const toks = sqlTokens(src);
  const lines = [];
  let cur = '';
  let space = false;
  // One frame per open parenthesis: a subquery lays out like the top level, any
  // other (function arguments, IN lists) stays on its line.
  const stack = [{ query: true, select: false, indent: 0 }];
  const frame = () => stack[stack.length - 1];
  const laid = () => stack.every((f) => f.query);
  const newLine = (indent) => {
    if (cur.trim()) lines.push(cur.replace(/\s+$/, ''));
    cur = ' '.repeat(indent);
    space = false;
  };
  const put = (text) => {
    if (space && cur.trim()) cur += ' ';
    cur += text;
    space = false;
  };
  let prev = null;
  for (let k = 0; k < toks.length; k++) {
    const t = toks[k];
    if (t.type === 'ws') { space = true; continue; }
    if (t.type === 'word' && laid() && !(prev && prev.v === '.')) {
      const kw = keywordAt(toks, k);
      if (kw) {
        const f = frame();
        newLine(f.indent + (kw.text === 'AND' || kw.text === 'OR' ? 2 : 0));
        put(kw.text);
        f.select = kw.text === 'SELECT';
        k = kw.next - 1;
        prev = t;
        continue;
      }
    }
    if (t.type === ',' && laid() && frame().select) {
      space = false;
      put(',');
      newLine(frame().indent + 2);
      while (toks[k + 1] && toks[k + 1].type === 'ws') k++;
      prev = t;
      continue;
    }
    if (t.type === '(') {
      const n = nextSignificant(toks, k + 1);
      const query = !!n && n.type === 'word' && /^(select|with)$/i.test(n.v);
      put('(');
      stack.push({ query, select: false, indent: cur.length - cur.trimStart().length + 2 });
    } else if (t.type === ')') {
      if (stack.length > 1) stack.pop();
      put(')');
    } else {
      put(t.v);
    }
    // A line comment ends its line, or it would swallow what follows.
    if (t.type === 'line') newLine(frame().indent + (frame().select ? 2 : 0));
    prev = t;
  }
  newLine(0);
  return lines.join('\n');
}

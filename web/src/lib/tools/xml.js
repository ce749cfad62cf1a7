// XML: a well-formedness check with the place of the first error, and an
// indented layout. Whitespace-only text between tags is layout and is
// replaced; other text, comments, CDATA and processing instructions are
// kept as written. Elements holding only text stay on one line.

const NAME = /^[A-Za-z_:\u00c0-\uffff][\w.:\u00b7\u00c0-\uffff-]*/;

export function xmlTokens(s) {
  const toks = [];
  let i = 0;
  const err = (pos, message) => { const e = new Error(message); e.pos = pos; throw e; };
  const until = (end, what, start) => {
    const j = s.indexOf(end, i);
    if (j < 0) err(start, what + '没有结束');
    return j + end.length;
  };
  while (i < s.length) {
    const start = i;
    if (s[i] !== '<') {
      const j = s.indexOf('<', i);
      const end = j < 0 ? s.length : j;
      toks.push({ type: 'text', v: s.slice(i, end), pos: start });
      i = end;
      continue;
    }
    let type;
    if (s.startsWith('<!--', i)) { i = until('-->', '注释', start); type = 'comment'; }
    else if (s.startsWith('<![CDATA[', i)) { i = until(']]>', 'CDATA 段', start); type = 'cdata'; }
    else if (s.startsWith('<?', i)) { i = until('?>', '处理指令', start); type = 'pi'; }
    else if (s.startsWith('<!', i)) {
      // A DOCTYPE may hold an internal subset in brackets.
      let depth = 0;
      let j = i + 2;
      for (; j < s.length; j++) {
        if (s[j] === '[') depth++;
        else if (s[j] === ']') depth--;
        else if (s[j] === '>' && depth <= 0) break;
      }
      if (j >= s.length) err(start, '声明没有结束');
      i = j + 1;
      type = 'decl';
    } else {
      const close = s[i + 1] === '/';
      const m = NAME.exec(s.slice(i + (close ? 2 : 1), i + 1000));
      if (!m) err(start, '标签名无效');
      let j = i + (close ? 2 : 1) + m[0].length;
      let q = null;
      for (; j < s.length; j++) {
        const c = s[j];
        if (q) { if (c === q) q = null; continue; }
        if (c === '"' || c === "'") q = c;
        else if (c === '<') err(j, '标签 <' + m[0] + '> 中出现了 <');
        else if (c === '>') break;
      }
      if (j >= s.length) err(start, '标签 <' + m[0] + '> 没有结束');
      i = j + 1;
      const v = s.slice(start, i);
      type = close ? 'close' : v.endsWith('/>') ? 'empty' : 'open';
      toks.push({ type, v, name: m[0], pos: start });
      continue;
    }
    toks.push({ type, v: s.slice(start, i), pos: start });
  }
  return toks;
}

// { pos, message } of the first error, or null.
export function xmlError(text) {
  try { check(xmlTokens(String(text))); return null; } catch (e) { return { pos: e.pos ?? 0, message: e.message }; }
}

function check(toks) {
  const stack = [];
  let roots = 0;
  for (const t of toks) {
    if (t.type === 'open') { if (!stack.length) roots++; stack.push(t); }
    else if (t.type === 'empty') { if (!stack.length) roots++; }
    else if (t.type === 'close') {
      const top = stack.pop();
      if (!top) throw Object.assign(new Error('多余的结束标签 </' + t.name + '>'), { pos: t.pos });
      if (top.name !== t.name) throw Object.assign(new Error('结束标签 </' + t.name + '> 与开始标签 <' + top.name + '> 不匹配'), { pos: t.pos });
    } else if (t.type === 'text' && !stack.length && t.v.trim()) {
      throw Object.assign(new Error('根元素之外不能有文本'), { pos: t.pos });
    }
    if (roots > 1) throw Object.assign(new Error('只能有一个根元素'), { pos: t.pos });
  }
  if (stack.length) throw Object.assign(new Error('标签 <' + stack[stack.length - 1].name + '> 没有闭合'), { pos: stack[stack.length - 1].pos });
  if (!roots) throw Object.assign(new Error('没有根元素'), { pos: 0 });
}

export function formatXml(text, indent = '  ') {
  const toks = xmlTokens(String(text));
  check(toks);
  const out = [];
  let depth = 0;
  for (let k = 0; k < toks.length; k++) {
    const t = toks[k];
    const pad = indent.repeat(depth);
    if (t.type === 'text') {
      if (t.v.trim()) out.push(pad + t.v.trim());
      continue;
    }
    if (t.type === 'open') {
      // <a>text</a> stays on one line.
      const a = toks[k + 1];
      const b = toks[k + 2];
      if (a && a.type === 'close' && a.name === t.name) { out.push(pad + t.v + a.v); k += 1; continue; }
      if (a && b && (a.type === 'text' || a.type === 'cdata') && b.type === 'close' && b.name === t.name && !a.v.includes('\n')) {
        out.push(pad + t.v + a.v + b.v); k += 2; continue;
      }
      out.push(pad + t.v);
      depth++;
      continue;
    }
    if (t.type === 'close') { depth--; out.push(indent.repeat(depth) + t.v); continue; }
    out.push(pad + t.v);
  }
  return out.join('\n');
}

// Where JSON text goes wrong. JSON.parse says what but not always where
// ("Unexpected end of JSON input"); this scanner walks the grammar (RFC 8259)
// without recursion and names the first place that breaks it.

const WS = new Set([' ', '\t', '\n', '\r']);

function describe(c) {
  if (c === undefined) return null;
  if (c === '\n') return '换行';
  const cp = c.codePointAt(0);
  if (cp < 0x20) return '控制字符 U+' + cp.toString(16).toUpperCase().padStart(4, '0');
  return '「' + c + '」';
}

// { pos, message } for the first error, or null when the text is valid JSON.
export function jsonError(text) {
  const s = String(text);
  let i = 0;
  const stack = []; // '{' or '['
  const fail = (pos, message) => ({ pos, message });
  const skip = () => { while (i < s.length && WS.has(s[i])) i++; };
  const unexpected = (what) => {
    const d = describe(s[i]);
    return fail(i, d ? '意外的' + d + (what ? '，此处应为' + what : '') : '意外的输入结束' + (what ? '，此处应为' + what : ''));
  };
  // Reads one string at i; returns an error or null.
  const string = () => {
    const start = i;
    i++;
    for (;;) {
      if (i >= s.length) return fail(start, '字符串没有结束（缺少 "）');
      const c = s[i];
      if (c === '"') { i++; return null; }
      if (c === '\\') {
        const e = s[i + 1];
        if (e === 'u') {
          if (!/^[0-9a-fA-F]{4}$/.test(s.slice(i + 2, i + 6))) return fail(i + 1, '无效的 \\u 转义（需要 4 位十六进制）');
          i += 6;
        } else if (e !== undefined && '"\\/bfnrt'.includes(e)) i += 2;
        else return e === undefined ? fail(start, '字符串没有结束（缺少 "）') : fail(i, '无效的转义 \\' + e);
        continue;
      }
      if (c.charCodeAt(0) < 0x20) return fail(i, '字符串中不能直接出现' + describe(c) + '，请写成转义');
      i++;
    }
  };
  const number = () => {
    const m = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(s.slice(i, i + 400));
    if (!m) return unexpected('数字');
    const next = s[i + m[0].length];
    if (next !== undefined && /[\d.eE+-]/.test(next)) return fail(i + m[0].length, '无效的数字（不能有前导 0，小数点与指数后须有数字）');
    i += m[0].length;
    return null;
  };
  // A value at i: scalars are read whole, containers open a frame.
  const value = () => {
    skip();
    const c = s[i];
    if (c === '{' || c === '[') {
      stack.push(c);
      i++;
      skip();
      if (s[i] === (c === '{' ? '}' : ']')) { stack.pop(); i++; return 'closed'; }
      return 'open';
    }
    if (c === '"') return string();
    if (c === '-' || (c >= '0' && c <= '9')) return number();
    for (const word of ['true', 'false', 'null']) {
      if (s.startsWith(word, i)) { i += word.length; return null; }
    }
    if (/^(NaN|-?Infinity|undefined)/.test(s.slice(i, i + 10))) return fail(i, 'JSON 不支持 NaN、Infinity 与 undefined');
    if (c === "'") return fail(i, 'JSON 字符串要用双引号');
    return unexpected('值');
  };
  // After a value inside a container: a comma or the closing bracket.
  let pending = 'value';
  let afterComma = false;
  for (;;) {
    if (pending === 'value' || pending === 'member') {
      if (pending === 'member') {
        skip();
        if (s[i] !== '"') {
          if (s[i] === '}') return fail(i, '对象末尾多了逗号');
          return s[i] === "'" ? fail(i, 'JSON 的键要用双引号') : unexpected('用双引号括起的键');
        }
        const e = string();
        if (e) return e;
        skip();
        if (s[i] !== ':') return unexpected('冒号 :');
        i++;
      }
      skip();
      if (afterComma && s[i] === ']') return fail(i, '数组末尾多了逗号');
      afterComma = false;
      const r = value();
      if (r && typeof r === 'object') return r;
      if (r === 'open') { pending = stack[stack.length - 1] === '{' ? 'member' : 'value'; continue; }
    }
    skip();
    if (!stack.length) return i < s.length ? unexpected('文本结束（顶层只能有一个值）') : null;
    const top = stack[stack.length - 1];
    if (s[i] === ',') { i++; pending = top === '{' ? 'member' : 'value'; afterComma = true; continue; }
    if (s[i] === (top === '{' ? '}' : ']')) { stack.pop(); i++; pending = 'after'; continue; }
    return unexpected(top === '{' ? '逗号 , 或 }' : '逗号 , 或 ]');
  }
}

// Line and column (1-based, counting code points) of a position.
export function lineCol(text, pos) {
  const before = String(text).slice(0, pos);
  const nl = before.lastIndexOf('\n');
  return { line: (before.match(/\n/g) || []).length + 1, col: [...before.slice(nl + 1)].length + 1 };
}

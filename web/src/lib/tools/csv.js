// JSON ↔ CSV (RFC 4180: quotes doubled, fields with the delimiter, a quote or
// a line break quoted; CRLF between records).

function cell(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

function quote(s, delim) {
  return s.includes(delim) || /["\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// An array of objects (columns: every key, in the order first seen) or of arrays.
export function jsonToCsv(value, delim = ',') {
  if (!Array.isArray(value)) {
    if (value && typeof value === 'object') value = [value];
    else throw new Error('需要对象数组（或数组的数组），例如 [{"id":1,"name":"a"}]');
  }
  if (!value.length) return '';
  let rows;
  if (value.every(Array.isArray)) rows = value.map((r) => r.map(cell));
  else if (value.every((r) => r && typeof r === 'object' && !Array.isArray(r))) {
    const cols = [];
    const seen = new Set();
    for (const r of value) for (const k of Object.keys(r)) if (!seen.has(k)) { seen.add(k); cols.push(k); }
    rows = [cols, ...value.map((r) => cols.map((k) => cell(r[k])))];
  } else throw new Error('数组里混有对象与其他值，无法对齐成表格');
  return rows.map((r) => r.map((c) => quote(c, delim)).join(delim)).join('\r\n') + '\r\n';
}

// The delimiter that splits the first line into the most fields, of , ; tab |.
export function guessDelimiter(text) {
  const line = String(text).split(/\r?\n/, 1)[0];
  let best = ',';
  let most = 0;
  for (const d of [',', ';', '\t', '|']) {
    const n = line.split(d).length;
    if (n > most) { most = n; best = d; }
  }
  return best;
}

// Records as arrays of strings; throws on a quote left open (with its line).
export function parseCsv(text, delim = ',') {
  const s = String(text);
  const rows = [];
  let row = [];
  let field = '';
  let i = 0;
  let line = 1;
  let quoted = false;
  let any = false;
  while (i < s.length) {
    const c = s[i];
    if (quoted) {
      if (c === '"') {
        if (s[i + 1] === '"') { field += '"'; i += 2; continue; }
        quoted = false; i++; continue;
      }
      if (c === '\n') line++;
      field += c; i++; continue;
    }
    if (c === '"' && field === '') { quoted = true; any = true; i++; continue; }
    if (c === delim) { row.push(field); field = ''; any = true; i++; continue; }
    if (c === '\r' || c === '\n') {
      row.push(field);
      if (any || field !== '' || row.length > 1) rows.push(row);
      row = []; field = ''; any = false;
      i += c === '\r' && s[i + 1] === '\n' ? 2 : 1;
      line++;
      continue;
    }
    field += c; any = true; i++;
  }
  if (quoted) throw new Error('第 ' + line + ' 行有未闭合的引号');
  if (any || field !== '') { row.push(field); rows.push(row); }
  return rows;
}

// The first record names the columns; rows of another length are reported.
export function csvToJson(text, delim = guessDelimiter(text)) {
  const rows = parseCsv(text, delim);
  if (!rows.length) return [];
  const [head, ...body] = rows;
  return body.map((r, n) => {
    if (r.length > head.length) throw new Error('第 ' + (n + 2) + ' 条记录有 ' + r.length + ' 列，表头只有 ' + head.length + ' 列');
    return Object.fromEntries(head.map((k, j) => [k, r[j] ?? '']));
  });
}

// JSON ↔ YAML through js-yaml, on the YAML 1.2 core schema: "yes" stays a
// string and 2024-01-01 is not turned into a time.
import { load, dump, CORE_SCHEMA } from 'js-yaml';

function where(err) {
  const m = err && err.mark;
  return m && Number.isInteger(m.line) ? '（第 ' + (m.line + 1) + ' 行，第 ' + (m.column + 1) + ' 列）' : '';
}

// Values JSON cannot hold exactly are reported, not silently changed.
function lossy(v, path, out) {
  if (out.length >= 5) return;
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) out.push(path + ' 是 ' + String(v) + '，JSON 无法表示（输出为 null）');
    else if (Number.isInteger(v) && !Number.isSafeInteger(v)) out.push(path + ' 超出 2^53，精度已丢失');
  } else if (v && typeof v === 'object') {
    if (Array.isArray(v)) v.forEach((x, i) => lossy(x, path + '[' + i + ']', out));
    else for (const [k, x] of Object.entries(v)) lossy(x, path + '.' + k, out);
  }
}

// { text, warnings } or throws an Error with a Chinese message and place.
export function yamlToJson(src, indent = 2) {
  let v;
  try { v = load(String(src), { schema: CORE_SCHEMA }); } catch (err) {
    throw new Error('YAML 解析失败' + where(err) + '：' + String(err.reason || err.message).split('\n')[0]);
  }
  const warnings = [];
  lossy(v, '$', warnings);
  return { text: JSON.stringify(v === undefined ? null : v, null, indent), warnings };
}

export function jsonToYaml(src, indent = 2) {
  const v = JSON.parse(String(src));
  return dump(v, { indent, lineWidth: -1, schema: CORE_SCHEMA });
}

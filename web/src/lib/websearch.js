// Rows for what the page's own records cannot answer: a web search, a typed
// address, a typed absolute path.

export const DEFAULT_ENGINES = Object.freeze([
  Object.freeze({ name: '必应', url: 'https://www.bing.com/search?q=%s' }),
  Object.freeze({ name: '百度', url: 'https://www.baidu.com/s?wd=%s' }),
]);

const MAX_URL = 2048;
const BLANK = /[\s\u0000-\u001f\u007f]/;

// An engine the user may add: a name and an https address with one %s.
// Returns the cleaned engine, or an error text.
export function checkEngine(e) {
  const name = String(e?.name ?? '').trim();
  const url = String(e?.url ?? '').trim();
  if (!name || name.length > 30) return { error: '请填写搜索引擎名称（最多 30 字）' };
  if (!/^https:\/\//i.test(url)) return { error: '搜索地址须以 https:// 开头' };
  if (url.split('%s').length !== 2) return { error: '搜索地址须含一个 %s' };
  if (BLANK.test(url) || url.length > 1024) return { error: '搜索地址无效' };
  try {
    const u = new URL(url.replace('%s', 'x'));
    if (u.protocol !== 'https:' || !u.hostname) return { error: '搜索地址无效' };
  } catch {
    return { error: '搜索地址无效' };
  }
  return { engine: { name, url } };
}

// The engines of the settings, the sound ones only; the defaults when none is left.
export function engineList(stored) {
  const list = Array.isArray(stored) ? stored.map(checkEngine).filter((c) => c.engine).map((c) => c.engine) : [];
  return list.length ? list : DEFAULT_ENGINES.slice();
}

export function searchURL(engine, query) {
  return engine.url.replace('%s', () => encodeURIComponent(query));
}

export function searchRows(raw, engines) {
  const q = String(raw ?? '').trim();
  if (!q) return [];
  return engineList(engines).map((e) => ({ kind: 'search', title: `用 ${e.name} 搜索 “${q}”`, sub: e.url.replace(/^https:\/\/([^/]+).*$/, '$1'), url: searchURL(e, q) }))
    .filter((r) => r.url.length <= MAX_URL);
}

// Endings that name files far more often than sites.
const FILE_ENDS = new Set(['js', 'mjs', 'ts', 'md', 'txt', 'json', 'exe', 'dll', 'png', 'jpg', 'jpeg', 'gif', 'pdf',
  'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'zip', 'rar', 'py', 'css', 'html', 'htm', 'cpp', 'h', 'c', 'java',
  'go', 'rs', 'log', 'csv', 'yml', 'yaml', 'xml', 'ini', 'bat', 'cmd', 'ps1', 'sh', 'lnk', 'url', 'msi', 'svg']);

// A typed address or domain as the address to open, or ''.
export function addressOf(raw) {
  const s = String(raw ?? '').trim();
  if (!s || s.length > MAX_URL || BLANK.test(s)) return '';
  let url = s;
  if (!/^https?:\/\//i.test(s)) {
    // host[:port][/path]: a dotted name with a letter ending, localhost, or an IPv4 address.
    const m = /^([a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*)(:\d{1,5})?([/?#].*)?$/i.exec(s);
    if (!m) return '';
    const host = m[1].toLowerCase();
    const end = host.slice(host.lastIndexOf('.') + 1);
    const ipv4 = /^(\d{1,3}\.){3}\d{1,3}$/.test(host) && host.split('.').every((p) => Number(p) <= 255);
    const named = host.includes('.') && /^[a-z]{2,24}$/.test(end) && !(FILE_ENDS.has(end) && !m[2] && !m[3]);
    if (!ipv4 && !named && host !== 'localhost') return '';
    // "localhost" alone is more likely a word than the machine.
    if (host === 'localhost' && !m[2] && !m[3]) return '';
    url = (host === 'localhost' || ipv4 ? 'http://' : 'https://') + s;
  }
  try {
    const u = new URL(url);
    if (!u.hostname || (u.protocol !== 'http:' && u.protocol !== 'https:')) return '';
  } catch {
    return '';
  }
  return url;
}

export function addressRow(raw) {
  const url = addressOf(raw);
  return url ? { kind: 'address', title: '打开网址', sub: url, url } : null;
}

// A typed absolute Windows path (C:\…, C:/…, \\server\share\…), or ''.
export function pathOf(raw) {
  const s = String(raw ?? '').trim().replace(/^"(.*)"$/, '$1');
  if (!s || s.length > 32767 || /[\u0000-\u001f<>|?*]/.test(s)) return '';
  if (/^[a-z]:[\\/]/i.test(s)) return /:/.test(s.slice(2)) ? '' : s;
  if (/^\\\\[^\\/:]+[\\/][^\\/:]+/.test(s)) return s;
  return '';
}

export function pathRow(raw) {
  const path = pathOf(raw);
  return path ? { kind: 'path', title: '打开文件或文件夹', sub: path, path } : null;
}

// URL parsing (WHATWG rules) with what the parser would hide: credentials
// and white space it silently drops.

function readUrl(s) {
  let u = null;
  try { u = new URL(s); } catch { /* maybe just a host */ }
  // "gitlab.corp:8443/api" reads as the scheme "gitlab.corp:"; a host with a port was meant.
  if (u && !s.includes('://') && (u.protocol.slice(0, -1).includes('.') || /^\d+(?:[/?#]|$)/.test(s.slice(u.protocol.length)))) u = null;
  // Text already naming a scheme is not rescued into a host called "http".
  if (!u && !s.includes('://')) { try { u = new URL('https://' + s); } catch { u = null; } }
  return u;
}

const decode = (v) => { try { return decodeURIComponent(v); } catch { return v; } };

// { url, rows: [[label, value]], params: [[name, value]] } or { error }.
export function parseUrl(text) {
  const s = String(text).trim();
  if (!s) return { error: '无法解析的 URL' };
  // The parser drops tabs and line breaks anywhere and would read "exa mple"
  // as an error only sometimes: white space inside the authority is refused.
  const auth = /^(?:[a-z][a-z0-9+.-]*:\/\/)?([^/?#]*)/i.exec(s)[1];
  if (/\s/.test(auth)) return { error: '主机部分含有空白字符，不是合法的 URL' };
  if (/[\t\r\n]/.test(s)) return { error: 'URL 中含有制表符或换行，解析器会悄悄删掉它们，请先检查' };
  const u = readUrl(s);
  if (!u) return { error: '无法解析的 URL' };
  const rows = [['协议', u.protocol]];
  if (u.username) rows.push(['用户名', decode(u.username)]);
  if (u.password) rows.push(['密码', decode(u.password)]);
  rows.push(['主机', u.host], ['主机名', u.hostname], ['端口', u.port || '（默认）'], ['路径', u.pathname],
    ['锚点', u.hash || '（无）'], ['源', u.origin]);
  return { url: u, rows, params: [...u.searchParams] };
}

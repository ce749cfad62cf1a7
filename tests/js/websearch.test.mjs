import test from 'node:test';
import assert from 'node:assert/strict';
import { searchRows, checkEngine, engineList, addressOf, addressRow, pathOf, pathRow, DEFAULT_ENGINES } from '../../web/src/lib/websearch.js';

test('search rows name each engine and carry the query encoded', () => {
  const rows = searchRows('  如何 退出 vim & 保存? ', undefined);
  assert.deepEqual(rows.map((r) => r.title), ['用 必应 搜索 “如何 退出 vim & 保存?”', '用 百度 搜索 “如何 退出 vim & 保存?”']);
  assert.equal(rows[0].url, 'https://www.bing.com/search?q=' + encodeURIComponent('如何 退出 vim & 保存?'));
  assert.equal(rows[1].url, 'https://www.baidu.com/s?wd=%E5%A6%82%E4%BD%95%20%E9%80%80%E5%87%BA%20vim%20%26%20%E4%BF%9D%E5%AD%98%3F');
  assert.deepEqual(searchRows('  ', undefined), []);
  // A query whose address would pass the open route's bound gives no row.
  assert.deepEqual(searchRows('x'.repeat(2100), undefined), []);
  // "$&" in a query is text, not a replacement pattern.
  assert.equal(searchRows('$&', [{ name: 'G', url: 'https://g.example/?q=%s' }])[0].url, 'https://g.example/?q=%24%26');
});

test('an engine needs a name and an https template with one %s', () => {
  const cases = [
    [{ name: 'DuckDuckGo', url: 'https://duckduckgo.com/?q=%s' }, null],
    [{ name: ' 谷歌 ', url: ' HTTPS://www.google.com/search?q=%s ' }, null],
    [{ name: '', url: 'https://a.example/?q=%s' }, '请填写搜索引擎名称（最多 30 字）'],
    [{ name: 'x', url: 'http://a.example/?q=%s' }, '搜索地址须以 https:// 开头'],
    [{ name: 'x', url: 'javascript:alert(1)//%s' }, '搜索地址须以 https:// 开头'],
    [{ name: 'x', url: 'https://a.example/' }, '搜索地址须含一个 %s'],
    [{ name: 'x', url: 'https://a.example/?q=%s&r=%s' }, '搜索地址须含一个 %s'],
    [{ name: 'x', url: 'https://a .example/?q=%s' }, '搜索地址无效'],
    [{ name: 'x', url: 'https://?q=%s' }, '搜索地址无效'],
    [null, '请填写搜索引擎名称（最多 30 字）'],
  ];
  for (const [e, err] of cases) assert.equal(checkEngine(e).error ?? null, err, JSON.stringify(e));
  assert.deepEqual(checkEngine(cases[1][0]).engine, { name: '谷歌', url: 'HTTPS://www.google.com/search?q=%s' });
  assert.deepEqual(engineList([{ name: 'x', url: 'http://bad/%s' }]), DEFAULT_ENGINES.slice());
  assert.deepEqual(engineList([{ name: 'D', url: 'https://d.example/?q=%s' }, { name: '', url: '' }]).map((e) => e.name), ['D']);
});

test('a typed address or domain, and nothing else, gets an address row', () => {
  const cases = [
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['HTTP://Example.com', 'HTTP://Example.com'],
    ['github.com', 'https://github.com'],
    ['docs.python.org/3/library', 'https://docs.python.org/3/library'],
    ['example.com:8443/x', 'https://example.com:8443/x'],
    ['localhost:3000', 'http://localhost:3000'],
    ['192.168.1.1', 'http://192.168.1.1'],
    ['192.168.1.1:8080/admin', 'http://192.168.1.1:8080/admin'],
    ['readme.md', ''],
    ['index.js', ''],
    ['3.14', ''],
    ['1.2.3', ''],
    ['999.1.1.1', ''],
    ['localhost', ''],
    ['hello world.com', ''],
    ['ftp://example.com', ''],
    ['javascript:alert(1)', ''],
    ['微信', ''],
    ['', ''],
  ];
  for (const [input, want] of cases) assert.equal(addressOf(input), want, input);
  assert.deepEqual(addressRow('github.com'), { kind: 'address', title: '打开网址', sub: 'https://github.com', url: 'https://github.com' });
  assert.equal(addressRow('wx'), null);
});

test('a typed absolute path, and nothing else, gets a path row', () => {
  const cases = [
    ['C:\\Users\\me\\文档', 'C:\\Users\\me\\文档'],
    ['d:/docs/report.xlsx', 'd:/docs/report.xlsx'],
    ['"C:\\Program Files\\App"', 'C:\\Program Files\\App'],
    ['\\\\server\\share\\团队\\计划.docx', '\\\\server\\share\\团队\\计划.docx'],
    ['\\\\server\\share', '\\\\server\\share'],
    ['\\\\server', ''],
    ['C:relative', ''],
    ['relative\\path', ''],
    ['/etc/passwd', ''],
    ['C:\\a|b', ''],
    ['C:\\a\nb', ''],
    ['C:\\a:stream', ''],
    ['https://example.com', ''],
  ];
  for (const [input, want] of cases) assert.equal(pathOf(input), want, input);
  assert.deepEqual(pathRow('C:\\x'), { kind: 'path', title: '打开文件或文件夹', sub: 'C:\\x', path: 'C:\\x' });
});

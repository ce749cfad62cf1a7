// md and hl in the served page: exact output for the rules that matter, and
// no markup from the input ever surviving into the result.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openPage, pageEnv } from '../lib/page.mjs';

let env;
let page;
let ctx;
before(async () => {
  env = await pageEnv();
  ({ page, ctx } = await openPage(env));
});
after(async () => { await ctx?.close(); await env?.close(); });

const md = (text) => page.evaluate((t) => cvTest.md(t), text);
const hl = (code, lang) => page.evaluate(([c, l]) => cvTest.hl(c, l), [code, lang]);

describe('md', () => {
  const cases = [
    ['empty', '', ''],
    ['four # give level 3', '#### 标题', '<h3>标题</h3>'],
    ['five # are text', '##### x', '<p>##### x</p>'],
    ['heading levels', '# a\n## b', '<h1>a</h1>\n<h2>b</h2>'],
    ['task boxes', '- [x] 完成\n- [ ] 待办\n* [X] 也完成', '<ul><li>☑ 完成</li><li>☐ 待办</li><li>☑ 也完成</li></ul>'],
    ['numbered list', '1. a\n2. b', '<ol><li>a</li><li>b</li></ol>'],
    ['rule', '---', '<hr>'],
    ['quotation joins lines', '> a\n>b\n> > c', '<blockquote>a<br>b<br>&gt; c</blockquote>'],
    ['table with separator', '| a | b |\n| --- | :-: |\n| 1 | 2 |', '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>'],
    ['table without separator keeps every row', '| a |\n| 1 |\n| 2 |', '<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr><tr><td>2</td></tr></tbody></table>'],
    ['paragraph lines joined until a block', 'one\ntwo\n- item', '<p>one<br>two</p>\n<ul><li>item</li></ul>'],
    ['inline code, bold, emphasis', '`a*b*` **b** *i*', '<p><code>a*b*</code> <strong>b</strong> <em>i</em></p>'],
    ['http link', '[站点](https://a.b/c?x=1&y=2)', '<p><a href="https://a.b/c?x=1&amp;y=2" target="_blank" rel="noopener noreferrer">站点</a></p>'],
    ['link address keeps its stars', '[a](https://x/*y*)', '<p><a href="https://x/*y*" target="_blank" rel="noopener noreferrer">a</a></p>'],
    ['bold around a link, emphasis in its label', '**[a](https://x)** [*b*](https://y)',
      '<p><strong><a href="https://x" target="_blank" rel="noopener noreferrer">a</a></strong> <a href="https://y" target="_blank" rel="noopener noreferrer"><em>b</em></a></p>'],
    ['javascript: stays text', '[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>'],
    ['data: stays text', '[x](data:text/html,<b>)', '<p>[x](data:text/html,&lt;b&gt;)</p>'],
    ['quote in a link address cannot leave the attribute', '[x](https://a"onmouseover=alert(1))',
      '<p><a href="https://a&quot;onmouseover=alert(1" target="_blank" rel="noopener noreferrer">x</a>)</p>'],
    ['raw markup is escaped once', '<script>alert("x")</script> &amp;', '<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp;amp;</p>'],
    ['fence with a < b', '```js\nif (a < b) return "x"\n```',
      '<pre class="md-pre"><code class="lang-js"><span class="tk-k">if</span> (a &lt; b) <span class="tk-k">return</span> <span class="tk-s">&quot;x&quot;</span></code></pre>'],
    ['fence without language, markdown inside stays raw', '```\n# not a heading\n<b>\n```', '<pre class="md-pre"><code class="lang-text"><span class="tk-c"># not a heading</span>\n&lt;b&gt;</code></pre>'],
    ['unclosed fence is text', '```js\nx', '<p>```js<br>x</p>'],
    ['text around a fence', 'a\n```\nb\n```\nc', '<p>a</p>\n<pre class="md-pre"><code class="lang-text">b</code></pre>\n<p>c</p>'],
    ['CRLF line ends', '# a\r\nb', '<h1>a</h1>\n<p>b</p>'],
  ];
  test('rules, table of cases', async () => {
    for (const [name, input, want] of cases) assert.equal(await md(input), want, name);
  });

  test('no input shape leaks markup', async () => {
    const nasty = ['<img src=x onerror=alert(1)>', '"><svg onload=alert(1)>', "'", '`<b>`', '**<i>**', '[<b>](https://x)',
      '| <td> | x |', '> <iframe>', '- <a href=x>', '```<b>\n<b>\n```', '# <h1>', '1. <ol>', '[a](https://x" onclick="y)'];
    const html = await md(nasty.join('\n\n'));
    const tags = await page.evaluate((h) => {
      const d = document.createElement('div');
      d.innerHTML = h;
      return [...d.querySelectorAll('*')].map((e) => [e.tagName.toLowerCase(), ...[...e.attributes].map((a) => a.name)].join(' '));
    }, html);
    const allowed = /^(p|br|code|strong|em|h[123]|ul|ol|li|blockquote|table|thead|tbody|tr|th|td|hr|pre|span|a)( (class|href|target|rel))*$/;
    for (const t of tags) assert.match(t, allowed);
    assert.ok(!tags.some((t) => /onclick|onerror|onload/.test(t)));
    const text = await page.evaluate((h) => { const d = document.createElement('div'); d.innerHTML = h; return d.textContent; }, html);
    for (const n of ['<img src=x onerror=alert(1)>', '<iframe>', '<td>']) assert.ok(text.includes(n), n);
  });
});

describe('hl', () => {
  const cases = [
    ['sql keywords are case-sensitive', 'SELECT a FROM t; select 1', 'sql',
      '<span class="tk-k">SELECT</span> a <span class="tk-k">FROM</span> t; select <span class="tk-n">1</span>'],
    ['sql -- and # comments', 'x -- c\ny # d', 'sql', 'x <span class="tk-c">-- c</span>\ny <span class="tk-c"># d</span>'],
    ['json keys and strings', '{"name": "v", "n": 1.5}', 'json',
      '{<span class="tk-f">&quot;name&quot;</span>: <span class="tk-s">&quot;v&quot;</span>, <span class="tk-f">&quot;n&quot;</span>: <span class="tk-n">1.5</span>}'],
    ['go: everything from -- on is a comment', 'x-- 1', 'go', 'x<span class="tk-c">-- 1</span>'],
    ['go line comment', 'return x // done', 'go', '<span class="tk-k">return</span> x <span class="tk-c">// done</span>'],
    ['every opener in every language', 'a # b\nc -- d\ne // f\ng /* h */ i', 'bash',
      'a <span class="tk-c"># b</span>\nc <span class="tk-c">-- d</span>\ne <span class="tk-c">// f</span>\ng <span class="tk-c">/* h */</span> i'],
    ['an unclosed /* is no comment', 'x /* y', 'yaml', 'x /* y'],
    ['function call and block comment', 'foo(1) /* a\nb */', 'js',
      '<span class="tk-f">foo</span>(<span class="tk-n">1</span>) <span class="tk-c">/* a\nb */</span>'],
    ['js arrow keyword', 'x => y', 'js', 'x <span class="tk-k">=&gt;</span> y'],
    ['strings do not cross lines', '"a\nb"', 'js', '&quot;a\nb&quot;'],
    ['escapes inside strings', String.raw`'it\'s' x`, 'js', String.raw`<span class="tk-s">&#39;it\&#39;s&#39;</span> x`],
    ['numbers only on word boundaries', 'a1 12px 3.5', 'text', 'a1 12px <span class="tk-n">3.5</span>'],
    ['markup inside every token kind', '"<b>" <i> // <s>', 'js',
      '<span class="tk-s">&quot;&lt;b&gt;&quot;</span> &lt;i&gt; <span class="tk-c">// &lt;s&gt;</span>'],
    ['unknown language, no keywords', 'SELECT if', 'cobol', 'SELECT if'],
    ['alias', 'const a', 'javascript', '<span class="tk-k">const</span> a'],
  ];
  test('tokens, table of cases', async () => {
    for (const [name, code, lang, want] of cases) assert.equal(await hl(code, lang), want, name);
  });

  test('every input character survives exactly once', async () => {
    const src = 'a<b>&amp;"\'`/* x */ -- # // \\" 42 _id(\n' + String.fromCharCode(...Array.from({ length: 127 }, (_, i) => i + 1));
    for (const lang of ['go', 'java', 'js', 'sql', 'bash', 'yaml', 'nginx', 'text', 'json']) {
      const text = await page.evaluate(([c, l]) => { const d = document.createElement('pre'); d.innerHTML = cvTest.hl(c, l); return d.textContent; }, [src, lang]);
      assert.equal(text, src.replace(/\r/g, '\n'), lang);
    }
  });
});

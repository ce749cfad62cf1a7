// html`…`: every value escaped unless it is markup made already; raw() the one way around it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Markup, esc, html, raw } from '../../web/src/lib/html.js';

const EVIL = `<img src=x onerror="a('1')">&amp;`;
const ESCAPED = '&lt;img src=x onerror=&quot;a(&#39;1&#39;)&quot;&gt;&amp;amp;';

test('values are escaped as text, in elements and in attributes', () => {
  assert.equal(String(html`<b title="${EVIL}">${EVIL}</b>`), `<b title="${ESCAPED}">${ESCAPED}</b>`);
  assert.ok(html`x` instanceof Markup);
});

test('made markup goes in once, as it is: nested templates, esc(), lists', () => {
  const inner = html`<i>${EVIL}</i>`;
  assert.equal(String(html`<p>${inner}</p>`), `<p><i>${ESCAPED}</i></p>`);
  assert.equal(String(html`<p>${esc(EVIL)}</p>`), `<p>${ESCAPED}</p>`, 'esc() output is not escaped again');
  assert.equal(String(html`<ul>${['a<', html`<li>b</li>`, ['c&']]}</ul>`), '<ul>a&lt;<li>b</li>c&amp;</ul>');
});

test('nothing for null, undefined and false; numbers and zero as text', () => {
  const cases = [[null, ''], [undefined, ''], [false, ''], [0, '0'], [12.5, '12.5'], [true, 'true'], ['', '']];
  for (const [v, want] of cases) assert.equal(String(html`[${v}]`), `[${want}]`, String(v));
});

test('a plain string that holds markup is text: only raw() trusts it', () => {
  const made = '<b>x</b>';
  assert.equal(String(html`${made}`), '&lt;b&gt;x&lt;/b&gt;');
  assert.equal(String(html`${raw(made)}`), made);
  assert.equal(String(raw(null)), '');
});

test('markup still reads as a string', () => {
  const m = html`<b>${'a'}</b>`;
  assert.equal(m.length, 8);
  assert.equal(`${m}`, '<b>a</b>');
  assert.equal(m + '!', '<b>a</b>!');
  assert.equal(esc('<').toString(), '&lt;');
  assert.equal(String(esc(null)), '');
});

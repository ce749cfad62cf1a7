import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appendLine, capturePri, clipPreview, inboxLine, parseBar, snippetFrom } from '../../web/src/lib/capture.js';

test('prefixes: cb, t, n and s need their space (s and cb also stand alone); anything else is a search', () => {
  const cases = [
    ['cb', { kind: 'clip', text: '' }], ['cb ', { kind: 'clip', text: '' }], ['CB 登录', { kind: 'clip', text: '登录' }],
    ['t 写周报 P1', { kind: 'task', text: '写周报 P1' }], ['n 想法', { kind: 'note', text: '想法' }],
    ['s', { kind: 'snip', text: '' }], ['s ', { kind: 'snip', text: '' }], ['  t  x ', { kind: 'task', text: 'x' }],
    ['t', null], ['n', null], ['task', null], ['cbx', null], ['tasks 1', null], ['snip', null], ['', null], ['笔记', null],
  ];
  for (const [input, want] of cases) assert.deepEqual(parseBar(input), want, JSON.stringify(input));
});

test('the P0–P3 word sets the priority wherever it stands; P2 without one', () => {
  const cases = [
    ['修复登录 P0', '修复登录', 'P0'], ['p1 发版', '发版', 'P1'], ['中间 P3 也算', '中间 也算', 'P3'],
    ['普通任务', '普通任务', 'P2'], ['P4 不是', 'P4 不是', 'P2'], ['APP0 不是', 'APP0 不是', 'P2'],
  ];
  for (const [text, title, pri] of cases) assert.deepEqual(capturePri(text), { title, pri }, text);
});

test('inbox lines are dated, one line each, appended at the end', () => {
  const at = new Date(2027, 0, 4, 9, 5);
  assert.equal(inboxLine('两行\n合一', at), '- 2027-01-04 09:05 两行 合一');
  assert.equal(appendLine('', 'a'), 'a');
  assert.equal(appendLine('# 收件箱\n\n', 'a'), '# 收件箱\na');
  assert.equal(appendLine('x', 'a'), 'x\na');
});

test('a snippet from the clipboard is titled by its first line', () => {
  assert.equal(snippetFrom('\n  const a = 1;\nmore', 5).title, 'const a = 1;');
  assert.equal(snippetFrom('x'.repeat(50)).title, 'x'.repeat(40) + '…');
  assert.equal(snippetFrom('  ').title, '剪贴板片段');
  assert.equal(clipPreview('a\n\n b', 3), 'a b');
  assert.equal(clipPreview('abcd', 3), 'abc…');
});

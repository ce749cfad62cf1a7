import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseLinks, linkTargets, resolveLink, backlinks, renameLinks, renameEverywhere, parseTags, noteTags,
  tagCounts, linkQuery, linkCompletions, applyCompletion, linkifyEscaped,
} from '../../web/src/lib/notelinks.js';

test('links are found outside code only', () => {
  const cases = [
    ['见 [[部署手册]] 与 [[ 值班 ]]', ['部署手册', '值班']],
    ['[[部署手册|手册]]', ['部署手册']],
    ['[[]] [[ ]] [[a\nb]] [[x[y]]', []],
    ['`[[代码里]]` 和 [[外面]]', ['外面']],
    ['```\n[[块里]]\n```\n[[块外]]', ['块外']],
    ['```\n[[没闭合的块]]', []],
    ['[[A]] [[a]] [[B]]', ['A', 'B']],
  ];
  for (const [body, want] of cases) assert.deepEqual(linkTargets(body), want, body);
  const [l] = parseLinks('ab [[T|显示]] cd');
  assert.deepEqual(l, { title: 'T', label: '显示', start: 3, end: 11 });
});

test('backlinks follow a rename that rewrites the links', () => {
  const notes = [
    { id: '1', title: '部署手册', body: '正文' },
    { id: '2', title: '值班', body: '先看 [[部署手册]]，再看 [[部署手册|手册]]' },
    { id: '3', title: '周报', body: '`[[部署手册]]` 只是代码' },
    { id: '4', title: '复盘', body: '参考 [[部署手册 ]] 和 [[值班]]' },
  ];
  assert.deepEqual(backlinks(notes, notes[0]).map((n) => n.id), ['2', '4']);
  assert.equal(resolveLink(notes, ' 部署手册'), notes[0]);

  notes[0].title = '上线手册';
  const changed = renameEverywhere(notes, '部署手册', '上线手册');
  assert.deepEqual(changed.map((n) => n.id), ['2', '4']);
  assert.equal(notes[1].body, '先看 [[上线手册]]，再看 [[上线手册|手册]]');
  assert.equal(notes[2].body, '`[[部署手册]]` 只是代码', 'code is left alone');
  assert.equal(notes[3].body, '参考 [[上线手册]] 和 [[值班]]');
  assert.deepEqual(backlinks(notes, notes[0]).map((n) => n.id), ['2', '4']);

  // A title that cannot be written inside a link leaves the bodies as they are.
  assert.equal(renameLinks('[[a]]', 'a', 'b]]c'), '[[a]]');
  assert.deepEqual(renameEverywhere(notes, '值班', '值班'), []);
});

test('tags written in the body', () => {
  const cases = [
    ['#架构 与 #运维/k8s，#1 不是', ['架构', '运维/k8s']],
    ['# 标题 不是标签\n## 二级', []],
    ['a#b http://x/#frag', []],
    ['（#括号里） #重复 #重复', ['括号里', '重复']],
    ['`#code` #外', ['外']],
    ['#尾巴- 结束', ['尾巴']],
  ];
  for (const [body, want] of cases) assert.deepEqual(parseTags(body), want, body);
  assert.deepEqual(noteTags({ tags: ['手写', '架构'], body: '#架构 #新' }), ['手写', '架构', '新']);
  assert.deepEqual(tagCounts([{ body: '#b #a' }, { body: '#a' }, { tags: ['c'] }]), [['a', 2], ['b', 1], ['c', 1]]);
});

test('completion after [[', () => {
  assert.deepEqual(linkQuery('见 [[部署', 6), { query: '部署', start: 2 });
  assert.equal(linkQuery('见 [[部署]] 后', 10), null);
  assert.equal(linkQuery('[[a\nb', 5), null);
  assert.deepEqual(linkQuery('x [[', 4), { query: '', start: 2 });

  const notes = [{ id: 1, title: '运维手册' }, { id: 2, title: '手册索引' }, { id: 3, title: '手册' }, { id: 4, title: '无关' }];
  assert.deepEqual(linkCompletions(notes, '手册', notes[2]), ['手册索引', '运维手册']);
  assert.deepEqual(linkCompletions(notes, '', null, 2), ['运维手册', '手册索引']);

  assert.deepEqual(applyCompletion('见 [[部 后', 5, '部署手册'), { text: '见 [[部署手册]] 后', caret: 10 });
  assert.deepEqual(applyCompletion('见 [[部]] 后', 5, '部署手册'), { text: '见 [[部署手册]] 后', caret: 10 });
});

test('links in escaped preview text become anchors and stay escaped', () => {
  const titles = new Set(['A&B']);
  const out = linkifyEscaped('看 [[A&amp;B]] 和 [[&lt;img&gt;|图]]', (t) => titles.has(t));
  assert.equal(out, '看 <a class="wl" data-act="note-link" data-t="A&amp;B">A&amp;B</a> 和 ' +
    '<a class="wl missing" data-act="note-link" data-t="&lt;img&gt;">图</a>');
  assert.equal(linkifyEscaped('[[x&quot; onclick=&quot;y]]'), '<a class="wl" data-act="note-link" data-t="x&quot; onclick=&quot;y">x&quot; onclick=&quot;y</a>');
});

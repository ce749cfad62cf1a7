import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createProject, renameProject, recolourProject, setArchived, activeProjects, projectNameError,
  estimateTotals, parseMinutes, minutesShort, minutesText,
} from '../../web/src/lib/projects.js';

// The page's colour check: #rgb or #rrggbb, else the default.
const check = (v) => (/^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(String(v).trim()) ? String(v).trim() : '#22d3ee');

test('a rename keeps every task and saved view in its project', () => {
  const set = {
    projects: [{ name: '平台', color: '#f00' }, { name: '运维', color: '#0f0' }],
    tasks: [{ proj: '平台' }, { proj: '运维' }, { proj: '平台' }, null, { proj: '平台 ' }],
    savedViews: [{ name: 'v', f: { proj: '平台' } }, { name: 'w', f: { proj: 'all' } }, { name: 'x' }],
  };
  assert.deepEqual(renameProject(set, '平台', '  基础平台 '), { moved: 2, from: '平台', to: '基础平台' });
  assert.deepEqual(set.tasks.map((t) => t && t.proj), ['基础平台', '运维', '基础平台', null, '平台 ']);
  assert.equal(set.savedViews[0].f.proj, '基础平台');
  assert.equal(set.savedViews[1].f.proj, 'all');
  assert.equal(set.projects[0].name, '基础平台');

  const errors = [['基础平台', '运维', '项目「运维」已存在'], ['基础平台', ' ', '请输入项目名称'], ['无此项目', 'x', '项目不存在'],
    ['运维', 'x'.repeat(41), '项目名称最多 40 个字']];
  for (const [from, to, error] of errors) assert.deepEqual(renameProject(set, from, to), { error });
  assert.deepEqual(renameProject(set, '运维', '运维'), { moved: 1, from: '运维', to: '运维' }, 'its own name is no clash');
});

test('create, colour and archive go through the colour check', () => {
  const ps = [];
  assert.equal(createProject(ps, '平台', 'red;background:url(x)', check).project.color, '#22d3ee');
  assert.deepEqual(createProject(ps, '平台', '#fff', check), { error: '项目「平台」已存在' });
  createProject(ps, '运维', '#abc', check);
  assert.equal(recolourProject(ps, '运维', '#123456', check).color, '#123456');
  assert.equal(recolourProject(ps, '运维', 'expression(1)', check).color, '#22d3ee');
  setArchived(ps, '平台', true);
  assert.deepEqual(activeProjects(ps).map((p) => p.name), ['运维']);
  assert.equal(projectNameError(ps, '平台'), '项目「平台」已存在', 'an archived name is still taken');
});

test('estimates and time spent summed per project', () => {
  const tasks = [
    { proj: 'A', est: 30, spent: 25, status: 'done' }, { proj: 'A', est: 60, spent: 0, status: 'todo' },
    { proj: '', est: 15, status: 'doing' }, { proj: 'A', est: -5, spent: 'x', status: 'todo' }, { est: 1.5 }, null,
  ];
  const { per, all } = estimateTotals(tasks);
  assert.deepEqual(per.get('A'), { est: 90, estOpen: 60, spent: 25, tasks: 3 });
  assert.deepEqual(per.get(''), { est: 15, estOpen: 15, spent: 0, tasks: 2 });
  assert.deepEqual(all, { est: 105, estOpen: 75, spent: 25, tasks: 5 });
});

test('estimates as typed', () => {
  const cases = [['90', 90], ['45m', 45], ['1.5h', 90], ['1h30m', 90], ['1h30', 90], ['2 小时', 120], ['1小时30分', 90],
    ['', 0], ['abc', null], ['1.5', null], ['h', null], ['-5', null], ['9999999', null]];
  for (const [text, want] of cases) assert.equal(parseMinutes(text), want, text);
  const shown = [[0, '', ''], [25, '25m', '25 分钟'], [60, '1h', '1 小时'], [95, '1h35m', '1 小时 35 分钟'], [-1, '', '']];
  for (const [m, short, long] of shown) { assert.equal(minutesShort(m), short); assert.equal(minutesText(m), long); }
});

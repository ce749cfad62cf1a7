import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bulkText, barTitlePlace } from '../../web/src/lib/task-labels.js';
import { installOutcome } from '../../web/src/lib/install.js';

test('the bulk bar says how many are selected and how many are not shown', () => {
  const all = Array.from({ length: 230 }, (_, i) => 't' + i);
  const cases = [
    [new Set(all), all.slice(0, 100), '已选 230 项，其中 130 项未显示'],
    [new Set(all.slice(0, 3)), all.slice(0, 100), '已选 3 项'],
    [new Set(['x', 't1']), new Set(all), '已选 2 项，其中 1 项未显示'],
  ];
  for (const [sel, shown, want] of cases) assert.equal(bulkText(sel, shown), want);
});

test('a short Gantt bar puts its title beside it', () => {
  const cases = [[26, '发布', 'beside'], [26, 'ab', 'beside'], [40, 'ab', 'in'], [76, '修复登录超时问题', 'in'], [56, 'deploy the cache', 'in'],
    [56, '修复登录超时问题', 'beside'], [146, '修复登录超时问题', 'in'], [7, '', 'in']];
  for (const [w, title, want] of cases) assert.equal(barTitlePlace(w, title), want, w + ' ' + title);
});

test('the install toast says what happened', () => {
  const from = 'C:\\Users\\u\\Downloads\\Corvalin.exe';
  const cases = [
    [{ exePath: from, installed: false }, 'pending'],
    [null, 'done'],
    [{ exePath: 'C:\\Program Files\\Corvalin\\Corvalin.exe', installed: true }, 'done'],
  ];
  for (const [last, kind] of cases) assert.equal(installOutcome(last, from).kind, kind);
  assert.equal(installOutcome(null, from).text, '安装已完成，请从桌面快捷方式重新打开');
});

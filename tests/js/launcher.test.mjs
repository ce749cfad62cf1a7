import test from 'node:test';
import assert from 'node:assert/strict';
import { createRanker } from '../../web/src/lib/rank.js';
import { launcherRows, programRows, calcRow, normalizeLaunchState, noteUse, togglePin } from '../../web/src/lib/launcher.js';
import { pageReadings } from './dict.mjs';

const ranker = createRanker(pageReadings());
const programs = programRows([
  { id: 'a1', name: '微信', kind: 'shortcut', path: 'C:\\Program Files\\Tencent\\WeChat\\WeChat.exe', keywords: ['WeChat'], icon: '/api/apps/icon?id=a1' },
  { id: 'a2', name: 'Visual Studio Code', kind: 'shortcut', path: 'C:\\Users\\me\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe', keywords: [], icon: 'javascript:x' },
  { id: 'a3', name: '企业微信', kind: 'shortcut', path: 'C:\\Program Files\\WXWork\\WXWork.exe', keywords: ['WXWork'], icon: '/api/apps/icon?id=a3' },
  { id: 5, name: 'bad' },
  null,
]);
const own = [
  { id: 'act:new-task', group: '操作', title: '新建任务', sub: '任务看板' },
  { id: 'view:tasks', group: '应用', title: '任务看板', sub: '项目任务 · 优先级 · 拖拽排期' },
  { id: 'note:1', group: '笔记', title: 'vim 常用命令', sub: '退出 :q' },
];
const rows = [...own, ...programs];
const top = (q, opts) => launcherRows(ranker, q, rows, opts)[0];

test('program rows carry the index\'s name, path and icon, and nothing malformed', () => {
  assert.deepEqual(programs.map((r) => [r.id, r.group, r.title, r.iconUrl]), [
    ['app:a1', '应用', '微信', '/api/apps/icon?id=a1'],
    ['app:a2', '应用', 'Visual Studio Code', ''],
    ['app:a3', '应用', '企业微信', '/api/apps/icon?id=a3'],
  ]);
});

test('the top row is the one meant', () => {
  const cases = [
    ['wx', 'app:a1'],
    ['weixin', 'app:a1'],
    ['wechat', 'app:a1'],
    ['vsc', 'app:a2'],
    ['rwkb', 'view:tasks'],
    ['12*(3+4)', 'calc'],
    ['C:\\Users\\me', 'path'],
    ['github.com', 'address'],
    ['如何 退出 vim', 'search'],
    ['vim', 'note:1'],
  ];
  for (const [q, want] of cases) {
    const r = top(q);
    assert.equal(r.kind === 'calc' || r.kind === 'path' || r.kind === 'address' || r.kind === 'search' ? (r.kind === 'calc' ? 'calc' : r.kind) : r.id, want, q);
  }
  assert.deepEqual([top('12*(3+4)').title, top('12*(3+4)').copy], ['= 84', '84']);
  assert.equal(top('如何 退出 vim').title, '用 必应 搜索 “如何 退出 vim”');
});

test('web searches come after the rows the query matches itself, before subtitle-only ones', () => {
  const list = launcherRows(ranker, '任务', rows);
  const kinds = list.map((r) => r.kind ?? r.id);
  assert.deepEqual(kinds, ['view:tasks', 'act:new-task', 'search', 'search']);
  const sub = launcherRows(ranker, '拖拽', rows).map((r) => r.kind ?? r.id);
  assert.deepEqual(sub, ['search', 'search', 'view:tasks']);
  assert.deepEqual(launcherRows(ranker, '', rows, { limit: 2 }).map((r) => r.id), ['act:new-task', 'view:tasks']);
});

test('the calculator row copies its value and says when it is not exact', () => {
  assert.deepEqual(calcRow('1/3'), { id: 'calc', group: '计算', kind: 'calc', title: '= 0.333333333333', sub: '近似值 · Enter 复制结果', copy: '0.333333333333', stay: true });
  assert.equal(calcRow('255+1').sub, '0x100 · 0b100000000 · 0o400');
  assert.equal(calcRow('微信'), null);
});

test('uses and pins survive a save and a reload, malformed parts dropped', () => {
  const now = Date.UTC(2027, 0, 4);
  let state = normalizeLaunchState(undefined);
  noteUse(state, 'app:a3', now);
  noteUse(state, 'app:a3', now);
  noteUse(state, 'calc', now);
  togglePin(state, ' WX ', 'app:a3');
  const reloaded = normalizeLaunchState(JSON.parse(JSON.stringify({ ...state, uses: { ...state.uses, bad: { n: 'x', t: 1 } }, pins: { ...state.pins, 'Not Lower': 'x' } })));
  assert.deepEqual(reloaded, { uses: { 'app:a3': { n: 2, t: now } }, pins: { wx: 'app:a3' } });
  // "w" starts both (企业微信 by its keyword WXWork): the one used leads.
  assert.equal(top('w', { now }).id, 'app:a1');
  assert.equal(top('w', { ...reloaded, now }).id, 'app:a3');
  // Use never lifts a row over a better match.
  assert.equal(top('微信', { ...reloaded, now }).id, 'app:a1');
  const onlyPin = normalizeLaunchState({ pins: { wechat: 'app:a3' } });
  assert.equal(launcherRows(ranker, 'WeChat', rows, { ...onlyPin, now })[0].id, 'app:a1', 'a keyword match below the title');
  togglePin(state, 'wx', 'app:a3');
  assert.deepEqual(state.pins, {});
  state = normalizeLaunchState({ uses: Object.fromEntries(Array.from({ length: 2500 }, (_, i) => ['r' + i, { n: 1, t: i }])) });
  assert.equal(Object.keys(state.uses).length, 2000);
  assert.ok(!('r0' in state.uses) && 'r2499' in state.uses);
});

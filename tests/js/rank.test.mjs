import test from 'node:test';
import assert from 'node:assert/strict';
import { createRanker, prepareQuery, Q, recordUse, useWeight, HALF_LIFE_DAYS, pinKey } from '../../web/src/lib/rank.js';
import { pageReadings } from './dict.mjs';

const ranker = createRanker(pageReadings());
const quality = (query, title, sub = '') => {
  const m = ranker.matchRow(prepareQuery(query), title, sub);
  return m ? m.q : null;
};

test('match quality of a query in a row', () => {
  const cases = [
    ['任务看板', '任务看板', '', Q.EXACT],
    ['VISUAL studio code', 'Visual Studio Code', '', Q.EXACT],
    ['任务', '任务看板', '', Q.PREFIX],
    ['studio', 'Visual Studio Code', '', Q.WORD],
    ['vsc', 'Visual Studio Code', '', Q.WORD],
    ['vscode', 'Visual Studio Code', '', Q.WORD],
    ['ps', 'PowerShell', '', Q.WORD],
    ['wx', '微信', '', Q.WORD],
    ['rwkb', '任务看板', '', Q.WORD],
    ['zhx', '周小结', '', Q.WORD],
    ['weixin', '微信', '', Q.PINYIN],
    ['weix', '微信', '', Q.PINYIN],
    ['wxin', '微信', '', Q.PINYIN],
    ['rèn wù', '任务看板', '', Q.PINYIN],
    ['任wu', '任务看板', '', Q.PINYIN],
    ['lü', '绿色', '', Q.PINYIN],
    ['lu', '绿色', '', Q.PINYIN],
    ['tudio', 'Visual Studio Code', '', Q.INSIDE],
    ['看板', '任务看板', '', Q.INSIDE],
    ['kb', '任务看板', '', Q.INSIDE],
    ['rwkb', '新建任务', '任务看板', Q.SUB],
    ['拖拽', '任务看板', '项目任务 · 优先级 · 拖拽排期', Q.SUB],
    ['xyz', '微信', '聊天', null],
    ['wxq', '微信', '', null],
    ['vsx', 'Visual Studio Code', '', null],
    // Every split of every word fails: answered at once, not after 2^66 tries.
    ['a'.repeat(133), 'aa '.repeat(66), '', null],
    ['a'.repeat(132), 'aa '.repeat(66), '', Q.WORD],
    ['zhong'.repeat(30) + 'z', '重'.repeat(30), '', null],
  ];
  for (const [query, title, sub, want] of cases) assert.equal(quality(query, title, sub), want, `${query} in ${title} / ${sub}`);
});

const rows = [
  { id: 'act:new-task', group: '操作', title: '新建任务', sub: '任务看板' },
  { id: 'view:notes', group: '应用', title: '笔记', sub: '记录与整理' },
  { id: 'view:tasks', group: '应用', title: '任务看板', sub: '项目任务 · 优先级 · 拖拽排期' },
  { id: 'app:wechat', group: '程序', title: '微信', sub: 'C:\\Program Files\\Tencent\\WeChat\\WeChat.exe' },
  { id: 'app:wxwork', group: '程序', title: '企业微信', sub: 'C:\\Program Files\\WXWork\\WXWork.exe' },
  { id: 'app:vscode', group: '程序', title: 'Visual Studio Code', sub: 'C:\\Users\\me\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe' },
  { id: 'app:vs', group: '程序', title: 'Visual Studio 2022', sub: 'C:\\Program Files\\Microsoft Visual Studio\\devenv.exe' },
];
const titles = (list) => list.map((r) => r.title);

test('the top row is the best match, whatever group it is in', () => {
  const now = Date.UTC(2027, 0, 4);
  const cases = [
    ['rwkb', {}, {}, ['任务看板', '新建任务']],
    ['wx', {}, {}, ['微信', '企业微信']],
    ['vsc', {}, {}, ['Visual Studio Code']],
    // Same quality: the one used more comes first.
    ['visual', { 'app:vs': { n: 3, t: now } }, {}, ['Visual Studio 2022', 'Visual Studio Code']],
    ['visual', {}, {}, ['Visual Studio Code', 'Visual Studio 2022']],
    // Use never lifts a worse match over a better one.
    ['微信', { 'app:wxwork': { n: 50, t: now } }, {}, ['微信', '企业微信']],
    // A pin decides between rows of equal match and use.
    ['visual', {}, { visual: 'app:vs' }, ['Visual Studio 2022', 'Visual Studio Code']],
    ['Visual ', {}, { visual: 'app:vs' }, ['Visual Studio 2022', 'Visual Studio Code']],
  ];
  for (const [query, uses, pins, want] of cases) {
    assert.deepEqual(titles(ranker.rank(query, rows, { uses, pins, now })), want, query);
  }
});

test('groups are shown once, the best one first', () => {
  const got = ranker.rank('任务', rows);
  assert.deepEqual(got.map((r) => r.group), ['应用', '操作']);
  assert.equal(got[0].hit.q, Q.PREFIX);
  assert.equal(ranker.rank('', rows, { limit: 3 }).length, 3);
  assert.equal(ranker.rank('i', Array.from({ length: 100 }, (_, i) => ({ id: String(i), group: 'g', title: 'item ' + i }))).length, 40);
});

test('use counts fade by half each half-life and add up', () => {
  const day = 86400000;
  const t0 = Date.UTC(2027, 0, 1);
  const uses = {};
  recordUse(uses, 'a', t0);
  recordUse(uses, 'a', t0);
  assert.equal(uses.a.n, 2);
  assert.equal(useWeight(uses.a, t0 + HALF_LIFE_DAYS * day), 1);
  recordUse(uses, 'a', t0 + HALF_LIFE_DAYS * day);
  assert.deepEqual(uses.a, { n: 2, t: t0 + HALF_LIFE_DAYS * day });
  assert.equal(useWeight(undefined, t0), 0);
  assert.equal(useWeight({ n: 'x' }, t0), 0);
  assert.equal(pinKey('  VSC '), 'vsc');
});

test('a keystroke reuses the keys of the last one; texts no longer met are dropped', () => {
  const r = createRanker(pageReadings());
  const many = Array.from({ length: 30000 }, (_, i) => ({ id: 'r' + i, group: 'g', title: '任务 ' + i, sub: '备注 ' + i }));
  // A query no title matches builds the subtitles' keys as well.
  r.rank('zzz', many);
  const built = r.stats.built;
  for (const q of ['rw', 'rwu', 'renwu', '任务 1']) r.rank(q, many);
  assert.equal(r.stats.built, built, 'no key rebuilt while the rows stay the same');
  const other = Array.from({ length: 30000 }, (_, i) => ({ id: 'o' + i, group: 'g', title: '笔记 ' + i }));
  r.rank('bj', other);
  r.rank('bj', other);
  assert.ok(r.cacheSize() < 30000 + 4096 + 1, `cache holds ${r.cacheSize()}`);
});

test('typing on narrows to the rows the last keystroke matched, with the same result as a fresh search', () => {
  const typed = createRanker(pageReadings());
  const list = [...rows, ...Array.from({ length: 300 }, (_, i) => ({ id: 'n' + i, group: '笔记', title: `会议纪要 ${i}`, sub: i % 2 ? '任务看板' : 'Visual' }))];
  for (const word of ['rwkb', 'renwu kb', 'visual s', '任务看', 'hyjy 1', 'wxin']) {
    for (let k = 1; k <= word.length; k++) {
      const q = word.slice(0, k);
      const fresh = createRanker(pageReadings()).rank(q, list);
      assert.deepEqual(typed.rank(q, list), fresh, q);
    }
  }
  const tested = typed.stats.tested;
  typed.rank('r', list);
  typed.rank('rw', list);
  assert.ok(typed.stats.tested - tested < 2 * list.length, 'the second keystroke tests fewer rows');
});

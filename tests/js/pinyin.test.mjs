// Pinyin matching and ranking without a browser, with the readings the build
// generates from pinyin-pro.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { importBundled } from './page-module.mjs';

let py;
before(async () => { py = await importBundled('../../web/src/pinyin.js'); });

test('tiers: the characters, full pinyin at a word start, initials, then inside a word', () => {
  // [query, text, tier or null, the stretch it marks]
  const cases = [
    ['任务', '任务看板', 1, '任务'],
    ['renwu', '任务看板', 3, '任务'],
    ['rw', '任务看板', 4, '任务'],
    ['rwkb', '任务看板', 4, '任务看板'],
    ['kanban', '任务看板', 5, '看板'],
    ['kb', '任务看板', 5, '看板'],
    ['chongqing', '重庆出差', 3, '重庆'],
    ['zhongqing', '重庆出差', 3, '重庆'], // 重 reads zhong or chong: both count
    ['cq', '重庆出差', 4, '重庆'],
    ['lv', '绿色', 3, '绿'], // ü is typed as v, or as u
    ['lu', '绿色', 3, '绿'],
    ['xyz', '任务看板', null, ''],
  ];
  for (const [q, text, tier, marked] of cases) {
    const m = py.pyMatch(q, text);
    assert.equal(m ? m.tier : null, tier, `${q} in ${text}`);
    if (m) assert.equal(text.slice(m.at, m.end), marked, `${q} marks`);
  }
});

test('Latin text matches by its letters; an empty query matches everything', () => {
  assert.ok(py.pyMatch('dep', 'Deploy 备份 job'));
  assert.ok(py.pyMatch('bf', 'Deploy 备份 job'));
  assert.equal(py.pyMatch('djob', 'Deploy job'), null);
  assert.deepEqual(py.pyMatch('  ', 'x'), { tier: 0, at: 0, end: 0 });
});

test('a list search: the search text as before, or the name by pinyin', () => {
  assert.equal(py.pyHit('shcc', '上海出差报销', '上海出差报销 备注'), true);
  assert.equal(py.pyHit('备注', '上海出差报销', '上海出差报销 备注'), true);
  assert.equal(py.pyHit('bz', '上海出差报销', '上海出差报销 备注'), false, 'the body is found by its characters only');
});

test('the mark escapes the text around and inside it', () => {
  const m = py.pyMatch('rw', '<b>任务</b>');
  assert.equal(String(py.pyMarked('<b>任务</b>', m)), '&lt;b&gt;<mark>任务</mark>&lt;/b&gt;');
  assert.equal(String(py.pyMarked('a&b', null)), 'a&amp;b');
});

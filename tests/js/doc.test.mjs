// The data document's repair on load and import, and the import's merge,
// without a browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DATA_KEYS, DEFAULT_SETTINGS, adoptable, emptySpaceData, mergeBlob, normalizeSet, seed } from '../../web/src/lib/doc.js';
import { cssColor } from '../../web/src/lib/format.js';

const clone = (v) => structuredClone(v);

describe('adoptable', () => {
  test('anything but a version-1 object is refused', () => {
    for (const v of [null, 1, 'x', [], {}, { v: 2 }, { v: '1' }]) assert.equal(adoptable(v), null, JSON.stringify(v));
  });

  test('the seed comes through unchanged, nothing lost', () => {
    const doc = seed();
    const want = clone(doc);
    const got = adoptable(doc);
    assert.equal(got.lost, false);
    assert.deepEqual(got.doc, want);
    assert.equal(got.doc.commands.length, 76);
  });

  test('a bare version-1 object becomes a whole document with one workspace', () => {
    const { doc, lost } = adoptable({ v: 1 });
    assert.equal(lost, false);
    for (const k of DATA_KEYS) assert.ok(k in doc, k);
    assert.equal(doc.spaces.length, 1);
    assert.equal(doc.activeSpace, doc.spaces[0].id);
    assert.deepEqual(doc.settings, DEFAULT_SETTINGS);
  });

  test('workspaces: bad entries dropped, names and colours repaired, the active one kept valid', () => {
    const doc = seed();
    doc.spaces = [
      { id: 'a', name: '  ', color: 'red;background:url(x)' },
      'junk',
      { id: '', name: 'no id' },
      { id: 'b', name: 'B', color: '#ABC' },
    ];
    doc.activeSpace = 'gone';
    doc.spaceData = { b: { tasks: 'text', notes: [{ id: 1 }, 7] }, c: 'junk' };
    const { lost } = adoptable(doc);
    assert.equal(lost, true);
    assert.deepEqual(doc.spaces.map((s) => [s.id, s.name, s.color]), [['a', '未命名工作区', '#22d3ee'], ['b', 'B', '#ABC']]);
    assert.equal(doc.activeSpace, 'a');
    assert.deepEqual(Object.keys(doc.spaceData), ['b']);
    assert.deepEqual(doc.spaceData.b.tasks, []);
    assert.deepEqual(doc.spaceData.b.notes, [{ id: 1 }]);
  });

  test('no workspace left: a fresh default one, and the other sets count as lost', () => {
    const doc = seed();
    doc.spaces = [];
    doc.spaceData = { old: emptySpaceData() };
    const { lost } = adoptable(doc);
    assert.equal(lost, true);
    assert.equal(doc.spaces.length, 1);
    assert.deepEqual(doc.spaceData, {});
  });

  test('settings of the wrong type fall back to the defaults, the rest stay', () => {
    const doc = seed();
    doc.settings = { name: 'Me', theme: 3, focusMin: '25', sound: true };
    adoptable(doc);
    assert.equal(doc.settings.name, 'Me');
    assert.equal(doc.settings.sound, true);
    assert.equal(doc.settings.theme, DEFAULT_SETTINGS.theme);
    assert.equal(doc.settings.focusMin, DEFAULT_SETTINGS.focusMin);
  });
});

describe('normalizeSet', () => {
  // [name, the set's values, what they become, whether data was lost]
  const cases = [
    ['a missing key is filled, nothing lost', {}, { tasks: [] }, false],
    ['an empty value of the wrong kind holds nothing to lose', { tasks: {}, weeklyDrafts: [] }, { tasks: [], weeklyDrafts: {} }, false],
    ['a non-empty value of the wrong kind is lost', { notes: 'some text' }, { notes: [] }, true],
    ['drafts that are a filled list are lost', { weeklyDrafts: ['x'] }, { weeklyDrafts: {} }, true],
    ['records that are not objects are dropped', { snippets: [{ id: 's' }, null, 'x'] }, { snippets: [{ id: 's' }] }, true],
    ['link groups may be strings', { linkGroups: ['工具'] }, { linkGroups: ['工具'] }, false],
    ['a colour that could carry CSS is replaced', { projects: [{ id: 'p', color: '#fff;x:y' }, { id: 'q', color: '#123456' }] },
      { projects: [{ id: 'p', color: '#22d3ee' }, { id: 'q', color: '#123456' }] }, false],
  ];
  for (const [name, given, want, lost] of cases) {
    test(name, () => {
      const set = clone(given);
      assert.equal(normalizeSet(set), lost);
      for (const [k, v] of Object.entries(want)) assert.deepEqual(set[k], v, k);
      for (const k of DATA_KEYS) assert.ok(k in set, k);
      assert.equal(typeof set.pomoStats.date, 'string');
    });
  }
});

test('the colour check takes #rgb and #rrggbb only', () => {
  const cases = [['#abc', '#abc'], [' #A1B2C3 ', '#A1B2C3'], ['#abcd', 'F'], ['red', 'F'], ['#fff;x', 'F'], [null, 'F'], [3, 'F']];
  for (const [v, want] of cases) assert.equal(cssColor(v, 'F'), want, String(v));
  assert.equal(cssColor('nope'), '#22d3ee');
});

describe('mergeBlob', () => {
  // [what, target set, source set, target afterwards (only the keys named), {add, upd}]
  const cases = [
    ['same id: the file\'s fields win, fields only the target has stay',
      { tasks: [{ id: 't1', title: 'old', note: 'mine' }] }, { tasks: [{ id: 't1', title: 'new' }] },
      { tasks: [{ id: 't1', title: 'new', note: 'mine' }] }, { add: 0, upd: 1 }],
    ['records without an id match by name, then by title; others are appended',
      { projects: [{ name: 'Core', color: '#111' }], links: [{ title: 'Docs', url: 'http://a' }] },
      { projects: [{ name: 'Core', color: '#222' }, { name: 'Ops' }], links: [{ title: 'Docs', url: 'http://b' }] },
      { projects: [{ name: 'Core', color: '#222' }, { name: 'Ops' }], links: [{ title: 'Docs', url: 'http://b', group: '未分组' }] },
      { add: 1, upd: 2 }],
    ['entries that are not records are skipped',
      { notes: [] }, { notes: [null, 3, 'x', { id: 'n1' }] }, { notes: [{ id: 'n1' }] }, { add: 1, upd: 0 }],
    ['link tags: missing names appended, shared ones left alone',
      { linkGroups: ['运维', '监控'] }, { linkGroups: ['监控', '文档'] }, { linkGroups: ['运维', '监控', '文档'] }, { add: 1, upd: 0 }],
    ['weekly texts: union, the file wins a shared week',
      { weeklyDrafts: { '2026-W01': 'mine', '2026-W02': 'keep' } }, { weeklyDrafts: { '2026-W01': 'file', '2026-W03': 'new' } },
      { weeklyDrafts: { '2026-W01': 'file', '2026-W02': 'keep', '2026-W03': 'new' } }, { add: 0, upd: 0 }],
    ['pomodoro statistics: replaced by a later day only',
      { pomoStats: { date: '2026-03-02', count: 4 } }, { pomoStats: { date: '2026-03-01', count: 9 } },
      { pomoStats: { date: '2026-03-02', count: 4 } }, { add: 0, upd: 0 }],
    ['pomodoro statistics: a later day wins',
      { pomoStats: { date: '2026-03-02', count: 4 } }, { pomoStats: { date: '2026-03-10', count: 1 } },
      { pomoStats: { date: '2026-03-10', count: 1 } }, { add: 0, upd: 0 }],
  ];
  test('the merge rules, table of cases', () => {
    const full = (o) => Object.assign(emptySpaceData(), clone(o));
    for (const [what, target, source, want, counts] of cases) {
      const tgt = full(target);
      const r = mergeBlob(tgt, full(source));
      for (const k of Object.keys(want)) assert.deepEqual(tgt[k], want[k], `${what}: ${k}`);
      assert.deepEqual(r, counts, what);
    }
  });
});

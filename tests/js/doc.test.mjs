// The data document's repair on load and import, without a browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DATA_KEYS, DEFAULT_SETTINGS, adoptable, emptySpaceData, normalizeSet, seed } from '../../web/src/lib/doc.js';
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

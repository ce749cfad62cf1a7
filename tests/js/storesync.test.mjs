// What a save to the host's store carries, computed without a host.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { StoreSync, diff, isRecordList, snapshotOf } from '../../web/src/lib/storesync.js';

test('which lists are kept record by record', () => {
  const cases = [
    [[], true],
    [[{ id: 'a' }, { id: 'b', x: 1 }], true],
    [[{ id: 'a' }, { id: 'a' }], false],
    [[{ name: 'p' }], false],
    [[{ id: 1 }], false],
    [['运维'], false],
    [[null], false],
    [{ id: 'a' }, false],
  ];
  for (const [v, want] of cases) assert.equal(isRecordList(v), want, JSON.stringify(v));
});

test('marked changes are found without serialising the rest; unmarked ones by comparing', () => {
  const doc = { v: 1, tasks: [{ id: 'a', t: 1 }, { id: 'b', t: 2 }], activeSpace: 's', spaceData: {} };
  const sent = snapshotOf(doc);
  assert.deepEqual(diff(doc, sent).ops, []);
  doc.tasks[1].t = 3;
  // Marked with its list: found. Marked without its list, or not at all: the
  // list is trusted as unchanged. Without marks: found by its text.
  assert.deepEqual(diff(doc, sent, new Set([doc.tasks[1], doc.tasks])).ops, [['put', 's', 'tasks', 'b', { id: 'b', t: 3 }]]);
  assert.deepEqual(diff(doc, sent, new Set([doc.tasks[1]])).ops, []);
  assert.deepEqual(diff(doc, sent, new Set([doc.tasks])).ops, []);
  assert.deepEqual(diff(doc, sent).ops, [['put', 's', 'tasks', 'b', { id: 'b', t: 3 }]]);
  // Within a marked list, a new object in a record's place is compared whatever the marks say.
  doc.tasks[0] = { id: 'a', t: 5 };
  assert.deepEqual(diff(doc, sent, new Set([doc.tasks])).ops.map((o) => o[3]), ['a']);
  // A new list in a value's place, too.
  doc.tasks = [...doc.tasks];
  assert.deepEqual(diff(doc, sent, new Set()).ops.map((o) => o[3]), ['a']);
});

test('a spaceData the host cannot take apart is sent whole, and members that left are dropped by order', () => {
  const doc = { v: 1, activeSpace: 's', spaceData: { s: {} }, x: 1 };
  const sent = snapshotOf(doc);
  doc.spaceData.s.tasks = [];
  delete doc.x;
  const { ops } = diff(doc, sent);
  assert.deepEqual(ops, [['set', 'spaceData', { s: { tasks: [] } }], ['order', ['v', 'activeSpace', 'spaceData']]]);
});

test('kept in place: a save that failed is sent again before the next change, then forgotten once confirmed', () => {
  const doc = { v: 1, tasks: [{ id: 'a', t: 1 }, { id: 'b', t: 2 }], activeSpace: 's', spaceData: {} };
  const sync = new StoreSync(doc);
  doc.tasks[0].t = 5;
  const first = sync.changes(doc, new Set([doc.tasks[0], doc.tasks]));
  assert.deepEqual(first, [['put', 's', 'tasks', 'a', { id: 'a', t: 5 }]]);
  // Not confirmed: the next change carries it too, in order.
  doc.tasks.reverse();
  const second = sync.changes(doc, new Set([doc.tasks]));
  assert.deepEqual(second.map((o) => o[0]), ['put', 'ids']);
  assert.deepEqual(second[1], ['ids', 's', 'tasks', ['b', 'a']]);
  sync.confirmed(second.length);
  assert.deepEqual(sync.changes(doc, new Set()), []);
  // A list that stops being one of records goes whole.
  doc.tasks.push({ id: 'a' });
  assert.deepEqual(sync.changes(doc, new Set([doc.tasks])), [['value', 's', 'tasks', doc.tasks]]);
});

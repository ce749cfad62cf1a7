import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freshSession, sessionRecord, reviveSession, completeSegment, takeSpent, bindTask, addSpent, leftAt } from '../../web/src/lib/pomo-session.js';

const L = { focus: 1500, short: 300, long: 900 };
const T0 = Date.UTC(2027, 0, 4, 9, 0, 0);
const running = (over = {}) => ({ ...freshSession(L), running: true, endAt: T0 + 1500e3, left: 1500, taskId: 't1', ws: 'w1', ...over });

test('a reload mid-segment keeps the segment and its task', () => {
  const rec = JSON.parse(JSON.stringify(sessionRecord(running(), T0 + 600e3)));
  const { session, ended } = reviveSession(rec, T0 + 610e3, L, false);
  assert.deepEqual(ended, []);
  assert.equal(session.running, true);
  assert.equal(session.endAt, T0 + 1500e3);
  assert.equal(session.left, 890);
  assert.equal(session.taskId, 't1');
  assert.equal(session.ws, 'w1');

  const paused = sessionRecord({ ...running(), running: false, left: 754 }, T0 + 9e6);
  const back = reviveSession(paused, T0 + 99e6, L, true).session;
  assert.equal(back.running, false);
  assert.equal(leftAt(back, T0 + 99e6), 754, 'a paused segment waits however long the page was gone');
});

test('segments that ended while the page was away are caught up', () => {
  const cases = [
    // [record, now, autoStart, ended modes, mode after, running after, left after, cycles after]
    [running(), T0 + 1500e3, false, ['focus'], 'short', false, 300, 1],
    [running(), T0 + 1600e3, true, ['focus'], 'short', true, 200, 1],
    [running(), T0 + 1900e3, true, ['focus', 'short'], 'focus', true, 1400, 1],
    [running({ cycles: 3 }), T0 + 1500e3, false, ['focus'], 'long', false, 900, 4],
    [running({ mode: 'short', endAt: T0 + 300e3, left: 300, acct: 300 }), T0 + 301e3, false, ['short'], 'focus', false, 1500, 0],
  ];
  for (const [p, now, auto, modes, mode, run, left, cycles] of cases) {
    const { session, ended } = reviveSession(sessionRecord(p, T0), now, L, auto);
    const what = JSON.stringify([p.mode, now - T0, auto]);
    assert.deepEqual(ended.map((e) => e.mode), modes, what);
    assert.equal(session.mode, mode, what);
    assert.equal(session.running, run, what);
    assert.equal(leftAt(session, now), left, what);
    assert.equal(session.cycles, cycles, what);
  }
  const { ended } = reviveSession(sessionRecord(running(), T0), T0 + 1500e3, L, false);
  assert.deepEqual(ended[0], { mode: 'focus', endAt: T0 + 1500e3, taskId: 't1', ws: 'w1', spentSec: 1500 });
});

test('a page gone for a day with auto-start on stops following', () => {
  const { session, ended } = reviveSession(sessionRecord(running(), T0), T0 + 86400e3, L, true);
  assert.equal(ended.length, 8);
  assert.equal(session.running, false);
  assert.equal(session.left, L[session.mode]);
});

test('records that are not one give a fresh session', () => {
  const good = sessionRecord(running(), T0);
  const bad = [null, 'x', {}, { ...good, v: 2 }, { ...good, mode: 'nap' }, { ...good, left: -1 }, { ...good, left: NaN },
    { ...good, cycles: 1.5 }, { ...good, endAt: 'soon' }, { ...good, endAt: T0 + 1e12 }];
  for (const rec of bad) {
    const { session, ended } = reviveSession(rec, T0, L, true);
    assert.deepEqual(session, freshSession(L), JSON.stringify(rec));
    assert.deepEqual(ended, []);
  }
  assert.equal(reviveSession({ ...good, taskId: 5 }, T0, L, false).session.taskId, null);
});

test('time spent goes to the bound task once', () => {
  const p = running();
  assert.equal(takeSpent(p, T0 + 600e3), 600);
  assert.equal(takeSpent(p, T0 + 600e3), 0, 'nothing twice');
  const moved = bindTask(p, 't2', 'w1', T0 + 900e3);
  assert.deepEqual(moved, { taskId: 't1', ws: 'w1', sec: 300 });
  const done = completeSegment(p, L, false);
  assert.equal(done.taskId, 't2');
  assert.equal(done.spentSec, 600, 'the new task gets only what ran after it was bound');
  assert.equal(takeSpent({ ...running(), mode: 'short' }, T0 + 100e3), 0, 'breaks are nobody\'s time');
  assert.equal(takeSpent({ ...running(), taskId: null }, T0 + 100e3), 0);
});

test('minutes spent', () => {
  const cases = [[undefined, 1500, 25], [10, 1500, 35], [-3, 60, 1], ['7', 90, 2], [4, 29, 4], [4, -60, 4]];
  for (const [spent, sec, want] of cases) assert.equal(addSpent(spent, sec), want, JSON.stringify([spent, sec]));
});

// Output as you type: results only beside the input they came from.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { liveRunner } from '../../web/src/lib/tools/live.js';
import { cleanIds, pushRecent, toggleFav } from '../../web/src/lib/tools/picks.js';

function fakeTimers() {
  const q = new Map();
  let n = 0;
  return {
    schedule: (fn) => { q.set(++n, fn); return n; },
    cancel: (h) => q.delete(h),
    flush: () => { const fns = [...q.values()]; q.clear(); fns.forEach((f) => f()); },
    size: () => q.size,
  };
}
const tick = () => new Promise((r) => setImmediate(r));

test('keys in one burst compute once, for the last input', async () => {
  const t = fakeTimers();
  const live = liveRunner(t);
  const shown = [];
  for (const v of ['a', 'ab', 'abc']) live.input(v.length, () => v.toUpperCase(), (r) => shown.push(r), () => {});
  assert.equal(t.size(), 1);
  t.flush();
  await tick();
  assert.deepEqual(shown, ['ABC']);
});

test('a slow result for older input is never shown', async () => {
  const t = fakeTimers();
  const live = liveRunner(t);
  const shown = [];
  let release;
  live.input(1, () => new Promise((r) => { release = r; }), (r) => shown.push(r), () => {});
  t.flush();
  live.input(2, () => 'new', (r) => shown.push(r), () => {});
  t.flush();
  await tick();
  release('old');
  await tick();
  assert.deepEqual(shown, ['new']);
  // Closing the tool drops what is still running.
  live.input(1, () => new Promise((r) => { release = r; }), (r) => shown.push(r), () => {});
  t.flush();
  live.drop();
  release('late');
  await tick();
  assert.deepEqual(shown, ['new']);
  const t0 = live.ticket();
  assert.equal(live.current(t0), true);
  live.input(1, () => 'x', () => {}, () => {});
  assert.equal(live.current(t0), false);
});

test('large inputs wait for the button; errors reach the view', async () => {
  const t = fakeTimers();
  const live = liveRunner({ ...t, limit: 10 });
  const large = [];
  const shown = [];
  live.input(11, () => 'x', (r) => shown.push(r), (n) => large.push(n));
  assert.deepEqual([large, t.size()], [[11], 0]);
  assert.equal(await live.now(() => 'big', (r) => shown.push(r)), true);
  await live.now(() => { throw new Error('bad'); }, (r, err) => shown.push(err.message));
  assert.deepEqual(shown, ['big', 'bad']);
});

test('favourite and recent lists', () => {
  const known = new Set(['json', 'time', 'sql']);
  assert.deepEqual(cleanIds(['json', 'gone', 'json', 3, 'sql'], known), ['json', 'sql']);
  assert.deepEqual(cleanIds('json', known), []);
  assert.deepEqual(pushRecent(['a', 'b', 'c'], 'b'), ['b', 'a', 'c']);
  assert.deepEqual(pushRecent(['a', 'b', 'c', 'd', 'e', 'f'], 'g'), ['g', 'a', 'b', 'c', 'd', 'e']);
  assert.deepEqual(toggleFav(['a'], 'b'), ['a', 'b']);
  assert.deepEqual(toggleFav(['a', 'b'], 'a'), ['b']);
});

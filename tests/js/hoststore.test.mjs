// The hosted data home's start, against a host that misbehaves on purpose.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { LOCAL_KEY, MIGRATED_KEY, hostedStore } from '../../web/src/lib/hoststore.js';

const memory = (init = {}) => {
  const m = new Map(Object.entries(init));
  return { m, get: (k) => (m.has(k) ? m.get(k) : null), set: (k, v) => m.set(k, v), remove: (k) => m.delete(k) };
};

test('a host that gives back another document than it was sent: the local copy stays and is not marked moved', async () => {
  const local = { v: 1, tasks: [{ id: 'a' }] };
  let stored = null;
  const request = async (method, path, body) => {
    if (method === 'POST') { stored = { ...body.doc, tasks: [] }; return { status: 200, json: { ok: true, rev: 1 } }; }
    return { status: 200, json: { doc: stored, rev: stored ? 1 : 0 } };
  };
  const storage = memory({ [LOCAL_KEY]: JSON.stringify(local) });
  await assert.rejects(hostedStore({ request, storage }).load(), /迁移校验失败/);
  assert.equal(storage.get(LOCAL_KEY), JSON.stringify(local));
  assert.equal(storage.get(MIGRATED_KEY), null);
});

test('nothing anywhere: empty; a host refusing the move: the error, the local copy untouched', async () => {
  const empty = async () => ({ status: 200, json: { doc: null, rev: 0 } });
  assert.deepEqual(await hostedStore({ request: empty, storage: memory() }).load(), { doc: null, from: 'empty' });
  const full = async (method) => (method === 'POST'
    ? { status: 507, json: { error: '磁盘空间不足，数据未能保存' } }
    : { status: 200, json: { doc: null, rev: 0 } });
  const storage = memory({ [LOCAL_KEY]: '{"v":1}' });
  await assert.rejects(hostedStore({ request: full, storage }).load(), /磁盘空间不足/);
  assert.equal(storage.get(LOCAL_KEY), '{"v":1}');
});

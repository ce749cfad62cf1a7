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

test('a save the host refuses as malformed is settled by the whole document', async () => {
  const sent = [];
  const request = async (method, path, body) => {
    if (method === 'GET') return { status: 200, json: { doc: { v: 1, tasks: [] }, rev: 3 } };
    sent.push(body);
    return body.doc ? { status: 200, json: { ok: true, rev: 4 } } : { status: 400, json: { error: 'put: …' } };
  };
  const store = hostedStore({ request, storage: memory() });
  const { doc } = await store.load();
  doc.tasks.push({ id: 'x' });
  const r = await store.save(doc, new Set([doc.tasks]));
  assert.equal(r.status, 200);
  assert.equal(r.whole, true);
  assert.deepEqual(sent.map((b) => Object.keys(b).sort()), [['base', 'ops'], ['base', 'doc']]);
  assert.equal(store.rev, 4);
  assert.deepEqual((await store.save(doc, new Set())).sent, 0);
});

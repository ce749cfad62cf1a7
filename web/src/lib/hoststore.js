// The page's data home when hosted: loads the document from the host's store,
// moves an existing local-storage copy into it once, and saves what changed.
// Everything outside (requests, local storage) is handed in, so this runs in
// node:test as it runs in the page.
import { StoreSync } from './storesync.js';

export const LOCAL_KEY = 'deskloom.v1';
// Set once the host's copy of the local document was read back equal to it.
export const MIGRATED_KEY = 'deskloom.v1.migrated';

const isV1 = (d) => d !== null && typeof d === 'object' && !Array.isArray(d) && d.v === 1;

// `request(method, path, body)` → {status, json}; `storage` has get/set/remove
// (each may throw, like local storage).
export function hostedStore({ request, storage }) {
  let rev = 0;
  let sync = null;

  const local = () => {
    try {
      const text = storage.get(LOCAL_KEY);
      if (text == null) return null;
      const doc = JSON.parse(text);
      return isV1(doc) ? { doc, text } : null;
    } catch {
      return null;
    }
  };
  const safely = (f) => { try { f(); } catch { /* storage unavailable: nothing to tidy */ } };

  async function fetchDoc() {
    const r = await request('GET', '/api/store');
    if (r.status !== 200) throw new Error(r.json?.error ?? `HTTP ${r.status}`);
    return r.json;
  }

  return {
    get rev() { return rev; },

    // {doc, from}: from "host", "migrated" (the local copy now lives in the
    // host) or "empty" (nothing anywhere: the caller seeds and saves whole).
    async load() {
      let { doc, rev: at } = await fetchDoc();
      rev = at;
      const mine = local();
      if (doc !== null) {
        // A later start that finds the host's copy whole lets the local one go.
        if (mine && isV1(doc)) {
          let migrated = null;
          try { migrated = storage.get(MIGRATED_KEY); } catch { /* unknown: keep it */ }
          if (migrated) safely(() => { storage.remove(LOCAL_KEY); storage.remove(MIGRATED_KEY); });
        }
        sync = new StoreSync(doc);
        return { doc, from: 'host' };
      }
      if (!mine) return { doc: null, from: 'empty' };
      // First hosted start: the host takes the local document; it is marked
      // moved only once the host gives back the same document.
      const put = await request('POST', '/api/store', { base: rev, doc: mine.doc });
      if (put.status !== 200) throw new Error(put.json?.error ?? `HTTP ${put.status}`);
      ({ doc, rev: at } = await fetchDoc());
      if (JSON.stringify(doc) !== JSON.stringify(mine.doc)) throw new Error('数据迁移校验失败，已保留本地副本');
      rev = at;
      safely(() => storage.set(MIGRATED_KEY, String(rev)));
      sync = new StoreSync(doc);
      return { doc, from: 'migrated' };
    },

    // A whole document (the seed, a replace import, a restore).
    async replace(doc) {
      const r = await request('POST', '/api/store', { base: rev, doc });
      if (r.status === 200) {
        rev = r.json.rev;
        sync = new StoreSync(doc);
      }
      return r;
    },

    // What changed since the last confirmed save. {status: 200} also when
    // nothing changed; 409 carries the host's revision for the conflict dialog;
    // any other failure keeps the ops for the next try.
    async save(doc, dirty) {
      const ops = sync.changes(doc, dirty);
      if (!ops.length) return { status: 200, sent: 0 };
      const r = await request('POST', '/api/store', { base: rev, ops });
      if (r.status === 200) {
        rev = r.json.rev;
        sync.confirmed(ops.length);
      } else if (r.status === 400) {
        // The host read a list otherwise than this page did: the whole
        // document settles it.
        return { ...(await this.replace(doc)), sent: ops.length, whole: true };
      }
      return { ...r, sent: ops.length };
    },

    // After a conflict the page keeps its own copy: the next whole save goes
    // over the host's revision `at`.
    overrule(at) { rev = at; },

    // After a conflict: the host's document becomes the page's.
    async reload() {
      const { doc, rev: at } = await fetchDoc();
      rev = at;
      sync = new StoreSync(doc ?? {});
      return doc;
    },
  };
}

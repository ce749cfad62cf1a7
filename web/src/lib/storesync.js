// What a save sends to the host's store (/api/store): only what changed since
// the last save the host confirmed. The host keeps the document taken apart:
// the document's own members, the workspaces of spaceData in order, each
// workspace's values, and lists of records (objects with a string id) record
// by record. Pure: no DOM, no storage, no clock.

export const DATA_KEYS = ['projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups',
  'commands', 'savedViews', 'weeklyDrafts', 'pomoStats', 'habits', 'okrs'];

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Kept record by record: only objects, each with a string id no other has.
// The host decides the same way.
export function isRecordList(v) {
  if (!Array.isArray(v)) return false;
  const ids = new Set();
  for (const r of v) {
    if (!isObj(r) || typeof r.id !== 'string' || ids.has(r.id)) return false;
    ids.add(r.id);
  }
  return true;
}

function activeOf(doc) {
  return typeof doc.activeSpace === 'string' ? doc.activeSpace : '';
}

// spaceData the host keeps entry by entry: an object of objects without the active workspace.
function regularSpaceData(doc) {
  const sd = doc.spaceData;
  if (!isObj(sd) || Object.hasOwn(sd, activeOf(doc))) return false;
  return Object.values(sd).every(isObj);
}

// What is known of one value: its text, or for a record list its ids in
// order and each record's object and text.
function known(v) {
  if (!isRecordList(v)) return { obj: v, text: JSON.stringify(v) };
  const recs = new Map();
  for (const r of v) recs.set(r.id, { obj: r, text: JSON.stringify(r) });
  return { obj: v, ids: v.map((r) => r.id), objs: v.slice(), recs };
}

function entriesOf(doc) {
  return JSON.stringify(Object.entries(doc.spaceData).map(([id, set]) => [id, Object.keys(set)]));
}

// The state after the host has stored `doc` whole (a load, or a save with "doc").
export function snapshotOf(doc) {
  const sent = { top: Object.keys(doc), members: new Map(), entries: null, spaces: new Map() };
  const active = activeOf(doc);
  const regular = regularSpaceData(doc);
  const space = (id) => {
    if (!sent.spaces.has(id)) sent.spaces.set(id, new Map());
    return sent.spaces.get(id);
  };
  for (const name of sent.top) {
    if (DATA_KEYS.includes(name)) space(active).set(name, known(doc[name]));
    else if (name === 'spaceData' && regular) {
      sent.entries = entriesOf(doc);
      for (const [id, set] of Object.entries(doc.spaceData)) {
        for (const k of Object.keys(set)) space(id).set(k, known(set[k]));
      }
    } else sent.members.set(name, JSON.stringify(doc[name]));
  }
  return sent;
}

const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

// The ops that bring the host from `sent` to `doc`, and the state once it has
// them. With `dirty`, the set of what the page changed in place (each record
// it edited, and each list or value it edited or that holds an edited
// record), a list or record that is still the same object and is not in it
// is taken as unchanged without being looked at; without it every value and
// record is compared by its text.
// With `inPlace`, what is known of a changed list is updated where it is
// (`sent` is then part of the result): a large list costs one pass over it.
export function diff(doc, sent, dirty, inPlace = false) {
  const ops = [];
  const next = { top: Object.keys(doc), members: new Map(sent.members), entries: sent.entries, spaces: new Map() };
  const active = activeOf(doc);
  const regular = regularSpaceData(doc);
  const had = new Set(sent.top);
  // Members the host does not have yet: it places each last, in the order set.
  const appended = [];

  const valueOps = (id, key, v, prev) => {
    if (dirty && prev && prev.obj === v && !dirty.has(v)) return prev;
    if (inPlace && dirty && prev?.ids && Array.isArray(v)) {
      const mark = ops.length;
      const done = listInPlace(id, key, v, prev);
      if (done) return done;
      ops.length = mark;  // not a record list any more: sent whole below
    }
    if (isRecordList(v) && prev?.ids) {
      const recs = new Map();
      for (const r of v) {
        const p = prev.recs.get(r.id);
        if (p && p.obj === r && dirty && !dirty.has(r)) {
          recs.set(r.id, p);
          continue;
        }
        const text = JSON.stringify(r);
        if (!p || p.text !== text) ops.push(['put', id, key, r.id, r]);
        recs.set(r.id, { obj: r, text });
      }
      const ids = v.map((r) => r.id);
      // New records the host places last, in the order they are put: an
      // append needs no order of its own.
      const appendedOnly = ids.length >= prev.ids.length && sameList(ids.slice(0, prev.ids.length), prev.ids);
      if (!appendedOnly) ops.push(['ids', id, key, ids]);
      return { obj: v, ids, objs: v.slice(), recs };
    }
    const now = known(v);
    const same = prev && !prev.ids && !now.ids && prev.text === now.text;
    if (!same) ops.push(['value', id, key, v]);
    return now;
  };
  // One pass: records still in their place and unmarked are skipped without
  // a lookup; the order and uniqueness are checked only when ids moved.
  const listInPlace = (id, key, v, prev) => {
    let moved = v.length !== prev.ids.length;
    for (let i = 0; i < v.length; i++) {
      const r = v[i];
      if (!moved && prev.objs[i] === r && !dirty.has(r)) continue;
      if (!isObj(r) || typeof r.id !== 'string') return null;
      if (!moved && prev.ids[i] !== r.id) moved = true;
      const p = prev.recs.get(r.id);
      if (p && p.obj === r && !dirty.has(r)) continue;
      const text = JSON.stringify(r);
      if (!p || p.text !== text) ops.push(['put', id, key, r.id, r]);
      prev.recs.set(r.id, { obj: r, text });
      if (!moved) prev.objs[i] = r;
    }
    if (moved) {
      const ids = v.map((r) => r.id);
      const seen = new Set(ids);
      if (seen.size !== ids.length) return null;
      const appendedOnly = ids.length >= prev.ids.length && sameList(ids.slice(0, prev.ids.length), prev.ids);
      if (!appendedOnly) ops.push(['ids', id, key, ids]);
      for (const old of prev.ids) if (!seen.has(old)) prev.recs.delete(old);
      prev.ids = ids;
      prev.objs = v.slice();
    }
    prev.obj = v;
    return prev;
  };
  const spaceOps = (id, set, keys) => {
    const prev = sent.spaces.get(id) ?? new Map();
    const mine = new Map();
    for (const k of keys) mine.set(k, valueOps(id, k, set[k], prev.get(k)));
    next.spaces.set(id, mine);
  };

  // The document's own members: new ones are set whole (the host places them last).
  for (const name of next.top) {
    const v = doc[name];
    if (DATA_KEYS.includes(name)) continue;
    if (name === 'spaceData' && regular && had.has(name) && sent.entries !== null) continue;
    const text = JSON.stringify(v);
    if (!had.has(name)) appended.push(name);
    if (name === 'spaceData' && regular) {
      // Newly kept entry by entry: the host takes it apart.
      ops.push(['set', name, v]);
      next.members.delete(name);
      next.entries = entriesOf(doc);
      for (const [id, set] of Object.entries(v)) {
        const m = new Map();
        for (const k of Object.keys(set)) m.set(k, known(set[k]));
        next.spaces.set(id, m);
      }
      continue;
    }
    if (next.members.get(name) !== text || (name === 'spaceData' && sent.entries !== null)) {
      ops.push(['set', name, v]);
      next.members.set(name, text);
      if (name === 'spaceData') next.entries = null;
    }
  }
  // The active workspace's values at the top.
  const topKeys = next.top.filter((k) => DATA_KEYS.includes(k));
  for (const k of topKeys) {
    if (!had.has(k)) {
      appended.push(k);
      ops.push(['set', k, doc[k]]);
      (next.spaces.get(active) ?? next.spaces.set(active, new Map()).get(active)).set(k, known(doc[k]));
    }
  }
  {
    const prev = sent.spaces.get(active) ?? new Map();
    const mine = next.spaces.get(active) ?? new Map();
    for (const k of topKeys) if (had.has(k)) mine.set(k, valueOps(active, k, doc[k], prev.get(k)));
    next.spaces.set(active, mine);
  }
  // The other workspaces, and the order of spaceData's entries.
  if (regular && had.has('spaceData') && sent.entries !== null) {
    for (const [id, set] of Object.entries(doc.spaceData)) spaceOps(id, set, Object.keys(set));
    const entries = entriesOf(doc);
    if (entries !== sent.entries) ops.push(['entries', JSON.parse(entries)]);
    next.entries = entries;
  }
  // Members gone, or not where the host put them: the whole order (the host
  // drops what it does not name).
  for (const name of [...next.members.keys()]) if (!Object.hasOwn(doc, name)) next.members.delete(name);
  if (!sameList([...sent.top, ...appended], next.top)) ops.push(['order', next.top]);
  return { ops, next };
}

// A page's saves to the store. Ops of a save that failed (a full disk, a
// lost connection) are sent again before the next ones: every op says
// where things end up, so sending one twice changes nothing.
export class StoreSync {
  constructor(doc) {
    this.sent = snapshotOf(doc);
    this.pending = [];
  }

  // Everything the host has not confirmed yet, this change's ops last.
  changes(doc, dirty) {
    const { ops, next } = diff(doc, this.sent, dirty, true);
    this.sent = next;
    this.pending.push(...ops);
    return this.pending.slice();
  }

  // The host stored the first `count` of them.
  confirmed(count) {
    this.pending.splice(0, count);
  }
}

// The rows of the quick bar and the palette for one query: the calculator's
// answer, the page's own rows and the programs in one ranking, a typed path
// or address, and web searches; with the use counts and pins the document
// keeps for them.
import { Q, recordUse, pinKey } from './rank.js';
import { calculate } from './calc.js';
import { addressRow, pathRow, searchRows } from './websearch.js';

export const APP_GROUP = '应用';
export const CALC_GROUP = '计算';
export const WEB_GROUP = '网络';

// Program rows from GET /api/apps: icon, name, and the path as subtitle.
export function programRows(list) {
  if (!Array.isArray(list)) return [];
  return list.filter((a) => a && typeof a.id === 'string' && typeof a.name === 'string' && a.name).map((a) => ({
    id: 'app:' + a.id, group: APP_GROUP, kind: 'program', appId: a.id, title: a.name,
    sub: typeof a.path === 'string' ? a.path : '', keywords: Array.isArray(a.keywords) ? a.keywords.filter((k) => typeof k === 'string') : [],
    iconUrl: typeof a.icon === 'string' && a.icon.startsWith('/api/apps/icon?') ? a.icon : '',
  }));
}

export function calcRow(query) {
  const r = calculate(query);
  if (!r) return null;
  const sub = r.alt ? `${r.alt.hex} · ${r.alt.bin} · ${r.alt.oct}` : r.exact ? 'Enter 复制结果' : '近似值 · Enter 复制结果';
  return { id: 'calc', group: CALC_GROUP, kind: 'calc', title: `= ${r.value}`, sub, copy: r.value, stay: true };
}

// rows: the page's own rows and the program rows, in their fixed order.
// Order shown: the calculator's answer, a typed path or address, the ranked
// rows that match the query itself, the web searches, then rows matched only
// by their subtitle. Enter runs the first.
// Without a query, the first 18 rows; with one, the best 40 (or `limit`).
export function launcherRows(ranker, query, rows, { uses, pins, engines, now, limit } = {}) {
  const q = String(query ?? '').trim();
  const ranked = ranker.rank(q, rows, { uses, pins, now, limit });
  if (!q) return ranked;
  const lead = [calcRow(q), pathRow(q), addressRow(q)].filter(Boolean);
  const strong = ranked.filter((r) => r.hit.q < Q.SUB);
  const weak = ranked.filter((r) => r.hit.q >= Q.SUB);
  const web = searchRows(q, engines).map((r) => ({ ...r, id: 'web:' + r.title, group: WEB_GROUP }));
  return [...lead.map((r) => ({ ...r, group: r.kind === 'calc' ? CALC_GROUP : WEB_GROUP, hit: null })), ...strong, ...web, ...weak]
    .slice(0, limit ?? 40);
}

// ---- what the document keeps: { uses: {rowId: {n, t}}, pins: {query: rowId} }

const MAX_USES = 2000;
const MAX_PINS = 500;
const idOK = (v) => typeof v === 'string' && v.length > 0 && v.length <= 300;

// A kept state as read from a document: anything malformed is dropped, not fatal.
export function normalizeLaunchState(raw) {
  const out = { uses: {}, pins: {} };
  if (!raw || typeof raw !== 'object') return out;
  const uses = raw.uses && typeof raw.uses === 'object' ? Object.entries(raw.uses) : [];
  const good = uses.filter(([id, u]) => idOK(id) && u && Number.isFinite(u.n) && u.n > 0 && Number.isFinite(u.t))
    .sort((a, b) => b[1].t - a[1].t).slice(0, MAX_USES);
  for (const [id, u] of good) out.uses[id] = { n: u.n, t: u.t };
  const pins = raw.pins && typeof raw.pins === 'object' ? Object.entries(raw.pins) : [];
  for (const [q, id] of pins.slice(0, MAX_PINS)) if (pinKey(q) && pinKey(q) === q && idOK(id)) out.pins[q] = id;
  return out;
}

// One more use of a row; the least recent are let go past the bound.
export function noteUse(state, rowId, now = Date.now()) {
  if (!idOK(rowId) || rowId === 'calc' || rowId.startsWith('web:')) return state;
  recordUse(state.uses, rowId, now);
  const ids = Object.keys(state.uses);
  if (ids.length > MAX_USES) {
    ids.sort((a, b) => state.uses[a].t - state.uses[b].t);
    for (const id of ids.slice(0, ids.length - MAX_USES)) delete state.uses[id];
  }
  return state;
}

// Pins a row to a query, or lifts the pin when it is the one pinned there.
export function togglePin(state, query, rowId) {
  const k = pinKey(query);
  if (!k || !idOK(rowId)) return state;
  if (state.pins[k] === rowId) delete state.pins[k];
  else if (Object.keys(state.pins).length < MAX_PINS || k in state.pins) state.pins[k] = rowId;
  return state;
}

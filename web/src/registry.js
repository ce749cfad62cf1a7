// How a feature plugs into the page: one call, made at the top level of its
// module under web/src/features/, which main.js imports (its styles,
// features/<name>.css, are picked up by name). Registering only records: do
// not call another feature at load time.
//
//   feature({
//     key,        'tasks': unique. When it is a key of VIEWS (views.js), the
//                 view members below belong to that view; a feature may also
//                 have no view at all (then omit view/after/...).
//     view,       () => the view body's markup, made with html`…` (lib/html.js).
//                 Without it the view shows the placeholder "… · 即将上线"
//                 with the real record counts, so registering a view is all
//                 it takes to replace the placeholder.
//     after,      () => work once the body is in #view (timers, focus, scroll).
//     leave,      () => the user navigates while this view is current (also to
//                 itself): stop the view's own timers here.
//     escape,     () => true when Esc was used up inside the view (e.g. an open
//                 tool goes back to the list); otherwise Esc goes home.
//     actions,    { name: (el, event) => … } for clicks on [data-act=name].
//     change,     { name: (el, event) => … } change events, by the element's
//                 data-change, else its id, else one of its classes.
//     input,      { name: (el, event) => … } input events, by id, else class;
//                 the key 'data-mem' takes every element carrying data-mem.
//     enter,      { fieldId: (el, event) => … } Enter in that field confirms
//                 (never while an input method is composing).
//     palette,    [{ rank, rows: (q) => iterable of rows }] rows of the command
//                 palette and of the quick bar's launcher. A row is
//                 { group, icon, title, sub, run, stay } (stay: the launcher
//                 stays open after run; id: a stable name for use counts
//                 and pins, else group:title). The rows are asked for once
//                 per opening (q is '') and kept while the document is
//                 unchanged; the one ranking matches and orders them, so rows
//                 need not filter. Sources run in rising rank, rows in the
//                 order given (the order without a query). Ranks in use:
//                   100–199 creation actions (110 task, 120 note, 130 snippet,
//                           140 prompt, 150 pomodoro): offered only once the
//                           feature's own view is registered
//                   200 page actions (core)
//                   300 weekly   400 kept raw data (core)
//                   500 backups (host only)   550 window forms (core, host only)
//                   600 update / install (host only)   690 quit (host only)
//                   700 views (core)   750 programs (core, host only)
//                   800 workspaces (core)   900 tools
//                   1000 tasks 1100 notes 1200 snippets 1300 prompts
//                   1400 commands 1500 habits 1600 objectives 1700 links
//                 Host-only rows check HOST.ok themselves.
//     badge,      () => number on the sidebar item (0 hides it).
//     stat,       () => short text on the view's card on the home view.
//     widgets,    [{ col: 'main' | 'side', order, html: () => HTML }] cards on
//                 the home view, in rising order within their column.
//     placeholder,() => ({ text, buttons }) said instead of the default while
//                 the view is not there yet (buttons: HTML of .btn elements).
//     reset,      () => clear runtime state (R.*) tied to the workspace's data:
//                 runs on a workspace switch and when the document is replaced.
//     settle,     () => write an edit still held outside S (a debounced text,
//                 say) into S: runs before the workspace changes.
//     start,      () => once at start-up, after the document is loaded and
//                 before the first view is drawn.
//     timers,     [[ms, fn], …] intervals started at start-up.
//     host,       () => once the desktop host is recognised (HOST is filled).
//     paint,      () => every second while the full window shows, and when the
//                 page becomes visible again: cheap repaints (clocks, timers).
//     redrawOn,   ['theme' | 'host']: redraw the view, when it is current,
//                 after a theme change or when what the host reports changed.
//   })
//
// Two features claiming one key, action, change/input/enter name throw at
// load, naming both. Data a feature stores lives in the document S under a
// per-workspace key listed in DATA_KEYS (lib/doc.js; seed() and emptySpaceData()
// give its empty shape, normalizeSet() repairs it on load and import); R holds
// runtime state (reset it in reset). A colour reaches a style only through
// cssColor(value, fallback) (lib/format.js: #rgb or #rrggbb, else the fallback);
// a list whose records carry a colour goes into COLOURED_KEYS (lib/doc.js) so
// normalizeSet() checks it on load and import too. A name shown in one line
// is cut with an ellipsis (overflow hidden) and carries its whole text in title.
// The page's content policy allows requests to its own origin only, no
// frames, no eval. A view's sidebar entry, icon, hue and placeholder
// count come from its row in VIEWS (views.js). Icons are ic(name) (markup.js)
// from the sprite in index.html.

export const ACT = {};     // data-act name -> (element, event)
export const CHANGE = {};  // data-change name, id or class -> (element, event)
export const INPUT = {};   // id or class -> (element, event)
export const ENTER = {};   // id of a field -> (element, event): Enter confirms
export const FEATURES = {};          // key -> the registration
export const FEATURE_LIST = [];      // in load order
const HANDLER_OWNER = new Map();  // table + name -> feature key, for clear errors

const FEATURE_MEMBERS = new Set(['key', 'view', 'after', 'leave', 'escape', 'actions', 'change', 'input', 'enter',
  'palette', 'badge', 'stat', 'widgets', 'placeholder', 'reset', 'settle', 'start', 'timers', 'host', 'paint', 'redrawOn']);

export function feature(reg) {
  const key = reg && reg.key;
  if (typeof key !== 'string' || !key) throw new Error('feature(): key missing');
  if (FEATURES[key]) throw new Error('feature "' + key + '" registered twice');
  for (const m of Object.keys(reg)) if (!FEATURE_MEMBERS.has(m)) throw new Error('feature "' + key + '": unknown member ' + m);
  const tables = [['actions', ACT], ['change', CHANGE], ['input', INPUT], ['enter', ENTER]];
  for (const [member, table] of tables) {
    for (const name of Object.keys(reg[member] || {})) {
      if (table[name]) {
        const owner = HANDLER_OWNER.get(member + ':' + name) || 'the core';
        throw new Error('feature "' + key + '": ' + member + ' "' + name + '" is already handled by ' + owner);
      }
    }
  }
  for (const [member, table] of tables) {
    for (const [name, fn] of Object.entries(reg[member] || {})) {
      table[name] = fn;
      HANDLER_OWNER.set(member + ':' + name, 'feature "' + key + '"');
    }
  }
  const f = {
    ...reg,
    palette: [].concat(reg.palette || []),
    widgets: [].concat(reg.widgets || []),
    timers: reg.timers || [],
    redrawOn: reg.redrawOn || [],
  };
  FEATURES[key] = f;
  FEATURE_LIST.push(f);
  return f;
}

// Runs one hook of every feature that has it; one failing feature never stops the others.
export function eachFeature(member, ...args) {
  for (const f of FEATURE_LIST) {
    if (typeof f[member] !== 'function') continue;
    try { f[member](...args); } catch (err) { console.error(err); }
  }
}

// The hook of the feature owning a view, or undefined.
export function viewHook(key, member) {
  const f = FEATURES[key];
  return f && typeof f[member] === 'function' ? f[member] : undefined;
}

export function appBadge(key) {
  const fn = viewHook(key, 'badge');
  if (!fn) return 0;
  try { return Number(fn()) || 0; } catch (err) { console.error(err); return 0; }
}

export function appStat(key) {
  const fn = viewHook(key, 'stat');
  if (!fn) return '';
  try { return String(fn() ?? ''); } catch (err) { console.error(err); return ''; }
}

// A timer's tick: one failing tick never stops the timer.
export function guardedTick(fn) {
  try { fn(); } catch (err) { console.error(err); }
}

// The data document's shape: its seed, the per-workspace keys, and how a
// parsed document is repaired into the shape the views expect. No storage, no
// page: the store and the import both use it, and tests import it directly.

import { DEFAULT_COLOR, cssColor, isObj, todayKey, uid } from './format.js';
import { COMMAND_LIBRARY } from './commands.js';

export const DATA_KEYS = ['projects', 'tasks', 'notes', 'snippets', 'prompts', 'links', 'linkGroups',
  'commands', 'savedViews', 'weeklyDrafts', 'pomoStats', 'habits', 'okrs'];
// Per-space lists whose records carry a colour.
export const COLOURED_KEYS = ['projects', 'habits'];
export const SP_COLORS = ['#22d3ee', '#a78bfa', '#fbbf24', '#34d399', '#f472b6', '#60a5fa'];
export const QIANWEN_URL = 'https://www.qianwen.com/';
export const DEFAULT_SETTINGS = {
  name: '架构师', role: '架构 / 系统 / 全栈', theme: 'dark', accent: 'cyan', sound: false,
  sideMini: false, focusMin: 25, shortMin: 5, longMin: 15, autoBreak: true, qianwenUrl: QIANWEN_URL,
};

export function freshPomo() { return { date: todayKey(), count: 0, totalMin: 0 }; }

export function emptySpaceData() {
  const set = {};
  for (const k of DATA_KEYS) set[k] = k === 'weeklyDrafts' ? {} : k === 'pomoStats' ? freshPomo() : [];
  return set;
}

export function newSpace(name, color) {
  return { id: uid(), name, color, createdAt: Date.now() };
}

export function seed() {
  const sp = newSpace('默认工作区', SP_COLORS[0]);
  const e = emptySpaceData();
  return {
    v: 1, projects: e.projects, tasks: e.tasks, notes: e.notes, snippets: e.snippets, prompts: e.prompts,
    links: e.links, linkGroups: e.linkGroups,
    commands: COMMAND_LIBRARY.map(([cat, cmd, desc]) => ({ id: uid(), cat, cmd, desc, custom: false })),
    savedViews: e.savedViews, weeklyDrafts: e.weeklyDrafts, settings: { ...DEFAULT_SETTINGS },
    pomoStats: e.pomoStats, habits: e.habits, okrs: e.okrs,
    spaces: [sp], activeSpace: sp.id, spaceData: {},
  };
}

// An empty list where an object belongs, or the reverse, holds nothing to lose.
function holdsData(v) {
  if (v === undefined || v === null || v === '') return false;
  if (Array.isArray(v)) return v.length > 0;
  if (isObj(v)) return Object.keys(v).length > 0;
  return true;
}

// Puts every per-space key of a set into the shape the views expect. Returns
// true when a non-empty value had to be replaced, so the caller can keep the
// original text aside.
export function normalizeSet(set) {
  let lost = false;
  for (const k of DATA_KEYS) {
    const v = set[k];
    if (k === 'weeklyDrafts') {
      if (!isObj(v)) { lost = lost || holdsData(v); set[k] = {}; }
    } else if (k === 'pomoStats') {
      if (!isObj(v)) set[k] = freshPomo();
    } else if (!Array.isArray(v)) {
      lost = lost || holdsData(v);
      set[k] = [];
    } else if (k !== 'linkGroups' && v.some((r) => !isObj(r))) {
      lost = true;
      set[k] = v.filter(isObj);
    }
  }
  // A colour goes into a style attribute: anything but a plain hex one is replaced.
  for (const k of COLOURED_KEYS) {
    for (const r of set[k]) if ('color' in r) r.color = cssColor(r.color, DEFAULT_COLOR);
  }
  return lost;
}

export function ensureLinkGroups(set) {
  if (!Array.isArray(set.linkGroups)) set.linkGroups = [];
  set.linkGroups = set.linkGroups.filter((g) => typeof g === 'string' && g.trim() !== '');
  const seen = new Set(set.linkGroups);
  for (const l of Array.isArray(set.links) ? set.links : []) {
    if (!isObj(l)) continue;
    let g = typeof l.group === 'string' ? l.group.trim() : '';
    if (!g) g = '未分组';
    l.group = g;
    if (!seen.has(g)) { seen.add(g); set.linkGroups.push(g); }
  }
}

// Repairs a version-1 document in place; returns true when something non-empty was dropped.
function ensureSpaces(doc) {
  let lost = false;
  if (Array.isArray(doc.spaces)) {
    const good = doc.spaces.filter((s) => isObj(s) && typeof s.id === 'string' && s.id);
    if (good.length !== doc.spaces.length) lost = true;
    for (const s of good) {
      if (typeof s.name !== 'string' || !s.name.trim()) s.name = '未命名工作区';
      s.color = cssColor(s.color, SP_COLORS[0]);
    }
    doc.spaces = good;
  }
  if (!Array.isArray(doc.spaces) || !doc.spaces.length) {
    const sp = newSpace('默认工作区', SP_COLORS[0]);
    doc.spaces = [sp];
    doc.activeSpace = sp.id;
    if (isObj(doc.spaceData) && Object.keys(doc.spaceData).length) lost = true;
    doc.spaceData = {};
  }
  if (!isObj(doc.spaceData)) doc.spaceData = {};
  if (!doc.spaces.some((s) => s.id === doc.activeSpace)) doc.activeSpace = doc.spaces[0].id;
  if (normalizeSet(doc)) lost = true;
  ensureLinkGroups(doc);
  for (const id of Object.keys(doc.spaceData)) {
    const set = doc.spaceData[id];
    if (!isObj(set)) { delete doc.spaceData[id]; lost = true; continue; }
    if (normalizeSet(set)) lost = true;
    ensureLinkGroups(set);
  }
  return lost;
}

function normalizeSettings(doc) {
  if (!isObj(doc.settings)) doc.settings = {};
  for (const [k, v] of Object.entries(DEFAULT_SETTINGS)) {
    if (typeof doc.settings[k] !== typeof v) doc.settings[k] = v;
  }
}

// A parsed value made ready for use, or null when it is not a version-1 document.
export function adoptable(doc) {
  if (!isObj(doc) || doc.v !== 1) return null;
  if (!Array.isArray(doc.habits)) doc.habits = [];
  if (!Array.isArray(doc.okrs)) doc.okrs = [];
  const lost = ensureSpaces(doc);
  normalizeSettings(doc);
  return { doc, lost };
}

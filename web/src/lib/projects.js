// Projects of the task board: created, renamed, coloured and archived in the
// tasks view. A task names its project by `proj` (the project's name), so a
// rename rewrites every task and saved filter that names it. Colours pass
// through the page's one colour check, handed in as `checkColor`.

const name = (v) => (typeof v === 'string' ? v.trim() : '');
const isProj = (p) => p !== null && typeof p === 'object' && typeof p.name === 'string';

export function findProject(projects, n) {
  const k = name(n);
  return k ? projects.find((p) => isProj(p) && p.name === k) || null : null;
}

// Why a name cannot be used ('' when it can): empty, too long, or taken by
// another project.
export function projectNameError(projects, n, self) {
  const k = name(n);
  if (!k) return '请输入项目名称';
  if (k.length > 40) return '项目名称最多 40 个字';
  const other = findProject(projects, k);
  if (other && other !== self) return '项目「' + k + '」已存在';
  return '';
}

export function createProject(projects, n, color, checkColor) {
  const err = projectNameError(projects, n, null);
  if (err) return { error: err };
  const p = { name: name(n), color: checkColor(color), archived: false };
  projects.push(p);
  return { project: p };
}

// Renames a project and moves every task and saved filter with it; returns
// how many tasks it moved.
export function renameProject(set, oldName, newName) {
  const p = findProject(set.projects, oldName);
  if (!p) return { error: '项目不存在' };
  const err = projectNameError(set.projects, newName, p);
  if (err) return { error: err };
  const from = p.name;
  const to = name(newName);
  p.name = to;
  let moved = 0;
  for (const t of set.tasks) {
    if (t && typeof t === 'object' && t.proj === from) { t.proj = to; moved++; }
  }
  for (const v of set.savedViews || []) {
    if (v && v.f && typeof v.f === 'object' && v.f.proj === from) v.f.proj = to;
  }
  return { moved, from, to };
}

export function recolourProject(projects, n, color, checkColor) {
  const p = findProject(projects, n);
  if (p) p.color = checkColor(color);
  return p;
}

// Archived projects leave the menus new work is filed from; their tasks keep
// their project.
export function setArchived(projects, n, on) {
  const p = findProject(projects, n);
  if (p) p.archived = !!on;
  return p;
}

export const activeProjects = (projects) => projects.filter((p) => isProj(p) && !p.archived);

const minutes = (v) => (Number.isInteger(v) && v > 0 ? v : 0);

// Estimates and time spent, summed per project ("" for tasks without one)
// and overall; `open` counts only tasks not done, which is what is left to do.
export function estimateTotals(tasks) {
  const per = new Map();
  const all = { est: 0, estOpen: 0, spent: 0, tasks: 0 };
  for (const t of tasks) {
    if (!t || typeof t !== 'object') continue;
    const k = typeof t.proj === 'string' ? t.proj : '';
    if (!per.has(k)) per.set(k, { est: 0, estOpen: 0, spent: 0, tasks: 0 });
    for (const s of [per.get(k), all]) {
      s.est += minutes(t.est);
      if (t.status !== 'done') s.estOpen += minutes(t.est);
      s.spent += minutes(t.spent);
      s.tasks++;
    }
  }
  return { per, all };
}

// An estimate as typed: "90", "90m", "1.5h", "1h30m", "1小时30分", "2 小时".
// Whole minutes, or null when it is none of these (empty counts as no estimate: 0).
export function parseMinutes(text) {
  const s = String(text ?? '').trim().toLowerCase().replace(/\s+/g, '');
  if (!s) return 0;
  const m = /^(?:(\d+(?:\.\d+)?)(?:h|小时|时))?(?:(\d+)(?:m|min|分钟|分)?)?$/.exec(s);
  if (!m || (m[1] === undefined && m[2] === undefined)) return null;
  const total = Math.round((m[1] ? Number(m[1]) * 60 : 0) + (m[2] ? Number(m[2]) : 0));
  return total <= 100000 ? total : null;
}

// "1h30m" style text for a number of minutes, short enough for a card.
export function minutesShort(min) {
  const m = minutes(min);
  if (!m) return '';
  const h = Math.floor(m / 60);
  return (h ? h + 'h' : '') + (m % 60 ? (m % 60) + 'm' : '');
}

// "1 小时 5 分钟", "25 分钟"; "" for none.
export function minutesText(min) {
  const m = minutes(min);
  if (!m) return '';
  const h = Math.floor(m / 60);
  return [h ? h + ' 小时' : '', m % 60 ? (m % 60) + ' 分钟' : ''].filter(Boolean).join(' ');
}

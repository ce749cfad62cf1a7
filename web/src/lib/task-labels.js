// Small texts and choices of the task views that depend on counts and sizes.

// The bulk bar's count: how many are selected and how many of them the list
// does not show (filtered out, or past the rows drawn).
export function bulkText(selected, shown) {
  const vis = shown instanceof Set ? shown : new Set(shown);
  let hidden = 0;
  for (const id of selected) if (!vis.has(id)) hidden++;
  const n = selected.size ?? selected.length;
  return '已选 ' + n + ' 项' + (hidden ? '，其中 ' + hidden + ' 项未显示' : '');
}

// Rough width of a title in the bar's 13 px font: wide for CJK and full-width
// forms, narrow for the rest. Only used to decide where the title goes.
export function titleWidth(text, px = 13) {
  let w = 0;
  for (const ch of String(text ?? '')) w += /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef]/u.test(ch) ? px : px * 0.6;
  return w;
}

// Whether a Gantt bar shows its title inside or beside it: inside when at
// least four characters (or the whole title) fit, so a one-day bar never
// shows a single clipped character under the today line.
export function barTitlePlace(barWidth, title, pad = 20) {
  const chars = [...String(title ?? '')];
  if (!chars.length) return 'in';
  const need = titleWidth(chars.slice(0, 4).join(''));
  return barWidth - pad >= need ? 'in' : 'beside';
}
